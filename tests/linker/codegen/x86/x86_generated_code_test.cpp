// Generated x86/x64 functions against the IR interpreter: random function
// graphs go through the x86 driver (lowering with and without SSE4.1,
// register assignment, the emitter), and the code runs on random inputs in
// all four modes (64-bit natively, 32-bit under unicorn). The outputs, the
// seed slot and every variable the interpreter's register-level run of the
// same program leaves must match (a NaN matches any NaN).
#include "linker/codegen/core/target_code_gen.h"
#include "linker/function/function_graph.h"
#include "tests/kit/code_buffer.h"
#include "tests/kit/function_graph_writer.h"
#include "tests/kit/ir_interpreter.h"
#include "tests/kit/jit_harness.h"
#include "tests/kit/jit_program_run.h"
#include "tests/linker/codegen/codegen_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using TestKit::FunctionGraphWriter;
using Op = FunctionNodeOp;
using Type = FunctionValueType;

// Node input words the graphs read (slots 1 to 4, up to four components).
constexpr std::uint32_t kNodeInputWords = 8;
// Graph inputs by uid: two floats and an integer.
constexpr std::uint32_t kFloatUids[2] = {0x100, 0x101};
constexpr std::uint32_t kIntUid = 0x102;
// Variable slots the graphs use are multiples of 4 from 8, so their words
// stay apart from each other and from the driver's own variables (loop
// counters and the random state take the first ids).
constexpr std::uint16_t kVariableSlots[2] = {8, 12};

// A random, well-typed function graph over floats, float vectors, integers
// and booleans: arithmetic, rounding, transcendental expansions, integer
// division and modulo, comparisons and selects, random numbers, variables
// and now and then a counted loop. Its last node is the result.
class GraphMaker {
public:
    explicit GraphMaker(std::uint32_t seed) : random_(seed) {}

