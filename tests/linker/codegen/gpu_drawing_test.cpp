// Every GPU writer executed: random function graphs (the drawable form of
// tests/kit/random_function_graph.h) are lowered as pixel programs through
// the real driver path (output code 1, base 0) with graph inputs, the
// texture coordinate, random numbers and samples of two test textures, and
// drawn over 16 x 4 pixels against the IR interpreter run at each pixel:
// GLSL in Mesa's OpenGL, SPIR-V on Mesa's Vulkan software device
// (lavapipe), and the Direct3D bytecode translated by vkd3d-compiler to
// SPIR-V and drawn on the same device. Metal has no runner here; it shares
// the text writer with GLSL, and its text of every graph has the GLSL
// text's structure.
//
// Tolerance: the graphs keep to operations the graphics APIs define
// exactly (no transcendental functions, no division), and sample at texel
// positions whose bilinear weights are quarters of small texel values, so a
// drawn value must equal the interpreter's to within 2^-20 of its size.
// Where the interpreter's value is a NaN or an infinity, the drawn value is
// not compared: the APIs leave NaN and infinity propagation (the minimum
// and maximum of a NaN among them) to the device.
#include "linker/codegen/core/target_code_gen.h"
#include "linker/codegen/dxbc/dxbc_checksum.h"
#include "linker/codegen/shader/shader_blob_header.h"
#include "linker/codegen/shader/shader_ir.h"
#include "linker/function/function_graph.h"
#include "tests/kit/code_buffer.h"
#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/function_graph_writer.h"
#include "tests/kit/ir_interpreter.h"
#include "tests/kit/random_function_graph.h"
#include "tests/linker/callback_recorder.h"
#include "tests/linker/codegen/codegen_fixture.h"
#include "tests/linker/codegen/glsl/gl_runner.h"
#include "tests/linker/codegen/shader_test_support.h"
#include "tests/linker/codegen/spirv/vk_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TestKit::FunctionGraphWriter;
using Op = FunctionNodeOp;
using Type = FunctionValueType;

constexpr int kWidth = 16;
constexpr int kHeight = 4;
constexpr int kTextureWidth = 8;
constexpr int kTextureHeight = 4;
constexpr std::uint32_t kTextureCount = 2;

// Texture 0 has four channels, texture 1 one; texel values are quarters
// from 0 to 3.75.
const std::vector<float>& textureTexels(std::uint32_t texture)
{
    static const std::vector<float> texels[2] = {
        [] {
            std::vector<float> v;
            for (int k = 0; k < kTextureWidth * kTextureHeight * 4; ++k) {
                v.push_back(static_cast<float>((k * 7 + 3) % 16) / 4.0f);
            }
            return v;
        }(),
        [] {
            std::vector<float> v;
            for (int k = 0; k < kTextureWidth * kTextureHeight; ++k) {
                v.push_back(static_cast<float>((k * 5 + 1) % 16) / 4.0f);
            }
            return v;
        }(),
    };
    return texels[texture & 1];
}

// Sampling as the graphics APIs define it: the texel under (u, v) or the
// bilinear mix of the four around it, wrapped (repeat) or clamped to the
// edge; a one-channel texture gives its value in every lane.
TestKit::IrLanes referenceSample(std::uint32_t texture, float u, float v, std::uint32_t state)
{
    const bool linear = (state & 1) != 0;
    const bool clamp = (state & 2) != 0;
    const bool grey = texture == 1;
    const auto place = [clamp](int i, int size) {
        return clamp ? std::clamp(i, 0, size - 1) : ((i % size) + size) % size;
    };
    const auto texel = [&](int x, int y, int c) {
        const int at = place(y, kTextureHeight) * kTextureWidth + place(x, kTextureWidth);
        return grey ? textureTexels(1)[static_cast<std::size_t>(at)]
                    : textureTexels(0)[static_cast<std::size_t>(4 * at + c)];
    };
    const float px = u * kTextureWidth - (linear ? 0.5f : 0.0f);
    const float py = v * kTextureHeight - (linear ? 0.5f : 0.0f);
    const int x = static_cast<int>(std::floor(px));
    const int y = static_cast<int>(std::floor(py));
    const float a = px - static_cast<float>(x);
    const float b = py - static_cast<float>(y);
    TestKit::IrLanes out;
    for (int c = 0; c < 4; ++c) {
        float value = texel(x, y, c);
        if (linear) {
            value = (1.0f - a) * (1.0f - b) * texel(x, y, c) + a * (1.0f - b) * texel(x + 1, y, c) +
                    (1.0f - a) * b * texel(x, y + 1, c) + a * b * texel(x + 1, y + 1, c);
        }
        out.lane[c] = std::bit_cast<std::uint32_t>(value);
    }
    return out;
}

