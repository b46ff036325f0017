// Links the shared JIT fixture assembly with the installed code generators
// for a CPU engine platform and prepares the call the engine would make to
// its pixel program: the binary's own code block and constant pool, the
// graph inputs' default words in their engine slots. Used by the link tests
// of both machine-code targets.
#pragma once

#include "linker/function/function_graph.h"
#include "platform/engine/engine_binary_view.h"
#include "tests/kit/code_buffer.h"
#include "tests/kit/function_graph_writer.h"
#include "tests/kit/ir_interpreter.h"
#include "tests/kit/jit_harness.h"
#include "tests/kit/jit_link_fixture.h"
#include "tests/linker/codegen/codegen_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace CodegenTest {

struct FixtureLink {
    std::uint32_t result = 1;
    std::vector<std::uint8_t> binary;
    std::vector<std::string> messages;
    // Filled when the stand-in engine's reader accepts the binary; else
    // readError says why.
    StandInEngine::EngineBinaryView view;
    std::string readError;
};

// capsOption: the linker's CPU caps option, when the test sets one.
FixtureLink linkJitFixture(std::uint32_t platform, std::optional<std::uint32_t> capsOption = std::nullopt);

std::uint32_t binaryWord(const std::vector<std::uint8_t>& bytes, std::uint64_t at);

// The pixel program's call, with a and b the default values of the
// fixture's two float inputs read back from their slots; the coordinate is
// left for the caller to set in node input slot 8. Empty error on success.
struct PixelProgramCall {
    TestKit::JitCall call;
    float a = 0;
    float b = 0;
    std::string error;
};
PixelProgramCall pixelProgramCall(const FixtureLink& link);

// A pixel program (by default the fixture's) compiled on its own by one
// target's driver (for x86 in the binary's mode) and assigned registers: the
// program the interpreter runs.
template <class Target>
struct StandAlonePixelProgram {
    explicit StandAlonePixelProgram(std::uint32_t sse41 = 1, std::uint32_t mode = 1,
                                    TestKit::Bytes program = TestKit::JitLinkFixture::pixelProgram())
        : rig(sse41, mode)
    {
        placed = std::move(program);
        const TestKit::PlacedBytes bytes(placed, 0);
        ByteSpan span = bytes.span();
        graph.decode(span);
        rig.driver.compileGraph(graph, CodeGenOutput::kPixelProgram, 0);
        rig.driver.generate(code.cursor);
    }

    // The four outputs for coordinate (u, v) with the graph inputs' words
    // by uid (a vector's components in its lanes, a scalar in every lane),
    // by register.
    std::array<std::uint32_t, 4> interpret(float u, float v, const std::map<std::uint32_t, TestKit::IrLanes>& inputs)
    {
        namespace Fixture = TestKit::JitLinkFixture;
        TestKit::IrEnvironment environment;
        environment.nodeInputs[4 * Fixture::kCoordinateSlot] = std::bit_cast<std::uint32_t>(u);
        environment.nodeInputs[4 * Fixture::kCoordinateSlot + 1] = std::bit_cast<std::uint32_t>(v);
        environment.engineValues = inputs;
        TestKit::IrRunOptions options;
        options.registerLimit = rig.driver.registerLimit();
        options.indirectLaneFromImmediate = rig.driver.target().indirectLaneInImmediate;
        TestKit::IrInterpreter interpreter(rig.program, environment, options);
        EXPECT_TRUE(interpreter.runByRegister()) << interpreter.error();
        std::array<std::uint32_t, 4> out = {};
        for (std::uint32_t i = 0; i < 4; ++i) {
            out[i] = environment.outputs[i];
        }
        return out;
    }

    // The fixture's program for its inputs a and b.
    std::array<std::uint32_t, 4> interpret(float u, float v, float a, float b)
    {
        namespace Fixture = TestKit::JitLinkFixture;
        return interpret(u, v,
                         {{Fixture::kInputA, TestKit::IrLanes::splat(std::bit_cast<std::uint32_t>(a))},
                          {Fixture::kInputB, TestKit::IrLanes::splat(std::bit_cast<std::uint32_t>(b))}});
    }

    TestKit::Bytes placed;
    FunctionGraph graph;
    DriverRig<Target> rig;
    TestKit::CodeBuffer code;
};

} // namespace CodegenTest
