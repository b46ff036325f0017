// Random, well-typed function graphs for the code generators' tests: floats,
// float vectors, integers and booleans through arithmetic, rounding,
// transcendental expansions, integer division and modulo, comparisons and
// selects, random numbers, variables and now and then a counted loop. The
// graph's last node is its result.
//
// The drawable form is made for programs drawn on graphics devices and
// compared with the interpreter: it keeps to operations whose results the
// graphics APIs define exactly (no transcendental functions, no division),
// reads the texture coordinate (node input 8), the graph inputs and samples
// of textures 0 (four channels) and 1 (one channel) at coordinates whose
// texel positions never fall on a texel edge, and keeps its variables in
// space 3.
#pragma once

#include "linker/function/function_graph.h"
#include "tests/kit/function_graph_writer.h"

#include <cstdint>
#include <random>
#include <vector>

namespace TestKit {

// Graph inputs the graphs read by uid: two floats and an integer.
inline constexpr std::uint32_t kRandomGraphFloatUids[2] = {0x100, 0x101};
inline constexpr std::uint32_t kRandomGraphIntUid = 0x102;
// Variable slots the graphs use are multiples of 4 from 8, so their words
// stay apart from each other and from the driver's own variables (loop
// counters and the random state take the first ids); loop sums sit in space
// 3 at slots 16, 20, 24 and 28.
inline constexpr std::uint16_t kRandomGraphVariableSlots[2] = {8, 12};
// Node input words the CPU form reads (slots 1 to 4, up to four components).
inline constexpr std::uint32_t kRandomGraphNodeInputWords = 8;

struct RandomGraphOptions {
    bool drawable = false;
};

class RandomFunctionGraph {
public:
    explicit RandomFunctionGraph(std::uint32_t seed, RandomGraphOptions options = {})
        : random_(seed), options_(options)
    {
    }

    // The encoded graph of `length` random steps and its result.
    std::vector<std::uint8_t> make(std::uint32_t length);

private:
    struct Value {
        std::uint16_t index;
        FunctionValueType type;
    };

    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }
    std::uint16_t push(std::uint16_t index, FunctionValueType type);
    std::uint16_t pick(FunctionValueType type);
    float smallFloat() { return static_cast<float>(static_cast<std::int32_t>(below(65)) - 32) / 4.0f; }
    std::uint16_t leaf(FunctionValueType type);
    std::uint16_t coordinate();
    std::uint16_t sample();
    void binary(FunctionValueType type);
    void step();
    void countedLoop();

    static constexpr std::uint32_t kMaxLoops = 4;

    std::mt19937 random_;
    RandomGraphOptions options_;
    FunctionGraphWriter writer_;
    std::vector<Value> values_;
    std::uint32_t loops_ = 0;
    std::vector<std::uint16_t> loopValues_;
};

} // namespace TestKit