float coordinateOf(int i, int size) { return (static_cast<float>(i) + 0.5f) / static_cast<float>(size); }

// What the engine supplies: the seed and the graph inputs by uid.
struct EngineInputs {
    std::uint32_t seed = 0;
    std::map<std::uint32_t, TestKit::IrLanes> values;
};

EngineInputs engineInputs(std::uint32_t seed)
{
    EngineInputs inputs;
    inputs.seed = 0x9E3779B9u * seed + 7;
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (std::uint32_t uid : TestKit::kRandomGraphFloatUids) {
        TestKit::IrLanes lanes;
        for (std::uint32_t& lane : lanes.lane) {
            lane = std::bit_cast<std::uint32_t>(static_cast<float>(static_cast<int>(next() % 65) - 32) / 4.0f);
        }
        inputs.values[uid] = lanes;
    }
    inputs.values[TestKit::kRandomGraphIntUid] =
        TestKit::IrLanes::splat(static_cast<std::uint32_t>(static_cast<int>(next() % 41) - 20));
    return inputs;
}

// The interpreter's four output words at every pixel, row 0 first; NaN
// for a lane the program does not write.
std::vector<float> interpretedPixels(const IrProgram& program, const EngineInputs& inputs)
{
    std::vector<float> pixels;
    for (int j = 0; j < kHeight; ++j) {
        for (int i = 0; i < kWidth; ++i) {
            TestKit::IrEnvironment environment;
            environment.nodeInputs[8 * 4] = std::bit_cast<std::uint32_t>(coordinateOf(i, kWidth));
            environment.nodeInputs[8 * 4 + 1] = std::bit_cast<std::uint32_t>(coordinateOf(j, kHeight));
            environment.seed = inputs.seed;
            environment.engineValues = inputs.values;
            environment.sample = referenceSample;
            TestKit::IrInterpreter interpreter(program, environment);
            if (!interpreter.runByValue()) {
                ADD_FAILURE() << interpreter.error();
                return {};
            }
            // Lanes the program does not write are not compared (the
            // writers repeat a lone first lane).
            for (std::uint32_t k = 0; k < 4; ++k) {
                const auto found = environment.outputs.find(k);
                pixels.push_back(found != environment.outputs.end() ? std::bit_cast<float>(found->second)
                                                                    : std::nanf(""));
            }
        }
    }
    return pixels;
}

// The first drawn value that differs from the interpreter's ("" when none).
std::string comparePixels(const std::vector<float>& expected, const std::vector<float>& drawn)
{
    if (drawn.size() != expected.size()) {
        return "drew " + std::to_string(drawn.size()) + " values for " + std::to_string(expected.size());
    }
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const float e = expected[k];
        if (!std::isfinite(e)) {
            continue;
        }
        if (!(std::fabs(drawn[k] - e) <= 0x1p-20f * std::max(1.0f, std::fabs(e)))) {
            char text[128];
            std::snprintf(text, sizeof text, "pixel (%d, %d) lane %d: drawn %.9g, interpreter %.9g",
                          static_cast<int>(k / 4 % kWidth), static_cast<int>(k / 4 / kWidth), static_cast<int>(k % 4),
                          static_cast<double>(drawn[k]), static_cast<double>(e));
            return text;
        }
    }
    return "";
}

