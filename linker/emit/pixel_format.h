// Engine pixel format codes and the engine format chosen for bitmap pixels.
//
// A code is its channel layout (1 L, 2 RGB, 3 RGBA) plus its channel type
// (0 8-bit unsigned normalised, 4 16-bit unsigned normalised, 16 half float,
// 32 32-bit float). The RGB codes occur only as stored formats: engines take
// L or RGBA. Codes 8 and 9 are not pixel formats; they mark encoded images.
#pragma once

#include <array>
#include <cstdint>

namespace PixelFormat {

inline constexpr std::uint32_t kLayoutMask = 3;

inline constexpr std::uint32_t kType8 = 0;
inline constexpr std::uint32_t kType16 = 4;
inline constexpr std::uint32_t kTypeHalf = 16;
inline constexpr std::uint32_t kTypeFloat = 32;

// Every pixel format, one row per code.
struct Info {
    std::uint32_t code;
    std::uint32_t channels;
    std::uint32_t bytesPerChannel;
    bool isTarget; // an engine takes it; the translator may pick it
};

inline constexpr std::array<Info, 12> kFormats{{
    // code  channels  bytes/channel  target
    {1, 1, 1, true},   // L     8-bit
    {2, 3, 1, false},  // RGB   8-bit
    {3, 4, 1, true},   // RGBA  8-bit
    {5, 1, 2, true},   // L     16-bit
    {6, 3, 2, false},  // RGB   16-bit
    {7, 4, 2, true},   // RGBA  16-bit
    {17, 1, 2, true},  // L     half
    {18, 3, 2, false}, // RGB   half
    {19, 4, 2, true},  // RGBA  half
    {33, 1, 4, true},  // L     float
    {34, 3, 4, false}, // RGB   float
    {35, 4, 4, true},  // RGBA  float
}};

// The row of a code; a code that is no pixel format gets a row of zeros.
constexpr Info info(std::uint32_t code)
{
    for (const Info& row : kFormats) {
        if (row.code == code) {
            return row;
        }
    }
    return Info{0, 0, 0, false};
}

constexpr bool isPixelFormat(std::uint32_t code)
{
    return info(code).channels != 0;
}

// Bytes per pixel of any pixel format; 0 for other codes.
constexpr std::uint32_t bytesPerPixel(std::uint32_t code)
{
    const Info row = info(code);
    return row.channels * row.bytesPerChannel;
}

// Bytes per pixel of an engine (target) format; 0 for codes an engine does
// not take, so nothing is produced for them.
constexpr std::uint32_t targetBytesPerPixel(std::uint32_t code)
{
    const Info row = info(code);
    return row.isTarget ? row.channels * row.bytesPerChannel : 0;
}

constexpr bool carriesAlpha(std::uint32_t code)
{
    return info(code).channels == 4;
}

// Engine format of bitmap pixels, indexed by colour flag x 4 + pixel depth
// (0 8-bit, 1 16-bit, 2 half, 3 float). CPU engines keep greyscale at 16 bits
// or more and colour at 8 bits or float.
inline constexpr std::array<std::uint32_t, 8> kCpuBitmapTargets{5, 5, 33, 33, 3, 35, 35, 35};
inline constexpr std::array<std::uint32_t, 8> kGpuBitmapTargets{1, 5, 17, 33, 3, 7, 19, 35};

// depth is the node's two-bit pixel depth field; higher bits are ignored.
constexpr std::uint32_t bitmapTarget(bool gpuPlatform, bool colour, std::uint32_t depth)
{
    const std::uint32_t index = (colour ? 4u : 0u) + (depth & 3u);
    return gpuPlatform ? kGpuBitmapTargets[index] : kCpuBitmapTargets[index];
}

} // namespace PixelFormat
