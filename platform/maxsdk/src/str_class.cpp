/*
 * Converts strings between narrow and wide form one code unit at a time, and gives the wide string
 * its substring and replace operations. No code page is consulted: widening sign-extends each byte
 * and narrowing keeps the low byte, so narrow text comes back unchanged from a trip through wide
 * text.
 */
#include <strclass.h>

namespace {

std::u16string widenSigned(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) {
        // Going through signed char fixes the result whatever the sign of plain char: byte 0xE9
        // becomes 0xFFE9, not 0x00E9.
        out += static_cast<char16_t>(static_cast<std::int16_t>(static_cast<signed char>(c)));
    }
    return out;
}

std::string narrowLowByte(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t unit : text) {
        out += static_cast<char>(unit & 0xFF);
    }
    return out;
}

} // namespace

WStr CStr::ToWStr() const { return WStr(widenSigned(text_)); }
CStr CStr::FromWStr(const WStr& text) { return text.ToCStr(); }

CStr WStr::ToCStr() const { return CStr(narrowLowByte(text_)); }
WStr WStr::FromCStr(const CStr& text) { return text.ToWStr(); }

WStr WStr::Substr(int start, int count) const
{
    if (start < 0 || static_cast<std::size_t>(start) >= text_.size()) {
        return WStr();
    }
    // A negative count takes the rest of the string; substr itself cuts a count that runs past the
    // end.
    return WStr(text_.substr(static_cast<std::size_t>(start), count < 0 ? std::u16string::npos : static_cast<std::size_t>(count)));
}

int WStr::Replace(const MCHAR* find, const MCHAR* replaceBy, bool firstOccurrenceOnly, int startIndex)
{
    if (find == nullptr || find[0] == 0 || startIndex < 0) {
        return 0;
    }
    std::u16string_view pattern(find);
    std::u16string_view replacement(replaceBy != nullptr ? replaceBy : u"");
    int count = 0;
    std::size_t at = static_cast<std::size_t>(startIndex);
    // A start index past the end makes find return npos at once, so the count is 0.
    while ((at = text_.find(pattern, at)) != std::u16string::npos) {
        text_.replace(at, pattern.size(), replacement);
        at += replacement.size(); // replaced text is not searched again
        ++count;
        if (firstOccurrenceOnly) {
            break;
        }
    }
    return count;
}
