// Constants of a driver: fixed slots, the pool with its de-duplication
// window, and the constants of function-graph types.
#include "tests/linker/codegen/codegen_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace CodegenTest;

// Asks code generation drivers of several targets for constants and checks what they add to the
// program: which instruction answers a request, which pool entries appear and what those hold. An
// answer is an instruction's index, so two equal answers mean one shared instruction. Whether a
// request is shared depends on state that suspending de-duplication, restarting the window or
// constructing another driver on the same program changes. The last test runs the program in the
// interpreter and checks the resulting lane instead.
struct Request {
    std::uint32_t lanes[4];
    std::uint32_t width;
};

// One row of the table: requests made in order on a fresh driver, and what they must leave in the
// program. With no pool entries expected, the stored lanes and width are not read.
struct InterningCase {
    const char* name;
    std::vector<Request> requests;
    bool insideLoop;
    // Expected: distinct loads among the answers, pool entries, and the
    // first entry's stored lanes and width when there is one.
    std::uint32_t distinctLoads;
    std::uint32_t poolEntries;
    std::uint32_t stored[4];
    std::uint32_t storedWidth;
};

// Float bit patterns, since requests and pool entries are compared as words.
const std::uint32_t kOne = 0x3F800000u;
const std::uint32_t kTwo = 0x40000000u;
const std::uint32_t kMinusOne = 0xBF800000u;
const std::uint32_t kFour = 0x40800000u;

TEST(CodeGenConstants, InterningTable)
{
    // Stored lanes past the requested width repeat the request: {1, 2} is kept as {1, 2, 1, 2}.
    // That is why {1, 2, 1} at width 3 fits the same entry and only raises its width.
    const InterningCase cases[] = {
        {"a repeated constant shares one load", {{{kMinusOne, kFour, 0, 0}, 2}, {{kMinusOne, kFour, 0, 0}, 2}}, false,
         1, 1, {kMinusOne, kFour, kMinusOne, kFour}, 2},
        {"a wider prefix of the same pattern widens the entry", {{{kOne, kTwo, 0, 0}, 2}, {{kOne, kTwo, kOne, 0}, 3}},
         false, 1, 1, {kOne, kTwo, kOne, kTwo}, 3},
        {"special constants never touch the pool",
         {{{kOne, kOne, kOne, kOne}, 4}, {{0x3F000000u, 0, 0, 0}, 1}, {{0x3E800000u, 0, 0, 0}, 1},
          {{kTwo, kTwo, 0, 0}, 2}, {{0, 0, 0, 0}, 4}},
         false, 5, 0, {}, 0},
        {"-1.0 and 4.0 do", {{{kMinusOne, 0, 0, 0}, 1}, {{kFour, 0, 0, 0}, 1}}, false, 2, 2,
         {kMinusOne, kMinusOne, kMinusOne, kMinusOne}, 1},
        {"inside a loop nothing is shared", {{{kFour, 0, 0, 0}, 1}, {{kFour, 0, 0, 0}, 1}}, true, 2, 2,
         {kFour, kFour, kFour, kFour}, 1},
        {"a differing lane is another entry", {{{kOne, kTwo, 0, 0}, 2}, {{kOne, kFour, 0, 0}, 2}}, false, 2, 2,
         {kOne, kTwo, kOne, kTwo}, 2},
    };
    for (const InterningCase& c : cases) {
        SCOPED_TRACE(c.name);
        DriverRig<X86Target> rig;
        if (c.insideLoop) {
            // What an open loop does.
            rig.driver.suspendDeduplication();
        }
        std::vector<std::uint32_t> answers;
        for (const Request& r : c.requests) {
            answers.push_back(rig.driver.vectorConstant(r.lanes, r.width));
        }
        // Requests that shared a load gave the same index, so the count after removing duplicates
        // is the number of distinct loads.
        std::sort(answers.begin(), answers.end());
        answers.erase(std::unique(answers.begin(), answers.end()), answers.end());
        EXPECT_EQ(answers.size(), c.distinctLoads);
        // Stops the test on a wrong count, because the first entry is read below.
        ASSERT_EQ(rig.program.constants.size(), c.poolEntries);
        if (c.poolEntries == 0) {
            EXPECT_EQ(rig.driver.flagsWord() & CodeGenFlag::PoolUsed, 0u);
            continue;
        }
        EXPECT_NE(rig.driver.flagsWord() & CodeGenFlag::PoolUsed, 0u);
        const ConstantEntry& entry = rig.program.constants[0];
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(entry.value[k], c.stored[k]) << k;
        }
        EXPECT_EQ(entry.width, c.storedWidth);
        EXPECT_EQ(entry.sizeClass, c.storedWidth);
        // The entry's poolOffset is the index of its load instruction, which must have been
        // widened along with the entry. The load's immediate is the entry's position, 0 for the
        // first.
        const IrInstruction& load = rig.program.instructions[entry.poolOffset];
        EXPECT_EQ(load.op, irOpIndex(IrOp::Load));
        EXPECT_EQ(load.flags, IrKind::Pool | IrFlag::Reloadable);
        EXPECT_EQ(load.width, c.storedWidth);
        EXPECT_EQ(load.imm, 0u);
    }
}

