/*
 * Checks two parts of the IR builder on small hand-made programs: the use chains that appending an
 * instruction extends, and the ordering of values by next use. Instructions are named by their
 * index in append order, so the first test's values are 0 to 3 and its store is 4.
 */
#include "linker/codegen/core/ir_builder.h"

#include <gtest/gtest.h>

namespace {

TEST(IrBuilder, UseChainsRunForwardAndCountARepeatedOperandOnce)
{
    IrProgram program;
    const std::uint32_t x = addLoad(program, 1, IrKind::Fixed, 5, 0);
    const std::uint32_t square = addInstruction(program, IrOp::Mul, 1, x, x);
    // This reference is read only before the next append, which may move the instructions; later
    // checks index the program again.
    const IrInstruction& load = program.instructions[x];
    EXPECT_EQ(load.firstUse, square);
    EXPECT_EQ(load.lastUse, square);
    EXPECT_EQ(program.instructions[square].nextUseA, kIrNone);
    EXPECT_EQ(program.instructions[square].nextUseB, kIrNone);

    // A later reader links from every operand field of the previous reader
    // that names the value.
    const std::uint32_t sum = addInstruction(program, IrOp::Add, 1, square, x);
    // The last reader of x was square, which names x in both a and b, so both links must move from
    // kIrNone to 2.
    EXPECT_EQ(program.instructions[square].nextUseA, sum);
    EXPECT_EQ(program.instructions[square].nextUseB, sum);
    EXPECT_EQ(program.instructions[x].lastUse, sum);
    const std::uint32_t select = addInstruction(program, IrOp::Select, 1, sum, square, x);
    // sum read square in a and x in b; select reads square in b and x in c.
    EXPECT_EQ(program.instructions[sum].nextUseA, select);
    EXPECT_EQ(program.instructions[sum].nextUseB, select);
    EXPECT_EQ(program.instructions[square].firstUse, sum);
    EXPECT_EQ(program.instructions[square].lastUse, select);
    EXPECT_EQ(program.instructions[select].nextUseC, kIrNone);

    // A store keeps its space in flags and its slot in imm, and nothing can read it, so its chain
    // stays empty.
    const IrInstruction& store = program.instructions[addStore(program, 1, IrKind::Output, select, 3)];
    EXPECT_EQ(store.op, irOpIndex(IrOp::Store));
    EXPECT_EQ(store.imm, 3u);
    EXPECT_EQ(store.flags, IrKind::Output);
    EXPECT_EQ(store.destinationRegister, 0u);
    EXPECT_EQ(store.firstUse, kIrNone);
}

TEST(IrBuilder, UsedLaterThanComparesUseCursorsUnsigned)
{
    IrProgram program;
    for (int i = 0; i < 3; ++i) {
        addInstruction(program, IrOp::Zero, 4);
    }
    program.instructions[0].useCursor = 5;
    program.instructions[1].useCursor = kIrNone; // no further use: latest
    program.instructions[2].useCursor = 7;
    // A missing instruction on the left is never later, and on the right it always loses to a real
    // one. The last check pins the comparison as strict: equal cursors give false.
    EXPECT_FALSE(usedLaterThan(program, kIrNone, 0));
    EXPECT_TRUE(usedLaterThan(program, 0, kIrNone));
    EXPECT_TRUE(usedLaterThan(program, 1, 2));
    EXPECT_FALSE(usedLaterThan(program, 0, 2));
    EXPECT_FALSE(usedLaterThan(program, 0, 0));
}

} // namespace
