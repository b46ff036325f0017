// Lowering of one schedule slot into IR: loops open when their first node
// comes up, the node's operation becomes instructions, and a loop's exit
// condition is tested right after the node that decides it.
#include "linker/codegen/core/code_gen_base.h"

#include "linker/codegen/core/node_schedule.h"
#include "linker/function/function_compile_context.h"
#include "linker/function/function_graph.h"
#include "linker/function/ir_type_codes.h"

#include <algorithm>
#include <bit>

namespace {

using Op = FunctionNodeOp;

constexpr std::uint32_t kTextureCoordinateSlot = 8;
constexpr std::uint32_t kOutputFormatPixel = 1;

// A loop is packed into 64 bits, with its first node in the low half and its end node in the high
// half. 0x0000000700000003 covers nodes 3 to 7, both ends included.
std::uint32_t loopFirst(std::uint64_t loop) { return static_cast<std::uint32_t>(loop); }
std::uint32_t loopEnd(std::uint64_t loop) { return static_cast<std::uint32_t>(loop >> 32); }

// The end node of the innermost loop holding node i; kIrNone when none.
std::uint32_t innermostLoop(const FunctionGraph& graph, std::uint32_t i)
{
    // kIrNone is the largest 32-bit value, so the first range that holds i replaces it, and after
    // that a smaller end wins. With loops 2 to 9 and 4 to 7, node 5 yields 7 and node 8 yields 9.
    std::uint32_t best = kIrNone;
    for (std::uint64_t loop : graph.loops) {
        if (loopFirst(loop) <= i && i <= loopEnd(loop) && loopEnd(loop) < best) {
            best = loopEnd(loop);
        }
    }
    return best;
}

// A comparison whose first input is a boolean node.
bool comparesBooleans(const FunctionGraph& graph, const FunctionNode& node)
{
    if (node.inputCount == 0 || node.inputs[0] < 0) {
        return false;
    }
    const auto input = static_cast<std::size_t>(node.inputs[0]);
    return input < graph.nodes.size() && graph.nodes[input].type == FunctionValueType::Bool;
}

} // namespace

std::uint32_t CodeGenBase::typeFlagsOf(std::uint32_t type) const
{
    // Without typed values the type bits stay zero. With them, a type other than Bool is tagged as
    // float, integer types included, because integer results are held as whole-numbered floats.
    if (!typedValues()) {
        return 0;
    }
    return type == static_cast<std::uint32_t>(FunctionValueType::Bool) ? kIrTypeBoolean : kIrTypeFloat;
}

// The reference packs a slot and a component. Their sum, cut to 16 bits, is reported to the
// compile context when there is one, so slot 5 with component 2 reports 7. The load itself takes
// the packed reference unchanged.
std::uint32_t CodeGenBase::loadVariable(std::uint32_t space, std::uint32_t reference, std::uint32_t typeBits)
{
    if (context_.context != nullptr) {
        const SlotComponent at = splitSlotComponent(reference);
        context_.context->raiseSlotCount(static_cast<std::int32_t>(space),
                                         static_cast<std::uint16_t>(at.slot + at.component));
    }
    return addLoad(*program_, width_, resourceKindCode(space), reference, typeBits);
}

// Reports the slot as loadVariable does. A store instruction yields no value, so the stored value
// is handed back for callers that need a result.
std::uint32_t CodeGenBase::storeVariable(std::uint32_t space, std::uint32_t value, std::uint32_t reference)
{
    if (context_.context != nullptr) {
        const SlotComponent at = splitSlotComponent(reference);
        context_.context->raiseSlotCount(static_cast<std::int32_t>(space),
                                         static_cast<std::uint16_t>(at.slot + at.component));
    }
    addStore(*program_, width_, resourceKindCode(space), value, reference);
    return value;
}

