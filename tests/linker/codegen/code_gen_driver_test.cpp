// The driver's lowering pass over a whole graph, its output stores, its
// flags word, register release and the emission with move records.
#include "tests/linker/codegen/codegen_fixture.h"

#include "linker/image/image_cursor.h"
#include "tests/kit/code_buffer.h"
#include "tests/kit/spirv_validation.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using namespace CodegenTest;
using Op = FunctionNodeOp;
using Type = FunctionValueType;

// The assertion returns from this helper alone, so an empty module is reported once and skips the
// validator runs while the calling test goes on. An empty message from the validator means the
// module was accepted.
void expectValidSpirv(const TestKit::CodeBuffer& code)
{
    const std::vector<std::uint32_t> words = TestKit::spirvModuleWords(code.bytes());
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(TestKit::validateSpirv(words, "spv1.2"), "");
    EXPECT_EQ(TestKit::validateSpirv(words, "vulkan1.1"), "");
}

template <class Target>
TestKit::IrEnvironment run(DriverRig<Target>& rig)
{
    TestKit::IrEnvironment environment;
    TestKit::IrInterpreter interpreter(rig.program, environment);
    EXPECT_TRUE(interpreter.runByValue()) << interpreter.error();
    return environment;
}

TEST(CodeGenDriver, IntegerOutputsRoundHalfUp)
{
    const float inputs[] = {2.5f, -1.7f, -0.5f, 3.49f};
    // The words fit adding 0.5 and cutting the fraction toward zero: 2.5 gives 3.0 and 3, -0.5
    // gives 0, 3.49 gives 3.99 and 3. For -1.7 the sum is -1.2 and the result -1, stored as
    // 0xFFFFFFFF; flooring would give -2 there, so this input tells the two apart.
    const std::uint32_t expected[] = {3, 0xFFFFFFFFu, 0, 3};
    for (int i = 0; i < 4; ++i) {
        GraphBuilder g;
        g.constant(inputs[i]);
        DriverRig<X86Target> rig(0);
        rig.driver.compileGraph(g.graph, 8, 4);
        const auto outputs = run(rig).outputs;
        ASSERT_EQ(outputs.count(4), 1u);
        EXPECT_EQ(outputs.at(4), expected[i]) << inputs[i];
    }
}

TEST(CodeGenDriver, OutputsGoToTheOutputBaseAndNotInSeedMode)
{
    GraphBuilder g;
    const auto a = g.constant({1.0f, 2.0f, 3.0f});
    const auto b = g.constant({0.5f, 0.5f, 0.5f});
    g.add(Op::Mul, Type::Float3, {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)});
    DriverRig<Arm64Target> rig;
    rig.driver.compileGraph(g.graph, 1, 4);
    const auto outputs = run(rig).outputs;
    // Each component takes an output index of its own from the base up: 1 * 0.5 at 4, 2 * 0.5 at
    // 5, 3 * 0.5 at 6. The size check shows that nothing was stored elsewhere.
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(floatOf(outputs.at(4)), 0.5f);
    EXPECT_EQ(floatOf(outputs.at(5)), 1.0f);
    EXPECT_EQ(floatOf(outputs.at(6)), 1.5f);

    // Seed mode: integers stay raw, the sum is added to the incoming seed.
    GraphBuilder seed;
    const auto two = seed.add(Op::Constant, Type::Int, {}, {2});
    const auto three = seed.add(Op::Constant, Type::Int, {}, {3});
    seed.add(Op::Add, Type::Int, {static_cast<std::int32_t>(two), static_cast<std::int32_t>(three)});
    DriverRig<DxbcTarget> seeded;
    seeded.driver.compileOutput(seed.graph, false);
    TestKit::IrEnvironment environment;
    // A seed other than 0 tells adding from replacing: 100 + 2 + 3 gives 105, whereas a replaced
    // seed would read 5.
    environment.seed = 100;
    TestKit::IrInterpreter interpreter(seeded.program, environment);
    ASSERT_TRUE(interpreter.runByValue()) << interpreter.error();
    EXPECT_TRUE(environment.outputs.empty());
    EXPECT_EQ(environment.seed, 105u);
}

