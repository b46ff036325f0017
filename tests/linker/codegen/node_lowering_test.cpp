// Node lowering, variables, random numbers and entry points, run through the
// IR interpreter on every target: by value, and by register after the
// target's register assignment.
#include "codegen_fixture.h"

#include "linker/base/linker_allocator.h"
#include "linker/codegen/core/code_gen_base.h"
#include "linker/codegen/core/register_assignment.h"
#include "linker/function/program_constant_rows.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <ostream>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace CodegenTest;
using Op = FunctionNodeOp;
using Type = FunctionValueType;

// One row of the parameter list. The name ends up in the test name, so it must be unique and use
// only letters, digits and underscores; sse41 reaches the driver only when the target is X86.
struct TargetCase {
    const char* name;
    CodeGenTarget target;
    std::uint32_t sse41;
};

// X86 is listed twice so that the lowering runs both with and without SSE4.1.
const TargetCase kTargets[] = {
    {"X86", CodeGenTarget::X86, 1},     {"X86WithoutSse41", CodeGenTarget::X86, 0},
    {"Arm64", CodeGenTarget::Arm64, 0}, {"Dxbc", CodeGenTarget::Dxbc, 0},
    {"Glsl", CodeGenTarget::Glsl, 0},   {"Metal", CodeGenTarget::Metal, 0},
    {"Spirv", CodeGenTarget::Spirv, 0},
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the raw bytes of the row.
void PrintTo(const TargetCase& target, std::ostream* out) { *out << target.name; }

// One driver of a target over its own program record and fake node.
struct Rig {
    // The driver is made in the body, after every member is constructed, because it receives the
    // program, the usage lists and the context of this object. The options argument is untyped, so
    // the pointer must match the target: an X86Mode for X86, and a block of eight zero bytes for
    // the others.
    explicit Rig(const TargetCase& target) : target(target), mode(target.sse41, 1)
    {
        const void* options = target.target == CodeGenTarget::X86 ? static_cast<const void*>(&mode)
                                                                   : static_cast<const void*>(zeroOptions);
        driver = static_cast<CodeGenBase*>(
            makeCodeGenDriver(target.target, options, program, UsageRecorder{&usage, &context}, 1));
    }
    // Runs before the members are destroyed, so the driver goes away while the program and context
    // it was built over still exist.
    ~Rig() { linkerDelete(driver); }
    // A copy would delete the same driver a second time, and its driver would still work on the
    // program of the first object.
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    TestKit::IrRunOptions runOptions() const
    {
        TestKit::IrRunOptions options;
        // The limit comes from the driver, so the interpreter and the register assignment in run
        // work with the same number.
        options.registerLimit = driver->registerLimit();
        options.indirectLaneFromImmediate = target.target == CodeGenTarget::Arm64;
        return options;
    }

    // Runs by value; then assigns registers and runs again by register into
    // a copy of the environment; both must agree.
    TestKit::IrEnvironment run(const TestKit::IrEnvironment& start)
    {
        // Each run changes its environment, so both begin from their own copy of start. The run by
        // value comes first, while the program is still as the lowering left it; the assignment
        // below then works on that same program.
        TestKit::IrEnvironment byValue = start;
        TestKit::IrInterpreter valueRun(program, byValue, runOptions());
        EXPECT_TRUE(valueRun.runByValue()) << target.name << ": " << valueRun.error();
        std::uint32_t hint = 0;
        std::uint32_t count = 0;
        RegisterAssignment(program, driver->target().capabilities->data(), driver->registerLimit(), hint, count)
            .assignFor(driver->target());
        TestKit::IrEnvironment byRegister = start;
        TestKit::IrInterpreter registerRun(program, byRegister, runOptions());
        EXPECT_TRUE(registerRun.runByRegister()) << target.name << ": " << registerRun.error();
        // These checks let callers test only the returned environment: if the register run differs
        // in an output, the seed or a variable, the test has already failed. They do not stop the
        // test, so one run can report several differences.
        EXPECT_EQ(byValue.outputs, byRegister.outputs) << target.name;
        EXPECT_EQ(byValue.seed, byRegister.seed) << target.name;
        for (std::uint32_t space = 0; space < 3; ++space) {
            EXPECT_EQ(byValue.variables[space], byRegister.variables[space]) << target.name;
        }
        return byValue;
    }

    // Only a reference is kept, so the row must outlive this object; the parameter of a running
    // test does.
    const TargetCase& target;
    X86Mode mode;
    std::uint8_t zeroOptions[8] = {};
    FakeCompileContext context;
    UsageLists usage;
    IrProgram program;
    CodeGenBase* driver = nullptr;
};

// A missing output yields a number that no test expects, so the comparison fails with a readable
// value where a plain lookup would throw.
float outputFloat(const TestKit::IrEnvironment& environment, std::uint32_t index)
{
    const auto found = environment.outputs.find(index);
    return found != environment.outputs.end() ? floatOf(found->second) : -12345.0f;
}

// The constant travels as its 32 bits, so -7 is stored as 0xFFFFFFF9 and no conversion to float
// takes place.
std::uint32_t intConstant(GraphBuilder& builder, std::int32_t value)
{
    return builder.add(Op::Constant, Type::Int, {}, {static_cast<std::uint32_t>(value)});
}

// ---------------------------------------------------------------------------
// Operations

struct EdgeCase {
    // A case is a graph and the leading output components to compare. The builder is a plain
    // function pointer, so the lambdas below cannot capture, and each of them adds its result node
    // last.
    const char* name;
    void (*build)(GraphBuilder&);
    std::vector<float> expected;
};

const EdgeCase kEdgeCases[] = {
    {"OperationAbove54IsZero",
     [](GraphBuilder& b) { b.add(static_cast<Op>(60), Type::Float, {static_cast<std::int32_t>(b.constant(3.0f))}); },
     {0.0f}},
    {"SelectDecidesByComponentZero",
     [](GraphBuilder& b) {
         // Only component zero of the mask is set. A choice made per component would give 1, 6, 7,
         // 8; the expected result is the whole of the first vector.
         const std::uint32_t mask = b.add(Op::Constant, Type::Float4, {}, {0xFFFFFFFFu, 0, 0, 0});
         const std::uint32_t x = b.constant({1.0f, 2.0f, 3.0f, 4.0f});
         const std::uint32_t y = b.constant({5.0f, 6.0f, 7.0f, 8.0f});
         b.add(Op::Select, Type::Float4, {static_cast<std::int32_t>(mask), static_cast<std::int32_t>(x),
                                          static_cast<std::int32_t>(y)});
     },
     {1.0f, 2.0f, 3.0f, 4.0f}},
    {"DotAddsProductsInOrder",
     [](GraphBuilder& b) {
         // Near 1e8 neighbouring floats are 8 apart, so 1e8 + 1 rounds back to 1e8 and adding -1e8
         // leaves 0. Adding the two large products first would give 1, which is how a changed
         // order shows up.
         const std::uint32_t x = b.constant({1e8f, 1.0f, -1e8f});
         const std::uint32_t y = b.constant({1.0f, 1.0f, 1.0f});
         b.add(Op::Dot, Type::Float, {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
     },
     {0.0f}},
    {"IntegerDivisionTruncates",
     [](GraphBuilder& b) {
         // Braced lists are evaluated from left to right, so the nested calls add 7 before 2, and
         // both before the division that refers to them.
         const std::uint32_t p = b.add(Op::Div, Type::Int, {static_cast<std::int32_t>(intConstant(b, 7)),
                                                            static_cast<std::int32_t>(intConstant(b, 2))});
         const std::uint32_t n = b.add(Op::Div, Type::Int, {static_cast<std::int32_t>(intConstant(b, -7)),
                                                            static_cast<std::int32_t>(intConstant(b, 2))});
         // The expected remainder is 1, while % in C++ gives -1 for the same operands, so this
         // operation does not complete the truncated division above: -3 * 2 + 1 is -5, not -7.
         const std::uint32_t m = b.add(Op::Mod, Type::Int, {static_cast<std::int32_t>(intConstant(b, -7)),
                                                            static_cast<std::int32_t>(intConstant(b, 2))});
         b.add(Op::MakeVector, Type::Float3,
               {static_cast<std::int32_t>(p), static_cast<std::int32_t>(n), static_cast<std::int32_t>(m)});
     },
     {3.0f, -3.0f, 1.0f}},
};

// The fixture has no state of its own; each test makes a new Rig for every graph, because a driver
// emits into the program of its Rig.
class Lowering : public testing::TestWithParam<TargetCase> {};

TEST_P(Lowering, EdgeCasesAgreeOnEveryTarget)
{
    for (const EdgeCase& edge : kEdgeCases) {
        GraphBuilder builder;
        edge.build(builder);
        Rig rig(GetParam());
        rig.driver->compileGraph(builder.graph, 1, 0);
        const TestKit::IrEnvironment result = rig.run({});
        for (std::uint32_t k = 0; k < edge.expected.size(); ++k) {
            // The comparison is exact, without a tolerance, so every target must round in the same
            // way.
            EXPECT_EQ(outputFloat(result, k), edge.expected[k]) << edge.name << " component " << k;
        }
    }
}

// A loop that adds 1 to a space-2 variable per pass; its exit condition is
// never true (runs `limit` passes) or true once the variable reaches 5.
TEST_P(Lowering, LoopsRunToTheirLimitOrTheirExitCondition)
{
    // With limit 3 the bound of 1000 is out of reach and three passes give 3. Limit 0 means no
    // limit on the passes, so only the exit condition can end that loop, at 5.
    for (std::uint32_t limit : {3u, 0u}) {
        GraphBuilder b;
        const std::uint32_t get = b.add(Op::GetVariable2, Type::Float, {}, {4});
        const std::uint32_t sum = b.add(Op::Add, Type::Float, {static_cast<std::int32_t>(get),
                                                              static_cast<std::int32_t>(b.constant(1.0f))});
        const std::uint32_t set = b.add(Op::SetVariable2, Type::Float, {static_cast<std::int32_t>(sum)}, {4});
        const std::uint32_t bound = b.constant(limit == 0 ? 5.0f : 1000.0f);
        // The condition reads the value just stored, so the pass that reaches 5 is also the last
        // one; testing the value from before the store would allow a sixth pass.
        const std::uint32_t exit = b.add(Op::GreaterEqual, Type::Bool,
                                         {static_cast<std::int32_t>(set), static_cast<std::int32_t>(bound)});
        // The loop starts at the node that reads the variable, so every pass reads it again. If
        // that node were outside, each pass would add 1 to the same old value.
        b.loop(Type::Float, get, static_cast<std::int32_t>(exit), static_cast<std::int32_t>(set), limit);
        Rig rig(GetParam());
        rig.driver->compileGraph(b.graph, 1, 0);
        // Nothing sets the variable beforehand; the expected sums rely on the interpreter reading
        // an unset variable as zero.
        const TestKit::IrEnvironment result = rig.run({});
        EXPECT_EQ(outputFloat(result, 0), limit == 0 ? 5.0f : 3.0f) << "limit " << limit;
    }
}

// Seeds: a plain value added to the incoming seed or replacing it, and a
// graph whose integers stay raw bits.
TEST_P(Lowering, SeedProgramsKeepIntegersRaw)
{
    for (bool absolute : {false, true}) {
        {
            Rig rig(GetParam());
            rig.driver->setScalarOutput(7, absolute);
            TestKit::IrEnvironment start;
            start.seed = 100;
            // With a seed of 100 and a value of 7, the relative form ends at 107 and the absolute
            // form at 7.
            EXPECT_EQ(rig.run(start).seed, absolute ? 7u : 107u);
        }
        {
            GraphBuilder b;
            b.add(Op::Add, Type::Int, {static_cast<std::int32_t>(intConstant(b, 2)),
                                       static_cast<std::int32_t>(intConstant(b, 3))});
            Rig rig(GetParam());
            rig.driver->compileOutput(b.graph, absolute);
            TestKit::IrEnvironment start;
            start.seed = 100;
            // The sum 2 + 3 must arrive as the integer 5. Had it been converted to float, its bits
            // would be 0x40A00000 and the seed would be far from 5 or 105.
            EXPECT_EQ(rig.run(start).seed, absolute ? 5u : 105u);
        }
    }
}

// ---------------------------------------------------------------------------
// Loops opening at one point: the one with the larger end opens first, so
// every loop end closes the loop opened last.

void expectNestedLoops(const IrProgram& program)
{
    // A stack of the loops that are open, each known by the immediate that its begin, break and
    // end share. Begin 7, begin 5, end 5, end 7 passes; begin 5, begin 7, end 5 fails, because 7
    // is on top.
    std::vector<std::uint32_t> open;
    for (const IrInstruction& instruction : program.instructions) {
        if (instruction.op == irOpIndex(IrOp::LoopBegin)) {
            open.push_back(instruction.imm);
        } else if (instruction.op == irOpIndex(IrOp::LoopEnd)) {
            // A failed ASSERT returns from this helper only, which keeps back() off an empty
            // stack; the calling test goes on.
            ASSERT_FALSE(open.empty());
            EXPECT_EQ(instruction.imm, open.back()) << "a loop end closes another loop";
            open.pop_back();
        } else if (instruction.op == irOpIndex(IrOp::BreakIf)) {
            ASSERT_FALSE(open.empty());
            EXPECT_EQ(instruction.imm, open.back()) << "a break leaves another loop";
        }
    }
    // Catches a loop that was begun and never ended, which the checks inside the walk cannot see.
    EXPECT_TRUE(open.empty());
}

// Inner loop [first, inner] with limit 2 adds 1 to variable 1; outer loop
// [outerFirst, outer] with limit 3 adds 10 to variable 2 after it.
void buildLoopsOpeningTogether(GraphBuilder& b, bool sameFirst)
{
    // With different first nodes the outer loop starts at a constant that
    // nothing needs before the inner loop's first node is lowered.
    const std::uint32_t unused = b.constant(0.0f);
    // The read is the first node of the inner loop and, when sameFirst is set, of the outer loop
    // too. That gives two loops that begin at one node and differ only in their ends.
    const std::uint32_t get = b.add(Op::GetVariable2, Type::Float, {}, {1});
    const std::uint32_t one = b.constant(1.0f);
    const std::uint32_t sum = b.add(Op::Add, Type::Float, {static_cast<std::int32_t>(get), static_cast<std::int32_t>(one)});
    const std::uint32_t set = b.add(Op::SetVariable2, Type::Float, {static_cast<std::int32_t>(sum)}, {1});
    // An exit of -1 means that there is no condition, so the loop ends by its limit alone.
    const std::uint32_t inner = b.loop(Type::Float, get, -1, static_cast<std::int32_t>(set), 2);
    const std::uint32_t get2 = b.add(Op::GetVariable2, Type::Float, {}, {2});
    const std::uint32_t sum2 = b.add(Op::Add, Type::Float, {static_cast<std::int32_t>(get2),
                                                           static_cast<std::int32_t>(b.constant(10.0f))});
    const std::uint32_t set2 = b.add(Op::SetVariable2, Type::Float, {static_cast<std::int32_t>(sum2)}, {2});
    // The sequence ties the inner loop and the second store into the result of the outer loop, so
    // each outer pass runs both, in this order.
    const std::uint32_t sequence =
        b.add(Op::Sequence, Type::Float, {static_cast<std::int32_t>(inner), static_cast<std::int32_t>(set2)});
    // When sameFirst is false the outer loop begins one node earlier, at a constant that no other
    // node uses.
    b.loop(Type::Float, sameFirst ? get : unused, -1, static_cast<std::int32_t>(sequence), 3);
    // Loop list sorted by end node.
}

TEST_P(Lowering, LoopsOpeningAtOnePointNest)
{
    for (bool sameFirst : {true, false}) {
        GraphBuilder b;
        buildLoopsOpeningTogether(b, sameFirst);
        Rig rig(GetParam());
        rig.driver->compileGraph(b.graph, 1, 0);
        // The structure is checked before the run, so a crossed pair of loops is reported as such
        // and not just as a wrong sum.
        expectNestedLoops(rig.program);
        const TestKit::IrEnvironment result = rig.run({});
        // Variables are addressed by component, four to a slot, so variable 1 is at 4 and variable
        // 2 at 8. The inner loop adds 1 in 2 passes for each of 3 outer passes, giving 6; the
        // outer loop adds 10 three times, giving 30. Loops nested the wrong way would change these
        // totals.
        EXPECT_EQ(floatOf(result.variables[1].at(4)), 6.0f) << (sameFirst ? "same first node" : "one slot");
        EXPECT_EQ(floatOf(result.variables[1].at(8)), 30.0f) << (sameFirst ? "same first node" : "one slot");
    }
}

// ---------------------------------------------------------------------------
// Random numbers against a scalar model of the generator.

class RandomModel {
public:
    // Only code 1 hashes the two inputs into the seed; with any other code the seed is the
    // starting state and u and v have no effect. The arithmetic is unsigned, so overflow wraps at
    // 32 bits as the hash requires.
    RandomModel(std::uint32_t code, std::uint32_t seed, std::uint32_t u, std::uint32_t v) : code_(code)
    {
        std::uint32_t h = seed;
        if (code == 1) {
            // One round of the one-at-a-time hash, which takes in a whole word where the usual
            // form takes a byte.
            const auto mix = [&](std::uint32_t w) {
                h += w;
                h += h << 10;
                h ^= h >> 6;
            };
            // The same round without the addition: h already holds the seed, as if the seed had
            // been the first word mixed into a zero hash.
            h += h << 10;
            h ^= h >> 6;
            mix(u);
            mix(v);
            h += h << 3;
            h ^= h >> 11;
            h += h << 15;
        }
        state_ = h;
    }

    // The state advances before it is used, so the seed itself never appears as a number. Each
    // call is one step, so callers must make their calls in the order in which the graph takes its
    // steps.
    float next(float scale)
    {
        std::uint32_t pair[2];
        randomConstantPair(pair, code_);
        // A linear congruential step modulo 2^32; the multiplier and the increment depend on the
        // code.
        state_ = state_ * pair[0] + pair[1];
        float uniform = 0.0f;
        if (code_ != 0) {
            // Drops the top eight bits and the lowest one and uses the other 23 as the mantissa of
            // a float in [1, 2), then subtracts 1. State 0x00800000 becomes 0x00400000 after the
            // shifts, 0x3FC00000 with the exponent, which is 1.5, and so 0.5.
            uniform = std::bit_cast<float>(((state_ << 8) >> 9) | 0x3F800000u) - 1.0f;
        } else {
            // The shifts are unsigned, so the low 24 bits stay non-negative and fit a float
            // exactly. State 0x00800000 is 8388608, which times 2^-24 is 0.5; the largest value
            // stays below 1.
            uniform = static_cast<float>(static_cast<std::int32_t>((state_ << 8) >> 8)) * 0x1p-24f;
        }
        return uniform * scale;
    }

private:
    std::uint32_t code_;
    std::uint32_t state_;
};

TEST_P(Lowering, RandomStepsFollowTheGenerator)
{
    // These codes reach the three paths of the test: the 24-bit conversion for 0, the hashed seed
    // for 1, and integer outputs for 8.
    for (std::uint32_t code : {0u, 1u, 8u}) {
        GraphBuilder b;
        // Different scales make a swap of the two steps visible in the results.
        const std::uint32_t r1 = b.add(Op::Random, Type::Float, {static_cast<std::int32_t>(b.constant(2.0f))});
        const std::uint32_t r2 = b.add(Op::Random, Type::Float, {static_cast<std::int32_t>(b.constant(1.0f))});
        b.add(Op::MakeVector, Type::Float2, {static_cast<std::int32_t>(r1), static_cast<std::int32_t>(r2)});
        Rig rig(GetParam());
        rig.driver->compileGraph(b.graph, code, 0);
        TestKit::IrEnvironment start;
        start.seed = 0x1234567u;
        // The bits of 0.25 and 0.75. The model hashes these raw words, not their float values, and
        // uses them only for code 1.
        start.nodeInputs[32] = 0x3E800000u;
        start.nodeInputs[33] = 0x3F400000u;
        const TestKit::IrEnvironment result = rig.run(start);
        RandomModel model(code, start.seed, start.nodeInputs[32], start.nodeInputs[33]);
        // Two separate statements fix the order of the steps; as arguments of one call they could
        // be evaluated in either order.
        const float first = model.next(2.0f);
        const float second = model.next(1.0f);
        if (code == 8) {
            // Integer outputs: rounded half up.
            EXPECT_EQ(result.outputs.at(0), static_cast<std::uint32_t>(static_cast<std::int32_t>(first + 0.5f)));
            EXPECT_EQ(result.outputs.at(1), static_cast<std::uint32_t>(static_cast<std::int32_t>(second + 0.5f)));
        } else {
            EXPECT_EQ(outputFloat(result, 0), first) << "code " << code;
            EXPECT_EQ(outputFloat(result, 1), second) << "code " << code;
        }
    }
}

// A step in the false branch of a select advances the state only where the
// select takes that branch; a later step shows where the state stands.
TEST_P(Lowering, RandomStepInsideABranchIsPredicated)
{
    for (bool condition : {true, false}) {
        GraphBuilder b;
        // Input slot 3 is read at component address 12, where the environment below sets it.
        const std::uint32_t mask = b.add(Op::NodeInput, Type::Bool, {}, {3});
        const std::uint32_t hidden = b.add(Op::Random, Type::Float, {static_cast<std::int32_t>(b.constant(1.0f))});
        const std::uint32_t chosen = b.add(Op::Select, Type::Float, {static_cast<std::int32_t>(mask),
                                                                    static_cast<std::int32_t>(b.constant(-1.0f)),
                                                                    static_cast<std::int32_t>(hidden)});
        // This step is outside the select and always runs, so its value tells how many steps came
        // before it.
        const std::uint32_t after = b.add(Op::Random, Type::Float, {static_cast<std::int32_t>(b.constant(1.0f))});
        b.add(Op::MakeVector, Type::Float2, {static_cast<std::int32_t>(chosen), static_cast<std::int32_t>(after)});
        Rig rig(GetParam());
        rig.driver->compileGraph(b.graph, 2, 0);
        TestKit::IrEnvironment start;
        start.seed = 99;
        start.nodeInputs[12] = condition ? 0xFFFFFFFFu : 0u;
        const TestKit::IrEnvironment result = rig.run(start);
        // The zeros stand for u and v, which the model ignores for code 2.
        RandomModel model(2, start.seed, 0, 0);
        const float step1 = model.next(1.0f);
        const float step2 = model.next(1.0f);
        EXPECT_EQ(outputFloat(result, 0), condition ? -1.0f : step1);
        // When the condition holds, the hidden step must leave the state alone and this output is
        // the first number. Otherwise the hidden step uses up the first number and this one gets
        // the second. A step taken regardless of the branch would give the second number in both
        // cases.
        EXPECT_EQ(outputFloat(result, 1), condition ? step1 : step2) << "condition " << condition;
    }
}

// The earlier inputs of a sequence are evaluated for their effects: a
// random step there advances the state for the steps after it.
TEST_P(Lowering, SequenceEvaluatesItsEarlierInputs)
{
    GraphBuilder b;
    // Nothing uses the value of this step, only its effect on the state, so a lowering that
    // follows values alone would drop it.
    const std::uint32_t skipped = b.add(Op::Random, Type::Float, {static_cast<std::int32_t>(b.constant(1.0f))});
    const std::uint32_t sequence = b.add(Op::Sequence, Type::Float, {static_cast<std::int32_t>(skipped),
                                                                    static_cast<std::int32_t>(b.constant(5.0f))});
    const std::uint32_t after = b.add(Op::Random, Type::Float, {static_cast<std::int32_t>(b.constant(1.0f))});
    b.add(Op::MakeVector, Type::Float2, {static_cast<std::int32_t>(sequence), static_cast<std::int32_t>(after)});
    Rig rig(GetParam());
    rig.driver->compileGraph(b.graph, 2, 0);
    TestKit::IrEnvironment start;
    start.seed = 7;
    const TestKit::IrEnvironment result = rig.run(start);
    RandomModel model(2, start.seed, 0, 0);
    // Stands for the discarded step; without it the model would be one step behind the graph.
    model.next(1.0f);
    // The value of a sequence is that of its last input.
    EXPECT_EQ(outputFloat(result, 0), 5.0f);
    EXPECT_EQ(outputFloat(result, 1), model.next(1.0f));
}

// A variable written in the false branch of a select nested in the true
// branch of another keeps its old value where the inner condition holds or
// the outer one does not.
TEST_P(Lowering, NestedBranchStoresArePredicated)
{
    // Counts through the four combinations of the two conditions, with bit 0 as the outer and bit
    // 1 as the inner one; each combination is a run of its own.
    for (std::uint32_t lanes = 0; lanes < 4; ++lanes) {
        const bool outer = (lanes & 1u) != 0;
        const bool inner = (lanes & 2u) != 0;
        GraphBuilder b;
        const std::uint32_t outerMask = b.add(Op::NodeInput, Type::Bool, {}, {3});
        const std::uint32_t innerMask = b.add(Op::NodeInput, Type::Bool, {}, {4});
        // The store is reached only through the inner select, so it has to obey both conditions.
        // Testing just the inner one would also write when both are false.
        const std::uint32_t store =
            b.add(Op::SetVariable2, Type::Float, {static_cast<std::int32_t>(b.constant(9.0f))}, {6});
        const std::uint32_t innerSelect = b.add(Op::Select, Type::Float, {static_cast<std::int32_t>(innerMask),
                                                                         static_cast<std::int32_t>(b.constant(1.0f)),
                                                                         static_cast<std::int32_t>(store)});
        b.add(Op::Select, Type::Float, {static_cast<std::int32_t>(outerMask), static_cast<std::int32_t>(innerSelect),
                                        static_cast<std::int32_t>(b.constant(2.0f))});
        Rig rig(GetParam());
        rig.driver->compileGraph(b.graph, 1, 0);
        TestKit::IrEnvironment start;
        start.nodeInputs[12] = outer ? 0xFFFFFFFFu : 0u;
        start.nodeInputs[16] = inner ? 0xFFFFFFFFu : 0u;
        // Slot 6 is at address 24. The starting 4 differs from the stored 9 and from both select
        // constants, so an unwanted write can be recognised.
        start.variables[1][24] = bitsOf(4.0f);
        const TestKit::IrEnvironment result = rig.run(start);
        // Only the combination with outer true and inner false may store 9; the other three keep
        // 4.
        EXPECT_EQ(floatOf(result.variables[1].at(24)), outer && !inner ? 9.0f : 4.0f) << outer << inner;
    }
}

// Graph inputs: a boolean the engine supplies reads as a mask on the untyped
// targets (any non-zero word is true) and as loaded on the typed ones; an
// input the link fixes becomes a constant and no engine value.
TEST_P(Lowering, GraphInputsFromTheEngineOrFixedByTheLink)
{
    GraphBuilder b;
    const std::uint32_t flag = b.add(Op::GraphInput, Type::Bool, {}, {0x51});
    const std::uint32_t fixed = b.add(Op::GraphInput, Type::Float, {}, {0x52});
    const std::uint32_t count = b.add(Op::GraphInput, Type::Int, {}, {0x53});
    b.add(Op::MakeVector, Type::Float3,
          {static_cast<std::int32_t>(flag), static_cast<std::int32_t>(fixed), static_cast<std::int32_t>(count)});
    Rig rig(GetParam());
    // Must be set before compileGraph, since the input is turned into a constant while the graph
    // is lowered.
    rig.context.fixedInputs[0x52] = {bitsOf(2.5f), 0, 0, 0};
    rig.driver->compileGraph(b.graph, 1, 0);
    TestKit::IrEnvironment start;
    // The value 5 is true but is not a mask, so it shows whether the lowering normalises it:
    // untyped targets must give all ones, typed ones pass 5 through.
    start.engineValues[0x51] = TestKit::IrLanes::splat(5);
    start.engineValues[0x53] = TestKit::IrLanes::splat(static_cast<std::uint32_t>(-3));
    const TestKit::IrEnvironment result = rig.run(start);
    const bool typed = rig.driver->typedValues();
    EXPECT_EQ(result.outputs.at(0), typed ? 5u : 0xFFFFFFFFu);
    EXPECT_EQ(outputFloat(result, 1), 2.5f);
    // The integer input is converted when it enters the float vector, so -3 arrives as -3.0 and
    // not as its raw bits.
    EXPECT_EQ(outputFloat(result, 2), -3.0f);
    // The fixed input 0x52 must be absent here, as the program no longer asks the engine for it.
    EXPECT_EQ(rig.usage.inputUids, (LinkerVector<std::uint32_t>{0x51, 0x53}));
    const std::size_t symbols = rig.program.symbols.list.size();
    const bool shader = rig.driver->target().gpu;
    EXPECT_EQ(symbols, shader ? 2u : 0u) << "engine values listed by every shader target (DXBC reads them in cb0)";
}

// Polar to cartesian: (r cos a, r sin a), paired where sine is expanded.
TEST_P(Lowering, PolarToCartesian)
{
    GraphBuilder b;
    const std::uint32_t radius = b.constant(2.0f);
    const std::uint32_t angle = b.constant(0.7f);
    b.add(Op::FromPolar, Type::Float2, {static_cast<std::int32_t>(radius), static_cast<std::int32_t>(angle)});
    Rig rig(GetParam());
    rig.driver->compileGraph(b.graph, 1, 0);
    std::uint32_t sineExpansions = 0;
    for (const IrInstruction& instruction : rig.program.instructions) {
        // Each expanded sine or cosine folds its turn into a triangle wave
        // with one minimum.
        sineExpansions += instruction.op == irOpIndex(IrOp::Min) ? 1 : 0;
    }
    // Sine and cosine expanded separately would give two minimums, so a count of one proves that
    // they share the work; a target with a native sine needs none.
    EXPECT_EQ(sineExpansions, rig.driver->isNative(IrOp::Sin) ? 0u : 1u) << "one paired expansion for both";
    const TestKit::IrEnvironment result = rig.run({});
    // An expanded sine is an approximation, so these results get a tolerance where most tests here
    // compare exactly. The values are about 1.5297 and 1.2884.
    EXPECT_NEAR(outputFloat(result, 0), 2.0f * std::cos(0.7f), 2e-5f);
    EXPECT_NEAR(outputFloat(result, 1), 2.0f * std::sin(0.7f), 2e-5f);
}

std::string targetName(const testing::TestParamInfo<TargetCase>& info) { return info.param.name; }

// Runs every test of the suite once for each row of kTargets, so a new row brings a target under
// all of them.
INSTANTIATE_TEST_SUITE_P(Targets, Lowering, testing::ValuesIn(kTargets), targetName);

} // namespace
