// Lowering of what a function graph reads and writes outside its own
// arithmetic: node inputs, graph inputs supplied by the engine, the three
// variable spaces (stores inside a select branch predicated on the branch
// condition, no branch generated) and the random-number state.
#include "linker/codegen/core/code_gen_base.h"

#include "linker/codegen/core/node_schedule.h"
#include "linker/function/function_compile_context.h"
#include "linker/function/function_graph.h"
#include "linker/function/ir_type_codes.h"

namespace {

// Integer, re-loadable (the kind is added by addLoad).
constexpr std::uint32_t kRandomConstantFlags = kIrTypeInteger | IrFlag::Reloadable;

} // namespace

std::uint32_t CodeGenBase::variableTypeBits(const FunctionNode& node) const
{
    return typeFlagsOf(static_cast<std::uint32_t>(node.type));
}

// Space 1: the emitter's temporary slot of the graph variable (recorded as a
// read or a write); space 2: the payload; space 3: the payload above the
// internal ids (loop counters, random state) of this graph.
std::uint32_t CodeGenBase::variableReference(const FunctionNode& node, std::uint32_t component, std::uint32_t space,
                                             bool write)
{
    const std::uint32_t payload = node.payload[0] & 0xFFFFu;
    std::uint32_t slot = payload;
    if (space == 1) {
        UsageRecorder recorder = context_;
        if (recorder.usage != nullptr && recorder.context != nullptr) {
            // Temporary slots are 16-bit numbers: the component's slot and
            // the variable's first slot wrap together, as in the bytecode.
            slot = static_cast<std::uint16_t>(
                allocTempSlot(recorder, write ? 1 : 0, static_cast<std::uint16_t>(payload + component)) - component);
        }
    } else if (space == 3) {
        slot = payload + idCounter_;
    }
    return combineSlotComponent(slot, component);
}

std::uint32_t CodeGenBase::getVariable(const FunctionNode& node, ScheduleSlot& slot, std::uint32_t space)
{
    flags_ |= CodeGenFlag::Variables;
    const std::uint32_t component = componentIndex(slot);
    if (componentCount(node.type) > 1 && slot.owner->firstCachedValue != 0) {
        // The node's own record forwards what its extra record loaded.
        return inputValue(slot, component);
    }
    const std::uint32_t reference = variableReference(node, component, space, false);
    const std::uint32_t typeBits = variableTypeBits(node);
    if (target_.gpu) {
        program_->symbols.markSlotUsed(space, splitSlotComponent(reference).slot,
                                       static_cast<std::uint8_t>(componentCount(node.type)),
                                       static_cast<std::uint8_t>(slotFlagToCode(typeBits)), SlotWord::kRead);
    }
    return loadVariable(space, reference, typeBits);
}

std::uint32_t CodeGenBase::setVariable(const FunctionNode& node, ScheduleSlot& slot, std::uint32_t space)
{
    flags_ |= CodeGenFlag::Variables;
    const std::uint32_t component = componentIndex(slot);
    if (componentCount(node.type) > 1 && slot.owner->firstCachedValue != 0) {
        return inputValue(slot, component);
    }
    std::uint32_t value = inputValue(slot, 0);
    const std::uint32_t reference = variableReference(node, component, space, true);
    const std::uint32_t typeBits = variableTypeBits(node);
    if (slot.scopeOwner != nullptr) {
        // Lanes outside the branch keep the variable's old value.
        value = select(conditionMask(slot), value, loadVariable(space, reference, typeBits), typeBits);
    }
    if (target_.gpu) {
        program_->symbols.markSlotUsed(space, splitSlotComponent(reference).slot,
                                       static_cast<std::uint8_t>(componentCount(node.type)),
                                       static_cast<std::uint8_t>(slotFlagToCode(typeBits)), SlotWord::kWritten);
    }
    return storeVariable(space, value, reference);
}

// The lanes in which a slot inside select branches runs: its select's
// condition (negated in the false branch), and-ed with the mask of the
// enclosing branch, which is computed once per select and kept in its
// record.
std::uint32_t CodeGenBase::conditionMask(const ScheduleSlot& slot)
{
    const ScheduleSlot& owner = *slot.scopeOwner;
    const std::uint32_t condition = inputValue(owner, 0);
    const bool negated = (slot.flags & SlotFlag::FalseBranch) != 0;
    if (owner.scopeOwner == nullptr) {
        return negated ? logicalNot(condition) : condition;
    }
    std::uint32_t& cached = owner.owner->firstCachedValue;
    if (cached == kIrNone) {
        cached = conditionMask(owner);
    }
    return negated ? logicalAndNot(condition, cached) : binary(IrOp::And, condition, cached, kIrTypeBoolean);
}