// A pixel program lowered for one target: the driver's program record and
// the blob it generated.
template <class Target>
struct Lowered {
    CodegenTest::DriverRig<Target> rig;
    std::vector<std::uint8_t> blob;
};

template <class Target>
void lower(Lowered<Target>& out, const std::vector<std::uint8_t>& encoded, bool openGl)
{
    out.rig.context.gpu = true;
    out.rig.context.openGl = openGl;
    out.rig.context.textures = {0, 1};
    out.rig.context.colour = {1, 0};
    out.rig.context.depth = {2, 2};
    out.rig.context.usedTextures = kTextureCount;
    const TestKit::PlacedBytes placed(encoded, 0);
    ByteSpan span = placed.span();
    FunctionGraph graph;
    graph.decode(span);
    out.rig.driver.compileGraph(graph, 1, 0);
    TestKit::CodeBuffer block;
    out.rig.driver.generate(block.cursor);
    out.blob = block.bytes();
}

std::array<std::uint32_t, 4> wordsOf(const TestKit::IrLanes& lanes)
{
    return {lanes.lane[0], lanes.lane[1], lanes.lane[2], lanes.lane[3]};
}

std::string uniformName(char letter, std::uint32_t number)
{
    char name[8];
    std::snprintf(name, sizeof name, "%c%04X", letter, number);
    return name;
}

// The GLSL program's uniforms: the seed, the node-input slots (the
// coordinate's slot reads uv, its uniform stays 0), the engine values after
// them, and per texture the channel weights and the size (for emulated
// nearest filtering and clamping).
GlDrawInputs glInputs(const IrProgram& program, const EngineInputs& inputs)
{
    GlDrawInputs out;
    const SymbolTable& symbols = program.symbols;
    out.uniforms["useed"] = {inputs.seed, 0, 0, 0};
    for (std::uint32_t i = 0; i < symbols.list.size(); ++i) {
        const auto found = inputs.values.find(symbols.list[i].uid);
        if (found != inputs.values.end()) {
            out.uniforms[uniformName('u', symbols.rows[0].count + i)] = wordsOf(found->second);
        }
    }
    for (std::uint32_t t = 0; t < kTextureCount; ++t) {
        const std::uint32_t entry = t < program.samplers.size() ? program.samplers[t] : 0;
        GlTexture texture;
        texture.width = kTextureWidth;
        texture.height = kTextureHeight;
        texture.grey = t == 1;
        texture.texels = textureTexels(t);
        // Nearest filtering and clamping are emulated on a texture also read
        // linearly or with repeat.
        texture.linear = (entry & 0x04) != 0;
        texture.clamp = (entry & 0x10) != 0 && (entry & 0x08) == 0;
        out.textures.push_back(texture);
        out.uniforms[uniformName('g', t)] = {std::bit_cast<std::uint32_t>(1.0f), 0, 0, 0};
        out.uniforms[uniformName('z', t)] = {
            std::bit_cast<std::uint32_t>(static_cast<float>(kTextureWidth)),
            std::bit_cast<std::uint32_t>(static_cast<float>(kTextureHeight)),
            std::bit_cast<std::uint32_t>(1.0f / kTextureWidth), std::bit_cast<std::uint32_t>(1.0f / kTextureHeight)};
    }
    return out;
}

std::vector<VkRunTexture> vulkanTextures()
{
    std::vector<VkRunTexture> textures;
    for (std::uint32_t t = 0; t < kTextureCount; ++t) {
        VkRunTexture texture;
        texture.width = kTextureWidth;
        texture.height = kTextureHeight;
        texture.grey = t == 1;
        texture.texels = textureTexels(t);
        textures.push_back(texture);
    }
    return textures;
}

