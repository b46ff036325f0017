// 64-bit FNV-1a, the stand-in engine's hash of binaries, input values and
// placeholder seeds.
#pragma once

#include <cstdint>

namespace StandInEngine {

inline constexpr std::uint64_t kFnvOffset = 0xCBF29CE484222325ull;

inline std::uint64_t fnvMix(std::uint64_t hash, const void* data, std::uint64_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::uint64_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    }
    return hash;
}

} // namespace StandInEngine
