// Platform-19 links with the installed code generators: the fixture's node
// functions and pixel program become x86/x64 machine code in the binary,
// finalize resolves every fix-up in it, the stand-in engine's reader accepts
// the binary, and the pixel program's code, run from the binary's own code
// block and constant pool with its inputs in their engine slots, gives the
// interpreter's values. Once with the default capabilities (Windows x64)
// and once per forced mode.
#include "linker/codegen/core/code_gen_drivers.h"
#include "linker/function/function_graph.h"
#include "linker/linker.h"
#include "linker/workspace/engine_platform.h"
#include "platform/engine/engine_binary_reader.h"
#include "tests/kit/code_buffer.h"
#include "tests/kit/function_graph_writer.h"
#include "tests/kit/ir_interpreter.h"
#include "tests/kit/jit_harness.h"
#include "tests/kit/jit_link_fixture.h"
#include "tests/linker/callback_recorder.h"
#include "tests/linker/codegen/codegen_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace {

using TestKit::Bytes;
namespace Fixture = TestKit::JitLinkFixture;

class InstalledGenerators {
public:
    InstalledGenerators() { installAllCodeGenDrivers(); }
    ~InstalledGenerators() { installCodeGenDrivers(nullptr); }
    InstalledGenerators(const InstalledGenerators&) = delete;
    InstalledGenerators& operator=(const InstalledGenerators&) = delete;
};

struct Linked {
    std::uint32_t result = 1;
    std::vector<std::uint8_t> binary;
    std::vector<std::string> messages;
};

Linked link(std::optional<std::uint32_t> capsOption)
{
    const InstalledGenerators installed;
    CallbackRecorder recorder(EnginePlatform::kSse2);
    recorder.listen({LINKER_CB_MESSAGE});
    if (capsOption) {
        EXPECT_EQ(linkerSetupSetOption(recorder.setup, LINKER_OPT_CPU_CAPS, *capsOption), 0u);
    }
    const Bytes assembly = Fixture::assembly();
    LinkSourceDesc source;
    source.kind = LINK_SOURCE_MEMORY;
    source.pointer = assembly.data();
    source.size = assembly.size();
    EXPECT_EQ(linkSessionAddSource(recorder.session, &source), 0u);
    const void* binary = nullptr;
    std::uint64_t size = 0;
    Linked linked;
    linked.result = linkSessionBuild(recorder.session, &binary, &size);
    const auto* bytes = static_cast<const std::uint8_t*>(binary);
    if (bytes != nullptr) {
        linked.binary.assign(bytes, bytes + size);
    }
    for (const RecordedCall& call : recorder.callsOf(LINKER_CB_MESSAGE)) {
        linked.messages.push_back(call.text());
    }
    return linked;
}

std::uint32_t wordAt(const std::vector<std::uint8_t>& bytes, std::uint64_t at)
{
    std::uint32_t word = 0;
    std::memcpy(&word, &bytes[at], 4);
    return word;
}

std::uint32_t f32(float value) { return std::bit_cast<std::uint32_t>(value); }

// The pixel program compiled on its own for the binary's mode and
// assigned registers: the program the interpreter runs.
struct StandAlone {
    explicit StandAlone(std::uint32_t sse41, std::uint32_t mode) : rig(sse41, mode)
    {
        placed = Fixture::pixelProgram();
        const TestKit::PlacedBytes bytes(placed, 0);
        ByteSpan span = bytes.span();
        graph.decode(span);
        rig.driver.compileGraph(graph, CodeGenOutput::kPixelProgram, 0);
        rig.driver.generate(code.cursor);
    }

    // The four outputs for coordinate (u, v) and inputs (a, b).
    std::array<std::uint32_t, 4> interpret(float u, float v, float a, float b)
    {
        TestKit::IrEnvironment environment;
        environment.nodeInputs[4 * Fixture::kCoordinateSlot] = f32(u);
        environment.nodeInputs[4 * Fixture::kCoordinateSlot + 1] = f32(v);
        environment.engineValues[Fixture::kInputA] = TestKit::IrLanes::splat(f32(a));
        environment.engineValues[Fixture::kInputB] = TestKit::IrLanes::splat(f32(b));
        TestKit::IrRunOptions options;
        options.registerLimit = rig.driver.registerLimit();
        TestKit::IrInterpreter interpreter(rig.program, environment, options);
        EXPECT_TRUE(interpreter.runByRegister()) << interpreter.error();
        std::array<std::uint32_t, 4> out = {};
        for (std::uint32_t i = 0; i < 4; ++i) {
            out[i] = environment.outputs[i];
        }
        return out;
    }

    Bytes placed;
    FunctionGraph graph;
    CodegenTest::DriverRig<X86Target> rig;
    TestKit::CodeBuffer code;
};

struct CapsCase {
    const char* name;
    std::optional<std::uint32_t> option;
    std::uint32_t mode;
};

class X86Link : public testing::TestWithParam<CapsCase> {};