std::uint32_t CodeGenBase::engineValue(const FunctionNode& node, std::uint32_t component)
{
    std::uint32_t uid =
        node.op == FunctionNodeOp::NodeInput ? FunctionCompileContext::kBuiltinInputUid : node.payload[0];
    const std::uint32_t type = static_cast<std::uint32_t>(node.type);
    if (context_.context != nullptr) {
        uid = context_.context->remapInputUid(uid);
        if (const std::uint32_t* block = context_.context->useInput(uid)) {
            return nodeConstant(&block[component & 3u], type, width_);
        }
    }
    if (context_.usage != nullptr) {
        pushBackUnlessLast(context_.usage->inputUids, uid);
    }
    const std::uint32_t typeBits = valueTypeFlags(node.type);
    if (target_.gpu) {
        // Every shader target reads engine values from the program's list:
        // the text and SPIR-V writers declare it, DXBC places it in cb0.
        program_->symbols.addEngineValue(uid, static_cast<std::uint16_t>(componentCount(type)),
                                         static_cast<std::uint16_t>(slotFlagToCode(typeBits)));
    }
    std::uint32_t value = emit(IrOp::Load, width_, kIrNone, kIrNone, kIrNone, uid,
                               IrKind::EngineValue | typeBits | (component & 3u) << IrFlag::LaneShift |
                                   IrFlag::Reloadable);
    flags_ |= CodeGenFlag::Variables;
    if (typeBits == kIrTypeInteger && program_->schedule.noStore == 0) {
        value = unary(IrOp::IntToFloat, value, typeFlagsOf(static_cast<std::uint32_t>(FunctionValueType::Float)));
    } else if (typeBits == kIrTypeBoolean && !target_.typedValues) {
        // Any non-zero word is true: an all-ones mask.
        const std::uint32_t zero = zeroConstant();
        value = binary(IrOp::IEq, binary(IrOp::IEq, value, zero), zero);
    }
    return value;
}

// Node input: slot s of the node's input block, or with s = 0 the built-in
// input.
std::uint32_t CodeGenBase::nodeInputValue(const FunctionNode& node, std::uint32_t component)
{
    const std::uint32_t s = node.payload[0] & 0xFFFFu;
    if (s == 0) {
        return engineValue(node, component);
    }
    flags_ |= CodeGenFlag::Variables;
    if (target_.gpu) {
        program_->symbols.markSlotUsed(0, s, static_cast<std::uint8_t>(componentCount(node.type)), 1,
                                       SlotWord::kRead);
    }
    return addLoad(*program_, width_, IrKind::NodeInput, combineSlotComponent(s, component), kIrTypeFloat);
}

// One step of the linear congruential generator kept in space 3, then a
// uniform value in [0, 1) scaled by the node's input. Inside a select branch
// the state advances only in the lanes that take the branch.
std::uint32_t CodeGenBase::randomNumber(ScheduleSlot& slot)
{
    const std::uint32_t code = program_->schedule.outputKind;
    const std::uint32_t condition = slot.scopeOwner != nullptr ? conditionMask(slot) : kIrNone;
    std::uint32_t multiplier = addLoad(*program_, width_, IrKind::RandomPair, 2 * code, kRandomConstantFlags);
    if (condition != kIrNone) {
        multiplier = binary(IrOp::IAdd, multiplier, onesConstant(), kIrTypeInteger);
    }
    const std::uint32_t reference = combineSlotComponent(program_->schedule.randomState, 0);
    const std::uint32_t state = loadVariable(3, reference, kIrTypeInteger);
    const std::uint32_t product = integerMultiply(state, multiplier, width_);
    std::uint32_t next =
        binary(IrOp::IAdd, product, addLoad(*program_, width_, IrKind::RandomPair, 2 * code + 1, kRandomConstantFlags),
               kIrTypeInteger);
    if (condition != kIrNone) {
        next = binary(IrOp::IAdd, state, maskValue(condition, next, kIrTypeInteger), kIrTypeInteger);
    }
    storeVariable(3, next, reference);

    const auto shift = [&](IrOp op, std::uint32_t value, std::uint32_t count) {
        return emit(op, width_, value, kIrNone, kIrNone, count, kIrTypeInteger);
    };
    const std::uint32_t mantissa = shift(IrOp::ShlImm, next, 8);
    std::uint32_t uniform = kIrNone;
    if (code != 0) {
        // Bits 1 to 23 of the state as the mantissa of a number in [1, 2).
        const std::uint32_t bits = shift(IrOp::ShrImm, mantissa, 9);
        const std::uint32_t one = fixedConstant(SlotOne);
        const std::uint32_t f =
            uintBitsToFloat(binary(IrOp::Or, bits, floatBitsToUint(one), kIrTypeInteger));
        uniform = binary(IrOp::Sub, f, one);
    } else {
        const std::uint32_t bits = shift(IrOp::ShrImm, mantissa, 8);
        uniform = binary(IrOp::Mul, unary(IrOp::IntToFloat, bits), fixedConstant(SlotTwoPowMinus24));
    }
    return binary(IrOp::Mul, uniform, inputValue(slot, 0));
}
