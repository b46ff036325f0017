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

} // namespace Korvane
