// Generated x64 code and the x86 code generator:
// - the fixture's pixel program, generated for the host (System V, with
//   SSE4.1 when the processor has it), called once per pixel over a
//   1024x1024 image, against the same function written in C++ and compiled
//   with -O2 (this file's options), also called once per pixel; the counter
//   "generated/cpp" is the time ratio;
// - code generation throughput: a fixture of 256 function graphs of 20 to
//   400 nodes lowered, register-assigned and emitted, in functions per
//   second.
#include "linker/codegen/core/target_code_gen.h"
#include "linker/function/function_graph.h"
#include "linker/workspace/engine_platform.h"
#include "tests/kit/code_buffer.h"
#include "tests/kit/function_graph_writer.h"
#include "tests/kit/jit_harness.h"
#include "tests/kit/jit_link_fixture.h"
#include "tests/linker/codegen/codegen_fixture.h"

#include "bench/cpp_pixel_anchor.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

namespace Fixture = TestKit::JitLinkFixture;
using TestKit::FunctionGraphWriter;
using Op = FunctionNodeOp;
using Type = FunctionValueType;

constexpr std::uint32_t kImageSide = 1024;
// Engine slots of the two inputs in the bench's variable block.
constexpr std::uint32_t kSlotA = 16;
constexpr std::uint32_t kSlotB = 17;

std::uint32_t hostSse41()
{
    return (EnginePlatform::cpuFeatureMask() & EnginePlatform::kFeatureSse41) != 0 ? 1 : 0;
}

// The pixel program as the engine would call it: compiled for System V
// x64, fix-ups resolved against the bench's slots, mapped once.
std::unique_ptr<TestKit::NativeJitRunner> generatedPixelFunction()
{
    const TestKit::Bytes program = Fixture::pixelProgram();
    const TestKit::PlacedBytes placed(program, 0);
    ByteSpan span = placed.span();
    FunctionGraph graph;
    graph.decode(span);
    CodegenTest::DriverRig<X86Target> rig(hostSse41(), 1);
    // `compileGraph` has to come before `generate`, which writes the code through the buffer's
    // cursor. The constants and fix-ups read below are complete only after both.
    rig.driver.compileGraph(graph, CodeGenOutput::kPixelProgram, 0);
    TestKit::CodeBuffer code;
    rig.driver.generate(code.cursor);

    TestKit::JitCall call;
    call.code = code.bytes();
    TestKit::JitSlotLayout layout;
    layout.uidSlots = {{Fixture::kInputA, kSlotA}, {Fixture::kInputB, kSlotB}};
    // Constant i is given word offset 4 * i, so constant 2 starts at word 8. That matches the pool
    // only while `entry.value` holds exactly four words and entries are appended in index order.
    for (std::uint32_t i = 0; i < rig.program.constants.size(); ++i) {
        layout.poolWordOffsets.push_back(4u * i);
        const ConstantEntry& entry = rig.program.constants[i];
        call.pool.insert(call.pool.end(), std::begin(entry.value), std::end(entry.value));
    }
    std::string error;
    // Patches `call.code` in place, so it has to run before the runner is built from `call`. An
    // unresolved fix-up gives up with null.
    if (!TestKit::resolveJitFixups(call.code, code.fixups(), layout, error)) {
        return nullptr;
    }
    // The block must reach past the highest slot the program reads; 32 words cover inputs 16 and
    // 17. The two inputs keep these defaults for the whole benchmark, while the coordinate slots
    // are rewritten as the image is walked.
    call.variables.assign(32, 0);
    call.variables[kSlotA] = std::bit_cast<std::uint32_t>(Fixture::kInputADefault);
    call.variables[kSlotB] = std::bit_cast<std::uint32_t>(Fixture::kInputBDefault);
    auto runner = std::make_unique<TestKit::NativeJitRunner>(TestKit::JitMachine::X64SystemV, call);
    return runner->ok() ? std::move(runner) : nullptr;
}

