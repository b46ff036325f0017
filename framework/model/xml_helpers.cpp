#include "framework/model/xml_helpers.h"

#include <cstdio>
#include <cstring>
#include <tinyxml.h>

namespace Korvane::Details {

void readAttribute(Text& out, const TiXmlElement& element, const char* name)
{
    assignAttribute(out, element.Attribute(name));
}

void readAttribute(std::string& out, const TiXmlElement& element, const char* name)
{
    if (const char* value = element.Attribute(name)) {
        out = value;
    }
}

void assignAttribute(Text& out, const char* value)
{
    if (value != nullptr) {
        out = value;
    }
}

bool valueIs(const char* value, const char* expected)
{
    return value != nullptr && std::strcmp(value, expected) == 0;
}

bool queryIntAttribute(const TiXmlElement& element, const char* name, int& value)
{
    return readLeadingInt(element.Attribute(name), value);
}

namespace {

// The white space "%d" skips in every locale.
bool isScanBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Up to nine digits always fit an int.
constexpr int kQuickDigits = 9;

} // namespace

bool readLeadingInt(const char* text, int& value)
{
    if (text == nullptr) {
        return false;
    }
    // The common forms are read here: blanks, an optional sign and one to
    // nine digits. Anything else (no digit after the blanks and sign, a
    // longer number whose overflow "%d" handles its own way, blanks of the
    // process locale) is left to the standard reading itself.
    const char* p = text;
    while (isScanBlank(*p)) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    int digits = 0;
    int read = 0;
    while (digits < kQuickDigits && isDigit(p[digits])) {
        read = read * 10 + (p[digits] - '0');
        ++digits;
    }
    if (digits >= 1 && !isDigit(p[digits])) {
        value = negative ? -read : read;
        return true;
    }
    int scanned = 0;
    if (std::sscanf(text, "%d", &scanned) != 1) {
        return false;
    }
    value = scanned;
    return true;
}

void AttributeValues::collect(const TiXmlElement& element, const std::string_view* names, std::size_t count)
{
    std::size_t missing = count;
    for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute != nullptr && missing > 0;
         attribute = attribute->Next()) {
        const std::string& name = attribute->NameTStr();
        for (std::size_t k = 0; k < count; ++k) {
            // The library keeps attribute names unique within an element;
            // the first match is kept all the same, as a search by name would.
            if (values_[k] == nullptr && name.size() == names[k].size() &&
                std::memcmp(name.data(), names[k].data(), name.size()) == 0) {
                values_[k] = attribute->Value();
                --missing;
                break;
            }
        }
    }
}

Text extractXmp(const TiXmlElement& element)
{
    const TiXmlElement* block = element.FirstChildElement("rdf:RDF");
    if (block == nullptr) {
        return {};
    }
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    block->Accept(&printer);
    return Text(printer.CStr(), printer.Size());
}

Text xmlEscape(std::string_view text)
{
    std::string encoded;
    TiXmlBase::EncodeString(std::string(text), &encoded);
    return Text(encoded.data(), encoded.size());
}

} // namespace Korvane::Details
