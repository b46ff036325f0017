#include "framework/model/xml_nesting_guard.h"

#include "framework/base/aligned_allocator.h"

#include <cstring>
#include <new>
#include <tinyxml.h>

namespace Korvane::Details {

namespace {

// The position after the first `terminator` at or after p; the end of the
// text when there is none.
const char* skipPast(const char* p, const char* terminator)
{
    const char* found = std::strstr(p, terminator);
    return found != nullptr ? found + std::strlen(terminator) : p + std::strlen(p);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters a scan stops at: in text the start of a tag, in a start
// tag what can open a value or end the tag; the terminator everywhere. Tags
// are short and many, so the scans step through the bytes themselves
// rather than calling a search function for every few bytes.
struct StopTable {
    bool tag[256] = {};
    bool inTag[256] = {};
    constexpr StopTable()
    {
        tag[0] = tag[static_cast<unsigned char>('<')] = true;
        inTag[0] = inTag[static_cast<unsigned char>('=')] = inTag[static_cast<unsigned char>('>')] = true;
    }
};
constexpr StopTable kStops;

const char* nextTagStart(const char* p)
{
    while (!kStops.tag[static_cast<unsigned char>(*p)]) {
        ++p;
    }
    return p;
}

// The position after the first `c` at or after p; the end of the text when
// there is none.
const char* skipPastChar(const char* p, char c)
{
    while (*p != c && *p != '\0') {
        ++p;
    }
    return *p == c ? p + 1 : p;
}

// Scans a start tag from just after its '<'. Quotes open a value only right
// after '=' and white space (the parser refuses a quote inside an unquoted
// value). Returns the position after the tag's '>' (or the end) and whether
// it closed with "/>". The tag is crossed from one '=' or '>' to the next,
// since nothing else in it can open a value or end the tag.
const char* skipStartTag(const char* p, bool& empty)
{
    empty = false;
    const char* const start = p;
    for (;;) {
        while (!kStops.inTag[static_cast<unsigned char>(*p)]) {
            ++p;
        }
        if (*p == '\0') {
            return p;
        }
        if (*p == '>') {
            // The character before '>' within the tag (none right after '<').
            empty = p != start && p[-1] == '/';
            return p + 1;
        }
        ++p; // past '='
        while (isSpace(*p)) {
            ++p;
        }
        if (*p == '"' || *p == '\'') {
            const char quote = *p;
            ++p;
            while (*p != quote && *p != '\0') {
                ++p;
            }
            if (*p == '\0') {
                return p;
            }
            ++p;
        }
    }
}

} // namespace

bool xmlNestingWithin(const char* text, std::size_t limit)
{
    if (text == nullptr) {
        return true;
    }
    std::size_t depth = 0;
    const char* p = text;
    while (*(p = nextTagStart(p)) != '\0') {
        ++p;
        if (*p == '/') {
            depth = depth > 0 ? depth - 1 : 0;
            p = skipPastChar(p, '>');
        } else if (*p == '!' && p[1] == '-' && p[2] == '-') {
            p = skipPast(p + 3, "-->");
        } else if (*p == '!' && std::strncmp(p, "![CDATA[", 8) == 0) {
            p = skipPast(p + 8, "]]>");
        } else if (*p == '!' || *p == '?') {
            p = skipPastChar(p, '>');
        } else {
            bool empty = false;
            p = skipStartTag(p, empty);
            if (!empty && ++depth > limit) {
                return false;
            }
        }
    }
    return true;
}

namespace {

// A UTF-8 lead byte announces at most four bytes: after a lead byte as the
// text's last byte the library reads three bytes past the terminator.
constexpr std::size_t kNulPadding = 8;

// Whether the last kNulPadding bytes of the text are ASCII: then no UTF-8
// sequence runs into the terminator and the text can be parsed in place.
// Descriptions and presets end in markup, so a copy is rarely needed.
bool endsInAscii(const char* text, std::size_t length)
{
    const std::size_t from = length > kNulPadding ? length - kNulPadding : 0;
    for (std::size_t i = from; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

bool parseOutsideXml(TiXmlDocument& document, const char* text)
{
    if (text == nullptr || !xmlNestingWithin(text)) {
        return false;
    }
    // Rows and columns of nodes are never read, and keeping them costs the
    // parser a walk over the text from one node to the next.
    document.SetTabSize(0);
    const std::size_t length = std::strlen(text);
    if (endsInAscii(text, length)) {
        document.Parse(text, nullptr, TIXML_DEFAULT_ENCODING);
        return !document.Error();
    }
    Vector<char> padded;
    try {
        padded.reserve(length + kNulPadding);
        padded.insert(padded.end(), text, text + length);
        padded.insert(padded.end(), kNulPadding, '\0');
    } catch (const std::bad_alloc&) {
        return false;
    }
    document.Parse(padded.data(), nullptr, TIXML_DEFAULT_ENCODING);
    return !document.Error();
}

} // namespace Korvane::Details