TEST(CodeGenDriver, FlagsWordOfLoopsAndRandomNumbers)
{
    {
        // A loop without limit: 0x100 but no counter and no 0x80.
        GraphBuilder g;
        const auto body = g.constant(1.0f);
        const auto two = g.constant(2.0f);
        // 1 < 2 holds at once. In the next block a false condition keeps its loop running, so a
        // true one ends it; with limit 0 nothing else would stop this loop when it is run below.
        const auto condition =
            g.add(Op::Less, Type::Bool, {static_cast<std::int32_t>(body), static_cast<std::int32_t>(two)});
        g.loop(Type::Float, body, static_cast<std::int32_t>(condition), static_cast<std::int32_t>(body), 0);
        DriverRig<GlslTarget> rig;
        rig.driver.compileGraph(g.graph, 1, 0);
        EXPECT_EQ(rig.driver.flagsWord() & (CodeGenFlag::HasLoop | CodeGenFlag::Variables), CodeGenFlag::HasLoop);
        EXPECT_TRUE(rig.program.symbols.rows[3].slots.empty());
        EXPECT_EQ(rig.driver.pendingLoops(), 0u);
        EXPECT_EQ(rig.driver.suspension(), 0u);
        run(rig);
    }
    {
        // With a limit the counter is a variable of space 3; GPU targets mark it.
        GraphBuilder g;
        const auto body = g.constant(1.0f);
        // This condition is constantly false, so the limit of 3 is what ends the loop.
        const auto never = g.add(Op::Constant, Type::Bool, {}, {0});
        g.loop(Type::Float, body, static_cast<std::int32_t>(never), static_cast<std::int32_t>(body), 3);
        DriverRig<GlslTarget> rig;
        rig.driver.compileGraph(g.graph, 1, 0);
        EXPECT_EQ(rig.driver.flagsWord() & 0x180u, 0x180u);
        ASSERT_EQ(rig.program.symbols.rows[3].slots.size(), 1u);
        EXPECT_EQ(rig.program.symbols.rows[3].slots[0].flags, 3u);
        TestKit::IrEnvironment environment;
        TestKit::IrInterpreter interpreter(rig.program, environment);
        ASSERT_TRUE(interpreter.runByValue()) << interpreter.error();
        // The interpreter's index is one below the space number here, so index 2 is space 3, where
        // the counter lives. It is kept as a float and goes 3, 2, 1, 0.
        EXPECT_EQ(floatOf(environment.variables[2].at(0)), 0.0f); // counted down from 3
    }
    {
        // A random node nothing needs allocates no random state.
        GraphBuilder g;
        const auto one = g.constant(1.0f);
        g.add(Op::Random, Type::Float, {static_cast<std::int32_t>(one)});
        // The last node added is the graph's result, so this constant leaves the Random node
        // without a user and lowering must pass it by.
        g.constant(2.0f);
        DriverRig<X86Target> rig;
        rig.driver.compileGraph(g.graph, 1, 0);
        EXPECT_EQ(rig.program.schedule.randomState, ProgramSchedule::kNoRandomState);
        EXPECT_EQ(rig.driver.flagsWord() & CodeGenFlag::RandomState, 0u);
    }
}

TEST(CodeGenDriver, ReleasingTheLastRegisterTrimsTheTable)
{
    DriverRig<X86Target> rig;
    // kIrNone marks a free entry. Releasing register 1 frees a place in the middle, and the table
    // keeps its length since register 3 is still taken.
    rig.program.registerUse = {4, 5, kIrNone, 7};
    rig.driver.releaseRegister(1);
    EXPECT_EQ(rig.driver.freeRegisterHint(), 0u); // hint starts at 0
    EXPECT_EQ(rig.program.registerUse.size(), 4u);
    // Register 3 is the last entry, so trimming starts there and runs back over 2, free from the
    // start, and 1, released above. It stops at register 0, which still holds 4.
    rig.driver.releaseRegister(3);
    EXPECT_EQ(rig.program.registerUse, (ProgramVector<std::uint32_t>{4}));
    rig.driver.releaseRegister(9); // outside the table: nothing
    EXPECT_EQ(rig.program.registerUse.size(), 1u);
}

struct RecordingSink : IrInstructionSink {
    void emit(const IrInstruction& instruction) override { seen.push_back(instruction); }
    std::vector<IrInstruction> seen;
};

