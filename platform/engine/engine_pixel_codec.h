// Pixels in the engine's image pixel formats (the codes of output rows and
// of pushed input images: 0 RGBA, 8 RGB, 12 one channel at 8 bits; 16, 24,
// 28 the same at 16 bits; 64, 72, 76 at 32-bit float; 80, 88, 92 at half
// float; bits 0x20 and 0x80 ignored; 4, 20, 68 and 84 are laid out as their
// RGBA neighbours). Encoding follows the linker's bitmap rule: one-channel
// formats take the mean of red, green and blue, 8- and 16-bit channels are
// clamped to [0, 1], scaled and truncated, half and float channels keep the
// value. Block-compressed and unknown codes have no layout here.
#pragma once

#include <array>
#include <cstdint>

namespace StandInEngine {

using Rgba = std::array<float, 4>;

struct EnginePixelLayout {
    std::uint32_t bytesPerPixel = 0; // 0: no layout (block-compressed or unknown)
    std::uint32_t channels = 0; // 1, 3 or 4
    // The bitmap pixel format code of the same channel type with one or four
    // channels, which the linker's conversion rules read and write.
    std::uint32_t bitmapCode = 0;

    bool known() const { return bytesPerPixel != 0; }
};

EnginePixelLayout enginePixelLayout(std::uint32_t engineFormat);

// Writes layout.bytesPerPixel bytes.
void encodeEnginePixel(const Rgba& pixel, const EnginePixelLayout& layout, std::uint8_t* out);

// Writes `count` pixels of layout.bytesPerPixel bytes each, as
// encodeEnginePixel does one by one.
void encodeEnginePixels(const Rgba* pixels, std::uint64_t count, const EnginePixelLayout& layout, std::uint8_t* out);

// Reads one pixel of layout.bytesPerPixel bytes. channelOrder gives the byte
// position of red, green, blue and alpha in two bits each (0xE4: in order).
Rgba decodeEnginePixel(const std::uint8_t* pixel, const EnginePixelLayout& layout, std::uint8_t channelOrder);

// Reads one pixel of a bitmap pixel format (codes 1 to 35) from the bytes
// at `pixel`, `available` of which may be read.
Rgba decodeBitmapPixel(const std::uint8_t* pixel, std::uint64_t available, std::uint32_t bitmapCode);

} // namespace StandInEngine
