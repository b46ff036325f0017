// The oracle itself: register-level runs agree with value-level runs, and a
// malformed program stops the run instead of reading outside it.
#include "tests/kit/ir_interpreter.h"

#include "linker/codegen/core/ir_builder.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

using TestKit::IrEnvironment;
using TestKit::IrInterpreter;

// Computes (one + one) * two twice, by value and through hand-assigned registers, and expects the
// same outputs. The indices are one 0, two 1, sum 2, product 3 and store 4.
TEST(IrInterpreter, RegisterRunsApplySpillsReloadsCopiesAndFoldedLoads)
{
    IrProgram program;
    const std::uint32_t one = addLoad(program, 1, IrKind::Fixed, 5, IrFlag::Reloadable);
    const std::uint32_t two = addLoad(program, 1, IrKind::Fixed, 6, IrFlag::Reloadable);
    const std::uint32_t sum = addInstruction(program, IrOp::Add, 1, one, one);
    const std::uint32_t product = addInstruction(program, IrOp::Mul, 1, sum, two);
    addStore(program, 1, IrKind::Output, product, 0);
    auto& in = program.instructions;
    in[one].destinationRegister = 0;
    // The skipped load gets no register, which is why product's registerB below is kIrNone and the
    // operand has to come from the load itself.
    in[two].flags |= IrFlag::Skip; // read as a memory operand
    in[sum].registerA = 3;
    in[sum].registerB = 3;
    in[sum].destinationRegister = 1;
    in[product].registerA = 6;
    in[product].registerB = kIrNone;
    in[product].destinationRegister = 2;
    // Instruction 4 is the store, whose index was not kept; it reads product's register 2.
    in[4].registerA = 2;
    // Each move gives the instruction it precedes, the value, the source and the target. Before
    // sum, one goes from 0 to 8 and back into 3, so these two must run in this order; before
    // product, sum is copied from 1 to 6.
    program.moves = {{2, one, 0, 8}, {2, one, 8, 3}, {3, sum, 1, 6}};

    IrEnvironment byValue;
    IrInterpreter values(program, byValue);
    ASSERT_TRUE(values.runByValue()) << values.error();
    IrEnvironment byRegister;
    // With a limit of 8 the registers are 0 to 7, so location 8 in the moves is a spill slot.
    IrInterpreter registers(program, byRegister, {8});
    ASSERT_TRUE(registers.runByRegister()) << registers.error();
    EXPECT_EQ(std::bit_cast<float>(byValue.outputs.at(0)), 4.0f);
    EXPECT_EQ(byRegister.outputs, byValue.outputs);

    // A wrong register shows: the harness can fail.
    in[product].registerA = 1; // 1 still holds the sum, but 6 was meant
    // Sum now lands in 5, so register 1 is never given it, and both the move out of 1 and
    // product's read of 1 lack their value. Changing registerA alone would still have found sum in
    // 1.
    in[sum].destinationRegister = 5;
    IrEnvironment broken;
    IrInterpreter wrong(program, broken, {8});
    EXPECT_FALSE(wrong.runByRegister());
    EXPECT_NE(wrong.error().find("register"), std::string::npos);
}

