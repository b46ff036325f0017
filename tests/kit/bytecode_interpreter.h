// Test-only interpreter of function bytecode, so tests check the values a
// compiled function computes and not only its words.
//
// The arithmetic (Mod, Random, the sampling filter) is this interpreter's own
// choice; tests compare against values computed the same way.
#pragma once

#include "linker/image/image_fixup.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TestKit {

// A texture bound to a dense input number: one or four channels, sampled at
// the nearest texel of (x, y) in [0, 1).
struct BytecodeTexture {
    std::uint32_t channels = 1;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    // Row-major, channels interleaved.
    std::vector<float> texels;
};

struct BytecodeEnvironment {
    // Graph input uid -> its first slot.
    std::map<std::uint32_t, std::uint32_t> inputSlots;
    // First slot of categories 1, 2 and 3 (entry 0 is unused).
    std::uint32_t categoryBase[4] = {0, 100, 200, 300};
    std::vector<std::uint32_t> slots = std::vector<std::uint32_t>(512, 0u);
    // By dense input number.
    std::vector<BytecodeTexture> textures;
    // The node's seed before the program runs.
    std::uint32_t seed = 0;
    // Passes allowed to a loop without iteration limit.
    std::uint32_t loopPassCap = 100000;
};

struct BytecodeResult {
    bool ok = false;
    std::string error;
    // The stack at End, bottom first.
    std::vector<std::uint32_t> stack;
    std::uint32_t seed = 0;
    // Sampling-mode bit of every sampling instruction executed.
    std::vector<std::uint32_t> samplingModes;

    float value(std::size_t i) const;
};

// Completes the slot operands of a function block's words from its fix-ups
// (kinds 3 to 6). Any other fix-up is an error.
bool resolveSlotFixups(std::vector<std::uint32_t>& words, const std::vector<ImageFixup>& fixups,
                       const BytecodeEnvironment& environment, std::string& error);

// Runs the words (seed part, then main part) until End. Slots are read and
// written in environment.slots.
BytecodeResult runBytecode(const std::vector<std::uint32_t>& words, BytecodeEnvironment& environment);

// One instruction per line, for failure messages.
std::string disassembleBytecode(const std::vector<std::uint32_t>& words);

std::uint32_t floatBits(float value);
float bitsFloat(std::uint32_t bits);

// The interpreter's random value for operand bits under a state.
float interpreterRandom(std::uint32_t state, std::uint32_t operandBits);

} // namespace TestKit
