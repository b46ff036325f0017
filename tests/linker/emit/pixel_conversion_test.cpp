/*
 * Checks the pixel converter against golden bytes that were worked out by hand. Each row of one
 * table runs through convert(), which calls convertPixels on an exact-size source and a guarded
 * output buffer, and the result must equal the expected bytes. Smaller tests then look at what one
 * conversion or one decoded pixel takes from the source span, and at the PixelFormat lookups that
 * give sizes, alpha and bitmap targets. Multi-byte values are written through the little-endian
 * helpers, so the tables can show plain numbers.
 */
#include "linker/emit/pixel_conversion.h"
#include "linker/emit/pixel_format.h"

#include "tests/kit/little_endian_bytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace {

using TestKit::Bytes;

// Takes int so that literals such as 0x80 and 0xFF can stand in a braced list without casts; each
// value keeps its low eight bits.
Bytes u8s(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

using TestKit::u16s;
using TestKit::u32s;

// Goes through the bit pattern so that NAN and signed values arrive unchanged; 1.0f becomes the
// word 0x3F800000 and is stored as 00 00 80 3F.
Bytes f32s(std::initializer_list<float> values)
{
    Bytes out;
    for (float v : values) {
        const Bytes word = u32s({std::bit_cast<std::uint32_t>(v)});
        out.insert(out.end(), word.begin(), word.end());
    }
    return out;
}

// Lets a case end in the middle of a value: TruncatedRgbFloat joins two floats and two stray
// bytes, which makes 10 of the 12 bytes an RGB float pixel needs.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The count is in pixels, not bytes, and may ask for more than the input holds. The name also
// becomes the googletest parameter name, so it must be unique and made of letters, digits and
// underscores.
struct ConversionCase {
    const char* name;
    std::uint32_t source;
    std::uint32_t target;
    std::uint64_t count;
    Bytes input;
    Bytes expected;
};

// Googletest finds this overload by argument-dependent lookup, so a failure prints the case name
// instead of the raw bytes of the struct.
void PrintTo(const ConversionCase& c, std::ostream* os)
{
    *os << c.name;
}

// A function-local static is built at the first call, so the table exists whenever the suite
// instantiation asks for it during static initialisation.
const std::vector<ConversionCase>& conversionCases()
{
    // Floats going to integer formats are clamped and then truncated: 0.5 * 65535 = 32767.5 gives
    // 0x7FFF, and 0.5 * 255 = 127.5 gives 0x7F. Widening 8 to 16 bits repeats the byte, 0x80 *
    // 0x101 = 0x8080. Half floats round to nearest, so 1.7 gives 0x3ECD, and values beyond 65504
    // turn into infinity, 0x7C00. A mean is truncated as well: (10 + 20 + 31) / 3 gives 20.
    static const std::vector<ConversionCase> cases{
        // Targets of CPU engines: greyscale 5 / 5 / 33 / 33, colour 3 / 35 / 35 / 35.
        {"CpuGreyL8ToL16", 1, 5, 4, u8s({0, 1, 0x80, 0xFF}), u16s({0, 0x0101, 0x8080, 0xFFFF})},
        {"CpuGreyHalfToFloat", 17, 33, 3, u16s({0x3C00, 0xFC00, 0x0001}),
         u32s({0x3F800000, 0xFF800000, 0x33800000})},
        {"CpuGreyFloatToL16Clamps", 33, 5, 4, f32s({-1.0f, 0.5f, 2.0f, NAN}), u16s({0, 0x7FFF, 0xFFFF, 0xFFFF})},
        {"CpuColourRgba16ToFloat", 7, 35, 1, u16s({0, 0xFFFF, 0x8000, 0x0001}),
         u32s({0, 0x3F800000, 0x3F000080, 0x37800080})},
        {"CpuColourRgb16ToFloat", 6, 35, 1, u16s({0xFFFF, 0, 0x8000}), u32s({0x3F800000, 0, 0x3F000080, 0x3F800000})},
        {"CpuColourRgbaHalfToFloat", 19, 35, 1, u16s({0x3C00, 0x7E00, 0x8001, 0x7BFF}),
         u32s({0x3F800000, 0x7FC00000, 0xB3800000, 0x477FE000})},
        {"CpuColourRgbHalfToFloat", 18, 35, 1, u16s({0x3800, 0xC000, 0x7C00}),
         u32s({0x3F000000, 0xC0000000, 0x7F800000, 0x3F800000})},
        {"CpuColourRgbFloatGetsAlphaOne", 34, 35, 1, f32s({1.5f, -2.0f, 0.0f}), f32s({1.5f, -2.0f, 0.0f, 1.0f})},
        // Targets of GPU engines: greyscale 1 / 5 / 17 / 33, colour 3 / 7 / 19 / 35.
        {"GpuGreyL16ToL8", 5, 1, 5, u16s({0xFFFF, 0x8080, 0x7F7F, 0x0101, 0}), u8s({0xFF, 0x80, 0x7F, 0x01, 0})},
        {"GpuGreyL8ToHalf", 1, 17, 3, u8s({0xFF, 0x80, 0}), u16s({0x3C00, 0x3804, 0})},
        {"GpuColourL8ToRgba8", 1, 3, 2, u8s({0x10, 0xFF}), u8s({0x10, 0x10, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"GpuColourRgb8GetsAlpha255", 2, 3, 2, u8s({1, 2, 3, 0xFF, 0x80, 0}),
         u8s({1, 2, 3, 0xFF, 0xFF, 0x80, 0, 0xFF})},
        {"GpuColourRgba8ToRgba16", 3, 7, 1, u8s({0, 1, 0x80, 0xFF}), u16s({0, 0x0101, 0x8080, 0xFFFF})},
        {"GpuColourRgb16GetsAlphaFFFF", 6, 7, 1, u16s({0x1234, 0xFFFF, 0}), u16s({0x1234, 0xFFFF, 0, 0xFFFF})},
        {"GpuColourRgbHalfGetsAlphaOne", 18, 19, 1, u16s({0x3C00, 0xC000, 0x7C00}),
         u16s({0x3C00, 0xC000, 0x7C00, 0x3C00})},
        {"GpuColourFloatToHalfKeepsOutOfRangeValues", 35, 19, 1, f32s({1.7f, -0.5f, 65504.0f, 1e6f}),
         u16s({0x3ECD, 0xB800, 0x7BFF, 0x7C00})},
        {"GpuColourFloatToRgba8Clamps", 35, 3, 1, f32s({-0.5f, 1.7f, 0.5f, 1.0f}), u8s({0, 0xFF, 0x7F, 0xFF})},
        {"GpuColourFloatToRgba16Clamps", 35, 7, 1, f32s({-0.5f, 1.7f, 0.5f, 0.25f}), u16s({0, 0xFFFF, 0x7FFF, 0x3FFF})},
        // Colour sources on L targets take the mean of r, g and b and drop alpha.
        {"ColourFloatToLFloat", 35, 33, 1, f32s({1.0f, 2.0f, 6.0f, 0.5f}), f32s({3.0f})},
        {"ColourRgb8ToL8", 2, 1, 3, u8s({0, 0, 255, 0, 255, 255, 10, 20, 31}), u8s({85, 170, 20})},
        {"ColourHalfToLHalf", 19, 17, 1, u16s({0x3C00, 0x4000, 0x4400, 0}), u16s({0x40AB})},
        {"ColourRgba8ToL16", 3, 5, 1, u8s({255, 255, 255, 0}), u16s({0xFFFF})},
        // Codes that are no pixel format read nothing and give zeros; codes an
        // engine does not take produce nothing.
        {"UnknownSourceGivesZeros", 4, 3, 1, u8s({0xFF, 0xFF, 0xFF, 0xFF}), u8s({0, 0, 0, 0})},
        {"EncodedImageCodeAsSourceGivesZeros", 8, 35, 1, u8s({0xFF, 0xFF}), u32s({0, 0, 0, 0})},
        {"RgbTargetProducesNothing", 3, 2, 2, u8s({1, 2, 3, 4, 5, 6, 7, 8}), Bytes{}},
        // Sources shorter than the pixel count needs read the missing bytes as 0.
        {"TruncatedRgb8", 2, 3, 2, u8s({1, 2, 3, 4}), u8s({1, 2, 3, 0xFF, 4, 0, 0, 0xFF})},
        {"TruncatedRgba8LosesAlphaToo", 3, 35, 2, u8s({255, 255, 255, 255, 255, 255}),
         f32s({1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f})},
        {"TruncatedRgba16ToFloat", 7, 35, 1, u8s({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         u32s({0x3F800000, 0x3F800000, 0, 0})},
        {"TruncatedRgbFloat", 34, 35, 1, f32s({1.5f, 2.0f}) + u8s({0xAA, 0xBB}), f32s({1.5f, 2.0f, 0.0f, 1.0f})},
        {"TruncatedL8ToL16", 1, 5, 3, u8s({0xFF}), u16s({0xFFFF, 0, 0})},
        {"TruncatedRgbHalf", 18, 19, 1, u8s({0x00, 0x3C, 0x11}), u16s({0x3C00, 0, 0, 0x3C00})},
        {"EmptySourceGivesOpaqueBlack", 1, 3, 2, Bytes{}, u8s({0, 0, 0, 0xFF, 0, 0, 0, 0xFF})},
    };
    return cases;
}

// As large as the widest target pixel, the 16 bytes of code 35, so one whole pixel too many still
// lands inside the guard.
constexpr std::size_t kGuardBytes = 16;
// Differs from 0 and 0xFF, the values that zero fill and opaque 8-bit alpha would leave behind.
constexpr std::uint8_t kGuard = 0xA5;

// Converts from an exact-size heap copy of the input, so the sanitizer traps
// any read beyond it, into a buffer whose guard bytes must stay untouched.
Bytes convert(const ConversionCase& c)
{
    const Bytes source(c.input.begin(), c.input.end());
    ByteSpan span(source.data(), source.size());
    // A code that is no target has size 0, so for RgbTargetProducesNothing this is 2 * 0 = 0 and
    // the guard check below covers the whole buffer from its first byte.
    const std::uint64_t size = c.count * PixelFormat::targetBytesPerPixel(c.target);
    Bytes out(size + kGuardBytes, kGuard);
    convertPixels(span, c.source, c.target, c.count, out.data());
    for (std::size_t i = size; i < out.size(); ++i) {
        EXPECT_EQ(out[i], kGuard) << "written past the converted pixels at " << i;
    }
    // Cuts the guard off again so the caller can compare with the expected bytes directly.
    out.resize(size);
    return out;
}

// Holds no state and exists to carry the parameter type. The instantiated suite is named
// Golden/PixelConversion, which keeps it apart from the plain PixelConversion test further down.
class PixelConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(PixelConversion, GivesTheGoldenBytes)
{
    const ConversionCase& c = GetParam();
    EXPECT_EQ(convert(c), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Golden, PixelConversion, testing::ValuesIn(conversionCases()),
                         [](const testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

// Proves that the golden comparison can fail: the last expected byte of the first case goes from
// 0xFF to 0xFE. The case is copied first, because the table is shared by the other tests.
TEST(PixelConversionHarness, DetectsAWrongByte)
{
    ConversionCase c = conversionCases().front();
    c.expected.back() ^= 1;
    EXPECT_NE(convert(c), c.expected);
}

// Seven bytes hold two RGB pixels of three bytes and one left over. The span is advanced in place
// by 2 * 3 = 6, so a caller can go on reading after the converted pixels.
TEST(PixelConversion, WholePixelsAdvanceTheSourceByTheirSize)
{
    const Bytes source = u8s({1, 2, 3, 4, 5, 6, 7});
    ByteSpan span(source.data(), source.size());
    Bytes out(8);
    convertPixels(span, 2, 3, 2, out.data());
    EXPECT_EQ(span.data, source.data() + 6);
    EXPECT_EQ(span.remaining, 1u);
}

// The halves 0x3C00, 0x4000 and 0xC400 are 1, 2 and -4. An RGB source has no alpha, so alpha must
// come out as 1, and the six bytes must be used up.
TEST(DecodePixel, ReadsChannelsInOrderAndDefaultsAlpha)
{
    const Bytes source = u16s({0x3C00, 0x4000, 0xC400});
    ByteSpan span(source.data(), source.size());
    const RgbaFloat pixel = decodePixelToRgbaFloat(span, 18);
    EXPECT_EQ(pixel.r, 1.0f);
    EXPECT_EQ(pixel.g, 2.0f);
    EXPECT_EQ(pixel.b, -4.0f);
    EXPECT_EQ(pixel.a, 1.0f);
    EXPECT_TRUE(span.empty());

    // One grey byte is spread over r, g and b: 51 / 255 = 0.2, compared exactly.
    const Bytes grey = u8s({51});
    ByteSpan greySpan(grey.data(), grey.size());
    const RgbaFloat l = decodePixelToRgbaFloat(greySpan, 1);
    EXPECT_EQ(l.r, 0.2f);
    EXPECT_EQ(l.g, 0.2f);
    EXPECT_EQ(l.b, 0.2f);
    EXPECT_EQ(l.a, 1.0f);
}

// Code 9 has size 0, so the decoder has nothing to step over: the pixel is all zeros and the span
// keeps its four bytes.
TEST(DecodePixel, UnknownCodeConsumesNothing)
{
    const Bytes source = u8s({9, 9, 9, 9});
    ByteSpan span(source.data(), source.size());
    const RgbaFloat pixel = decodePixelToRgbaFloat(span, 9);
    EXPECT_EQ(pixel.r + pixel.g + pixel.b + pixel.a, 0.0f);
    EXPECT_EQ(span.remaining, 4u);
}

TEST(PixelFormat, SizesAndAlpha)
{
    // A target size of 0 beside a non-zero size marks a format that can be read but not written,
    // such as the RGB codes 2, 6, 18 and 34.
    struct Row {
        std::uint32_t code;
        std::uint32_t bytesPerPixel;
        std::uint32_t targetBytesPerPixel;
        bool alpha;
    };
    const Row rows[] = {
        {1, 1, 1, false},  {2, 3, 0, false},   {3, 4, 4, true},   {5, 2, 2, false},  {6, 6, 0, false},
        {7, 8, 8, true},   {17, 2, 2, false},  {18, 6, 0, false}, {19, 8, 8, true},  {33, 4, 4, false},
        {34, 12, 0, false}, {35, 16, 16, true}, {0, 0, 0, false},  {4, 0, 0, false},  {8, 0, 0, false},
        {9, 0, 0, false},  {36, 0, 0, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(PixelFormat::bytesPerPixel(row.code), row.bytesPerPixel) << row.code;
        EXPECT_EQ(PixelFormat::targetBytesPerPixel(row.code), row.targetBytesPerPixel) << row.code;
        EXPECT_EQ(PixelFormat::carriesAlpha(row.code), row.alpha) << row.code;
    }
}

// Depth 6 is binary 110, whose low two bits are 2, so it must pick the same half-float target, 19,
// that depth 2 stands for on a colour GPU bitmap.
TEST(PixelFormat, BitmapTargetByEngineColourAndDepth)
{
    struct Row {
        bool gpu;
        bool colour;
        std::uint32_t depth;
        std::uint32_t target;
    };
    const Row rows[] = {
        {false, false, 0, 5},  // 8-bit greyscale widens to 16 bits on CPU engines
        {true, false, 0, 1},   // and stays 8-bit on GPU engines
        {false, false, 2, 33}, {true, false, 2, 17}, {false, true, 0, 3}, {true, true, 0, 3},
        {false, true, 1, 35},  {true, true, 1, 7},   {true, true, 3, 35}, {true, false, 3, 33},
        {true, true, 6, 19},   // only the two depth bits count
    };
    for (const Row& row : rows) {
        EXPECT_EQ(PixelFormat::bitmapTarget(row.gpu, row.colour, row.depth), row.target)
            << row.gpu << row.colour << row.depth;
    }
}

} // namespace
