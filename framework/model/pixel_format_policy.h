// Which engine pixel formats the owner of a package accepts for its image
// outputs, and the fitting of a described format to them. The engine's
// pixel-format codes fall into eleven families; a format whose family is not
// allowed is replaced by the representative of the first allowed family in
// its family's fallback order.
#pragma once

#include <cstdint>

namespace Korvane {

struct PixelFormatPolicy {
    // Bit n set allows pixel-format family n.
    std::uint32_t allowedFamilies = 0x7FF;
    // 0 keeps every output's described mipmap count; 2 sets it to 1; any
    // other value sets it to 0.
    std::uint32_t mipmapMode = 0;
};

namespace Details {

inline constexpr std::int32_t kPixelFormatFamilyCount = 11;
inline constexpr std::int32_t kNoPixelFormatFamily = -1;

// One family: the codes it holds, the code that stands for it and the
// order in which other families replace it.
struct PixelFormatFamily {
    std::uint32_t codes[3];
    std::uint32_t codeCount;
    std::uint32_t representative;
    std::uint8_t fallbacks[10];
};

const PixelFormatFamily* pixelFormatFamilies();

// The family of a pixel-format code; kNoPixelFormatFamily for a code of no
// family.
std::int32_t pixelFormatFamily(std::uint32_t format);

// Replaces `format` by the representative of the first allowed family of its
// family's fallback order when its own family is not allowed. A format whose
// family is allowed, that belongs to no family, or for which no fallback is
// allowed stays as it is.
void fitPixelFormat(std::uint32_t& format, std::uint32_t allowedFamilies);

} // namespace Details
} // namespace Korvane