    std::vector<std::uint8_t> make(std::uint32_t length)
    {
        for (std::uint32_t i = 0; i < 3; ++i) {
            leaf(Type::Float);
        }
        leaf(Type::Float4);
        leaf(Type::Int);
        for (std::uint32_t i = 0; i < length; ++i) {
            step();
        }
        const Type last = values_.back().type;
        // The result: one more operation of the last value's type.
        if (last == Type::Bool) {
            push(writer_.op(Op::Select, Type::Float, {values_.back().index, pick(Type::Float), pick(Type::Float)}),
                 Type::Float);
        } else {
            binary(last);
        }
        // Every loop's value decides the result, so every loop is lowered
        // whole (a loop whose value nothing reads would be left without its
        // exit).
        if (!loopValues_.empty()) {
            std::uint16_t sum = loopValues_.front();
            for (std::size_t i = 1; i < loopValues_.size(); ++i) {
                sum = writer_.op(Op::Add, Type::Float, {sum, loopValues_[i]});
            }
            const Value result = values_.back();
            const std::uint16_t positive = writer_.op(Op::Greater, Type::Bool, {sum, writer_.floatConstant(0.0f)});
            writer_.op(Op::Select, result.type, {positive, result.index, pick(result.type)});
        }
        return writer_.bytes();
    }

private:
    struct Value {
        std::uint16_t index;
        Type type;
    };

    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }

    std::uint16_t push(std::uint16_t index, Type type)
    {
        values_.push_back({index, type});
        return index;
    }

    // A value of that type, recent ones more often; a new leaf when none.
    std::uint16_t pick(Type type)
    {
        std::vector<std::uint16_t> candidates;
        for (auto it = values_.rbegin(); it != values_.rend() && candidates.size() < 6; ++it) {
            if (it->type == type) {
                candidates.push_back(it->index);
            }
        }
        if (candidates.empty() || below(8) == 0) {
            return leaf(type);
        }
        return candidates[below(static_cast<std::uint32_t>(candidates.size()))];
    }

    float smallFloat() { return static_cast<float>(static_cast<std::int32_t>(below(65)) - 32) / 4.0f; }

    std::uint16_t leaf(Type type)
    {
        switch (type) {
        case Type::Float:
            switch (below(5)) {
            case 0: return push(writer_.floatConstant(smallFloat()), type);
            case 1: return push(writer_.nodeInput(type, static_cast<std::uint16_t>(1 + below(3))), type);
            case 2: return push(writer_.graphInput(type, kFloatUids[below(2)]), type);
            case 3:
                return push(writer_.getVariable(1 + static_cast<int>(below(2)), type, kVariableSlots[below(2)]), type);
            default: return push(writer_.nodeInput(type, 2), type);
            }
        case Type::Float4:
            if (below(2) == 0) {
                return push(writer_.vectorConstant({smallFloat(), smallFloat(), smallFloat(), smallFloat()}), type);
            }
            return push(writer_.nodeInput(type, static_cast<std::uint16_t>(1 + below(4))), type);
        case Type::Int:
            if (below(2) == 0) {
                return push(writer_.intConstant(type, static_cast<std::int32_t>(below(41)) - 20), type);
            }
            return push(writer_.graphInput(type, kIntUid), type);
        default:
            return push(writer_.op(Op::Less, Type::Bool, {pick(Type::Float), pick(Type::Float)}), Type::Bool);
        }
    }

    void binary(Type type)
    {
        static const Op floatOps[] = {Op::Add, Op::Sub, Op::Mul, Op::Div, Op::Mod, Op::Min, Op::Max};
        static const Op intOps[] = {Op::Add, Op::Sub, Op::Mul, Op::Div, Op::Mod, Op::Min, Op::Max};
        const Op op = type == Type::Int ? intOps[below(7)] : floatOps[below(7)];
        push(writer_.op(op, type, {pick(type), pick(type)}), type);
    }

    void step()
    {
        static const Op unaryOps[] = {Op::Abs, Op::Neg,  Op::Floor, Op::Ceil, Op::Sqrt, Op::Sin,
                                      Op::Cos, Op::Exp2, Op::Log2,  Op::Ln,   Op::Exp,  Op::Tan};
        static const Op compareOps[] = {Op::Equal,   Op::NotEqual, Op::Greater, Op::GreaterEqual,
                                        Op::Less,    Op::LessEqual};
        const Type scalarOrVector = below(4) == 0 ? Type::Float4 : Type::Float;
        switch (below(16)) {
        case 0:
        case 1:
        case 2:
            binary(scalarOrVector);
            break;
        case 3:
            binary(Type::Int);
            break;
        case 4:
        case 5:
            push(writer_.op(unaryOps[below(12)], scalarOrVector, {pick(scalarOrVector)}), scalarOrVector);
            break;
        case 6:
            push(writer_.op(below(2) == 0 ? Op::Atan2 : Op::Pow, Type::Float, {pick(Type::Float), pick(Type::Float)}),
                 Type::Float);
            break;
        case 7: {
            const Type type = below(3) == 0 ? Type::Int : Type::Float;
            push(writer_.op(compareOps[below(6)], Type::Bool, {pick(type), pick(type)}), Type::Bool);
            break;
        }
        case 8:
            if (below(2) == 0) {
                push(writer_.op(below(2) == 0 ? Op::And : Op::Or, Type::Bool, {pick(Type::Bool), pick(Type::Bool)}),
                     Type::Bool);
            } else {
                push(writer_.op(Op::Not, Type::Bool, {pick(Type::Bool)}), Type::Bool);
            }
            break;
        case 9: {
            const Type type = below(3) == 0 ? Type::Int : scalarOrVector;
            push(writer_.op(Op::Select, type, {pick(Type::Bool), pick(type), pick(type)}), type);
            break;
        }
        case 10:
            if (below(2) == 0) {
                push(writer_.op(Op::Convert, Type::Int, {pick(Type::Float)}), Type::Int);
            } else {
                push(writer_.op(Op::Convert, Type::Float, {pick(Type::Int)}), Type::Float);
            }
            break;
        case 11:
            push(writer_.op(Op::Random, Type::Float, {pick(Type::Float)}), Type::Float);
            break;
        case 12:
            push(writer_.setVariable(1 + static_cast<int>(below(2)), Type::Float, pick(Type::Float),
                                     kVariableSlots[below(2)]),
                 Type::Float);
            break;
        case 13:
            push(writer_.op(Op::Lerp, scalarOrVector, {pick(scalarOrVector), pick(scalarOrVector), pick(scalarOrVector)}),
                 scalarOrVector);
            break;
        case 14:
            if (below(3) == 0 && loops_ < kMaxLoops) {
                countedLoop();
            } else {
                binary(Type::Float);
            }
            break;
        default:
            leaf(below(2) == 0 ? Type::Float : Type::Float4);
            break;
        }
    }

    // Loop sums sit in space 3 at slots 16, 20, 24 and 28.
    static constexpr std::uint32_t kMaxLoops = 4;

    // sum += x until it passes a limit or the count of passes runs out.
    void countedLoop()
    {
        const std::uint16_t x = pick(Type::Float);
        const std::uint16_t slot = static_cast<std::uint16_t>(16 + 4 * loops_++);
        const std::uint16_t get = writer_.getVariable(3, Type::Float, slot);
        const std::uint16_t sum = writer_.op(Op::Add, Type::Float, {get, x});
        const std::uint16_t set = writer_.setVariable(3, Type::Float, sum, slot);
        const std::uint16_t limit = writer_.floatConstant(smallFloat() * 4.0f);
        const std::uint16_t exit = writer_.op(Op::Greater, Type::Bool, {set, limit});
        loopValues_.push_back(
            push(writer_.loop(Type::Float, FunctionGraphWriter::none, exit, set, 1 + below(5)), Type::Float));
    }

    std::mt19937 random_;
    FunctionGraphWriter writer_;
    std::vector<Value> values_;
    std::uint32_t loops_ = 0;
    std::vector<std::uint16_t> loopValues_;
};

