// What a driver hands its writer besides the program: the registers the
// program needs, the driver's flags word and the textures it samples. The
// flags word tells the writer what the generated function must set up.
#pragma once

#include <cstdint>

// Bits of the flags word.
namespace CodeGenFlag {
constexpr std::uint32_t PoolUsed = 0x1;            // a pool constant is read
constexpr std::uint32_t RandomState = 0x40;        // the random state (and the seed) is used
constexpr std::uint32_t Variables = 0x80;          // inputs, variables, loop counters or engine values
constexpr std::uint32_t HasLoop = 0x100;
constexpr std::uint32_t SamplerStateBase = 0x1000; // << sampler state 0 to 3
} // namespace CodeGenFlag

struct GeneratedProgramInfo {
    std::uint32_t registerCount = 0;
    std::uint32_t flags = 0;
    std::uint32_t textureCount = 0;
};