TEST_P(X86Link, PixelProgramRunsFromTheBinary)
{
    const CapsCase c = GetParam();
    const Linked linked = link(c.option);
    ASSERT_EQ(linked.result, 0u);
    EXPECT_TRUE(linked.messages.empty()) << linked.messages.front();

    StandInEngine::EngineBinaryView view;
    const StandInEngine::ReadStatus status =
        StandInEngine::EngineBinaryReader::read(std::span(linked.binary.data(), linked.binary.size()), view);
    ASSERT_TRUE(status.ok()) << StandInEngine::readErrorName(status.error) << " at " << status.offset;
    EXPECT_EQ(view.platformId, EnginePlatform::kSse2);
    EXPECT_EQ(view.jitEnabled, 1u);
    EXPECT_EQ(view.targetCaps & 0xFFu, c.mode);
    const std::uint32_t sse41 = (view.targetCaps >> 8) & 1u;
    ASSERT_TRUE(view.machineCode.placed());
    ASSERT_TRUE(view.constantPool.placed());

    // The pixel-program node's function reference: a code offset into the
    // code block, at a multiple of 16.
    const StandInEngine::EngineNodeEntry* pixelNode = nullptr;
    for (const StandInEngine::EngineNodeEntry& node : view.nodes) {
        if (node.kind() == Fixture::kPixelProgramKind) {
            pixelNode = &node;
        }
    }
    ASSERT_NE(pixelNode, nullptr);
    const std::uint32_t entry = wordAt(linked.binary, pixelNode->offset + 4);
    EXPECT_EQ(entry % 16, 0u);
    ASSERT_LT(entry, view.machineCode.size);

    // No displacement placeholder is left anywhere in the code block: every
    // fix-up of every function was resolved by finalize.
    const std::uint8_t* code = linked.binary.data() + view.machineCode.offset;
    for (std::uint64_t k = 0; k + 4 <= view.machineCode.size; ++k) {
        std::uint32_t word = 0;
        std::memcpy(&word, code + k, 4);
        ASSERT_NE(word & 0xFFFFFFFCu, 0x40000000u) << "placeholder at code byte " << k;
    }

    // The engine's blocks: the binary's constant pool, the inputs' words in
    // their slots, the coordinate in node input slot 8.
    TestKit::JitCall call;
    call.code.assign(linked.binary.begin() + view.machineCode.offset,
                     linked.binary.begin() + view.machineCode.offset + view.machineCode.size);
    call.entry = entry;
    for (std::uint32_t k = 0; k + 4 <= view.constantPool.size; k += 4) {
        call.pool.push_back(wordAt(linked.binary, view.constantPool.offset + k));
    }
    call.variables.assign(view.inputSlotBase + view.inputWords + 64, 0);
    float a = 0;
    float b = 0;
    for (const StandInEngine::EngineInputRow& row : view.inputs) {
        if (row.defaultsWord < 0) {
            continue;
        }
        const std::uint32_t words = StandInEngine::valueWordCount(row.valueType);
        for (std::uint32_t k = 0; k < words; ++k) {
            call.variables.at(row.slot + k) = view.inputDefaultWords.at(row.defaultsWord + k);
        }
        (row.uid == Fixture::kInputA ? a : b) = std::bit_cast<float>(call.variables[row.slot]);
    }
    EXPECT_EQ(a, Fixture::kInputADefault);
    EXPECT_EQ(b, Fixture::kInputBDefault);

    StandAlone alone(sse41, c.mode);
    const float coordinates[][2] = {{0.0f, 0.0f}, {0.25f, 0.75f}, {0.9f, 0.1f}, {0.5f, 0.5f}, {0.125f, 0.999f}};
    for (const auto& uv : coordinates) {
        SCOPED_TRACE(testing::Message() << "u " << uv[0] << " v " << uv[1]);
        call.variables[Fixture::kCoordinateSlot] = f32(uv[0]);
        call.variables[Fixture::kCoordinateSlot + 1] = f32(uv[1]);
        const TestKit::JitResult result = TestKit::runJitCode(TestKit::x86Machine(c.mode), call);
        ASSERT_TRUE(result.ok) << result.error;
        const std::array<std::uint32_t, 4> expected = alone.interpret(uv[0], uv[1], a, b);
        for (std::uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(result.outputs[i], expected[i]) << "output " << i;
        }
        // And the values are those the program means.
        const std::array<float, 4> meant = Fixture::pixelReference(uv[0], uv[1], a, b);
        for (std::uint32_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(std::bit_cast<float>(result.outputs[i]), meant[i], 1e-5f) << "output " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Caps, X86Link,
                         testing::Values(CapsCase{"DefaultWindowsX64", std::nullopt, 3},
                                         CapsCase{"SystemVWithoutSse41", 0x001, 1},
                                         CapsCase{"X86WithSse41", 0x100, 0},
                                         CapsCase{"X86WindowsConvention", 0x002, 2}),
                         [](const testing::TestParamInfo<CapsCase>& info) { return std::string(info.param.name); });

} // namespace
