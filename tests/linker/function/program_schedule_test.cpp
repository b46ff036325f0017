/*
 * These tests build small schedules by hand and check the links between them. A component slot
 * gets its operand entries from a shared run of storage, and each entry can then be linked to the
 * slot that produces its value, which keeps a chain of its uses. Because the links are plain
 * pointers, the storage and the node table must stay in place while they are in use. Resetting a
 * schedule, swapping the operands of an instruction and a search for repeated values are tested on
 * their own.
 */
#include "linker/function/program_schedule.h"

#include "linker/function/ir_instruction.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ProgramSchedule, InitOperandGroupCarvesOperandsFromTheBump)
{
    std::vector<OperandEntry> storage(8);
    OperandEntry* bump = storage.data();
    NodeSchedule node;
    node.componentCount = 2;
    ComponentSchedule& s = node.slots[1];
    // The fields start with values other than zero, so that the checks below can tell what the
    // call clears from what it leaves.
    s.flags = 0x26;
    s.scopeDepth = 3;
    s.orderPosition = 17;
    OperandEntry user;
    s.useHead = &user;

    initOperandGroup(node.slots[0], &node, 2, bump);
    initOperandGroup(s, &node, 3, bump);

    // The groups lie one after the other: the first takes entries 0 and 1, the second entries 2 to
    // 4, and the bump pointer is left on the next free one.
    EXPECT_EQ(bump, storage.data() + 5);
    EXPECT_EQ(s.owner, &node);
    EXPECT_EQ(s.operands, storage.data() + 2);
    EXPECT_EQ(s.operandCount, 3u);
    EXPECT_EQ(s.valueIndex, 0xFFFFFFFFu);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.scopeDepth, 0u);
    EXPECT_EQ(s.orderPosition, 17u); // not the group's business
    EXPECT_EQ(s.useHead, &user);     // links already made to it stay
    for (std::uint32_t i = 0; i < 3; ++i) {
        const OperandEntry& e = s.operands[i];
        EXPECT_EQ(e.owner, &s);
        EXPECT_EQ(e.producer, nullptr);
        EXPECT_EQ(e.tag, 6u);
        EXPECT_EQ(e.next, nullptr);
        // The entry is all that is passed in, so its position has to be found through its owner
        // and that owner's operands.
        EXPECT_EQ(operandIndex(e), i);
        EXPECT_EQ(isLastOperand(e), i == 2);
    }
    EXPECT_EQ(componentIndex(node.slots[0]), 0u);
    EXPECT_EQ(componentIndex(s), 1u);
}

TEST(ProgramSchedule, LinkUseRecordPutsTheNewestUseFirst)
{
    ProgramSchedule schedule;
    schedule.nodeSchedules.resize(2);
    schedule.nodeSchedules[0].componentCount = 2;
    schedule.nodeSchedules[1].componentCount = 1;
    std::vector<OperandEntry> storage(4);
    OperandEntry* bump = storage.data();
    ComponentSchedule& user = schedule.nodeSchedules[1].slots[0];
    initOperandGroup(user, &schedule.nodeSchedules[1], 4, bump);

    linkUseRecord(storage[0], schedule, 0, 1, 6);
    linkUseRecord(storage[1], schedule, 0, 1, 4);
    ComponentSchedule& producer = schedule.nodeSchedules[0].slots[1];
    // Both uses name component 1 of node 0. The second is put in front of the first, so the chain
    // runs from storage[1] to storage[0] and ends there.
    EXPECT_EQ(producer.useHead, &storage[1]);
    EXPECT_EQ(storage[1].next, &storage[0]);
    EXPECT_EQ(storage[0].next, nullptr);
    EXPECT_EQ(storage[0].producer, &producer);
    EXPECT_EQ(storage[1].tag, 4u);

    // Out-of-range node or component: the entry stays as it was.
    linkUseRecord(storage[2], schedule, 2, 0, 0);
    // Node 1 has one component, so component 1 is refused although the slot array has room for it,
    // as the last check of this test reads. The limit is componentCount, not the array.
    linkUseRecord(storage[3], schedule, 1, 1, 0);
    for (int i : {2, 3}) {
        EXPECT_EQ(storage[i].producer, nullptr);
        EXPECT_EQ(storage[i].tag, 6u);
    }
    EXPECT_EQ(schedule.nodeSchedules[1].slots[1].useHead, nullptr);
}

TEST(ProgramSchedule, ResetScheduleEmptiesTheGraphPartOnly)
{
    ProgramSchedule schedule;
    schedule.outputBase = 4;
    schedule.lastNode = 9;
    schedule.nodeSchedules.resize(3);
    ComponentSchedule slot;
    // The order list holds plain pointers to component slots, so it has to be emptied along with
    // the node table that such pointers normally lead into.
    schedule.order = {&slot, &slot};

    EXPECT_EQ(resetSchedule(schedule), 2u);
    EXPECT_EQ(schedule.randomState, 0xFFFFFFFFu);
    EXPECT_TRUE(schedule.nodeSchedules.empty());
    EXPECT_TRUE(schedule.order.empty());
    EXPECT_EQ(schedule.outputBase, 4u);
    EXPECT_EQ(schedule.lastNode, 9u);
}

TEST(ProgramSchedule, SwapOperandsMovesChainsAndRegistersAlong)
{
    IrInstruction ins;
    ins.operandA = 1;
    ins.operandB = 2;
    ins.operandC = 3;
    ins.nextUseA = 10;
    ins.nextUseB = 20;
    ins.nextUseC = 30;
    ins.registerA = 5;
    ins.registerB = 6;
    ins.registerC = 7;
    // The operand, its next use and its register belong together. Swapping the operand alone would
    // leave the use chain and the register with the wrong one.
    swapOperands(ins);
    EXPECT_EQ(ins.operandA, 2u);
    EXPECT_EQ(ins.operandB, 1u);
    EXPECT_EQ(ins.nextUseA, 20u);
    EXPECT_EQ(ins.nextUseB, 10u);
    EXPECT_EQ(ins.registerA, 6u);
    EXPECT_EQ(ins.registerB, 5u);
    EXPECT_EQ(ins.operandC, 3u);
    EXPECT_EQ(ins.nextUseC, 30u);
    EXPECT_EQ(ins.registerC, 7u);
}

TEST(ProgramSchedule, ContainsValueLooksOnlyBeforeEntryN)
{
    const std::uint32_t entries[] = {4, 7, 4, 9, 7};
    // Entry n is looked for among the entries before it. Entry 2 repeats the 4 at 0 and entry 4
    // the 7 at 1; entry 0 has nothing before it and is never a repeat.
    const bool expected[] = {false, false, true, false, true};
    for (std::uint32_t n = 0; n < 5; ++n) {
        EXPECT_EQ(containsValue(entries, n), expected[n]) << n;
    }
}

} // namespace