using BenchAnchor::cppPixelFunction;
using BenchAnchor::seconds;

// One iteration computes the whole image twice, first with the generated code and then with the
// C++ function. The time the library reports covers both halves, so the comparison has to be read
// from the counters, which use the separate clocks below.
void BM_PixelProgramPerPixel(benchmark::State& state)
{
    // Generation and mapping happen before the loop, so neither half is charged for them.
    const std::unique_ptr<TestKit::NativeJitRunner> runner = generatedPixelFunction();
    if (runner == nullptr) {
        state.SkipWithError("the pixel program could not be generated and mapped");
        return;
    }
    std::uint32_t* variables = runner->variables();
    const std::uint32_t* outputs = runner->outputs();
    const float inputs[2] = {Fixture::kInputADefault, Fixture::kInputBDefault};
    // The side is a power of two, so the step and the pixel centres are exact floats: x = 1023
    // gives 1023.5 / 1024 = 0.99951171875. Both halves therefore see identical coordinates.
    const float step = 1.0f / kImageSide;
    double generatedSeconds = 0;
    double cppSeconds = 0;
    // Generated results are added and C++ results subtracted, which gives both loops a visible
    // effect. The value itself is not checked.
    float sum = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (std::uint32_t y = 0; y < kImageSide; ++y) {
            // Stored once per row, so the generated program must leave this slot untouched between
            // calls.
            variables[Fixture::kCoordinateSlot + 1] = std::bit_cast<std::uint32_t>((static_cast<float>(y) + 0.5f) * step);
            for (std::uint32_t x = 0; x < kImageSide; ++x) {
                variables[Fixture::kCoordinateSlot] = std::bit_cast<std::uint32_t>((static_cast<float>(x) + 0.5f) * step);
                runner->run();
                sum += std::bit_cast<float>(outputs[0]);
            }
        }
        generatedSeconds += seconds(start);

        // The same walk with plain floats in local arrays; the generated side needs bit patterns
        // because its variable block is made of 32-bit words.
        start = std::chrono::steady_clock::now();
        float coordinate[2];
        float out[4];
        for (std::uint32_t y = 0; y < kImageSide; ++y) {
            coordinate[1] = (static_cast<float>(y) + 0.5f) * step;
            for (std::uint32_t x = 0; x < kImageSide; ++x) {
                coordinate[0] = (static_cast<float>(x) + 0.5f) * step;
                cppPixelFunction(coordinate, inputs, out);
                sum -= out[0];
            }
        }
        cppSeconds += seconds(start);
    }
    benchmark::DoNotOptimize(sum);
    // Ten iterations are 10 * 1024 * 1024 = 10,485,760 pixels, so 0.1 s in one half comes out at
    // about 9.5 ns per pixel.
    const double pixels = static_cast<double>(state.iterations()) * kImageSide * kImageSide;
    state.counters["generated_ns_per_pixel"] = generatedSeconds * 1e9 / pixels;
    state.counters["cpp_ns_per_pixel"] = cppSeconds * 1e9 / pixels;
    state.counters["generated/cpp"] = cppSeconds > 0 ? generatedSeconds / cppSeconds : 0;
}
BENCHMARK(BM_PixelProgramPerPixel)->Unit(benchmark::kMillisecond);

