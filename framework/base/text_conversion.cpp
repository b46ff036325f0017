/*
 * Converts text between UTF-8, UTF-16 and code points without rejecting malformed input.
 * utf8ToWide takes one sequence at a time from decodeUnchecked and re-encodes it with appendUtf16,
 * while wideToUtf8 joins surrogate pairs itself and writes through appendUtf8. utf8ToCodePoints
 * has its own decoding loop, which treats stray and cut-off bytes differently from
 * decodeUnchecked.
 */
#include "framework/base/text_conversion.h"

namespace Korvane::Details {
namespace {

// One step of the shared decoder of utf8ToWide: the code point starting at
// `at` and the bytes it spans, or length 0 when the sequence is cut off.
struct Decoded {
    std::uint32_t codePoint;
    std::size_t length;
};

// `at` must be below text.size(): the lead byte is read before the length check, and the
// subtraction in that check would wrap otherwise.
Decoded decodeUnchecked(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t k) -> std::uint32_t { return static_cast<unsigned char>(text[at + k]); };
    const std::uint32_t lead = byte(0);
    std::size_t length = 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
    }
    if (length > text.size() - at) {
        return {0, 0};
    }
    switch (length) {
    case 2:
        // The mask strips the length marker from the shifted lead: for C3 A9, 0x30C0 & 0x7FF is
        // 0xC0, and the low six bits 0x29 make it 0xE9.
        return {((lead << 6) & 0x7FF) | (byte(1) & 0x3F), 2};
    case 3:
        return {((lead << 12) & 0xFFFF) | ((byte(1) << 6) & 0xFFF) | (byte(2) & 0x3F), 3};
    case 4:
        return {((lead << 18) & 0x1FFFFF) | ((byte(1) << 12) & 0x3FFFF) | ((byte(2) << 6) & 0xFFF) | (byte(3) & 0x3F), 4};
    default:
        return {lead, 1}; // ASCII, a stray continuation byte or 0xF8..0xFF
    }
}

void appendUtf16(WideText& out, std::uint32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // 0xD7C0 is 0xD800 less 0x40, so the 0x10000 offset goes in the same addition: 0x1F600
        // gives 0x7D + 0xD7C0 = 0xD83D, then 0xDE00.
        out.push_back(static_cast<char16_t>((cp >> 10) + 0xD7C0));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
}

void appendUtf8(Text& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

WideText utf8ToWide(std::string_view text)
{
    WideText out;
    // Enough for the whole result, since only a four-byte sequence yields two units.
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        Decoded d = decodeUnchecked(text, at);
        if (d.length == 0) {
            break;
        }
        appendUtf16(out, d.codePoint);
        at += d.length;
    }
    return out;
}

Text wideToUtf8(std::u16string_view text)
{
    Text out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t unit = text[i];
        std::uint32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            // The constant removes both surrogate bases and adds 0x10000 at once: 0xD83D, 0xDE00
            // gives 0x360F400 + 0xDE00 - 0x35FDC00 = 0x1F600.
            cp = (unit << 10) + static_cast<std::uint32_t>(text[++i]) - 0x35FDC00u;
        }
        appendUtf8(out, cp);
    }
    return out;
}

Vector<std::uint32_t> utf8ToCodePoints(std::string_view text)
{
    Vector<std::uint32_t> out;
    out.reserve(text.size() + 1);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::uint32_t lead = static_cast<unsigned char>(text[at++]);
        if (lead < 0x80) {
            out.push_back(lead);
            continue;
        }
        std::uint32_t acc = 0;
        unsigned n = 0;
        // The run of set bits at the top of the lead decides how many bytes follow, up to three,
        // so 0xF8 takes three here but stands alone in decodeUnchecked.
        while ((((lead << n) & 0xC0) == 0xC0) && n < 3 && at < text.size()) {
            acc = (acc << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
            ++n;
        }
        // n counts the bytes actually read, so a cut-off E2 82 yields (2 << 6) | 2 = 0x82, and a
        // stray 0x80 yields 0.
        out.push_back((((0x3Fu >> n) & lead) << (6 * n)) | acc);
    }
    out.push_back(0);
    return out;
}

} // namespace Korvane::Details
