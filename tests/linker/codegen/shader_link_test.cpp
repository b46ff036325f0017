// Whole links for the GPU platforms with the installed code generators: each
// pixel program of the fixture becomes a shader block of the platform's
// language, referenced by its node, and the outside validators accept every
// shader: DXBC through vkd3d-compiler and spirv-val, GLSL through
// glslangValidator, SPIR-V through the validator's library. Metal has no
// validator here; its blobs are checked for their header, sub-header and
// text frame.
#include "linker/codegen/metal/metal_writer.h"
#include "linker/codegen/shader/shader_blob_header.h"
#include "linker/codegen/spirv/spirv_writer.h"
#include "linker/linker.h"
#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/function_graph_writer.h"
#include "tests/linker/callback_recorder.h"
#include "tests/linker/codegen/shader_test_support.h"

#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using TestKit::Bytes;
using TestKit::EngineGraphWriter;
using TestKit::FunctionGraphWriter;
using Op = FunctionNodeOp;
using Type = FunctionValueType;

// A random step scaled by the coordinate's x, chosen against a constant, with
// a variable store in one branch: the seed and variables reach the shader.
Bytes randomSelectProgram()
{
    FunctionGraphWriter g;
    const std::uint16_t uv = g.nodeInput(Type::Float2, 8);
    const std::uint16_t x = g.swizzle(Type::Float, uv, TestKit::swizzleSelector({0}));
    const std::uint16_t random = g.op(Op::Random, Type::Float, {x});
    const std::uint16_t half = g.floatConstant(0.5f);
    // The store is an operand of the select's first choice only; the other choice is the plain
    // constant.
    const std::uint16_t store = g.setVariable(2, Type::Float, random, 3);
    const std::uint16_t condition = g.op(Op::Less, Type::Bool, {x, half});
    g.op(Op::Select, Type::Float, {condition, store, half});
    return g.bytes();
}

// A loop of at most 4 passes adding a graph input to a space-3 variable.
Bytes loopProgram()
{
    FunctionGraphWriter g;
    const std::uint16_t get = g.getVariable(3, Type::Float, 1);
    const std::uint16_t input = g.graphInput(Type::Float, 9);
    const std::uint16_t sum = g.op(Op::Add, Type::Float, {get, input});
    // Writes the same space and variable that the get above reads, so each pass builds on the sum
    // of the one before.
    const std::uint16_t set = g.setVariable(3, Type::Float, sum, 1);
    const std::uint16_t limit = g.floatConstant(100.0f);
    const std::uint16_t exit = g.op(Op::Greater, Type::Bool, {set, limit});
    // With the fixture's input of 0.75, four passes add 3 in total, so from a start near zero the
    // pass limit ends the loop well before the sum exceeds 100.
    g.loop(Type::Float, FunctionGraphWriter::none, exit, set, 4);
    return g.bytes();
}

// pow, atan2, the modulo and an integer division of the coordinate, as a
// colour.
Bytes arithmeticProgram()
{
    FunctionGraphWriter g;
    const std::uint16_t uv = g.nodeInput(Type::Float2, 8);
    const std::uint16_t x = g.swizzle(Type::Float, uv, TestKit::swizzleSelector({0}));
    const std::uint16_t y = g.swizzle(Type::Float, uv, TestKit::swizzleSelector({1}));
    // Makes the operand negative for x below 0.5: x = 0 gives -0.5. The power, the modulo and the
    // integer division below therefore all meet negative values, where shader languages tend to
    // differ.
    const std::uint16_t shifted = g.op(Op::Sub, Type::Float, {x, g.floatConstant(0.5f)});
    const std::uint16_t power = g.op(Op::Pow, Type::Float, {shifted, g.floatConstant(3.0f)});
    const std::uint16_t angle = g.op(Op::Atan2, Type::Float, {shifted, y});
    const std::uint16_t modulo = g.op(Op::Mod, Type::Float, {power, g.floatConstant(0.25f)});
    const std::uint16_t whole = g.op(Op::Convert, Type::Int, {g.op(Op::Mul, Type::Float, {shifted, g.floatConstant(9.0f)})});
    const std::uint16_t quotient = g.op(Op::Div, Type::Int, {whole, g.intConstant(Type::Int, 2)});
    const std::uint16_t back = g.op(Op::Convert, Type::Float, {quotient});
    g.op(Op::MakeVector, Type::Float4, {power, angle, modulo, back});
    return g.bytes();
}

