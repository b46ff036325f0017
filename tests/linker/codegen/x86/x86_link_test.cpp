// Platform-19 links with the installed code generators: the fixture's node
// functions and pixel program become x86/x64 machine code in the binary,
// finalize resolves every fix-up in it, the stand-in engine's reader accepts
// the binary, and the pixel program's code, run from the binary's own code
// block and constant pool with its inputs in their engine slots, gives the
// interpreter's values. Once with the default capabilities (Windows x64)
// and once per forced mode.
#include "linker/workspace/engine_platform.h"
#include "tests/kit/jit_harness.h"
#include "tests/kit/jit_link_fixture.h"
#include "tests/linker/codegen/jit_fixture_link.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <optional>
#include <vector>

namespace {

namespace Fixture = TestKit::JitLinkFixture;

std::uint32_t f32(float value) { return std::bit_cast<std::uint32_t>(value); }

struct CapsCase {
    const char* name;
    std::optional<std::uint32_t> option;
    std::uint32_t mode;
};

class X86Link : public testing::TestWithParam<CapsCase> {};

TEST_P(X86Link, PixelProgramRunsFromTheBinary)
{
    const CapsCase c = GetParam();
    const CodegenTest::FixtureLink linked = CodegenTest::linkJitFixture(EnginePlatform::kSse2, c.option);
    ASSERT_EQ(linked.result, 0u);
    EXPECT_TRUE(linked.messages.empty()) << linked.messages.front();
    ASSERT_EQ(linked.readError, "");
    const StandInEngine::EngineBinaryView& view = linked.view;
    EXPECT_EQ(view.platformId, EnginePlatform::kSse2);
    EXPECT_EQ(view.jitEnabled, 1u);
    EXPECT_EQ(view.targetCaps & 0xFFu, c.mode);
    const std::uint32_t sse41 = (view.targetCaps >> 8) & 1u;

    CodegenTest::PixelProgramCall prepared = CodegenTest::pixelProgramCall(linked);
    ASSERT_EQ(prepared.error, "");
    TestKit::JitCall& call = prepared.call;
    const float a = prepared.a;
    const float b = prepared.b;
    EXPECT_EQ(a, Fixture::kInputADefault);
    EXPECT_EQ(b, Fixture::kInputBDefault);

    // No displacement placeholder is left anywhere in the code block: every
    // fix-up of every function was resolved by finalize.
    for (std::uint64_t k = 0; k + 4 <= call.code.size(); ++k) {
        std::uint32_t word = 0;
        std::memcpy(&word, &call.code[k], 4);
        ASSERT_NE(word & 0xFFFFFFFCu, 0x40000000u) << "placeholder at code byte " << k;
    }

    CodegenTest::StandAlonePixelProgram<X86Target> alone(sse41, c.mode);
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
