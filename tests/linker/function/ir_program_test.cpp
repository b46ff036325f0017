/*
 * These tests cover the record in which the tables of a program are collected, and the small bit
 * conversions used beside it. A new record has to be empty but with room reserved, and that room
 * has to come from the linker's allocator. A reset then splits the record in two: constants and
 * their pool, among others, outlive it, while instructions, operands, samplers and symbols start
 * again.
 */
#include "linker/function/ir_program.h"

#include "linker/base/linker_allocator.h"
#include "linker/function/ir_type_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

TEST(IrProgram, StartsEmptyWithRoomReserved)
{
    IrProgram program;
    EXPECT_TRUE(program.constants.empty());
    EXPECT_GE(program.constants.capacity(), 128u);
    EXPECT_GE(program.poolWords.capacity(), 256u);
    EXPECT_GE(program.schedule.nodeSchedules.capacity(), 256u);
    EXPECT_GE(program.schedule.order.capacity(), 1024u);
    EXPECT_GE(program.instructions.capacity(), 512u);
    EXPECT_GE(program.samplers.capacity(), 32u);
    EXPECT_GE(program.operandEntries.capacity(), 512u);
    EXPECT_GE(program.orderStack.capacity(), 128u);
    EXPECT_GE(program.registerUse.capacity(), 64u);
    EXPECT_GE(program.moves.capacity(), 128u);
    EXPECT_GE(program.poolWork.capacity(), 256u);
    for (const SlotRow& row : program.symbols.rows) {
        EXPECT_EQ(row.count, 0u);
        EXPECT_TRUE(row.slots.empty());
    }
}

// The program's tables are the linker's 16-byte aligned containers: every
// reservation of the record goes through the linker's allocator.
TEST(IrProgram, TablesAllocateThroughTheLinkersAllocator)
{
    // The probe counts allocations between arm and disarm, so nothing but the construction belongs
    // between them. The eleven reservations are those whose capacities the test above checks.
    LinkerAllocationProbe::arm(0);
    const auto program = std::make_unique<IrProgram>();
    const std::uint64_t made = LinkerAllocationProbe::disarm();
    EXPECT_GE(made, 11u) << "one reservation per reserved table";
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(program->constants.data()) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(program->instructions.data()) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(program->schedule.order.data()) % 16, 0u);
}

TEST(IrProgram, ResetKeepsTheBinaryWidePartsAndClearsTheGraphParts)
{
    IrProgram program;
    ConstantEntry constant;
    constant.value[0] = 0x3F800000;
    program.constants.push_back(constant);
    // The pool is made from the constants present at this moment, so the constant has to be added
    // first. One constant gives a pool of 16 words that begins with its value.
    program.buildConstantPool();
    program.schedule.nodeSchedules.resize(2);
    program.registerUse = {1, 2};
    program.moves.push_back({});
    program.instructions.resize(3);
    program.operandEntries.resize(4);
    program.orderStack.resize(1);
    program.samplers = {7};
    program.symbols.markSlotUsed(2, 3, 1, 1, SlotWord::kRead);
    program.symbols.list.push_back({9, 1, 1});

    resetProgramRecord(program);

    EXPECT_EQ(program.constants.size(), 1u);
    EXPECT_EQ(program.poolWords.size(), 16u);
    EXPECT_EQ(program.poolWords[0], 0x3F800000u);
    // The node schedules are left alone here; emptying them is the work of resetSchedule.
    EXPECT_EQ(program.schedule.nodeSchedules.size(), 2u);
    EXPECT_EQ(program.registerUse.size(), 2u);
    EXPECT_EQ(program.moves.size(), 1u);
    EXPECT_TRUE(program.instructions.empty());
    EXPECT_TRUE(program.operandEntries.empty());
    EXPECT_TRUE(program.orderStack.empty());
    EXPECT_TRUE(program.samplers.empty());
    EXPECT_EQ(program.symbols.rows[2].count, 0u);
    EXPECT_TRUE(program.symbols.rows[2].slots.empty());
    EXPECT_TRUE(program.symbols.list.empty());
}

TEST(IrTypeCodes, FlagsAndCategoriesMapToCodes)
{
    const std::uint32_t flagCases[][2] = {
        {0x10000, 1}, {0x20000, 2}, {0x40000, 3}, {0, 0},
        {0x30000, 0},          // two type bits name no type
        {0x10013, 1},          // other flag bits do not matter
        {0x80000, 0},
    };
    for (const auto& c : flagCases) {
        EXPECT_EQ(slotFlagToCode(c[0]), c[1]) << std::hex << c[0];
    }
    // Kinds from 3 upward share code 9, up to the largest value, so a kind out of range still gets
    // a code.
    const std::uint32_t kinds[][2] = {{0, 5}, {1, 7}, {2, 8}, {3, 9}, {4, 9}, {0xFFFFFFFF, 9}};
    for (const auto& c : kinds) {
        EXPECT_EQ(resourceKindCode(c[0]), c[1]) << c[0];
    }
    // The flags on the right are those slotFlagToCode reads, so the two conversions can be
    // chained: type 4 gives 0x10000 and then code 1, type 8 gives 0x20000 and then code 2. Types
    // without a flag give 0.
    const std::uint32_t typeCases[][2] = {
        {1, 0x40000}, {2, 0x20000}, {8, 0x20000}, {11, 0x20000},
        {4, 0x10000}, {5, 0x10000}, {7, 0x10000}, {0, 0}, {3, 0}, {12, 0},
    };
    for (const auto& c : typeCases) {
        EXPECT_EQ(valueTypeFlags(static_cast<FunctionValueType>(c[0])), c[1]) << c[0];
    }

    // The component takes the low two bits and the slot the bits above: 0x123 * 4 is 0x48C, and
    // adding 2 gives 0x48E. Splitting 0x48F reverses this, with 3 left in the low bits.
    EXPECT_EQ(combineSlotComponent(0x123, 2), 0x48Eu);
    const SlotComponent split = splitSlotComponent(0x48F);
    EXPECT_EQ(split.slot, 0x123u);
    EXPECT_EQ(split.component, 3u);
}

} // namespace