// Fills component 0 of variable id in space 3 with the starting random state. For outputs other
// than kOutputFormatPixel that is the seed itself; for pixels the seed is hashed with the
// position. On a GPU target the slot is marked both written and read.
void CodeGenBase::initRandomState(std::uint32_t id)
{
    flags_ |= CodeGenFlag::RandomState | CodeGenFlag::Variables;
    if (target_.gpu) {
        program_->symbols.markSlotUsed(3, id, 1, 2, SlotWord::kWritten);
        program_->symbols.markSlotUsed(3, id, 1, 2, SlotWord::kRead);
    }
    std::uint32_t h = addLoad(*program_, width_, IrKind::Seed, 0, kIrTypeInteger | IrFlag::Reloadable);
    if (program_->schedule.outputKind == kOutputFormatPixel) {
        // One-at-a-time hash of the seed and the texture coordinate.
        flags_ |= CodeGenFlag::Variables;
        const auto shl = [&](std::uint32_t v, std::uint32_t n) {
            return emit(IrOp::ShlImm, width_, v, kIrNone, kIrNone, n, kIrTypeInteger);
        };
        const auto shr = [&](std::uint32_t v, std::uint32_t n) {
            return emit(IrOp::ShrImm, width_, v, kIrNone, kIrNone, n, kIrTypeInteger);
        };
        const auto iadd = [&](std::uint32_t a, std::uint32_t b) { return binary(IrOp::IAdd, a, b, kIrTypeInteger); };
        const auto xorOp = [&](std::uint32_t a, std::uint32_t b) { return binary(IrOp::Xor, a, b, kIrTypeInteger); };
        // This first round stirs the seed alone. Each line reads the old h twice before replacing
        // it: h = 1 becomes 1 + 1024 = 1025, then 1025 xor (1025 >> 6 = 16) = 1041.
        h = iadd(h, shl(h, 10));
        h = xorOp(h, shr(h, 6));
        for (std::uint32_t component = 0; component < 2; ++component) {
            // The coordinate's float bits, read as a float and
            // reinterpreted (a typed writer reads a register under the type
            // its load wrote).
            const std::uint32_t w = floatBitsToUint(addLoad(
                *program_, width_, IrKind::NodeInput, combineSlotComponent(kTextureCoordinateSlot, component),
                typeFlagsOf(static_cast<std::uint32_t>(FunctionValueType::Float))));
            h = iadd(h, w);
            h = iadd(h, shl(h, 10));
            h = xorOp(h, shr(h, 6));
        }
        h = iadd(h, shl(h, 3));
        h = xorOp(h, shr(h, 11));
        h = iadd(h, shl(h, 15));
    }
    storeVariable(3, h, combineSlotComponent(id, 0));
}

// Loops are opened outermost first and pushed on openLoops_, whose back is the innermost open
// loop. The suspended deduplication is matched by the resume in closeLoop, so the two calls must
// stay paired.
void CodeGenBase::openLoop(std::uint32_t end)
{
    startConstantWindow();
    emit(IrOp::LoopBegin, 4, kIrNone, kIrNone, kIrNone, end);
    suspendDeduplication();
    openLoops_.push_back(end);
}

// Closes the back entry of openLoops_ without comparing it with end, so it relies on loops being
// opened with the outer one first. The early return also skips resumeDeduplication, which has no
// matching suspend in that case.
void CodeGenBase::closeLoop(std::uint32_t end)
{
    if (openLoops_.empty()) {
        return; // the loop never opened: no body was lowered
    }
    emit(IrOp::LoopEnd, 4, kIrNone, kIrNone, kIrNone, end);
    startConstantWindow();
    resumeDeduplication();
    openLoops_.pop_back();
}

