// One 64-byte entry of the engine's image table, as the generated CPU code
// reads it: SelectImage points the image cursor at entry i, indirect loads
// read pixels through the address at offset 0, and image-table operands
// (IrKind 12) read the fields below by byte offset. PointerWord as in
// BasicJitStateBlock.
#pragma once

#include <cstddef>
#include <cstdint>

template <class PointerWord>
struct BasicJitImageEntry {
    alignas(16) PointerWord pixels = 0;     // 0: address of the pixel data
    float size[4] = {};                     // 16: width and height as floats
    std::uint32_t wrapMask[4] = {};         // 32: size - 1 per axis, repeated for the second texel
    std::uint32_t shift[4] = {};            // 48: shift counts from a row (or tile row) to an element offset
};

using JitImageEntry = BasicJitImageEntry<std::uint64_t>;
using JitImageEntry32 = BasicJitImageEntry<std::uint32_t>;

static_assert(offsetof(JitImageEntry, size) == 16);
static_assert(offsetof(JitImageEntry, wrapMask) == 32);
static_assert(offsetof(JitImageEntry, shift) == 48);
static_assert(sizeof(JitImageEntry) == 64 && sizeof(JitImageEntry32) == 64);
