// What one channel of an output or of an image input means: which pixel
// components it covers, its usage and its colour space, each as a code and
// as the text written in the description.
#pragma once

#include "framework/base/aligned_allocator.h"

#include <cstdint>

namespace Korvane {

struct ChannelInfo {
    // 1 "RGB", 2 "R", 3 "G", 4 "B", 5 "A"; 0 for anything else.
    std::int32_t components = 0;
    // Usage code (74 "UNKNOWN" when the name is not recognised).
    std::int32_t usage = 74;
    Text usageText;
    // Colour-space index (6 "UNKNOWN" when the name is not recognised).
    std::int32_t colorSpace = 6;
    Text colorSpaceText;
};

// The usage code of an output or input without any channel usage.
inline constexpr std::int32_t kUnknownUsage = 74;

} // namespace Korvane