TEST(CodeGenDriver, EmissionCarriesOutMoveRecordsBeforeTheirInstructions)
{
    DriverRig<X86Target> rig(1, 0); // 32-bit: 8 registers
    // The instruction numbers matter below: the constant's load is 0, the sum 1, the skipped load
    // 2 and the store 3.
    const std::uint32_t constant = rig.driver.fixedConstant(5, 1);
    const std::uint32_t sum = rig.driver.binary(IrOp::Add, constant, constant);
    const std::uint32_t dead = addLoad(rig.program, 1, IrKind::Fixed, 6, IrFlag::Reloadable);
    // A skipped instruction keeps its index, so records for the store still name 3, yet it must
    // not reach the sink.
    rig.program.instructions[dead].flags |= IrFlag::Skip;
    addStore(rig.program, 1, IrKind::Output, sum, 0);
    // Each record names the instruction it goes before, the value, the source register and the
    // target register. With 8 registers, numbers from 8 up are spill slots, so 9 is slot 9 - 8 =
    // 1. A source of kIrNone means that no register supplies the value and its load is issued
    // again.
    rig.program.moves = {
        {1, constant, 3, 9},           // spill to slot 1
        {1, constant, 9, 2},           // reload from slot 1
        {3, sum, 2, 5},                // register copy
        {3, constant, kIrNone, 6},     // re-materialise the load
    };
    RecordingSink sink;
    rig.driver.emitInstructions(sink);
    ASSERT_EQ(sink.seen.size(), 7u);
    EXPECT_EQ(sink.seen[0].op, irOpIndex(IrOp::Load));
    EXPECT_EQ(sink.seen[1].op, irOpIndex(IrOp::Store));
    EXPECT_EQ(sink.seen[1].flags, IrKind::Spill);
    EXPECT_EQ(sink.seen[1].imm, 1u);
    EXPECT_EQ(sink.seen[1].registerA, 3u);
    EXPECT_EQ(sink.seen[2].op, irOpIndex(IrOp::Load));
    EXPECT_EQ(sink.seen[2].flags, IrKind::Spill);
    EXPECT_EQ(sink.seen[2].destinationRegister, 2u);
    EXPECT_EQ(sink.seen[3].op, irOpIndex(IrOp::Add));
    // Instruction 2 is skipped; before instruction 3 the copy and the reload.
    EXPECT_EQ(sink.seen[4].op, irOpIndex(IrOp::Move));
    EXPECT_EQ(sink.seen[4].registerA, 2u);
    EXPECT_EQ(sink.seen[4].destinationRegister, 5u);
    EXPECT_EQ(sink.seen[5].op, irOpIndex(IrOp::Load));
    EXPECT_EQ(sink.seen[5].flags, 0x13u);
    // The immediate is the 5 given to fixedConstant, so the value is loaded from its own source
    // again and not from a spill slot.
    EXPECT_EQ(sink.seen[5].imm, 5u);
    EXPECT_EQ(sink.seen[5].destinationRegister, 6u);
    EXPECT_EQ(sink.seen[6].op, irOpIndex(IrOp::Store));
}

TEST(CodeGenDriver, ASecondGenerateStartsOverAndResetKeepsThePool)
{
    DriverRig<SpirvTarget> rig;
    GraphBuilder g;
    g.constant(-3.0f);
    rig.driver.compileGraph(g.graph, 1, 0);
    ASSERT_EQ(rig.program.constants.size(), 1u);
    TestKit::CodeBuffer first;
    rig.driver.generate(first.cursor);
    EXPECT_TRUE(rig.driver.generated());
    expectValidSpirv(first);
    // The first generate leaves the instructions in the program; expectRegistersAgree relies on
    // this when it interprets them after generating.
    EXPECT_FALSE(rig.program.instructions.empty());
    TestKit::CodeBuffer second;
    // No graph is compiled in between, so this call starts over with an empty program and must
    // still write a valid module.
    rig.driver.generate(second.cursor);
    expectValidSpirv(second);
    EXPECT_TRUE(rig.program.instructions.empty());
    EXPECT_TRUE(rig.program.moves.empty());
    EXPECT_EQ(rig.driver.flagsWord(), 0u);
    EXPECT_EQ(rig.program.constants.size(), 1u);
    // The pooled -3.0 survives, and poolStart now equals the number of constants kept.
    EXPECT_EQ(rig.program.poolStart, 1u);
}