// The SPIR-V module's resources: textures at set 0 bindings 0 and 1, the
// samplers of the four states after them, the uniform block at set 1
// binding 0, laid out as the writer lays it out: the seed, the node-input
// slots, the engine values, each member aligned to 4, 8 or 16 bytes by its
// width.
VkRunInputs spirvInputs(const IrProgram& program, bool usesSeed, const EngineInputs& inputs)
{
    VkRunInputs out;
    out.textures = vulkanTextures();
    for (std::uint32_t t = 0; t < kTextureCount; ++t) {
        out.bindings.push_back({VkRunBinding::Kind::Texture, 0, t, t});
    }
    for (std::uint32_t state = 0; state < 4; ++state) {
        out.bindings.push_back({VkRunBinding::Kind::Sampler, 0, kTextureCount + state, state});
    }
    out.bindings.push_back({VkRunBinding::Kind::Uniforms, 1, 0, 0});
    std::uint32_t offset = 0;
    const auto member = [&](std::uint32_t count, const std::uint32_t* words) {
        count = std::clamp<std::uint32_t>(count, 1, 4);
        const std::uint32_t alignment = count == 1 ? 4 : count == 2 ? 8 : 16;
        offset = (offset + alignment - 1) & ~(alignment - 1);
        out.uniforms.resize(offset + 4 * count, 0);
        std::memcpy(out.uniforms.data() + offset, words, 4 * count);
        offset += 4 * count;
    };
    if (usesSeed) {
        member(1, &inputs.seed);
    }
    static constexpr std::uint32_t kZero[4] = {};
    for (const SlotWord* slot : uniformSlotsInIndexOrder(program.symbols.rows[0])) {
        member(slot->components, kZero);
    }
    for (const Symbol& symbol : program.symbols.list) {
        const auto found = inputs.values.find(symbol.uid);
        member(symbol.components, found != inputs.values.end() ? found->second.lane : kZero);
    }
    return out;
}

// The device runners, made once for the whole suite.
GlRunner& glRunner()
{
    static GlRunner runner;
    return runner;
}

// Kept for the whole process: unloading the device's driver at exit would
// leave its allocations looking like leaks.
VkRunner& vkRunner()
{
    static VkRunner* runner = new VkRunner;
    return *runner;
}

// vkd3d-compiler 1.2 drops umul without a word (VKD3D_SHADER_DEBUG=fixme
// names it), so the container is translated with imul in its place, which
// writes the same low 32 bits of the product, and its checksum redone.
std::vector<std::uint8_t> umulAsImul(std::vector<std::uint8_t> container)
{
    constexpr std::uint32_t kUMul = 81;
    constexpr std::uint32_t kIMul = 38;
    constexpr std::size_t kVersionToken = 156;
    if (container.size() < kVersionToken + 8) {
        return container;
    }
    const std::size_t end =
        std::min<std::size_t>(container.size(), kVersionToken + 4 * std::size_t{wordAt(container, kVersionToken + 4)});
    for (std::size_t at = kVersionToken + 8; at + 4 <= end;) {
        std::uint32_t token = wordAt(container, at);
        const std::uint32_t length = token >> 24 & 0x7F;
        if (length == 0) {
            break;
        }
        if ((token & 0x7FF) == kUMul) {
            token = (token & ~0x7FFu) | kIMul;
            std::memcpy(&container[at], &token, 4);
        }
        at += 4 * std::size_t{length};
    }
    const std::array<std::uint32_t, 4> checksum = dxbcChecksum(container.data() + 20, container.size() - 20);
    std::memcpy(&container[4], checksum.data(), 16);
    return container;
}

// The descriptor set and binding of every resource vkd3d-compiler named
// ("cb0_0", "s0", "t1"...).
std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> namedBindings(const std::vector<std::uint32_t>& words)
{
    constexpr std::uint32_t kOpName = 5;
    constexpr std::uint32_t kOpDecorate = 71;
    constexpr std::uint32_t kBinding = 33;
    constexpr std::uint32_t kDescriptorSet = 34;
    std::map<std::uint32_t, std::string> names;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> places;
    for (std::size_t at = 5; at < words.size();) {
        const std::uint32_t opcode = words[at] & 0xFFFF;
        const std::size_t count = words[at] >> 16;
        if (count == 0 || count > words.size() - at) {
            break;
        }
        if (opcode == kOpName && count >= 3) {
            const char* text = reinterpret_cast<const char*>(&words[at + 2]);
            names[words[at + 1]] = std::string(text, strnlen(text, 4 * (count - 2)));
        } else if (opcode == kOpDecorate && count == 4 && words[at + 2] == kDescriptorSet) {
            places[words[at + 1]].first = words[at + 3];
        } else if (opcode == kOpDecorate && count == 4 && words[at + 2] == kBinding) {
            places[words[at + 1]].second = words[at + 3];
        }
        at += count;
    }
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& [id, place] : places) {
        out[names[id]] = place;
    }
    return out;
}