// A graph of about `length` nodes: a float chain over node inputs, graph
// inputs and constants with transcendental steps, comparisons and selects.
std::vector<std::uint8_t> largeGraph(std::uint32_t length, std::uint32_t seed)
{
    FunctionGraphWriter g;
    std::uint16_t value = g.nodeInput(Type::Float, 1);
    // Unsigned arithmetic wraps, and the sequence depends on `seed` alone, so a given length and
    // seed rebuild the same graph. Seed 0 starts the state at 1.
    std::uint32_t state = seed * 2654435761u + 1;
    // Four is a flat estimate per step, whatever the chosen case adds: length 20 takes five steps,
    // at 1, 5, 9, 13 and 17.
    for (std::uint32_t nodes = 1; nodes < length; nodes += 4) {
        // A linear congruential step modulo 2^32. Choices are taken from bit 16 upwards because
        // the low bits of such a generator repeat quickly. For seed 0 the first state is
        // 1015568748: its top four bits are 3, so `other` is node input 1, and the case is 15496 %
        // 8 = 0, a sine.
        state = state * 1664525u + 1013904223u;
        const std::uint16_t other = (state >> 28) < 8 ? g.nodeInput(Type::Float, static_cast<std::uint16_t>(1 + (state >> 24) % 6))
                                                      : g.graphInput(Type::Float, 0x100 + (state >> 24) % 4);
        // Cases 6 and 7 share the default, so Lerp is drawn about twice as often as any other
        // step. Each case consumes the previous `value`, which keeps the steps in one dependent
        // chain.
        switch ((state >> 16) % 8) {
        case 0: value = g.op(Op::Sin, Type::Float, {value}); break;
        case 1: value = g.op(Op::Floor, Type::Float, {g.op(Op::Mul, Type::Float, {value, g.floatConstant(3.5f)})}); break;
        case 2:
            value = g.op(Op::Select, Type::Float, {g.op(Op::Less, Type::Bool, {value, other}), value, other});
            break;
        // Abs keeps the base of the power from being negative.
        case 3: value = g.op(Op::Pow, Type::Float, {g.op(Op::Abs, Type::Float, {value}), other}); break;
        case 4: value = g.op(Op::Div, Type::Float, {value, g.op(Op::Add, Type::Float, {other, g.floatConstant(2.0f)})}); break;
        case 5: value = g.op(Op::Mod, Type::Float, {value, other}); break;
        default: value = g.op(Op::Lerp, Type::Float, {value, other, g.floatConstant(0.25f)}); break;
        }
    }
    return g.bytes();
}

// Holds the 256 encoded graphs and their decoded forms, so that writing and decoding them stay out
// of the timed loop.
struct GraphFixture {
    GraphFixture()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            // Lengths run from 20 to 399: i = 10 gives 390, and i = 11 wraps to 47. As 37 and 380
            // share no factor, the 256 lengths are all different.
            bytes.push_back(largeGraph(20 + (i * 37) % 380, i));
        }
        for (const std::vector<std::uint8_t>& b : bytes) {
            const TestKit::PlacedBytes placed(b, 0);
            ByteSpan span = placed.span();
            graphs.push_back(std::make_unique<FunctionGraph>());
            graphs.back()->decode(span);
        }
    }
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<std::unique_ptr<FunctionGraph>> graphs;
};

void BM_X86CodeGeneration(benchmark::State& state)
{
    // Static, because the library may call this function several times while it settles on an
    // iteration count; the graphs are then built once.
    static const GraphFixture fixture;
    const X86Mode mode(hostSse41(), 3);
    CodegenTest::FakeCompileContext context;
    UsageLists usage;
    IrProgram program;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        // A fresh buffer per iteration makes the final cursor position the byte count of one pass
        // over the 256 graphs.
        TestKit::CodeBuffer code;
        for (const auto& graph : fixture.graphs) {
            // Each graph gets its own driver, while `program`, `usage` and `context` are shared by
            // all drivers and live through all iterations.
            TargetCodeGen<X86Target> driver(&mode, program, UsageRecorder{&usage, &context}, 1);
            driver.compileGraph(*graph, 0, 0);
            driver.generate(code.cursor);
        }
        bytes += code.cursor.position();
    }
    // `kIsRate` divides the count by the elapsed time; ten iterations count as 2560 functions.
    state.counters["functions_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * fixture.graphs.size()), benchmark::Counter::kIsRate);
    state.counters["code_bytes_per_function"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations() * fixture.graphs.size());
}
BENCHMARK(BM_X86CodeGeneration)->Unit(benchmark::kMillisecond);

} // namespace
