/*
 * Keeps the operand links of a schedule as lists threaded through storage the caller owns.
 * initOperandGroup carves a component's operands, and linkUseRecord then points each at the
 * component it reads. The links are raw pointers and the index helpers subtract addresses, so
 * neither node records nor operand entries may move once linked.
 */
#include "linker/function/program_schedule.h"

#include "linker/function/ir_instruction.h"

#include <utility>

std::uint64_t resetSchedule(ProgramSchedule& schedule)
{
    const std::uint64_t previous = schedule.order.size();
    schedule.randomState = ProgramSchedule::kNoRandomState;
    schedule.nodeSchedules.clear();
    // The order points into the node records just cleared, so the two are emptied together.
    schedule.order.clear();
    return previous;
}

void initOperandGroup(ComponentSchedule& s, NodeSchedule* owner, std::uint32_t count, OperandEntry*& bump)
{
    s.owner = owner;
    s.flags = 0;
    s.scopeId = 0;
    s.scopeOwner = nullptr;
    s.scopeDepth = 0;
    s.extraPredecessors = nullptr;
    s.nextExtra = nullptr;
    s.valueIndex = 0xFFFFFFFFu;
    s.operandCount = count;
    s.operands = bump;
    for (std::uint32_t i = 0; i < count; ++i) {
        bump[i] = OperandEntry{&s, nullptr, OperandEntry::kInitialTag, nullptr};
    }
    bump += count;
}

void linkUseRecord(OperandEntry& e, ProgramSchedule& schedule, std::uint32_t n, std::uint32_t k, std::uint32_t tag)
{
    if (n >= schedule.nodeSchedules.size()) {
        return;
    }
    NodeSchedule& node = schedule.nodeSchedules[n];
    // The second test keeps k inside slots even if componentCount exceeds 4.
    if (k >= node.componentCount || k >= 4) {
        return;
    }
    ComponentSchedule& producer = node.slots[k];
    e.tag = tag;
    e.producer = &producer;
    // Overwrites the old link, so an entry may be linked only once after initOperandGroup; a
    // second call would cut the first producer's list.
    e.next = producer.useHead;
    producer.useHead = &e;
}

std::uint32_t operandIndex(const OperandEntry& e) { return static_cast<std::uint32_t>(&e - e.owner->operands); }

bool isLastOperand(const OperandEntry& e) { return operandIndex(e) + 1 == e.owner->operandCount; }

std::uint32_t componentIndex(const ComponentSchedule& s) { return static_cast<std::uint32_t>(&s - s.owner->slots); }

void swapOperands(IrInstruction& instruction)
{
    std::swap(instruction.operandA, instruction.operandB);
    std::swap(instruction.nextUseA, instruction.nextUseB);
    std::swap(instruction.registerA, instruction.registerB);
}

// Reads entries[n] too when n > 0: {7, 3, 7} with n = 2 gives true.
bool containsValue(const std::uint32_t* entries, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        if (entries[i] == entries[n]) {
            return true;
        }
    }
    return false;
}
