// The engine's description of one image in memory, used for input images
// and computed image outputs alike. Plain data with a fixed layout: it
// crosses the boundary to the outside engine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Korvane {

// The engine's description of one texture (16 bytes).
struct EngineTextureDescription {
    void* pixels;
    std::uint16_t width;
    std::uint16_t height;
    // Engine pixel format code.
    std::uint8_t pixelFormat;
    // Two bits per channel giving the position of red, green, blue, alpha;
    // 0xE4 is red, green, blue, alpha in memory order.
    std::uint8_t channelOrder;
    std::uint8_t mipmapCount;
    std::uint8_t unused;
};
static_assert(sizeof(EngineTextureDescription) == 16);
static_assert(offsetof(EngineTextureDescription, width) == 8 && offsetof(EngineTextureDescription, pixelFormat) == 12);

// Bytes of the level-0 pixel data of an image in an engine pixel format,
// read with bits 0x20 and 0x80 cleared (block formats count 4 x 4 blocks);
// `fallbackSize` for a format not listed.
inline std::uint64_t levelZeroSize(std::uint32_t pixelFormat, std::uint64_t width, std::uint64_t height,
                                   std::uint64_t fallbackSize)
{
    const std::uint64_t pixels = width * height;
    const std::uint64_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
    switch (pixelFormat & 0x5F) {
    case 0:
    case 4:
    case 76:
        return pixels * 4;
    case 1:
    case 25:
        return blocks * 8;
    case 5:
    case 9:
    case 13:
    case 17:
    case 21:
        return blocks * 16;
    case 8:
        return pixels * 3;
    case 12:
        return pixels;
    case 16:
    case 20:
    case 80:
    case 84:
        return pixels * 8;
    case 24:
    case 88:
        return pixels * 6;
    case 28:
    case 92:
        return pixels * 2;
    case 64:
    case 68:
        return pixels * 16;
    case 72:
        return pixels * 12;
    default:
        return fallbackSize;
    }
}

} // namespace Korvane
