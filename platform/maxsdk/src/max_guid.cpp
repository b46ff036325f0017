/*
 * Converts GUIDs between their text form and the GUID structure. Both constructors go through one
 * strict parser and keep the zero GUID when it refuses the text, so IsNull can't tell bad input
 * from a GUID written as all zeros.
 */
#include <MaxGuid.h>

#include <cstdio>
#include <string_view>

namespace MaxSDK {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 8-4-4-4-12 hex digits, optionally in braces; false for anything else.
bool parseGuid(std::string_view text, GUID& out)
{
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, 36);
    }
    if (text.size() != 36) {
        return false;
    }
    unsigned char bytes[16] = {};
    std::size_t at = 0;
    for (int byte = 0; byte < 16; ++byte) {
        // The offsets count the hyphens already passed. A hyphen anywhere else fails as a hex
        // digit, and 32 digits plus 4 hyphens use up exactly the 36 characters.
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (text[at] != '-') {
                return false;
            }
            ++at;
        }
        int high = hexValue(text[at]);
        int low = hexValue(text[at + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[byte] = static_cast<unsigned char>(high * 16 + low);
        at += 2;
    }
    // The text shows the most significant byte first, so "00112233-4455-" gives Data1 0x00112233
    // and Data2 0x4455 on any byte order.
    out.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
    out.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    out.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) {
        out.Data4[i] = bytes[8 + i];
    }
    return true;
}

} // namespace

MaxGuid::MaxGuid(const char* text) : guid_ {}
{
    GUID parsed {};
    if (text != nullptr && parseGuid(text, parsed)) {
        guid_ = parsed;
    }
}

MaxGuid::MaxGuid(const MCHAR* text) : guid_ {}
{
    std::string narrow;
    // Stops at 39 characters, one more than the longest valid form, so an overlong text still
    // fails the length test.
    for (const MCHAR* c = text; c != nullptr && *c != 0 && narrow.size() <= 38; ++c) {
        // '?' is no hex digit, so a non-ASCII character makes the parse fail.
        narrow += *c < 0x80 ? static_cast<char>(*c) : '?';
    }
    GUID parsed {};
    if (parseGuid(narrow, parsed)) {
        guid_ = parsed;
    }
}

bool MaxGuid::IsNull() const { return guid_ == GUID {}; }

std::string MaxGuid::ToString() const
{
    // 36 characters and the terminator.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid_.Data1, guid_.Data2,
                  guid_.Data3, guid_.Data4[0], guid_.Data4[1], guid_.Data4[2], guid_.Data4[3], guid_.Data4[4],
                  guid_.Data4[5], guid_.Data4[6], guid_.Data4[7]);
    return text;
}

} // namespace MaxSDK