// (r cos a, r sin a) from radius input 0 and angle input 1. Without a native
// sine both components come from one paired expansion, kept in the record.
std::uint32_t CodeGenBase::polarToCartesian(ScheduleSlot& slot)
{
    ScheduleNode& record = *slot.owner;
    const std::uint32_t component = componentIndex(slot);
    const ScheduleSlot& first = record.slots[0];
    // The schedule links slot 1 to slot 0, so component 0 comes first and a filled cache means
    // that the sine component is wanted. At width 4 the cache holds (x0, y0, x1, y1) and (x2, y2,
    // x3, y3), whose odd lanes are y0 to y3. Otherwise one vector holds the pair and pattern 0x55
    // copies its lane 1.
    if (record.firstCachedValue != kIrNone) {
        return width_ == 4 ? emit(IrOp::OddLanes, 4, record.firstCachedValue, record.secondCachedValue)
                           : emit(IrOp::Shuffle, width_, record.firstCachedValue, kIrNone, kIrNone, 0x55);
    }
    const std::uint32_t r = inputValue(first, 0);
    const std::uint32_t a = inputValue(first, 1);
    const bool bothLowered = record.componentCount >= 2 && (record.slots[0].flags & SlotFlag::Lowered) != 0 &&
                             (record.slots[1].flags & SlotFlag::Lowered) != 0;
    if (!isNative(IrOp::Sin) && bothLowered) {
        // Pattern 0x50 doubles lanes 0 and 1 into (a0, a0, a1, a1). With a single value, lane 0
        // becomes the cosine and lane 1 the sine, so the pair can be returned as it is: its lane 0
        // is component 0.
        if (width_ == 1) {
            const std::uint32_t q = expandSinCos(2, emit(IrOp::Shuffle, 2, a, kIrNone, kIrNone, 0x50), 2);
            record.firstCachedValue = emit(IrOp::Mul, 2, q, emit(IrOp::Shuffle, 2, r, kIrNone, kIrNone, 0x50));
            return record.firstCachedValue;
        }
        const auto half = [&](std::uint32_t pattern) {
            const std::uint32_t q = expandSinCos(2, emit(IrOp::Shuffle, 4, a, kIrNone, kIrNone, pattern), 4);
            return emit(IrOp::Mul, 4, q, emit(IrOp::Shuffle, 4, r, kIrNone, kIrNone, pattern));
        };
        // Pattern 0x50 serves elements 0 and 1; pattern 0xFA doubles lanes 2 and 3 for elements 2
        // and 3. The even lanes of the two results are the four x values.
        record.firstCachedValue = half(0x50);
        record.secondCachedValue = half(0xFA);
        return emit(IrOp::EvenLanes, 4, record.firstCachedValue, record.secondCachedValue);
    }
    return binary(IrOp::Mul, sinCos(component == 0 ? 0 : 1, a), r);
}

