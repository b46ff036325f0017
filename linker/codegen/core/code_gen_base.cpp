/*
 * Lowers a scheduled function graph to a list of IR instructions and readies that list for a
 * target's back end. selectAll fills the program slot by slot, calling the constant helpers as it
 * goes; prepareGenerate then has registers assigned, and emitInstructions streams the list to a
 * sink with the recorded register moves woven in. Values are named by instruction index
 * throughout, so the cached indexes in fixedSlots_ and the constant pool are valid only for the
 * program they were emitted into and are dropped with it.
 */
#include "linker/codegen/core/code_gen_base.h"

#include "linker/codegen/core/node_schedule.h"
#include "linker/codegen/core/register_assignment.h"
#include "linker/function/function_compile_context.h"
#include "linker/function/function_graph.h"
#include "linker/function/ir_type_codes.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::uint32_t kOutputFormatInteger = 8;
constexpr std::uint32_t kX86Mode64Bit = 0x1;

std::uint32_t registerLimitOf(const TargetDescription& target, const void* argument)
{
    // The argument is an X86Mode only for the X86 target. Its mode bit decides between 16 and 8
    // registers; without an argument the target's own limit holds.
    if (target.target == CodeGenTarget::X86 && argument != nullptr) {
        const auto* mode = static_cast<const X86Mode*>(argument);
        return (mode->mode & kX86Mode64Bit) != 0 ? 16 : 8;
    }
    return target.registerLimit;
}

} // namespace

void LoopCounterMap::set(std::uint32_t node, std::uint32_t id)
{
    // An existing entry is overwritten, so each node appears once and find can stop at its first
    // match.
    for (Entry& entry : entries) {
        if (entry.node == node) {
            entry.id = id;
            return;
        }
    }
    entries.push_back({node, id});
}

std::uint32_t LoopCounterMap::find(std::uint32_t node) const
{
    for (const Entry& entry : entries) {
        if (entry.node == node) {
            return entry.id;
        }
    }
    // Tells the caller that no counter variable was registered for this loop node.
    return kIrNone;
}

CodeGenBase::CodeGenBase(const TargetDescription& target, const void* targetArgument, IrProgram& program,
                         UsageRecorder context, std::uint32_t width)
    : target_(target), targetArgument_(targetArgument), program_(&program), context_(context), width_(width)
{
    // Index 0 is a valid instruction, so an empty slot has to be marked with kIrNone before
    // anything is emitted.
    std::fill(std::begin(fixedSlots_), std::end(fixedSlots_), kIrNone);
    resetProgram();
    if (target.target == CodeGenTarget::X86) {
        // Only a word of exactly 1 says SSE4.1 is there.
        hasSse41_ = targetArgument != nullptr && static_cast<const X86Mode*>(targetArgument)->sse41 == 1;
    }
    registerLimit_ = registerLimitOf(target, targetArgument);
    // A null context is allowed; both platform flags then keep their initial values.
    if (context.context != nullptr) {
        gpuPlatform_ = context.context->isGpuPlatform();
        openGlPlatform_ = context.context->isOpenGlPlatform();
    }
}

void CodeGenBase::resetProgram()
{
    resetProgramRecord(*program_);
    // Read after the record is reset: constants present in the pool at this moment stay outside
    // the search in vectorConstant.
    program_->poolStart = program_->constants.size();
}

void CodeGenBase::reset()
{
    std::fill(std::begin(fixedSlots_), std::end(fixedSlots_), kIrNone);
    resetProgram();
    // The window start counts from poolStart, so 0 makes the whole of this program's pool
    // searchable again.
    poolWindowStart_ = 0;
}

// ---------------------------------------------------------------------------
// Constants

std::uint32_t CodeGenBase::fixedConstant(std::uint32_t k, std::uint32_t width)
{
    std::uint32_t& slot = fixedSlots_[k];
    if (slot == kIrNone) {
        slot = emit(IrOp::Load, width, kIrNone, kIrNone, kIrNone, k, IrKind::Fixed | IrFlag::Reloadable);
        return slot;
    }
    // One load serves all users of the slot, so it grows to the widest request: loaded first for
    // one lane and later asked for four, it becomes a load of four.
    IrInstruction& load = program_->instructions[slot];
    load.width = std::max(load.width, width);
    return slot;
}

