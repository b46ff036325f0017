#include "linker/emit/half_float.h"

#include <algorithm>
#include <bit>

namespace {

constexpr std::uint32_t kFloatExponentMask = 0x7F800000u;
constexpr std::uint32_t kFloatMagnitudeMask = 0x7FFFFFFFu;
// 2^-112 and 2^112: move an exponent between the float and half biases
// (127 - 15 = 112), letting the multiplier produce the subnormals.
constexpr std::uint32_t kTwoToMinus112 = 0x07800000u;
constexpr std::uint32_t kTwoTo112 = 0x77800000u;
// Float bit pattern, after rescaling, of the first value that is a half
// infinity; patterns above it would carry into the NaN range.
constexpr std::uint32_t kScaledHalfInfinity = 0x0F800000u;

std::uint16_t halfSign(std::uint32_t floatBits)
{
    return static_cast<std::uint16_t>((floatBits >> 16) & 0x8000u);
}

} // namespace

std::uint16_t floatToHalf(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint16_t sign = halfSign(bits);
    const std::uint32_t magnitude = bits & kFloatMagnitudeMask;
    if (magnitude == kFloatExponentMask) {
        return static_cast<std::uint16_t>(0x7C00u | sign);
    }
    if (magnitude > kFloatExponentMask) {
        return static_cast<std::uint16_t>(0x7E00u | sign);
    }
    // The low 12 mantissa bits lie below the rounding bit of every normal
    // half; clearing them keeps the multiply from rounding on its own.
    const float scaled = std::bit_cast<float>(magnitude & 0xFFFFF000u) * std::bit_cast<float>(kTwoToMinus112);
    // Adding half of the lowest kept bit (bit 13) rounds half-way cases up.
    std::uint32_t pattern = std::bit_cast<std::uint32_t>(scaled) + 0x1000u;
    pattern = std::min(pattern, kScaledHalfInfinity);
    return static_cast<std::uint16_t>((pattern >> 13) | sign);
}

float halfToFloat(std::uint16_t half)
{
    const std::uint32_t shifted = static_cast<std::uint32_t>(half & 0x7FFFu) << 13;
    const float scaled = std::bit_cast<float>(shifted) * std::bit_cast<float>(kTwoTo112);
    std::uint32_t bits = std::bit_cast<std::uint32_t>(scaled);
    // Half exponent 31 rescales to 65536 or more: infinity or NaN.
    if (scaled >= 65536.0f) {
        bits |= kFloatExponentMask;
    }
    bits |= static_cast<std::uint32_t>(half & 0x8000u) << 16;
    return std::bit_cast<float>(bits);
}