std::uint32_t randomWord(std::mt19937& random)
{
    switch (random() % 10) {
    case 0: return 0;
    case 1: return 0x80000000u; // -0
    case 2: return std::bit_cast<std::uint32_t>(1.0e7f * ((random() & 1) != 0 ? 1.0f : -1.0f));
    default: return std::bit_cast<std::uint32_t>(static_cast<float>(static_cast<std::int32_t>(random() % 2001) - 1000) / 128.0f);
    }
}

// The inputs of one run, given to both the interpreter and the code: seed,
// node input words, the graph inputs (small integers for the integer one)
// and the graphs' variable slots of spaces 1 and 2.
TestKit::IrEnvironment makeInputs(std::uint32_t seed)
{
    std::mt19937 random(seed * 7919u + 1);
    TestKit::IrEnvironment environment;
    environment.seed = static_cast<std::uint32_t>(random());
    std::uint32_t words[kNodeInputWords];
    for (std::uint32_t& word : words) {
        word = randomWord(random);
    }
    for (std::uint32_t reference = 0; reference < 4 * kNodeInputWords; ++reference) {
        if (TestKit::referenceWord(reference) < kNodeInputWords) {
            environment.nodeInputs[reference] = words[TestKit::referenceWord(reference)];
        }
    }
    const std::uint32_t uids[3] = {kFloatUids[0], kFloatUids[1], kIntUid};
    for (std::uint32_t k = 0; k < 3; ++k) {
        TestKit::IrLanes lanes;
        for (std::uint32_t& lane : lanes.lane) {
            lane = k == 2 ? static_cast<std::uint32_t>(static_cast<std::int32_t>(random() % 41) - 20) : randomWord(random);
        }
        environment.engineValues[uids[k]] = lanes;
    }
    for (std::uint32_t space = 0; space < 2; ++space) {
        for (std::uint16_t slot : kVariableSlots) {
            environment.variables[space][4u * slot] = randomWord(random);
        }
    }
    return environment;
}

// Bit-equal, or both NaN: which NaN an operation passes on is not part of
// what the interpreter models.
bool sameWord(std::uint32_t a, std::uint32_t b)
{
    return a == b || (std::isnan(std::bit_cast<float>(a)) && std::isnan(std::bit_cast<float>(b)));
}

std::string hex(std::uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", word);
    return text;
}

// The instructions, for a failure message.
std::string programText(const IrProgram& program)
{
    std::string text;
    for (std::uint32_t i = 0; i < program.instructions.size(); ++i) {
        const IrInstruction& n = program.instructions[i];
        char line[128];
        std::snprintf(line, sizeof line, "%3u op %2u w%u a %d b %d imm %u flags %x d %d\n", i, n.op, n.width,
                      static_cast<int>(n.operandA), static_cast<int>(n.operandB), n.imm, n.flags,
                      static_cast<int>(n.destinationRegister));
        text += line;
    }
    return text;
}