std::uint32_t CodeGenBase::zeroConstant()
{
    std::uint32_t& slot = fixedSlots_[SlotZero];
    if (slot == kIrNone) {
        // Emitted at full width, so later users never need to widen it. The slot is shared with
        // fixedConstant(SlotZero), and whichever came first supplies the value.
        slot = emit(IrOp::Zero, 4, kIrNone, kIrNone, kIrNone, 0, IrFlag::Reloadable);
    }
    return slot;
}

std::uint32_t CodeGenBase::onesConstant()
{
    std::uint32_t& slot = fixedSlots_[SlotOnes];
    if (slot == kIrNone) {
        slot = emit(IrOp::Ones, 4, kIrNone, kIrNone, kIrNone, 0, IrFlag::Reloadable);
    }
    return slot;
}

std::uint32_t CodeGenBase::vectorConstant(const std::uint32_t v[4], std::uint32_t n)
{
    n = std::clamp(n, 1u, 4u);
    bool repeated = true;
    for (std::uint32_t i = 1; i < n; ++i) {
        repeated = repeated && v[i] == v[0];
    }
    if (repeated) {
        // The comparison is on bits, so -0.0 does not match and goes to the pool with its sign
        // kept.
        if (v[0] == 0) {
            return fixedConstant(SlotZero, n);
        }
        // 0.25, 0.5, 1.0 and 2.0: sign and mantissa clear, biased exponent
        // 125 to 128, which are fixed slots 3 to 6.
        const std::uint32_t exponent = v[0] >> 23;
        // For 0.5, 0x3F000000, the exponent is 126 and the slot 4. The mask includes the sign bit,
        // so a negative value cannot reach the slot arithmetic.
        if ((v[0] & 0x807FFFFFu) == 0 && exponent >= 125 && exponent <= 128) {
            return fixedConstant(exponent - 122, n);
        }
    }
    ProgramVector<ConstantEntry>& pool = program_->constants;
    // While suspension_ is nonzero no earlier constant is reused, and each request gets an entry
    // and a load of its own.
    if (suspension_ == 0) {
        for (std::uint64_t e = program_->poolStart + poolWindowStart_; e < pool.size(); ++e) {
            ConstantEntry& entry = pool[e];
            // Only the n requested words are compared. Entries are stored filled up to four words,
            // so a one-lane 1.5 also matches a later request for four lanes of 1.5, and entry and
            // load are then widened together.
            if (std::memcmp(entry.value, v, 4ull * n) == 0) {
                entry.width = std::max(entry.width, n);
                entry.sizeClass = std::max(entry.sizeClass, n);
                program_->instructions[entry.poolOffset].width = entry.width;
                return entry.poolOffset;
            }
        }
    }
    ConstantEntry entry;
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Repeats a short vector across the entry: two words a, b are stored as a, b, a, b.
        entry.value[i] = v[i % n];
    }
    entry.width = n;
    entry.sizeClass = n;
    // Taken before the entry is appended, so it is the index the entry will have. The load carries
    // it as its immediate, while poolOffset keeps the index of the load instruction itself.
    const auto index = static_cast<std::uint32_t>(pool.size());
    entry.poolOffset = emit(IrOp::Load, n, kIrNone, kIrNone, kIrNone, index, IrKind::Pool | IrFlag::Reloadable);
    pool.push_back(entry);
    flags_ |= CodeGenFlag::PoolUsed;
    return entry.poolOffset;
}

std::uint32_t CodeGenBase::splatConstant(std::uint32_t bits, std::uint32_t n)
{
    const std::uint32_t v[4] = {bits, bits, bits, bits};
    return vectorConstant(v, n);
}

std::uint32_t CodeGenBase::nodeConstant(const std::uint32_t* p, std::uint32_t type, std::uint32_t n)
{
    std::uint32_t word = *p;
    if (type == static_cast<std::uint32_t>(FunctionValueType::Bool)) {
        // Booleans are lane masks in the generated code, so any nonzero word becomes all ones, as
        // select and And need.
        word = word != 0 ? 0xFFFFFFFFu : 0u;
    } else if (isIntegerTypeCode(type) && program_->schedule.noStore == 0) {
        // Integers are normally computed as floats, so the word is converted as a signed number: 3
        // becomes 0x40400000 and 0xFFFFFFFF becomes -1.0. With noStore set the integer bits stay
        // as they are.
        word = std::bit_cast<std::uint32_t>(static_cast<float>(static_cast<std::int32_t>(word)));
    }
    return splatConstant(word, n);
}