// The cb0 registers of a DXBC program: the seed (register 0 when the
// prefix says it is used), the node-input slots (the coordinate is read
// from v0; every other slot reads 0), the engine values in list order.
std::vector<std::array<std::uint32_t, 4>> dxbcRegisters(const IrProgram& program, const std::vector<std::uint8_t>& blob,
                                                        const EngineInputs& inputs)
{
    const bool usesSeed = (wordAt(blob, 0) & 0x10) != 0;
    std::vector<std::array<std::uint32_t, 4>> registers(wordAt(blob, 4), std::array<std::uint32_t, 4>{});
    if (usesSeed && !registers.empty()) {
        registers[0] = {inputs.seed, inputs.seed, inputs.seed, inputs.seed};
    }
    const std::size_t base = (usesSeed ? 1 : 0) + program.symbols.rows[0].count;
    for (std::size_t i = 0; i < program.symbols.list.size() && base + i < registers.size(); ++i) {
        const auto found = inputs.values.find(program.symbols.list[i].uid);
        if (found != inputs.values.end()) {
            registers[base + i] = wordsOf(found->second);
        }
    }
    return registers;
}

struct DxbcRun {
    // Empty when vkd3d-compiler translated the container and the module drew.
    std::string error;
    std::vector<float> pixels;
    // The translated module, for the failure message.
    std::string disassembly;
};

// A DXBC blob translated by vkd3d-compiler (umul as imul) and drawn on the
// Vulkan device with the given cb0 registers: cb0, the samplers s_i (the
// i-th used sampler state of the prefix) and the textures t_i where vkd3d
// placed them.
DxbcRun drawDxbc(const std::vector<std::uint8_t>& blob, const std::vector<std::array<std::uint32_t, 4>>& registers,
                 const std::string& name)
{
    DxbcRun out;
    std::vector<std::uint32_t> words;
    out.error = translateDxbc(umulAsImul(dxbcContainer(blob)), name, words);
    if (!out.error.empty()) {
        return out;
    }
    out.disassembly = disassembleSpirv(words);
    std::vector<std::uint32_t> usedStates;
    for (std::uint32_t state = 0; state < 4; ++state) {
        if ((wordAt(blob, 0) >> state & 1) != 0) {
            usedStates.push_back(state);
        }
    }
    VkRunInputs inputs;
    inputs.textures = vulkanTextures();
    for (const auto& [resource, place] : namedBindings(words)) {
        const auto [set, binding] = place;
        const std::uint32_t number = resource.size() > 1 ? static_cast<std::uint32_t>(std::atoi(resource.c_str() + 1)) : 0;
        if (resource.rfind("cb0", 0) == 0) {
            inputs.bindings.push_back({VkRunBinding::Kind::Uniforms, set, binding, 0});
        } else if (resource[0] == 's' && number < usedStates.size()) {
            inputs.bindings.push_back({VkRunBinding::Kind::Sampler, set, binding, usedStates[number]});
        } else if (resource[0] == 't') {
            inputs.bindings.push_back({VkRunBinding::Kind::Texture, set, binding, number});
        } else {
            out.error = "no resource for " + resource;
            return out;
        }
    }
    for (const std::array<std::uint32_t, 4>& words4 : registers) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(words4.data());
        inputs.uniforms.insert(inputs.uniforms.end(), bytes, bytes + 16);
    }
    VkRun run = vkRunner().draw(words, kWidth, kHeight, inputs);
    out.error = run.error;
    out.pixels = std::move(run.pixels);
    return out;
}