TEST(CodeGenDriver, ArithmeticGraphsLowerOnEveryTarget)
{
    // lerp(2, 6, 0.25) + dot((1,2,3), (4,5,6)) - |(-3)| = 3 + 32 - 3.
    GraphBuilder g;
    const auto a = g.constant(2.0f);
    const auto b = g.constant(6.0f);
    const auto t = g.constant(0.25f);
    const auto lerp = g.add(Op::Lerp, Type::Float,
                            {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), static_cast<std::int32_t>(t)});
    const auto u = g.constant({1.0f, 2.0f, 3.0f});
    const auto v = g.constant({4.0f, 5.0f, 6.0f});
    const auto dot = g.add(Op::Dot, Type::Float, {static_cast<std::int32_t>(u), static_cast<std::int32_t>(v)});
    const auto sum = g.add(Op::Add, Type::Float, {static_cast<std::int32_t>(lerp), static_cast<std::int32_t>(dot)});
    const auto minusThree = g.constant(-3.0f);
    const auto abs = g.add(Op::Abs, Type::Float, {static_cast<std::int32_t>(minusThree)});
    g.add(Op::Sub, Type::Float, {static_cast<std::int32_t>(sum), static_cast<std::int32_t>(abs)});
    const auto check = [&](auto& rig) {
        rig.driver.compileGraph(g.graph, 1, 0);
        EXPECT_EQ(floatOf(run(rig).outputs.at(0)), 32.0f);
    };
    DriverRig<X86Target> x86(0);
    check(x86);
    DriverRig<Arm64Target> arm;
    check(arm);
    DriverRig<DxbcTarget> dxbc;
    check(dxbc);
    DriverRig<MetalTarget> metal;
    check(metal);
}

// Generation assigns registers; the program run at register level (move
// records carried out, skipped instructions left out) gives what it gives
// at value level, also where 8 x86 registers force spills.
template <class Target>
void expectRegistersAgree(DriverRig<Target>& rig, const FunctionGraph& graph)
{
    rig.driver.compileGraph(graph, 1, 0);
    TestKit::CodeBuffer code;
    // Must come before the runs: it assigns the registers and writes the move records that
    // runByRegister depends on.
    rig.driver.generate(code.cursor);
    // Only this target writes a module the SPIR-V validator can read.
    if constexpr (std::is_same_v<Target, SpirvTarget>) {
        expectValidSpirv(code);
    }
    TestKit::IrEnvironment byValue;
    TestKit::IrInterpreter values(rig.program, byValue);
    ASSERT_TRUE(values.runByValue()) << values.error();
    TestKit::IrEnvironment byRegister;
    TestKit::IrInterpreter registers(rig.program, byRegister, {rig.driver.registerLimit()});
    ASSERT_TRUE(registers.runByRegister()) << registers.error();
    // Outputs are raw words, so results are compared bit by bit and equal NaNs agree too.
    EXPECT_EQ(byRegister.outputs, byValue.outputs);
    // Without this count two empty output sets would pass as agreeing.
    EXPECT_EQ(byValue.outputs.size(), 3u);
}

TEST(CodeGenDriver, GeneratedRegistersAgreeWithValues)
{
    GraphBuilder g;
    const auto a = g.constant({-2.0f, 0.7f, 5.0f});
    const auto b = g.constant({3.0f, 2.5f, -0.25f});
    // The results of Pow and Exp are both read again by the Lerp at the end, so their components
    // stay live across Mod and Sin and compete for registers.
    const auto power = g.add(Op::Pow, Type::Float3, {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)});
    const auto e = g.add(Op::Exp, Type::Float3, {static_cast<std::int32_t>(b)});
    const auto mod = g.add(Op::Mod, Type::Float3, {static_cast<std::int32_t>(power), static_cast<std::int32_t>(e)});
    const auto sine = g.add(Op::Sin, Type::Float3, {static_cast<std::int32_t>(mod)});
    g.add(Op::Lerp, Type::Float3,
          {static_cast<std::int32_t>(sine), static_cast<std::int32_t>(power), static_cast<std::int32_t>(e)});
    DriverRig<X86Target> x86Narrow(0, 0);
    expectRegistersAgree(x86Narrow, g.graph);
    // Shows that the narrow case really went through move records; without them the comparison
    // would say nothing about spills.
    EXPECT_FALSE(x86Narrow.program.moves.empty());
    DriverRig<X86Target> x86(1, 1);
    expectRegistersAgree(x86, g.graph);
    DriverRig<Arm64Target> arm;
    expectRegistersAgree(arm, g.graph);
    DriverRig<DxbcTarget> dxbc;
    expectRegistersAgree(dxbc, g.graph);
    DriverRig<SpirvTarget> spirv;
    expectRegistersAgree(spirv, g.graph);
}

} // namespace