void CodeGenBase::startConstantWindow()
{
    // Code after this point gets its own constant loads: the cached slots are forgotten and pool
    // entries before the new start are no longer matched, though they stay in the pool.
    std::fill(std::begin(fixedSlots_), std::end(fixedSlots_), kIrNone);
    poolWindowStart_ = static_cast<std::uint32_t>(program_->constants.size() - program_->poolStart);
}

// ---------------------------------------------------------------------------
// Lowering pass

std::uint32_t CodeGenBase::inputValue(const ScheduleSlot& slot, std::uint32_t i)
{
    if (i < slot.operandCount) {
        const ScheduleSlot* source = slot.operands[i].producer;
        if (source != nullptr && source->valueIndex != kIrNone) {
            return source->valueIndex;
        }
    }
    // An operand that is absent, unconnected or not lowered yet reads as zero, so callers always
    // receive a usable value.
    return zeroConstant();
}

void CodeGenBase::selectAll(const FunctionGraph& graph)
{
    prepare(*program_, graph, context_.context);
    ProgramSchedule& schedule = program_->schedule;
    LoopCounterMap counters;
    // Loop-end nodes that are lowered. A loop whose end nothing needs is
    // never opened: its body would have neither the counted exit nor the
    // closing jump's partner, and the code would never leave it.
    LinkerVector<std::uint32_t> loweredEnds;
    // This first pass emits no slot code. It reserves the variables for random state and loop
    // counters, which must exist before the second pass lowers the slots that use them.
    for (ScheduleSlot* slot : schedule.order) {
        if ((slot->flags & SlotFlag::Lowered) == 0) {
            continue;
        }
        const std::uint32_t nodeIndex = slot->owner->nodeIndex;
        const FunctionNode& node = graph.nodes[nodeIndex];
        if (node.op == FunctionNodeOp::Loop) {
            pushBackUnlessLast(loweredEnds, nodeIndex);
        }
        // The state is set up once, at the first Random slot found, and ahead of all lowered
        // slots, so no loop body can initialise it again.
        if (node.op == FunctionNodeOp::Random && schedule.randomState == ProgramSchedule::kNoRandomState) {
            schedule.randomState = takeVariableId();
            initRandomState(schedule.randomState);
        } else if (node.op == FunctionNodeOp::Loop && componentIndex(*slot) == 0) {
            flags_ |= CodeGenFlag::HasLoop;
            // Only loops with a count of at least 1 get a counter variable, and only at component
            // 0, so a vector loop node does not take several.
            if (node.payload[0] >= 1) {
                flags_ |= CodeGenFlag::Variables;
                const std::uint32_t id = takeVariableId();
                counters.set(nodeIndex, id);
                if (target_.gpu) {
                    program_->symbols.markSlotUsed(3, id, 1, 1, SlotWord::kWritten);
                    program_->symbols.markSlotUsed(3, id, 1, 1, SlotWord::kRead);
                }
            }
        }
    }
    openLoops_.clear();
    pendingLoops_ = 0;
    // Bit k stands for graph.loops[k], whose upper 32 bits hold the end node. The bound of 64
    // matches the mask's width, since a larger shift would be undefined.
    for (std::size_t k = 0; k < graph.loops.size() && k < 64; ++k) {
        const std::uint32_t end = static_cast<std::uint32_t>(graph.loops[k] >> 32);
        if (std::find(loweredEnds.begin(), loweredEnds.end(), end) != loweredEnds.end()) {
            pendingLoops_ |= std::uint64_t{1} << k;
        }
    }
    for (ScheduleSlot* slot : schedule.order) {
        if ((slot->flags & SlotFlag::Lowered) != 0) {
            selectInstructions(*slot, graph, counters);
        }
        if ((slot->flags & SlotFlag::Output) != 0) {
            // Outputs are handled even for slots that were not lowered; these write zero rather
            // than being left out.
            std::uint32_t value = slot->valueIndex != kIrNone ? slot->valueIndex : zeroConstant();
            if (schedule.outputKind == kOutputFormatInteger) {
                // Integer outputs round half up: add 0.5, truncate.
                value = unary(IrOp::FloatToInt, binary(IrOp::Add, value, fixedConstant(SlotHalf)));
            }
            // With noStore set the value is still computed, but no store to the output is added.
            if (schedule.noStore == 0) {
                addStore(*program_, width_, IrKind::Output, value, componentIndex(*slot) + schedule.outputBase);
            }
        }
    }
    // A loop whose end node nothing needs is closed after the last slot, so
    // every loop begin has its end.
    while (!openLoops_.empty()) {
        // Innermost loop first, to keep the nesting intact. The loop ends only because closeLoop
        // takes the entry off openLoops_.
        closeLoop(openLoops_.back());
    }
}

