// The linker's hashing: 64-bit FNV-1a over bytes and a seed combiner. The
// function code cache, duplicate elimination and node payloads hash with
// these, so equal inputs give equal hashes on every platform.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

inline constexpr std::uint64_t kFnv1a64Offset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ull;

// 64-bit FNV-1a of a byte run.
inline std::uint64_t fnv1a64(const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::uint64_t h = kFnv1a64Offset;
    for (std::size_t i = 0; i < count; ++i) {
        h = (h ^ p[i]) * kFnv1a64Prime;
    }
    return h;
}

// An integer is hashed as its bytes in little-endian order (1 byte for a u8,
// 4 for a u32, 8 for a u64 or an address), whatever the host byte order.
template <std::unsigned_integral T>
constexpr std::uint64_t fnv1a64(T value)
{
    std::uint64_t h = kFnv1a64Offset;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        h = (h ^ static_cast<std::uint8_t>(value >> (8 * i))) * kFnv1a64Prime;
    }
    return h;
}

// Mixes h into seed; unsigned 64-bit arithmetic that wraps.
constexpr std::uint64_t hashCombine(std::uint64_t seed, std::uint64_t h)
{
    return seed ^ (h + 0x9e3779b9u + (seed << 6) + (seed >> 2));
}

// Combines a byte run into seed one byte at a time: for each byte b,
// seed := hashCombine(seed, fnv1a64(b)).
inline std::uint64_t hashCombineBytes(std::uint64_t seed, const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        seed = hashCombine(seed, fnv1a64(p[i]));
    }
    return seed;
}
