// Generated x86/x64 functions against the IR interpreter: random function
// graphs (tests/kit/random_function_graph.h) go through the x86 driver (lowering with and without SSE4.1,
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
#include "tests/kit/random_function_graph.h"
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

using TestKit::kRandomGraphFloatUids;
using TestKit::kRandomGraphIntUid;
using TestKit::kRandomGraphNodeInputWords;
using TestKit::kRandomGraphVariableSlots;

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
    std::uint32_t words[kRandomGraphNodeInputWords];
    for (std::uint32_t& word : words) {
        word = randomWord(random);
    }
    for (std::uint32_t reference = 0; reference < 4 * kRandomGraphNodeInputWords; ++reference) {
        if (TestKit::referenceWord(reference) < kRandomGraphNodeInputWords) {
            environment.nodeInputs[reference] = words[TestKit::referenceWord(reference)];
        }
    }
    const std::uint32_t uids[3] = {kRandomGraphFloatUids[0], kRandomGraphFloatUids[1], kRandomGraphIntUid};
    for (std::uint32_t k = 0; k < 3; ++k) {
        TestKit::IrLanes lanes;
        for (std::uint32_t& lane : lanes.lane) {
            lane = k == 2 ? static_cast<std::uint32_t>(static_cast<std::int32_t>(random() % 41) - 20) : randomWord(random);
        }
        environment.engineValues[uids[k]] = lanes;
    }
    for (std::uint32_t space = 0; space < 2; ++space) {
        for (std::uint16_t slot : kRandomGraphVariableSlots) {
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
        const std::vector<std::uint8_t> bytes = TestKit::RandomFunctionGraph(seed * 31u + c.mode).make(8 + seed % 24);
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
