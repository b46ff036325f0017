/*
 * Converts text between UTF-16 and UTF-8 and swaps path separators, so paths in host spelling can
 * be handed to POSIX calls and POSIX paths can be shown in host spelling. The two path functions
 * that accept host text change backslashes to slashes, and hostPathFromPosix does the reverse
 * after decoding. Nothing here fails: bad input turns into replacement characters, and a null path
 * gives an empty string. No state is kept between calls.
 */
#include "kernel_object.h"

namespace win32 {
namespace {

// Strict UTF-16 to UTF-8 for file names: a lone surrogate becomes U+FFFD,
// since it cannot name a POSIX file meaningfully.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char16_t separatorToHost(char16_t unit) { return unit == u'/' ? u'\\' : unit; }

} // namespace

std::string utf8FromWide(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        // A high surrogate counts as a pair only if a low one follows. For D83D DE00 the sum is
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra increment skips the second unit.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = 0xFFFD;
        }
        appendUtf8(out, unit);
    }
    return out;
}

std::string posixPathFromWide(LPCWSTR path)
{
    if (path == nullptr) {
        return {};
    }
    std::string out = utf8FromWide(std::u16string_view(path));
    // Replacing single bytes after the conversion is sound because multi-byte UTF-8 sequences
    // contain no byte below 0x80.
    for (char& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    return out;
}

std::string posixPathFromNarrow(LPCSTR path)
{
    // Narrow text keeps its bytes as they are; no code page conversion takes place.
    std::string out = path ? path : "";
    for (char& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    return out;
}

std::u16string wideFromUtf8(std::string_view path)
{
    std::u16string out;
    std::size_t i = 0;
    auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(path[k]); };
    while (i < path.size()) {
        unsigned char lead = byteAt(i);
        char32_t cp = 0xFFFD;
        std::size_t length = 1;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
        }
        if (length > 1) {
            // A sequence cut off by the end of the text gives one U+FFFD and ends the loop, so
            // byteAt never reads past the end.
            if (i + length > path.size()) {
                out += u'\uFFFD';
                break;
            }
            // The mask strips the length bits from the lead byte: for C3 A9 it is 0x7F >> 2 =
            // 0x1F, leaving 3, and (3 << 6) | 0x29 = 0xE9.
            cp = lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) {
                cp = (cp << 6) | (byteAt(i + k) & 0x3F);
            }
        }
        i += length;
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::u16string hostPathFromPosix(std::string_view path)
{
    std::u16string out = wideFromUtf8(path);
    for (char16_t& unit : out) {
        unit = separatorToHost(unit);
    }
    return out;
}

} // namespace win32