#define REQUIRE_DEVICE(why)                                                   \
    do {                                                                      \
        const std::string missing = (why);                                    \
        if (!missing.empty()) {                                               \
            if (isCi()) {                                                     \
                FAIL() << missing;                                            \
            }                                                                 \
            GTEST_SKIP() << missing;                                          \
        }                                                                     \
    } while (false)

// The graphs drawn: seeds 1 to 24, and 129, whose graph reads a variable
// before it stores it (the read gives zero).
std::vector<std::uint32_t> drawnSeeds()
{
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        seeds.push_back(seed);
    }
    seeds.push_back(129);
    return seeds;
}

std::vector<std::uint8_t> drawableGraph(std::uint32_t seed)
{
    return TestKit::RandomFunctionGraph(seed, {true}).make(6 + seed % 14);
}

TEST(GpuDrawing, GlslInMesaMatchesTheInterpreter)
{
    REQUIRE_DEVICE(glRunner().unavailable());
    for (const std::uint32_t seed : drawnSeeds()) {
        SCOPED_TRACE("graph seed " + std::to_string(seed));
        Lowered<GlslTarget> lowered;
        lower(lowered, drawableGraph(seed), true);
        const EngineInputs inputs = engineInputs(seed);
        const std::string text = shaderBlobText(lowered.blob);
        const GlRun run = glRunner().draw(text, kWidth, kHeight, glInputs(lowered.rig.program, inputs));
        ASSERT_EQ(run.error, "") << text;
        ASSERT_EQ(comparePixels(interpretedPixels(lowered.rig.program, inputs), run.pixels), "") << text;
    }
}

TEST(GpuDrawing, SpirvOnTheVulkanSoftwareDeviceMatchesTheInterpreter)
{
    REQUIRE_DEVICE(vkRunner().unavailable());
    for (const std::uint32_t seed : drawnSeeds()) {
        SCOPED_TRACE("graph seed " + std::to_string(seed));
        Lowered<SpirvTarget> lowered;
        lower(lowered, drawableGraph(seed), false);
        const EngineInputs inputs = engineInputs(seed);
        const std::vector<std::uint32_t> words = spirvModuleWords(lowered.blob);
        const bool usesSeed = ShaderBlobHeader::read(lowered.blob.data()).usesSeed != 0;
        const VkRun run =
            vkRunner().draw(words, kWidth, kHeight, spirvInputs(lowered.rig.program, usesSeed, inputs));
        ASSERT_EQ(run.error, "") << disassembleSpirv(words);
        ASSERT_EQ(comparePixels(interpretedPixels(lowered.rig.program, inputs), run.pixels), "")
            << disassembleSpirv(words);
    }
}

TEST(GpuDrawing, DxbcThroughVkd3dOnTheVulkanSoftwareDeviceMatchesTheInterpreter)
{
    REQUIRE_TOOL("vkd3d-compiler");
    REQUIRE_DEVICE(vkRunner().unavailable());
    for (const std::uint32_t seed : drawnSeeds()) {
        SCOPED_TRACE("graph seed " + std::to_string(seed));
        Lowered<DxbcTarget> lowered;
        lower(lowered, drawableGraph(seed), false);
        const EngineInputs inputs = engineInputs(seed);
        const DxbcRun run =
            drawDxbc(lowered.blob, dxbcRegisters(lowered.rig.program, lowered.blob, inputs), "graph" + std::to_string(seed));
        ASSERT_EQ(run.error, "") << run.disassembly;
        ASSERT_EQ(comparePixels(interpretedPixels(lowered.rig.program, inputs), run.pixels), "") << run.disassembly;
    }
}

