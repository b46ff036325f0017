/*
 * Reads and writes INI files with the signatures of the Win32 profile functions. Each call reads
 * the whole file into a vector of lines, finds a section header and then the key lines up to the
 * next header, and keeps nothing between calls. A write edits that vector and rewrites the
 * complete file, so comments and unrelated lines survive as text. Section and key names compare
 * without regard to ASCII case, and the first match wins when names repeat.
 */
#include <IniUtil.h>

#include <cstdio>
#include <string>
#include <vector>

namespace MaxSDK::Util {
namespace {

using Text = std::u16string;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

Text trimmed(const Text& text)
{
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isBlank(text[start])) ++start;
    while (end > start && isBlank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

// Folds A to Z alone; accented or other non-ASCII letters must match exactly.
char16_t folded(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool sameName(const Text& a, const Text& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (folded(a[i]) != folded(b[i])) return false;
    }
    return true;
}

// The file's lines, decoded (UTF-16LE with its byte order mark, else UTF-8).
bool readLines(const MCHAR* file, std::vector<Text>& lines)
{
    lines.clear();
    std::FILE* stream = file != nullptr ? _wfopen(file, u"rb") : nullptr;
    if (stream == nullptr) {
        return false;
    }
    std::string bytes;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
        bytes.append(chunk, n);
    }
    std::fclose(stream);
    Text text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // Pairs start after the two mark bytes, low byte first: 41 00 becomes U+0041. An odd last
        // byte is dropped.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
    } else if (!bytes.empty()) {
        std::size_t start = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        int size = static_cast<int>(bytes.size() - start);
        // The first call only measures. As an explicit size is passed, the count includes no
        // terminator and fits the string exactly.
        text.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, bytes.data() + start, size, nullptr, 0)));
        MultiByteToWideChar(CP_UTF8, 0, bytes.data() + start, size, text.data(), static_cast<int>(text.size()));
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u'\n', start);
        if (end == Text::npos) {
            // A final line without a line break is kept, while a break at the very end adds no
            // empty line: "a\n" gives one line, "a\n\nb" gives three.
            if (start < text.size()) lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (Text& line : lines) {
        if (!line.empty() && line.back() == u'\r') line.pop_back();
    }
    return true;
}

// The output is UTF-8 without a byte order mark and with CRLF line ends, whatever encoding the
// lines were read from.
bool writeLines(const MCHAR* file, const std::vector<Text>& lines)
{
    Text text;
    for (const Text& line : lines) {
        text += line;
        text += u"\r\n";
    }
    std::string bytes;
    // The conversion call rejects a length of zero, so an empty text skips it and produces an
    // empty file.
    if (!text.empty()) {
        int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
        bytes.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    }
    std::FILE* stream = _wfopen(file, u"wb");
    if (stream == nullptr) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    // fclose stands first in the condition so that it runs even when the write came up short.
    return std::fclose(stream) == 0 && ok;
}

// Text after the first ']' is ignored and blanks inside the brackets are trimmed, so "[ View ] x"
// names the section "View". The name is left untouched when the line is no header.
bool sectionHeader(const Text& line, Text& name)
{
    Text t = trimmed(line);
    if (t.size() < 2 || t.front() != u'[') return false;
    std::size_t close = t.find(u']');
    if (close == Text::npos) return false;
    name = trimmed(t.substr(1, close - 1));
    return true;
}

bool keyLine(const Text& line, Text& key, Text& value)
{
    Text t = trimmed(line);
    if (t.empty() || t[0] == u';') return false;
    // The first '=' divides the line, so "a=b=c" has the key "a" and the value "b=c". A line
    // without one is not a key line.
    std::size_t equals = t.find(u'=');
    if (equals == Text::npos) return false;
    key = trimmed(t.substr(0, equals));
    value = trimmed(t.substr(equals + 1));
    return true;
}

// Index of the section's header line, or lines.size().
std::size_t findSection(const std::vector<Text>& lines, const Text& section)
{
    Text name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (sectionHeader(lines[i], name) && sameName(name, section)) return i;
    }
    return lines.size();
}

// One past the section's last line.
std::size_t sectionEnd(const std::vector<Text>& lines, std::size_t header)
{
    Text name;
    // The search starts below the header, as the header line itself would end it at once. The last
    // section runs to the end of the file.
    std::size_t i = header + 1;
    while (i < lines.size() && !sectionHeader(lines[i], name)) ++i;
    return i;
}