// One graph with three image outputs, each fed by its own pixel program, which is why every link
// test expects exactly three blobs.
Bytes fixture()
{
    EngineGraphWriter g(0x3456);
    // The id 9 must match the graph input that loopProgram reads.
    g.floatInput(9, 0.75f);
    g.imageOutput(100, g.pixelProgramNode(randomSelectProgram(), false));
    g.imageOutput(101, g.pixelProgramNode(loopProgram(), false));
    g.imageOutput(102, g.pixelProgramNode(arithmeticProgram(), false));
    return g.build();
}

// What one link produced. The result starts at a non-zero value, so an object that was never
// filled in cannot pass for a successful link.
struct LinkedShaders {
    std::uint32_t result = 1;
    std::vector<std::uint8_t> binary;
    // Per pixel-program node, the bytes from its shader block to the end of
    // the binary.
    std::vector<std::vector<std::uint8_t>> blobs;
};

// Builds the fixture anew and links it for one platform number. The code generators must already
// be installed, so each test creates its InstalledDrivers guard first and keeps it alive across
// this call.
LinkedShaders linkFor(std::uint32_t platform)
{
    LinkedShaders linked;
    const Bytes assembly = fixture();
    CallbackRecorder link(platform);
    linked.binary = link.addAndBuild(assembly, linked.result);
    // On failure the blobs stay empty, and the caller's check of the result reports the cause
    // before the blob count is looked at.
    if (linked.result != 0 || linked.binary.empty()) {
        return linked;
    }

    linked.blobs = pixelProgramBlobs(linked.binary);
    return linked;
}

// The header's hash is XXH3-128 of the padded payload after it.
void expectSealed(const std::vector<std::uint8_t>& blob)
{
    // A fatal assertion here leaves only this helper; the calling test carries on with its next
    // statement.
    ASSERT_GE(blob.size(), ShaderBlobHeader::kSize);
    const ShaderBlobHeader header = ShaderBlobHeader::read(blob.data());
    // Rounds up to the next multiple of 4 that is strictly greater than the length: 14 gives 16, 4
    // gives 8 and 0 gives 4. The stored length leaves the padding out, while the hash includes it,
    // so the padded size has to be rebuilt here.
    const std::size_t padded = (header.payloadLength + 4) / 4 * 4;
    // The blob runs on to the end of the whole binary, so it may be longer than header and padded
    // payload, but never shorter.
    ASSERT_LE(padded, blob.size() - ShaderBlobHeader::kSize);
    const XXH128_hash_t hash = XXH3_128bits(blob.data() + ShaderBlobHeader::kSize, padded);
    EXPECT_EQ(header.hash[0], static_cast<std::uint32_t>(hash.low64));
    EXPECT_EQ(header.hash[1], static_cast<std::uint32_t>(hash.low64 >> 32));
    EXPECT_EQ(header.hash[2], static_cast<std::uint32_t>(hash.high64));
    EXPECT_EQ(header.hash[3], static_cast<std::uint32_t>(hash.high64 >> 32));
}