TEST(CodeGenConstants, FixedSlotsWidenAndShareWithZeroAndOnes)
{
    DriverRig<Arm64Target> rig;
    const std::uint32_t narrow = rig.driver.fixedConstant(0, 1);
    const std::uint32_t wide = rig.driver.fixedConstant(0, 4);
    // The wider request widened the existing load in place, so the index is unchanged and the
    // program still holds one instruction.
    EXPECT_EQ(narrow, wide);
    EXPECT_EQ(rig.program.instructions.size(), 1u);
    EXPECT_EQ(rig.program.instructions[wide].width, 4u);
    EXPECT_EQ(rig.program.instructions[wide].flags, 0x13u);
    EXPECT_EQ(rig.driver.zeroConstant(), wide); // the load came first

    const std::uint32_t ones = rig.driver.onesConstant();
    EXPECT_EQ(rig.program.instructions[ones].op, irOpIndex(IrOp::Ones));
    EXPECT_EQ(rig.program.instructions[ones].width, 4u);
    EXPECT_EQ(rig.program.instructions[ones].flags, IrFlag::Reloadable);
    // Slot 1 is answered by the Ones instruction already there, as zero was answered by the load
    // of slot 0.
    EXPECT_EQ(rig.driver.fixedConstant(1, 2), ones);

    // A loop point forgets the slots and restarts the pool window.
    const std::uint32_t v[4] = {kFour, kFour, kFour, kFour};
    const std::uint32_t before = rig.driver.vectorConstant(v, 1);
    rig.driver.startConstantWindow();
    EXPECT_NE(rig.driver.fixedConstant(0, 1), wide);
    EXPECT_NE(rig.driver.vectorConstant(v, 1), before);
    // The same constant was requested before and after the restart, and each request made its own
    // entry.
    EXPECT_EQ(rig.program.constants.size(), 2u);
}

// Two drivers work on one program in turn. The second starts its search at poolStart, which is 1
// after the first one's entry, so the same vector gets a new entry, number 1.
TEST(CodeGenConstants, EarlierGraphsOfTheBuildAreNeverSearched)
{
    IrProgram program;
    const std::uint32_t v[4] = {kFour, kFour, kFour, kFour};
    FakeCompileContext context;
    UsageLists usage;
    const std::uint8_t options[8] = {};
    {
        TargetCodeGen<DxbcTarget> first(options, program, UsageRecorder{&usage, &context}, 1);
        first.vectorConstant(v, 1);
    }
    TargetCodeGen<DxbcTarget> second(options, program, UsageRecorder{&usage, &context}, 1);
    EXPECT_EQ(program.poolStart, 1u);
    const std::uint32_t load = second.vectorConstant(v, 1);
    EXPECT_EQ(program.constants.size(), 2u);
    EXPECT_EQ(program.instructions[load].imm, 1u);
}

// A nonzero Bool becomes a full mask, and an Int becomes a float unless noStore is set, when it
// stays an integer. The Int2 word 0xFFFFFFFE is read as signed and gives -2.0, while Float bits
// pass unchanged in both modes.
TEST(CodeGenConstants, NodeConstantsByType)
{
    struct Case {
        FunctionValueType type;
        std::uint32_t word;
        bool seedMode;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {FunctionValueType::Bool, 5, false, 0xFFFFFFFFu},
        {FunctionValueType::Bool, 0, false, 0},
        {FunctionValueType::Int, 3, false, bitsOf(3.0f)},
        {FunctionValueType::Int, 3, true, 3},
        {FunctionValueType::Int2, 0xFFFFFFFEu, false, bitsOf(-2.0f)},
        {FunctionValueType::Float, bitsOf(-1.5f), false, bitsOf(-1.5f)},
        {FunctionValueType::Float, bitsOf(-1.5f), true, bitsOf(-1.5f)},
    };
    for (const Case& c : cases) {
        DriverRig<GlslTarget> rig;
        rig.program.schedule.noStore = c.seedMode ? 1 : 0;
        const std::uint32_t value = rig.driver.nodeConstant(&c.word, static_cast<std::uint32_t>(c.type), 1);
        TestKit::IrEnvironment environment;
        TestKit::IrInterpreter interpreter(rig.program, environment);
        // Running the program checks the value itself, whichever instruction the driver chose to
        // produce it.
        ASSERT_TRUE(interpreter.runByValue()) << interpreter.error();
        EXPECT_EQ(interpreter.value(value).lane[0], c.expected)
            << static_cast<int>(c.type) << " " << c.word << " " << c.seedMode;
    }
}

} // namespace