// ---------------------------------------------------------------------------
// Registers and generation

void CodeGenBase::releaseRegister(std::uint32_t r)
{
    RegisterAssignment(*program_, target_.capabilities->data(), registerLimit_, freeRegisterHint_, registerCount_)
        .releaseRegister(r);
}

void CodeGenBase::assignRegisters()
{
    RegisterAssignment(*program_, target_.capabilities->data(), registerLimit_, freeRegisterHint_, registerCount_)
        .assignFor(target_);
}

void CodeGenBase::prepareGenerate()
{
    // What an earlier run left behind is cleared before registers are assigned. The id counter is
    // set back separately because reset() does not touch it.
    if (generated_) {
        registerCount_ = 0;
        flags_ = 0;
        freeRegisterHint_ = 0;
        reset();
        idCounter_ = 0;
    }
    assignRegisters();
    textureCount_ = 0;
    if (context_.context != nullptr) {
        textureCount_ = context_.context->usedTextureCount();
    }
}

void CodeGenBase::emitInstructions(IrInstructionSink& sink) const
{
    const ProgramVector<IrInstruction>& instructions = program_->instructions;
    const ProgramVector<MoveRecord>& moves = program_->moves;
    // The moves are walked with a single forward index, so they must be sorted by position; one
    // placed after a later position would never be emitted.
    std::size_t nextMove = 0;
    for (std::uint32_t i = 0; i < instructions.size(); ++i) {
        // Moves come before the instruction at their position, so its operands are already in
        // place when it is reached.
        for (; nextMove < moves.size() && moves[nextMove].position == i; ++nextMove) {
            const MoveRecord& move = moves[nextMove];
            const IrInstruction& moved = instructions[move.sourceInstruction];
            IrInstruction synthesized;
            synthesized.width = moved.width;
            // No source register means the value is made again, not copied: the defining operation
            // is repeated with its immediate and flags into the new register. No operands are
            // passed on, so this suits only values such as constant loads.
            if (move.fromRegister == kIrNone) {
                synthesized.op = moved.op;
                synthesized.imm = moved.imm;
                synthesized.flags = moved.flags;
                synthesized.destinationRegister = move.toRegister;
            } else if (move.fromRegister < registerLimit_ && move.toRegister < registerLimit_) {
                // Numbers below registerLimit_ are registers and those from it on are spill slots:
                // with a limit of 16, number 18 is spill slot 2. A move between two registers
                // needs no memory.
                synthesized.op = irOpIndex(IrOp::Move);
                synthesized.registerA = move.fromRegister;
                synthesized.destinationRegister = move.toRegister;
            } else if (move.fromRegister < registerLimit_) {
                synthesized.op = irOpIndex(IrOp::Store);
                synthesized.flags = IrKind::Spill;
                synthesized.imm = move.toRegister - registerLimit_;
                synthesized.registerA = move.fromRegister;
            } else {
                // Reached when the source is a spill slot; the destination has to be a register,
                // as slots are not copied to slots directly.
                synthesized.op = irOpIndex(IrOp::Load);
                synthesized.flags = IrKind::Spill;
                synthesized.imm = move.fromRegister - registerLimit_;
                synthesized.destinationRegister = move.toRegister;
            }
            sink.emit(synthesized);
        }
        // A skipped instruction keeps its index, so moves at its position are still emitted and
        // later positions do not shift.
        if ((instructions[i].flags & IrFlag::Skip) == 0) {
            sink.emit(instructions[i]);
        }
    }
}