class ShaderLink : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ShaderLink, Direct3D11BinariesCarryValidContainers)
{
    const InstalledDrivers installed;
    const LinkedShaders linked = linkFor(GetParam());
    ASSERT_EQ(linked.result, 0u);
    ASSERT_EQ(linked.blobs.size(), 3u);
    // The tools are asked for only after the link result and blob count have been checked, so
    // those checks do not depend on what is installed.
    REQUIRE_TOOL("vkd3d-compiler");
    REQUIRE_TOOL("spirv-val");
    for (std::size_t i = 0; i < linked.blobs.size(); ++i) {
        // These blobs are not passed to expectSealed: the container is found through its own
        // 12-byte prefix instead. An empty result means the prefix or its size did not fit the
        // blob.
        const std::vector<std::uint8_t> container = dxbcContainer(linked.blobs[i]);
        ASSERT_GE(container.size(), 4u);
        EXPECT_EQ(std::string(container.begin(), container.begin() + 4), "DXBC");
        // The index keeps the file names apart, so the three containers do not overwrite one
        // another in the test's folder.
        EXPECT_EQ(judgeDxbc(container, "program" + std::to_string(i)), "") << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Direct3D11, ShaderLink, ::testing::Values(7u, 11u));

class GlslLink : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(GlslLink, OpenGlBinariesCarryValidText)
{
    const InstalledDrivers installed;
    const LinkedShaders linked = linkFor(GetParam());
    ASSERT_EQ(linked.result, 0u);
    ASSERT_EQ(linked.blobs.size(), 3u);
    std::vector<std::string> texts;
    for (const std::vector<std::uint8_t>& blob : linked.blobs) {
        expectSealed(blob);
        texts.push_back(shaderBlobText(blob));
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(texts.back().rfind("#version 330\n", 0), 0u);
    }
    REQUIRE_TOOL("glslangValidator");
    // All three texts go to the validator in a single run, so a complaint may concern any of them.
    EXPECT_EQ(judgeGlsl(texts), "");
}

INSTANTIATE_TEST_SUITE_P(OpenGl, GlslLink, ::testing::Values(12u, 15u));

class SpirvLink : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SpirvLink, VulkanBinariesCarryValidModules)
{
    const InstalledDrivers installed;
    const LinkedShaders linked = linkFor(GetParam());
    ASSERT_EQ(linked.result, 0u);
    ASSERT_EQ(linked.blobs.size(), 3u);
    for (const std::vector<std::uint8_t>& blob : linked.blobs) {
        expectSealed(blob);
        // The payload begins right after the 32-byte header, so this is its first word.
        EXPECT_EQ(wordAt(blob, 32), SpirvWriter::kSubHeaderMagic);
        const std::vector<std::uint32_t> words = spirvModuleWords(blob);
        ASSERT_FALSE(words.empty());
        // The same module is judged twice, first against the SPIR-V 1.2 rules and then against
        // those of Vulkan 1.1. The disassembly is produced only when the expectation fails.
        EXPECT_EQ(validateSpirv(words, "spv1.2"), "") << disassembleSpirv(words);
        EXPECT_EQ(validateSpirv(words, "vulkan1.1"), "") << disassembleSpirv(words);
    }
}

INSTANTIATE_TEST_SUITE_P(Vulkan, SpirvLink, ::testing::Values(1u, 18u, 23u, 31u));

class MetalLink : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(MetalLink, MetalBinariesCarrySealedSource)
{
    const InstalledDrivers installed;
    const LinkedShaders linked = linkFor(GetParam());
    ASSERT_EQ(linked.result, 0u);
    ASSERT_EQ(linked.blobs.size(), 3u);
    for (const std::vector<std::uint8_t>& blob : linked.blobs) {
        expectSealed(blob);
        EXPECT_EQ(wordAt(blob, 32), MetalWriter::kSubHeaderMagic);
        // The payload length counts the sub-header too, so its 12 bytes are cut off to reach the
        // Metal source.
        const std::string text = shaderBlobText(blob).substr(12);
        EXPECT_EQ(text.rfind("#include <metal_stdlib>\n", 0), 0u);
        EXPECT_NE(text.find("fragment _o main0(_i i [[stage_in]]"), std::string::npos);
        // The closing text is 13 characters long, counting its three newlines. Matching it at the
        // very end shows that the stored length neither cuts the source short nor takes in padding
        // zeros.
        EXPECT_EQ(text.substr(text.size() - 13), "\nreturn o;\n}\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Metal, MetalLink, ::testing::Values(2u, 3u, 4u, 5u));

} // namespace