// The data flow of a text program's body: every temporary named (with its
// components) and every assignment, in order, declarations left out. GLSL
// and Metal share the emission steps and differ only in spellings, so their
// flows are equal.
std::vector<std::string> dataFlow(const std::string& text, const std::string& bodyStart)
{
    std::vector<std::string> flow;
    const std::size_t body = text.find(bodyStart);
    if (body == std::string::npos) {
        return flow;
    }
    static const std::regex declaration(R"(^\s*\w+\s+[fib][0-9A-F]{4}\b)");
    static const std::regex token(R"(\b[fib][0-9A-F]{4}(\.[xyzw]+)?|=)");
    std::istringstream lines(text.substr(body));
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, declaration)) {
            continue;
        }
        for (auto it = std::sregex_iterator(line.begin(), line.end(), token); it != std::sregex_iterator(); ++it) {
            flow.push_back(it->str());
        }
    }
    return flow;
}

// Metal has no runner here: each graph's Metal text must have the data flow
// of its GLSL text, which is drawn above.
TEST(GpuDrawing, MetalTextHasTheDataFlowOfTheGlslText)
{
    for (const std::uint32_t seed : drawnSeeds()) {
        SCOPED_TRACE("graph seed " + std::to_string(seed));
        Lowered<GlslTarget> glsl;
        lower(glsl, drawableGraph(seed), true);
        Lowered<MetalTarget> metal;
        lower(metal, drawableGraph(seed), false);
        const std::string glslText = shaderBlobText(glsl.blob);
        const std::string metalText = shaderBlobText(metal.blob);
        const std::vector<std::string> flow = dataFlow(glslText, "uv1=uv1-");
        ASSERT_GT(flow.size(), 2u) << glslText;
        EXPECT_EQ(dataFlow(metalText, "uv1=uv1-"), flow) << glslText << "\n" << metalText;
    }
}

// Random numbers per pixel: four draws of Random(1.0); every pixel draws
// its own sequence (the seed hashed with the coordinate), the drawn one.
std::vector<std::uint8_t> randomPerPixel()
{
    FunctionGraphWriter g;
    const std::uint16_t one = g.floatConstant(1.0f);
    const std::uint16_t a = g.op(Op::Random, Type::Float, {one});
    const std::uint16_t b = g.op(Op::Random, Type::Float, {one});
    const std::uint16_t c = g.op(Op::Random, Type::Float, {one});
    const std::uint16_t d = g.op(Op::Random, Type::Float, {one});
    g.op(Op::MakeVector, Type::Float4, {a, b, c, d});
    return g.bytes();
}

// Distinct first draws across the pixels.
std::size_t distinctFirstDraws(const std::vector<float>& pixels)
{
    std::vector<float> first;
    for (std::size_t k = 0; k < pixels.size(); k += 4) {
        first.push_back(pixels[k]);
    }
    std::sort(first.begin(), first.end());
    return static_cast<std::size_t>(std::unique(first.begin(), first.end()) - first.begin());
}

TEST(GpuDrawing, GlslRandomNumbersDifferPerPixelAsTheInterpreterDraws)
{
    REQUIRE_DEVICE(glRunner().unavailable());
    const EngineInputs inputs = engineInputs(1);
    Lowered<GlslTarget> lowered;
    lower(lowered, randomPerPixel(), true);
    const GlRun run =
        glRunner().draw(shaderBlobText(lowered.blob), kWidth, kHeight, glInputs(lowered.rig.program, inputs));
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(comparePixels(interpretedPixels(lowered.rig.program, inputs), run.pixels), "");
    EXPECT_GT(distinctFirstDraws(run.pixels), std::size_t{kWidth * kHeight / 2});
}

TEST(GpuDrawing, SpirvRandomNumbersDifferPerPixelAsTheInterpreterDraws)
{
    REQUIRE_DEVICE(vkRunner().unavailable());
    const EngineInputs inputs = engineInputs(1);
    Lowered<SpirvTarget> lowered;
    lower(lowered, randomPerPixel(), false);
    const bool usesSeed = ShaderBlobHeader::read(lowered.blob.data()).usesSeed != 0;
    const VkRun run = vkRunner().draw(spirvModuleWords(lowered.blob), kWidth, kHeight,
                                      spirvInputs(lowered.rig.program, usesSeed, inputs));
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(comparePixels(interpretedPixels(lowered.rig.program, inputs), run.pixels), "");
    EXPECT_GT(distinctFirstDraws(run.pixels), std::size_t{kWidth * kHeight / 2});
}

