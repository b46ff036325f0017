/*
 * Checks three text converters with tables of hand-computed inputs and outputs. Each table row
 * becomes its own parameterized test, which feeds the row's bytes or units to one converter and
 * compares the whole result. The rows pin malformed input as firmly as valid text, so a converter
 * that began rejecting or replacing bad sequences would fail here. A last test chains the two
 * UTF-8/UTF-16 directions and expects the starting text back.
 */
#include "framework/base/text_conversion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Korvane::Details::utf8ToCodePoints;
using Korvane::Details::utf8ToWide;
using Korvane::Details::wideToUtf8;

// Copies the bytes into a heap block of exactly their size, so AddressSanitizer
// catches any read past the end of the input.
struct ExactBytes {
    // Both members are set from the argument, so empty input still owns a block while view()
    // reports length zero.
    explicit ExactBytes(const std::vector<unsigned char>& bytes) : size(bytes.size()), data(new char[bytes.size() + (bytes.empty() ? 1 : 0)])
    {
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    // The view borrows the block, so the ExactBytes object has to outlive each use of it.
    std::string_view view() const { return {data.get(), size}; }
    std::size_t size;
    std::unique_ptr<char[]> data;
};

struct WideCase {
    // Becomes the suffix of the test name, so it must be unique within its table and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<unsigned char> utf8;
    std::u16string utf16;
};

class Utf8ToWide : public ::testing::TestWithParam<WideCase> {};

TEST_P(Utf8ToWide, ConvertsUnchecked)
{
    ExactBytes input(GetParam().utf8);
    Korvane::WideText out = utf8ToWide(input.view());
    EXPECT_EQ(std::u16string(out.begin(), out.end()), GetParam().utf16);
}

// For the pair row, F0 9F 98 80 decodes to 0x1F600; less 0x10000 that is 0xF600, whose upper ten
// bits give 0xD83D and lower ten 0xDE00. The unchecked follower works out as 0xC0 | 0x01 = 0xC1.
INSTANTIATE_TEST_SUITE_P(Table, Utf8ToWide, ::testing::Values(
    WideCase {"empty", {}, u""},
    WideCase {"ascii_and_two_byte", {'A', 0xC3, 0xA9}, u"\u0041\u00E9"},
    WideCase {"three_byte", {0xE2, 0x82, 0xAC}, u"\u20AC"},
    WideCase {"four_byte_to_surrogate_pair", {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
    WideCase {"stray_continuation", {0x80}, {0x0080}},
    WideCase {"byte_ff", {0xFF}, {0x00FF}},
    WideCase {"lead_f8_is_own_unit", {0xF8, 'a'}, {0x00F8, 'a'}},
    // Bytes after the lead are taken as they are, continuation or not.
    WideCase {"unchecked_follower", {0xC3, 'A'}, {static_cast<char16_t>(((0xC3 << 6) & 0x7FF) | ('A' & 0x3F))}},
    // A sequence cut off by the end of the text ends the conversion there.
    WideCase {"truncated_two", {'a', 0xC3}, u"a"},
    WideCase {"truncated_three", {'a', 'b', 0xE2, 0x82}, u"ab"},
    WideCase {"truncated_four", {0xF0, 0x9F, 0x98}, u""},
    WideCase {"embedded_nul", {'a', 0, 'b'}, {'a', 0, 'b'}}),
    [](const auto& info) { return std::string(info.param.name); });

struct NarrowCase {
    const char* name;
    std::u16string utf16;
    std::vector<unsigned char> utf8;
};

class WideToUtf8 : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(WideToUtf8, ConvertsUnchecked)
{
    const std::u16string& units = GetParam().utf16;
    // The extra unit keeps the allocation non-empty; the view built from it stops at units.size()
    // and leaves that unit out.
    auto exact = std::make_unique<char16_t[]>(units.size() + 1);
    std::copy(units.begin(), units.end(), exact.get());
    Korvane::Text out = wideToUtf8(std::u16string_view(exact.get(), units.size()));
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.end()), GetParam().utf8);
}

// The pair row follows the same sum as the lead_then_ascii row: (0xD83D << 10) + 0xDE00 -
// 0x35FDC00 = 0x1F600. A lone trail is simply encoded as a three-byte value.
INSTANTIATE_TEST_SUITE_P(Table, WideToUtf8, ::testing::Values(
    NarrowCase {"ascii", u"Az", {'A', 'z'}},
    NarrowCase {"two_byte", {0x00E9}, {0xC3, 0xA9}},
    NarrowCase {"three_byte", {0x20AC}, {0xE2, 0x82, 0xAC}},
    NarrowCase {"surrogate_pair", {0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},
    NarrowCase {"lone_trail", {0xDC00}, {0xED, 0xB0, 0x80}},
    // A lead takes the next unit with it, whatever it is: (0xD800 << 10) + 'A' - 0x35FDC00 = 0x2441.
    NarrowCase {"lead_then_ascii", {0xD800, 'A'}, {0xE2, 0x91, 0x81}},
    // A lead in the last position is written as its own code point.
    NarrowCase {"lead_at_end", {'a', 0xD83D}, {'a', 0xED, 0xA0, 0xBD}},
    NarrowCase {"max_bmp", {0xFFFF}, {0xEF, 0xBF, 0xBF}},
    NarrowCase {"max_pair", {0xDBFF, 0xDFFF}, {0xF4, 0x8F, 0xBF, 0xBF}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CodePointCase {
    const char* name;
    std::vector<unsigned char> utf8;
    std::vector<std::uint32_t> codePoints;
};

class Utf8ToCodePoints : public ::testing::TestWithParam<CodePointCase> {};

TEST_P(Utf8ToCodePoints, DecodesAndAppendsZero)
{
    ExactBytes input(GetParam().utf8);
    auto out = utf8ToCodePoints(input.view());
    EXPECT_EQ(std::vector<std::uint32_t>(out.begin(), out.end()), GetParam().codePoints);
}

// Unlike utf8ToWide, a cut sequence still yields a value from the bytes present: E2 82 gives (2 <<
// 6) | 2 = 0x82. The closing zero is expected even for empty input.
INSTANTIATE_TEST_SUITE_P(Table, Utf8ToCodePoints, ::testing::Values(
    CodePointCase {"empty", {}, {0}},
    CodePointCase {"ascii", {'a', 'b'}, {0x61, 0x62, 0}},
    CodePointCase {"euro", {0xE2, 0x82, 0xAC}, {0x20AC, 0}},
    CodePointCase {"emoji", {0xF0, 0x9F, 0x98, 0x80}, {0x1F600, 0}},
    CodePointCase {"cut_three_byte", {0xE2, 0x82}, {0x82, 0}},
    CodePointCase {"stray_continuation", {0xBF}, {0x3F, 0}},
    // 0xF8..0xFF take three bytes like 0xF0.
    CodePointCase {"lead_ff", {0xFF, 0x80, 0x80, 0x81}, {(((0x3Fu >> 3) & 0xFF) << 18) | 1, 0}},
    CodePointCase {"lead_alone_at_end", {'x', 0xC3}, {'x', 0x03, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextConversion, RoundTripsValidText)
{
    std::u16string all;
    // The values sit on or near the edges of the one, two, three and four byte forms, up to the
    // highest code point.
    for (char32_t cp : {U'a', U'\u00FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
        if (cp >= 0x10000) {
            // Splits the code point by hand, so the expected units do not depend on the
            // converters: U+10FFFF leaves 0xFFFFF, giving 0xDBFF and 0xDFFF.
            all += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            all += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            all += static_cast<char16_t>(cp);
        }
    }
    Korvane::Text utf8 = wideToUtf8(all);
    Korvane::WideText back = utf8ToWide(utf8);
    EXPECT_EQ(std::u16string(back.begin(), back.end()), all);
}

} // namespace
