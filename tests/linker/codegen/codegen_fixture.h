// Small fixtures of the code-generation tests: a node context that answers
// what a driver asks, function graphs built node by node, and drivers of
// each target over one program record.
#pragma once

#include "linker/codegen/core/target_code_gen.h"
#include "linker/function/function_compile_context.h"
#include "linker/function/function_graph.h"
#include "tests/kit/ir_interpreter.h"

#include <array>
#include <bit>
#include <map>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace CodegenTest {

class FakeCompileContext final : public FunctionCompileContext {
public:
    std::uint32_t seedWord() const override { return 0; }
    bool seedIsAbsolute() const override { return false; }
    std::uint32_t textureCount() const override { return static_cast<std::uint32_t>(textures.size()); }
    bool textureIsColour(std::uint32_t k) override { return k < colour.size() && colour[k] != 0; }
    std::uint32_t texturePixelDepth(std::uint32_t k) override { return k < depth.size() ? depth[k] : 0; }
    std::uint32_t denseIndex(std::uint32_t k) override { return k; }
    bool textureIsBound(std::uint32_t k) override { return k < textures.size() && textures[k] != 0xFFFFFFFFu; }
    std::uint32_t usedTextureCount() const override { return usedTextures; }
    void raiseSlotCount(std::int32_t category, std::uint16_t value) override
    {
        if (category >= 0 && category < 4 && value + 1u > slotCounts[category]) {
            slotCounts[category] = value + 1u;
        }
    }
    std::uint16_t variableSlot(std::uint16_t index) override { return index; }
    std::uint32_t remapInputUid(std::uint32_t uid) const override { return uid; }
    const std::uint32_t* useInput(std::uint32_t uid) override
    {
        const auto found = fixedInputs.find(uid);
        return found != fixedInputs.end() ? found->second.data() : nullptr;
    }
    bool isGpuPlatform() const override { return gpu; }
    bool isOpenGlPlatform() const override { return openGl; }

    // Source node per texture input-list entry; 0xFFFFFFFF: unbound.
    std::vector<std::uint32_t> textures;
    std::uint32_t slotCounts[4] = {};
    bool gpu = false;
    // Per texture input-list entry: four channels; pixel depth.
    std::vector<std::uint8_t> colour;
    std::vector<std::uint32_t> depth;
    bool openGl = false;
    // Length of the program's texture list the shader writers declare.
    std::uint32_t usedTextures = 0;
    // Inputs whose value the link fixes, by uid.
    std::map<std::uint32_t, std::array<std::uint32_t, 4>> fixedInputs;
};

// Builds a function graph node by node.
class GraphBuilder {
public:
    std::uint32_t add(FunctionNodeOp op, FunctionValueType type, std::initializer_list<std::int32_t> inputs = {},
                      std::initializer_list<std::uint32_t> payload = {})
    {
        FunctionNode node;
        node.op = op;
        node.type = type;
        std::uint32_t k = 0;
        for (std::int32_t input : inputs) {
            node.inputs[k++] = input;
        }
        node.inputCount = k;
        k = 0;
        for (std::uint32_t word : payload) {
            node.payload[k++] = word;
        }
        graph.nodes.push_back(node);
        graph.totalInputs += node.inputCount;
        return static_cast<std::uint32_t>(graph.nodes.size() - 1);
    }
    std::uint32_t constant(float value)
    {
        return add(FunctionNodeOp::Constant, FunctionValueType::Float, {}, {std::bit_cast<std::uint32_t>(value)});
    }
    std::uint32_t constant(std::initializer_list<float> values)
    {
        const auto type = static_cast<FunctionValueType>(3 + values.size());
        std::uint32_t words[4] = {};
        std::uint32_t k = 0;
        for (float v : values) {
            words[k++] = std::bit_cast<std::uint32_t>(v);
        }
        return add(FunctionNodeOp::Constant, values.size() == 1 ? FunctionValueType::Float : type, {},
                   {words[0], words[1], words[2], words[3]});
    }
    // A loop node over [first, this node] with a condition and a value input.
    std::uint32_t loop(FunctionValueType type, std::uint32_t first, std::int32_t condition, std::int32_t value,
                       std::uint32_t limit)
    {
        const std::uint32_t index = add(FunctionNodeOp::Loop, type, {-1, condition, value}, {limit});
        if (condition >= 0) {
            graph.nodes[static_cast<std::uint32_t>(condition)].flags |= kFunctionNodeLoopCondition;
        }
        graph.loops.push_back(static_cast<std::uint64_t>(first) | static_cast<std::uint64_t>(index) << 32);
        return index;
    }

    FunctionGraph graph;
};

// One driver of a target over its own program record.
template <class Target>
struct DriverRig {
    explicit DriverRig(std::uint32_t sse41 = 1, std::uint32_t mode = 1)
        : x86Mode(sse41, mode),
          driver(static_cast<const void*>(std::is_same_v<Target, X86Target> ? static_cast<const void*>(&x86Mode)
                                                                            : static_cast<const void*>(options)),
                 program, UsageRecorder{&usage, &context}, 1)
    {
    }

    X86Mode x86Mode;
    std::uint8_t options[8] = {};
    FakeCompileContext context;
    UsageLists usage;
    IrProgram program;
    TargetCodeGen<Target> driver;
};

inline std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }
inline float floatOf(std::uint32_t bits) { return std::bit_cast<float>(bits); }

} // namespace CodegenTest
