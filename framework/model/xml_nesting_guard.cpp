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

// Scans a start tag from just after its '<'. Quotes open a value only right
// after '=' (the parser refuses a quote inside an unquoted value). Returns
// the position after the tag's '>' (or the end) and whether it closed with
// "/>".
const char* skipStartTag(const char* p, bool& empty)
{
    empty = false;
    char previous = '\0';
    bool afterEquals = false;
    while (*p != '\0') {
        char c = *p;
        if (afterEquals && (c == '"' || c == '\'')) {
            const char* close = std::strchr(p + 1, c);
            if (close == nullptr) {
                return p + std::strlen(p);
            }
            p = close + 1;
            previous = c;
            afterEquals = false;
            continue;
        }
        if (c == '>') {
            empty = previous == '/';
            return p + 1;
        }
        if (c == '=') {
            afterEquals = true;
        } else if (!isSpace(c)) {
            afterEquals = false;
        }
        previous = c;
        ++p;
    }
    return p;
}

} // namespace

bool xmlNestingWithin(const char* text, std::size_t limit)
{
    if (text == nullptr) {
        return true;
    }
    std::size_t depth = 0;
    const char* p = text;
    while ((p = std::strchr(p, '<')) != nullptr) {
        ++p;
        if (*p == '/') {
            depth = depth > 0 ? depth - 1 : 0;
            p = skipPast(p, ">");
        } else if (std::strncmp(p, "!--", 3) == 0) {
            p = skipPast(p + 3, "-->");
        } else if (std::strncmp(p, "![CDATA[", 8) == 0) {
            p = skipPast(p + 8, "]]>");
        } else if (*p == '!' || *p == '?') {
            p = skipPast(p, ">");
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

} // namespace

bool parseOutsideXml(TiXmlDocument& document, const char* text)
{
    if (text == nullptr || !xmlNestingWithin(text)) {
        return false;
    }
    Vector<char> padded;
    try {
        const std::size_t length = std::strlen(text);
        padded.assign(length + kNulPadding, '\0');
        std::memcpy(padded.data(), text, length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    document.Parse(padded.data(), nullptr, TIXML_DEFAULT_ENCODING);
    return !document.Error();
}

} // namespace Korvane::Details
