// Platform-22 links with the installed code generators: the fixture's node
// functions and pixel program become ARM64 machine code in the binary,
// finalize resolves every MOVZ fix-up in it, the stand-in engine's reader
// accepts the binary, and the pixel program's code, run under emulation from
// the binary's own code block and constant pool with its inputs in their
// engine slots, gives the interpreter's values.
#include "linker/workspace/engine_platform.h"
#include "tests/kit/jit_harness.h"
#include "tests/kit/jit_link_fixture.h"
#include "tests/linker/codegen/jit_fixture_link.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>

namespace {

namespace Fixture = TestKit::JitLinkFixture;

std::uint32_t f32(float value) { return std::bit_cast<std::uint32_t>(value); }

TEST(Arm64Link, PixelProgramRunsFromTheBinary)
{
    const CodegenTest::FixtureLink linked = CodegenTest::linkJitFixture(EnginePlatform::kNeon);
    ASSERT_EQ(linked.result, 0u);
    EXPECT_TRUE(linked.messages.empty()) << linked.messages.front();
    ASSERT_EQ(linked.readError, "");
    EXPECT_EQ(linked.view.platformId, EnginePlatform::kNeon);
    EXPECT_EQ(linked.view.jitEnabled, 1u);

    CodegenTest::PixelProgramCall prepared = CodegenTest::pixelProgramCall(linked);
    ASSERT_EQ(prepared.error, "");
    EXPECT_EQ(prepared.a, Fixture::kInputADefault);
    EXPECT_EQ(prepared.b, Fixture::kInputBDefault);

    CodegenTest::StandAlonePixelProgram<Arm64Target> alone;
    const float coordinates[][2] = {{0.0f, 0.0f}, {0.25f, 0.75f}, {0.9f, 0.1f}, {0.5f, 0.5f}, {0.125f, 0.999f}};
    for (const auto& uv : coordinates) {
        SCOPED_TRACE(testing::Message() << "u " << uv[0] << " v " << uv[1]);
        prepared.call.variables[Fixture::kCoordinateSlot] = f32(uv[0]);
        prepared.call.variables[Fixture::kCoordinateSlot + 1] = f32(uv[1]);
        const TestKit::JitResult result = TestKit::runJitCode(TestKit::JitMachine::Arm64, prepared.call);
        ASSERT_TRUE(result.ok) << result.error;
        const std::array<std::uint32_t, 4> expected = alone.interpret(uv[0], uv[1], prepared.a, prepared.b);
        const std::array<float, 4> meant = Fixture::pixelReference(uv[0], uv[1], prepared.a, prepared.b);
        for (std::uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(result.outputs[i], expected[i]) << "output " << i;
            // And the values are those the program means.
            EXPECT_NEAR(std::bit_cast<float>(result.outputs[i]), meant[i], 1e-5f) << "output " << i;
        }
    }
}

} // namespace