TEST(GpuDrawing, DxbcRandomNumbersDifferPerPixelAsTheInterpreterDraws)
{
    REQUIRE_TOOL("vkd3d-compiler");
    REQUIRE_DEVICE(vkRunner().unavailable());
    const EngineInputs inputs = engineInputs(1);
    Lowered<DxbcTarget> lowered;
    lower(lowered, randomPerPixel(), false);
    const DxbcRun run = drawDxbc(lowered.blob, dxbcRegisters(lowered.rig.program, lowered.blob, inputs), "random");
    ASSERT_EQ(run.error, "") << run.disassembly;
    EXPECT_EQ(comparePixels(interpretedPixels(lowered.rig.program, inputs), run.pixels), "") << run.disassembly;
    EXPECT_GT(distinctFirstDraws(run.pixels), std::size_t{kWidth * kHeight / 2});
}

// A platform-7 link of uv.y plus a live graph input: the input is listed
// and placed in cb0, which is declared with its one register, and the
// coordinate is read at its y component (v0.yyyy), not at u. Drawn with
// the engine's value of the input (not its default), every pixel is that
// value plus the pixel's y coordinate.
TEST(GpuDrawing, Direct3D11LinkDrawsTheLiveGraphInputPlusTheYCoordinate)
{
    constexpr std::uint32_t kInputUid = 9;
    constexpr float kDefault = 0.75f;
    constexpr float kLive = -2.5f;
    FunctionGraphWriter g;
    const std::uint16_t uv = g.nodeInput(Type::Float2, 8);
    const std::uint16_t y = g.swizzle(Type::Float, uv, 1);
    g.op(Op::Add, Type::Float, {y, g.graphInput(Type::Float, kInputUid)});
    TestKit::EngineGraphWriter engineGraph(0x3456);
    engineGraph.floatInput(kInputUid, kDefault);
    engineGraph.imageOutput(100, engineGraph.pixelProgramNode(g.bytes(), false));

    const InstalledDrivers installed;
    CallbackRecorder link(7);
    std::uint32_t result = 1;
    const std::vector<std::uint8_t> binary = link.addAndBuild(engineGraph.build(), result);
    ASSERT_EQ(result, 0u);
    const std::vector<std::vector<std::uint8_t>> blobs = pixelProgramBlobs(binary);
    ASSERT_EQ(blobs.size(), 1u);
    const std::vector<std::uint8_t>& blob = blobs[0];
    ASSERT_EQ(wordAt(blob, 4), 1u) << "constant registers";
    const std::vector<std::uint8_t> container = dxbcContainer(blob);
    bool declared = false;
    bool readsY = false;
    for (std::size_t at = 0; at + 4 <= container.size(); at += 4) {
        declared = declared || wordAt(container, at) == 0x04000059u; // dcl_constantbuffer
        readsY = readsY || wordAt(container, at) == 0x00101556u;     // v0.yyyy
    }
    EXPECT_TRUE(declared);
    EXPECT_TRUE(readsY);

    REQUIRE_TOOL("vkd3d-compiler");
    REQUIRE_DEVICE(vkRunner().unavailable());
    const std::uint32_t live = std::bit_cast<std::uint32_t>(kLive);
    const DxbcRun run = drawDxbc(blob, {{live, live, live, live}}, "live_input");
    ASSERT_EQ(run.error, "") << run.disassembly;
    ASSERT_EQ(run.pixels.size(), std::size_t{4 * kWidth * kHeight});
    for (int j = 0; j < kHeight; ++j) {
        for (int i = 0; i < kWidth; ++i) {
            EXPECT_EQ(run.pixels[4 * static_cast<std::size_t>(j * kWidth + i)], kLive + coordinateOf(j, kHeight))
                << "pixel (" << i << ", " << j << ")";
        }
    }
}

} // namespace