TEST(IrInterpreter, LoopsBreakAndRunOutOfBudget)
{
    // v = 0; loop { v = v + 1; break if v >= 3 } -> 3.
    IrProgram program;
    // The nested call appends its instruction first and returns its index, so an operand always
    // precedes its reader.
    addStore(program, 1, IrKind::Variable3, addInstruction(program, IrOp::Zero, 4), 0);
    addInstruction(program, IrOp::LoopBegin, 4);
    // The loop carries its state in variable slot 0, not in an IR value: each pass loads it afresh
    // and stores the sum back.
    const std::uint32_t v = addLoad(program, 1, IrKind::Variable3, 0, 0);
    const std::uint32_t next = addInstruction(program, IrOp::Add, 1, v, addLoad(program, 1, IrKind::Fixed, 5, 0));
    // Storing ahead of the break keeps the value of the final pass.
    addStore(program, 1, IrKind::Variable3, next, 0);
    const std::uint32_t limit = addLoad(program, 1, IrKind::Fixed, 57, 0); // 127
    const std::uint32_t three = addInstruction(program, IrOp::Sub, 1, limit, addLoad(program, 1, IrKind::Fixed, 56, 0));
    // The bound is the difference added to itself, 1 + 1 = 2. The first pass gives 1 >= 2 and goes
    // on; the second gives 2 >= 2 and leaves with 2 stored.
    const std::uint32_t done = addInstruction(program, IrOp::Ge, 1, next,
                                              addInstruction(program, IrOp::Add, 1, three, three));
    addInstruction(program, IrOp::BreakIf, 1, done);
    addInstruction(program, IrOp::LoopEnd, 4);
    IrEnvironment environment;
    IrInterpreter interpreter(program, environment);
    ASSERT_TRUE(interpreter.runByValue()) << interpreter.error();
    EXPECT_EQ(std::bit_cast<float>(environment.variables[2].at(0)), 2.0f);

    // Never breaking: the step budget ends it.
    program.instructions[done].op = irOpIndex(IrOp::Lt);
    // The new operands still precede the comparison, so the program stays well formed and only the
    // budget can stop it.
    program.instructions[done].operandA = three; // 1 < 1 never holds
    program.instructions[done].operandB = three;
    IrEnvironment endless;
    // The last option caps the run at 1000 steps; without a cap this loop would hang the test.
    IrInterpreter spinning(program, endless, {16, false, 1000});
    EXPECT_FALSE(spinning.runByValue());
    EXPECT_EQ(spinning.error(), "step budget exhausted");
}

// Each case breaks one rule of a valid program, and the run must report it by returning false with
// an error text.
TEST(IrInterpreter, MalformedProgramsStopInsteadOfReadingOutside)
{
    struct Case {
        const char* name;
        void (*build)(IrProgram&);
    };
    const Case cases[] = {
        {"operand names a later instruction",
         [](IrProgram& p) {
             // The forward reference is written into the fields afterwards, because the builder
             // links uses through the operand and instruction 1 does not exist yet. At run time
             // the index is in range but its value has not been computed.
             addInstruction(p, IrOp::Zero, 4);
             p.instructions[0].operandA = 1;
             p.instructions[0].op = irOpIndex(IrOp::Neg);
             addInstruction(p, IrOp::Zero, 4);
         }},
        {"missing operand", [](IrProgram& p) { addInstruction(p, IrOp::Add, 1, kIrNone, kIrNone); }},
        {"pool index outside the pool", [](IrProgram& p) { addLoad(p, 1, IrKind::Pool, 0, 0); }},
        {"fixed slot outside the table", [](IrProgram& p) { addLoad(p, 1, IrKind::Fixed, 58, 0); }},
        {"random constant outside the table", [](IrProgram& p) { addLoad(p, 1, IrKind::RandomPair, 32, 0); }},
        {"image entry without image", [](IrProgram& p) { addLoad(p, 2, IrKind::ImageEntry, 16, 0); }},
        {"unknown operation", [](IrProgram& p) { p.instructions[addInstruction(p, IrOp::Zero, 4)].op = 73; }},
        {"loop without end", [](IrProgram& p) { addInstruction(p, IrOp::LoopBegin, 4); }},
        {"break outside a loop",
         [](IrProgram& p) { addInstruction(p, IrOp::BreakIf, 1, addInstruction(p, IrOp::Ones, 4)); }},
        {"width zero", [](IrProgram& p) { addInstruction(p, IrOp::Zero, 0); }},
        {"store to a constant space",
         [](IrProgram& p) { addStore(p, 1, IrKind::Fixed, addInstruction(p, IrOp::Zero, 4), 0); }},
    };
    // A new program and environment for each case keep one failure from affecting the next, and
    // the name tells which case failed.
    for (const Case& c : cases) {
        IrProgram program;
        c.build(program);
        IrEnvironment environment;
        IrInterpreter interpreter(program, environment);
        EXPECT_FALSE(interpreter.runByValue()) << c.name;
        EXPECT_FALSE(interpreter.error().empty()) << c.name;
    }
}

} // namespace
