/*
 * Maps pixel-format codes to families and moves a format to an allowed family when its own is not
 * accepted. Both lookups use one constant table, where a family's number is its row and also its
 * bit in the mask.
 */
#include "framework/model/pixel_format_policy.h"

namespace Korvane::Details {

namespace {

// family: {codes}, code count, representative, {fallback order}
constinit const PixelFormatFamily kFamilies[kPixelFormatFamilyCount] = {
    {{0, 4, 8}, 3, 0, {6, 5, 4, 2, 7, 9, 1, 3, 8, 10}},     // 0
    {{12}, 1, 12, {0, 3, 8, 10, 4, 6, 5, 2, 7, 9}},         // 1
    {{16, 20, 24}, 3, 16, {9, 7, 0, 6, 5, 4, 3, 10, 8, 1}}, // 2
    {{28}, 1, 28, {10, 8, 2, 9, 7, 1, 0, 4, 6, 5}},         // 3
    {{1}, 1, 1, {6, 5, 0, 2, 7, 9, 1, 3, 8, 10}},           // 4
    {{5, 9}, 2, 9, {6, 4, 0, 2, 7, 9, 1, 3, 8, 10}},        // 5
    {{13, 17}, 2, 17, {5, 4, 0, 2, 7, 9, 1, 3, 8, 10}},     // 6
    {{80, 84, 88}, 3, 80, {9, 2, 0, 6, 5, 4, 8, 10, 3, 1}}, // 7
    {{92}, 1, 92, {10, 7, 9, 3, 2, 1, 0, 4, 6, 5}},         // 8
    {{64, 68, 72}, 3, 64, {7, 2, 0, 6, 5, 4, 10, 8, 3, 1}}, // 9
    {{76}, 1, 76, {9, 8, 7, 3, 2, 1, 0, 4, 6, 5}},          // 10
};

bool allows(std::uint32_t allowedFamilies, std::uint32_t family) { return ((allowedFamilies >> family) & 1u) != 0; }

} // namespace

const PixelFormatFamily* pixelFormatFamilies() { return kFamilies; }

std::int32_t pixelFormatFamily(std::uint32_t format)
{
    for (std::int32_t family = 0; family < kPixelFormatFamilyCount; ++family) {
        const PixelFormatFamily& entry = kFamilies[family];
        // Stops at codeCount because unused slots are zero-filled, and zero is itself a code of
        // family 0.
        for (std::uint32_t i = 0; i < entry.codeCount; ++i) {
            if (entry.codes[i] == format) {
                return family;
            }
        }
    }
    return kNoPixelFormatFamily;
}

void fitPixelFormat(std::uint32_t& format, std::uint32_t allowedFamilies)
{
    std::int32_t family = pixelFormatFamily(format);
    // The no-family test comes first, as -1 is no valid shift count or row.
    if (family == kNoPixelFormatFamily || allows(allowedFamilies, static_cast<std::uint32_t>(family))) {
        return;
    }
    // Format 4 is in family 0; with mask 0xC, fallbacks 6, 5 and 4 are refused, 2 is allowed, and
    // the format becomes 16.
    for (std::uint8_t fallback : kFamilies[family].fallbacks) {
        if (allows(allowedFamilies, fallback)) {
            format = kFamilies[fallback].representative;
            return;
        }
    }
}

} // namespace Korvane::Details