// Lowers one component of one node and leaves its value in slot.valueIndex. A vector node comes
// here once per component, so opening and closing a loop are guarded by a pending bit and a
// component test.
void CodeGenBase::selectInstructions(ScheduleSlot& slot, const FunctionGraph& graph, const LoopCounterMap& counters)
{
    const std::uint32_t i = slot.owner->nodeIndex;
    const FunctionNode& node = graph.nodes[i];
    const std::uint32_t component = componentIndex(slot);
    const std::uint32_t type = static_cast<std::uint32_t>(node.type);

    // Open the loops whose range holds this node, the one with the larger
    // end first: loops that open at the same point nest with the inner loop
    // (smaller end) opened inside, so each loop end closes the loop opened
    // last.
    for (;;) {
        std::uint32_t d = kIrNone;
        // pendingLoops_ has one bit per loop, and a shift by 64 would be undefined, so the scan
        // ends there. With loops 2 to 9 and 2 to 5, node 2 opens the one ending at 9 in the first
        // round and the one ending at 5 in the second.
        for (std::uint32_t k = 0; k < graph.loops.size() && k < 64; ++k) {
            const std::uint64_t loop = graph.loops[k];
            if ((pendingLoops_ & std::uint64_t{1} << k) != 0 && loopFirst(loop) <= i && i <= loopEnd(loop) &&
                (d == kIrNone || loopEnd(loop) > loopEnd(graph.loops[d]))) {
                d = k;
            }
        }
        if (d == kIrNone) {
            break;
        }
        const std::uint64_t bit = std::uint64_t{1} << d;
        const std::uint32_t end = loopEnd(graph.loops[d]);
        const std::uint32_t limit = graph.nodes[end].payload[0];
        // A limit of zero means no pass counter. Otherwise the counter starts at the limit as a
        // float and is stored before LoopBegin; inside the loop it would be reset on each pass.
        if (limit >= 1) {
            const std::uint32_t id = counters.find(end);
            const std::uint32_t start = splatConstant(std::bit_cast<std::uint32_t>(static_cast<float>(limit)), 1);
            storeVariable(3, start, combineSlotComponent(id, 0));
        }
        openLoop(end);
        pendingLoops_ &= ~bit;
    }

    // Operands are resolved when asked for. The schedule has already chosen which input and
    // component link k stands for, so the cases below need not pick components of their inputs.
    const auto operand = [&](std::uint32_t k) { return inputValue(slot, k); };
    std::uint32_t value = kIrNone;
    switch (node.op) {
    case Op::Constant:
        value = nodeConstant(&node.payload[component & 3u], type, width_);
        break;
    case Op::NodeInput:
        value = nodeInputValue(node, component);
        break;
    case Op::GraphInput:
        value = engineValue(node, component);
        break;
    case Op::GetVariable1:
    case Op::GetVariable2:
    case Op::GetVariable3:
        // The distance from the first enumerator gives the space, 1 for GetVariable1 to 3 for
        // GetVariable3. The three must stay consecutive, and the same holds for the setters.
        value = getVariable(node, slot, static_cast<std::uint32_t>(node.op) - static_cast<std::uint32_t>(Op::GetVariable1) + 1);
        break;
    case Op::SetVariable1:
    case Op::SetVariable2:
    case Op::SetVariable3:
        value = setVariable(node, slot, static_cast<std::uint32_t>(node.op) - static_cast<std::uint32_t>(Op::SetVariable1) + 1);
        break;
    case Op::Random:
        value = randomNumber(slot);
        break;
    case Op::SampleGrey:
        value = sampleTexture(node, *slot.owner);
        break;
    case Op::SampleColour: {
        ScheduleNode& record = *slot.owner;
        const std::uint32_t sampled = record.firstCachedValue != kIrNone ? record.firstCachedValue
                                                                         : sampleTexture(node, record);
        // Component k brings lane k to lane 0.
        value = component == 0 ? sampled : emit(IrOp::Shuffle, width_, sampled, kIrNone, kIrNone, component);
        break;
    }
    case Op::Select:
        value = select(operand(0), operand(1), operand(2), typeFlagsOf(type));
        break;
    case Op::Inert10:
    case Op::Inert25:
        return;
    case Op::Loop: {
        flags_ |= CodeGenFlag::HasLoop;
        value = slot.operandCount > 0 ? operand(slot.operandCount - 1) : zeroConstant();
        // The counter step and the loop end are emitted once, with the highest component. A
        // three-component loop closes at component 2, so the values of components 0 and 1 have to
        // be lowered before it.
        if (component + 1 == slot.owner->componentCount) {
            if (node.payload[0] >= 1) {
                const std::uint32_t id = counters.find(i);
                const std::uint32_t reference = combineSlotComponent(id, 0);
                std::uint32_t c = loadVariable(3, reference, typedValues() ? kIrTypeFloat : 0);
                // The counter runs down and is tested after the body, so the body runs at least
                // once. A limit of 3 gives 2, 1, 0 and leaves on the third pass. Up to 2^24 the
                // floats hold each whole number, so the comparison with zero is exact.
                c = binary(IrOp::Sub, c, fixedConstant(SlotOne));
                storeVariable(3, c, reference);
                emit(IrOp::BreakIf, width_, binary(IrOp::Eq, c, zeroConstant()), kIrNone, kIrNone,
                     innermostLoop(graph, i));
            }
            closeLoop(i);
        }
        break;
    }
    case Op::Sequence:
        value = slot.operandCount > 0 ? operand(slot.operandCount - 1) : zeroConstant();
        break;
    case Op::MakeVector:
    case Op::MakeVector14:
    case Op::MakeVector15:
    case Op::Swizzle:
        // No instruction is needed: the schedule linked operand 0 to the very component that
        // belongs here, so its value is passed through.
        value = operand(0);
        break;
    case Op::Convert:
        // Converting to an integer type rounds down, while integer division below rounds toward
        // zero: -3.5 becomes -4 here, and -7 / 2 gives -3 there.
        value = FunctionGraph::isIntegerType(node) ? floor(operand(0)) : operand(0);
        break;
    case Op::Add:
        value = binary(program_->schedule.noStore != 0 ? IrOp::IAdd : IrOp::Add, operand(0), operand(1));
        break;
    case Op::Sub:
        value = binary(IrOp::Sub, operand(0), operand(1));
        break;
    case Op::Mul:
        value = binary(IrOp::Mul, operand(0), operand(1));
        break;
    case Op::Div:
        value = binary(IrOp::Div, operand(0), operand(1));
        if (FunctionGraph::isIntegerType(node)) {
            value = truncate(value);
        }
        break;
    case Op::Mod:
        value = floatModulo(operand(0), operand(1));
        if (FunctionGraph::isIntegerType(node)) {
            value = truncate(value);
        }
        break;
    case Op::Neg:
        value = negate(operand(0));
        break;
    case Op::Dot:
        // The links come in pairs (a0, b0, a1, b1, ...), so three components give six operands and
        // the loop adds the pairs at k = 2 and k = 4. With less than one pair the result is zero.
        if (slot.operandCount < 2) {
            value = zeroConstant();
            break;
        }
        value = binary(IrOp::Mul, operand(0), operand(1));
        for (std::uint32_t k = 2; k + 1 < slot.operandCount; k += 2) {
            value = binary(IrOp::Add, value, binary(IrOp::Mul, operand(k), operand(k + 1)));
        }
        break;
    case Op::And:
        value = binary(IrOp::And, operand(0), operand(1), kIrTypeBoolean);
        break;
    case Op::Or:
        value = binary(IrOp::Or, operand(0), operand(1), kIrTypeBoolean);
        break;
    case Op::Not:
        value = logicalNot(operand(0));
        break;
    // Booleans are lane masks: all ones compares as NaN under a float
    // comparison, so they are compared as integers (the typed writers read
    // the masks as unsigned bits).
    case Op::Equal:
        value = comparesBooleans(graph, node) ? binary(IrOp::IEq, operand(0), operand(1), kIrTypeBoolean)
                                              : binary(IrOp::Eq, operand(0), operand(1));
        break;
    case Op::NotEqual:
        value = comparesBooleans(graph, node)
                    ? logicalNot(binary(IrOp::IEq, operand(0), operand(1), kIrTypeBoolean))
                    : binary(IrOp::Ne, operand(0), operand(1));
        break;
    case Op::Greater:
        value = binary(IrOp::Gt, operand(0), operand(1));
        break;
    case Op::GreaterEqual:
        value = binary(IrOp::Ge, operand(0), operand(1));
        break;
    case Op::Less:
        value = binary(IrOp::Lt, operand(0), operand(1));
        break;
    case Op::LessEqual:
        value = binary(IrOp::Le, operand(0), operand(1));
        break;
    case Op::Abs:
        value = absValue(operand(0));
        break;
    case Op::Floor:
        value = floor(operand(0));
        break;
    case Op::Ceil:
        value = ceiling(operand(0));
        break;
    case Op::Cos:
        value = isNative(IrOp::Sin) ? unary(IrOp::Cos, operand(0)) : expandSinCos(0, operand(0));
        break;
    case Op::Sin:
        value = isNative(IrOp::Sin) ? unary(IrOp::Sin, operand(0)) : expandSinCos(1, operand(0));
        break;
    case Op::Sqrt:
        value = squareRoot(operand(0));
        break;
    case Op::Ln:
        value = ln(operand(0));
        break;
    case Op::Exp:
        value = exp(operand(0), typeFlagsOf(type));
        break;
    case Op::Exp2:
        value = exp2(operand(0));
        break;
    case Op::Tan:
        value = tangent(operand(0));
        break;
    case Op::Atan2:
        value = atan2(operand(0), operand(1));
        break;
    case Op::FromPolar:
        value = polarToCartesian(slot);
        break;
    case Op::Lerp:
        // Computes (b - a) * t + a; a = 2, b = 6 and t = 0.25 give 3. The schedule links t to
        // component 0 whatever component is being lowered.
        value = binary(IrOp::Add, binary(IrOp::Mul, binary(IrOp::Sub, operand(1), operand(0)), operand(2)), operand(0));
        break;
    case Op::Min:
        value = binary(IrOp::Min, operand(0), operand(1));
        break;
    case Op::Max:
        value = binary(IrOp::Max, operand(0), operand(1));
        break;
    case Op::Log2:
        value = log2(operand(0));
        break;
    case Op::Pow:
        value = pow(operand(0), operand(1), typeFlagsOf(type));
        break;
    default:
        // Operations above 54 yield zero.
        value = zeroConstant();
        break;
    }
    slot.valueIndex = value;

    // A condition whose loop is not open (a graph whose loop node nothing
    // needs) has nothing to leave.
    if ((node.flags & kFunctionNodeLoopCondition) != 0) {
        const std::uint32_t loop = innermostLoop(graph, i);
        if (std::find(openLoops_.begin(), openLoops_.end(), loop) != openLoops_.end()) {
            emit(IrOp::BreakIf, width_, value, kIrNone, kIrNone, loop);
            startConstantWindow();
        }
    }
}