// Compiles one graph for (sse41, mode), runs interpreter and code on the
// same inputs and answers the first difference ("" when none).
std::string compareOneGraph(const std::vector<std::uint8_t>& bytes, std::uint32_t sse41, std::uint32_t mode,
                            const TestKit::IrEnvironment& inputs)
{
    const TestKit::PlacedBytes placed(bytes, 0);
    ByteSpan span = placed.span();
    FunctionGraph graph;
    graph.decode(span);
    CodegenTest::DriverRig<X86Target> rig(sse41, mode);
    rig.driver.compileGraph(graph, 0, 0);
    TestKit::CodeBuffer code;
    rig.driver.generate(code.cursor);

    TestKit::IrEnvironment expected = inputs;
    TestKit::IrRunOptions options;
    options.registerLimit = rig.driver.registerLimit();
    TestKit::IrInterpreter interpreter(rig.program, expected, options);
    if (!interpreter.runByRegister()) {
        return "interpreter: " + interpreter.error() + "\n" + programText(rig.program);
    }
    const TestKit::JitProgramRun run = TestKit::runGeneratedProgram(TestKit::x86Machine(mode), code.bytes(),
                                                                    code.fixups(), rig.program, inputs, expected);
    if (!run.ok) {
        return run.error;
    }
    for (const auto& [index, word] : expected.outputs) {
        if (!sameWord(run.environment.outputs.at(index), word)) {
            return "output " + std::to_string(index) + ": code " + hex(run.environment.outputs.at(index)) +
                   ", interpreter " + hex(word);
        }
    }
    if (!sameWord(run.environment.seed, expected.seed)) {
        return "seed: code " + hex(run.environment.seed) + ", interpreter " + hex(expected.seed);
    }
    for (std::uint32_t space = 0; space < 3; ++space) {
        for (const auto& [reference, word] : expected.variables[space]) {
            const std::uint32_t got = run.environment.variables[space].at(reference);
            if (!sameWord(got, word)) {
                return "variable " + std::to_string(reference) + " of space " + std::to_string(space + 1) +
                       ": code " + hex(got) + ", interpreter " + hex(word);
            }
        }
    }
    return "";
}

struct ModeCase {
    std::uint32_t sse41;
    std::uint32_t mode;
};

class X86GeneratedCode : public testing::TestWithParam<ModeCase> {};

// 40 graphs per mode and SSE4.1 word, 320 in all; each runs once.
TEST_P(X86GeneratedCode, RandomGraphsMatchTheInterpreter)
{
    const ModeCase c = GetParam();
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        const std::vector<std::uint8_t> bytes = GraphMaker(seed * 31u + c.mode).make(8 + seed % 24);
        const std::string difference = compareOneGraph(bytes, c.sse41, c.mode, makeInputs(seed));
        ASSERT_EQ(difference, "") << "graph seed " << seed;
    }
}

// A loop whose value nothing reads, over a node input the result does read:
// the loop is not opened (it would have no exit), so the code returns, under
// emulation where a run that never ends is stopped, with the interpreter's
// values.
TEST(X86GeneratedCode, LoopWhoseValueNothingReadsLeavesNoEndlessLoop)
{
    for (std::uint32_t limit : {0u, 3u}) {
        FunctionGraphWriter g;
        const std::uint16_t x = g.nodeInput(Type::Float, 1);
        const std::uint16_t get = g.getVariable(3, Type::Float, 16);
        const std::uint16_t sum = g.op(Op::Add, Type::Float, {get, x});
        const std::uint16_t set = g.setVariable(3, Type::Float, sum, 16);
        const std::uint16_t exit = g.op(Op::Greater, Type::Bool, {set, g.floatConstant(100.0f)});
        g.loop(Type::Float, FunctionGraphWriter::none, exit, set, limit);
        g.op(Op::Mul, Type::Float, {x, g.floatConstant(2.0f)});
        const std::vector<std::uint8_t> bytes = g.bytes();
        for (std::uint32_t mode : {0u, 2u}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit << " mode " << mode);
            EXPECT_EQ(compareOneGraph(bytes, 1, mode, makeInputs(limit)), "");
        }
    }
}

std::string modeName(const testing::TestParamInfo<ModeCase>& info)
{
    static const char* modes[] = {"X86", "X64SystemV", "X86Windows", "X64Windows"};
    return std::string(modes[info.param.mode]) + (info.param.sse41 != 0 ? "Sse41" : "Sse2");
}

INSTANTIATE_TEST_SUITE_P(Modes, X86GeneratedCode,
                         testing::Values(ModeCase{1, 0}, ModeCase{0, 0}, ModeCase{1, 1}, ModeCase{0, 1},
                                         ModeCase{1, 2}, ModeCase{0, 2}, ModeCase{1, 3}, ModeCase{0, 3}),
                         modeName);

} // namespace
