/*
 * Checks conversion between 32-bit floats and 16-bit halves in both directions. Narrowing runs on
 * a table of chosen bit patterns, then on a sweep compared with referenceHalf, which rounds in
 * double arithmetic. Widening runs on all 65536 halves against referenceFloat. The last two tests
 * join both directions in a round trip and pin the bits of widened NaNs.
 */
#include "linker/emit/half_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

struct FloatToHalfCase {
    const char* what;
    std::uint32_t floatBits;
    std::uint16_t half;
};

constexpr FloatToHalfCase kFloatToHalf[] = {
    {"zero", 0x00000000, 0x0000},
    {"negative zero keeps its sign", 0x80000000, 0x8000},
    {"one", 0x3F800000, 0x3C00},
    {"minus two", 0xC0000000, 0xC000},
    {"largest finite half", 0x477FE000, 0x7BFF},
    {"just below the overflow tie", 0x477FEFFF, 0x7BFF},
    {"overflow tie 65520 becomes infinity", 0x477FF000, 0x7C00},
    {"large value overflows", 0x501502F9, 0x7C00},          // 1e10
    {"large negative overflows", 0xD01502F9, 0xFC00},       // -1e10
    {"largest float overflows", 0x7F7FFFFF, 0x7C00},
    {"infinity", 0x7F800000, 0x7C00},
    {"negative infinity", 0xFF800000, 0xFC00},
    {"quiet NaN", 0x7FC00000, 0x7E00},
    {"signalling NaN becomes quiet", 0x7F800001, 0x7E00},
    {"negative NaN keeps its sign", 0xFFC00001, 0xFE00},
    {"tie above one rounds away from zero", 0x3F801000, 0x3C01},
    {"just below a tie rounds down", 0x3F800FFF, 0x3C00},
    {"odd tie rounds away from zero", 0x3F803000, 0x3C02},
    {"negative tie rounds away from zero", 0xBF801000, 0xBC01},
    {"smallest normal half", 0x38800000, 0x0400},
    {"largest subnormal half", 0x387FC000, 0x03FF},
    {"smallest subnormal half", 0x33800000, 0x0001},
    {"half of the smallest subnormal rounds up", 0x33000000, 0x0001},
    {"quarter of the smallest subnormal is zero", 0x32800000, 0x0000},
    {"tiny negative becomes negative zero", 0x80000001, 0x8000},
    {"subnormal tie rounds away from zero", 0x34200000, 0x0003}, // 2.5 x 2^-24
};

TEST(HalfFloat, FloatToHalfEdgeValues)
{
    for (const FloatToHalfCase& c : kFloatToHalf) {
        EXPECT_EQ(floatToHalf(std::bit_cast<float>(c.floatBits)), c.half) << c.what;
    }
}

// Independent reference: the nearest half, ties away from zero, 65520 and
// above infinite, NaN quiet with its sign.
std::uint16_t referenceHalf(float x)
{
    const std::uint16_t sign = std::signbit(x) ? 0x8000 : 0;
    const double a = std::fabs(static_cast<double>(x));
    // NaN must be caught before the range tests: its comparisons are false, so it would reach
    // frexp.
    if (std::isnan(a)) {
        return sign | 0x7E00;
    }
    // 65520 is midway between 65504, the largest finite half, and 65536. With these values gone,
    // the carry below cannot push halfExponent past 30.
    if (a >= 65520.0) {
        return sign | 0x7C00;
    }
    int exponent = 0;
    std::frexp(a, &exponent); // a = m x 2^exponent, m in [0.5, 1)
    // The quantum is the gap between neighbouring halves near a. For a = 1, frexp gives exponent
    // 1, so the quantum is 2^-10 and steps is 1024. Below 2^-14 the gap stays at 2^-24.
    const int quantumExponent = a < std::ldexp(1.0, -14) ? -24 : exponent - 11;
    double steps = std::floor(std::ldexp(a, -quantumExponent) + 0.5);
    // Normal values from 2^-14 up to 2^-13 share this quantum with the subnormals. Their steps
    // already form the fields: 1024 is 0x0400, exponent 1 and mantissa 0.
    if (quantumExponent == -24) {
        return sign | static_cast<std::uint16_t>(steps);
    }
    int halfExponent = quantumExponent + 25;
    // Rounding can reach the next power of two: 0x3FFFF000 scales to 2047.5, steps becomes 2048,
    // and the result is 0x4000.
    if (steps >= 2048) {
        steps /= 2;
        ++halfExponent;
    }
    return sign | static_cast<std::uint16_t>((halfExponent << 10) | (static_cast<int>(steps) - 1024));
}

TEST(HalfFloat, FloatToHalfMatchesNearestTiesAwayAcrossTheFloatRange)
{
    // A prime stride visits about a million patterns of every exponent,
    // sign and rounding-bit combination.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4093) {
        const float x = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        ASSERT_EQ(floatToHalf(x), referenceHalf(x)) << std::hex << bits;
    }
}

// Independent reference: the value a half's fields denote.
double referenceFloat(std::uint16_t h)
{
    const int exponent = (h >> 10) & 31;
    const int mantissa = h & 1023;
    const double sign = (h & 0x8000) != 0 ? -1.0 : 1.0;
    if (exponent == 31) {
        return mantissa == 0 ? sign * INFINITY : NAN;
    }
    if (exponent == 0) {
        return sign * std::ldexp(mantissa, -24);
    }
    return sign * std::ldexp(1024 + mantissa, exponent - 25);
}

TEST(HalfFloat, HalfToFloatIsExactForEveryHalf)
{
    for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
        const auto half = static_cast<std::uint16_t>(h);
        const float value = halfToFloat(half);
        const double expected = referenceFloat(half);
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(value)) << std::hex << h;
            ASSERT_EQ(std::signbit(value), (h & 0x8000) != 0) << std::hex << h;
        } else {
            ASSERT_EQ(static_cast<double>(value), expected) << std::hex << h;
            // -0.0 equals 0.0, so the comparison above would miss a lost sign.
            ASSERT_EQ(std::signbit(value), (h & 0x8000) != 0) << std::hex << h;
        }
    }
}

TEST(HalfFloat, EveryNonNanHalfSurvivesTheRoundTrip)
{
    for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
        // NaNs are left out because narrowing drops their payload: 0x7C01 would come back as
        // 0x7E00.
        const bool nan = (h & 0x7C00) == 0x7C00 && (h & 0x03FF) != 0;
        if (!nan) {
            ASSERT_EQ(floatToHalf(halfToFloat(static_cast<std::uint16_t>(h))), h) << std::hex << h;
        }
    }
}

TEST(HalfFloat, NanPayloadsKeepTheirBitsWhenWidened)
{
    // The mantissa moves up 13 bits, so 0x001 becomes 0x2000 and the second value stays
    // signalling.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(halfToFloat(0x7E00)), 0x7FC00000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(halfToFloat(0xFC01)), 0xFF802000u);
}

} // namespace