Text unquoted(const Text& value)
{
    // Strips one matching outer pair of quotes; the length test keeps a lone quote character from
    // counting as both ends.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Copies one text, cut to size - 1 units.
DWORD copyText(const Text& text, MCHAR* buffer, DWORD size)
{
    // The size must be at least 1, or size - 1 would wrap. With size 4, "abcdef" is cut to "abc"
    // plus the terminator and the result is 3.
    std::size_t count = text.size() < size ? text.size() : size - 1;
    text.copy(buffer, count);
    buffer[count] = 0;
    return static_cast<DWORD>(count);
}

// Copies a list of names, each terminated, then one more terminator; a list
// that does not fit is cut and ends in two terminators, the result size - 2.
DWORD copyList(const std::vector<Text>& names, MCHAR* buffer, DWORD size)
{
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    std::size_t at = 0;
    for (const Text& name : names) {
        if (at + name.size() + 1 > size - 1) {
            std::size_t room = size - 2 - at;
            name.copy(buffer + at, room);
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        name.copy(buffer + at, name.size());
        at += name.size();
        buffer[at++] = 0;
    }
    // The returned count includes the names' own terminators but not this closing one: "ab" and
    // "cd" in a large enough buffer give 6.
    buffer[at] = 0;
    return static_cast<DWORD>(at == 0 ? 0 : at);
}

// The value of the key, or false when file, section or key is missing.
bool lookUp(const MCHAR* section, const MCHAR* key, const MCHAR* file, Text& value)
{
    std::vector<Text> lines;
    if (!readLines(file, lines)) return false;
    std::size_t header = findSection(lines, section);
    if (header == lines.size()) return false;
    std::size_t end = sectionEnd(lines, header);
    Text name;
    for (std::size_t i = header + 1; i < end; ++i) {
        // keyLine overwrites the value for each key line it parses, so after a failed search the
        // value may hold another key's text and the caller must replace it.
        if (keyLine(lines[i], name, value) && sameName(name, key)) {
            value = unquoted(value);
            return true;
        }
    }
    return false;
}

} // namespace

// A null section asks for the section names and a null key for the section's key names; the
// default text plays no part in either list. Otherwise the result is one value, its length counted
// without the terminator.
DWORD GetPrivateProfileStringW(const MCHAR* section, const MCHAR* key, const MCHAR* defaultText, MCHAR* buffer,
                               DWORD size, const MCHAR* file)
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    if (section == nullptr || key == nullptr) {
        std::vector<Text> lines;
        std::vector<Text> names;
        // The result can be ignored: with no file the lines stay empty and the caller gets an
        // empty list.
        readLines(file, lines);
        Text name;
        Text value;
        if (section == nullptr) {
            for (const Text& line : lines) {
                if (sectionHeader(line, name)) names.push_back(name);
            }
        } else if (std::size_t header = findSection(lines, section); header != lines.size()) {
            for (std::size_t i = header + 1, end = sectionEnd(lines, header); i < end; ++i) {
                if (keyLine(lines[i], name, value)) names.push_back(name);
            }
        }
        return copyList(names, buffer, size);
    }
    Text value;
    // A key that is present with nothing after '=' counts as found and yields an empty text, not
    // the default.
    if (!lookUp(section, key, file, value)) {
        value = defaultText != nullptr ? Text(defaultText) : Text();
        while (!value.empty() && value.back() == u' ') value.pop_back(); // as Win32 does with defaults
    }
    return copyText(value, buffer, size);
}

// The default applies only when the key can't be found. A value that is there but doesn't start
// with a number gives 0, and parsing stops at the first character that doesn't fit, so "12px"
// gives 12.
UINT GetPrivateProfileIntW(const MCHAR* section, const MCHAR* key, int defaultValue, const MCHAR* file)
{
    Text value;
    if (section == nullptr || key == nullptr || !lookUp(section, key, file, value)) {
        return static_cast<UINT>(defaultValue);
    }
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == u'-' || value[i] == u'+')) {
        negative = value[i] == u'-';
        ++i;
    }
    UINT result = 0;
    // Requires a character after the '0', so a plain "0" takes the decimal branch. "0x1F" is read
    // as 1, then 1 * 16 + 15 = 31.
    if (i + 1 < value.size() && value[i] == u'0' && (value[i + 1] == u'x' || value[i + 1] == u'X')) {
        for (i += 2; i < value.size(); ++i) {
            char16_t c = value[i];
            int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
            if (digit < 0) break;
            result = result * 16 + static_cast<UINT>(digit);
        }
    } else {
        for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) {
            result = result * 10 + static_cast<UINT>(value[i] - u'0');
        }
    }
    // Unsigned negation wraps: "-5" returns 4294967291, which a caller reads as -5 after
    // converting to int.
    return negative ? 0u - result : result;
}

// A null key removes the whole section and a null value removes one key; otherwise the key is
// replaced in place or added.
BOOL WritePrivateProfileStringW(const MCHAR* section, const MCHAR* key, const MCHAR* value, const MCHAR* file)
{
    if (section == nullptr || file == nullptr) {
        return FALSE;
    }
    std::vector<Text> lines;
    // A file that doesn't exist yet reads as no lines, and the write below then creates it.
    readLines(file, lines);
    std::size_t header = findSection(lines, section);
    if (key == nullptr) {
        if (header != lines.size()) {
            // Erases the header and everything up to the next header, including comments and blank
            // lines between them.
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header),
                        lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd(lines, header)));
        }
        return writeLines(file, lines) ? TRUE : FALSE;
    }
    if (header == lines.size()) {
        if (value == nullptr) {
            return TRUE; // nothing to delete
        }
        lines.push_back(u"[" + Text(section) + u"]");
        lines.push_back(Text(key) + u"=" + Text(value));
        return writeLines(file, lines) ? TRUE : FALSE;
    }
    std::size_t end = sectionEnd(lines, header);
    // Starting at the header puts the first key of an empty section directly below it. Otherwise a
    // new key follows the last key line: with the header at 0, keys at 1 and 2 and a blank line at
    // 3, it goes in at 3 and the blank line moves down.
    std::size_t lastKey = header;
    Text name;
    Text old;
    for (std::size_t i = header + 1; i < end; ++i) {
        if (!keyLine(lines[i], name, old)) continue;
        if (sameName(name, key)) {
            if (value == nullptr) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                // The whole line is rebuilt, so the caller's spelling of the key replaces the old
                // one, and old spacing or quotes are gone.
                lines[i] = Text(key) + u"=" + Text(value);
            }
            return writeLines(file, lines) ? TRUE : FALSE;
        }
        lastKey = i;
    }
    if (value != nullptr) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastKey + 1), Text(key) + u"=" + Text(value));
    }
    return writeLines(file, lines) ? TRUE : FALSE;
}

} // namespace MaxSDK::Util
