#include "framework/model/xml_helpers.h"

#include <tinyxml.h>

namespace Korvane::Details {

void readAttribute(Text& out, const TiXmlElement& element, const char* name)
{
    if (const char* value = element.Attribute(name)) {
        out = value;
    }
}

void readAttribute(std::string& out, const TiXmlElement& element, const char* name)
{
    if (const char* value = element.Attribute(name)) {
        out = value;
    }
}

bool queryIntAttribute(const TiXmlElement& element, const char* name, int& value)
{
    int read = 0;
    if (element.QueryIntAttribute(name, &read) != TIXML_SUCCESS) {
        return false;
    }
    value = read;
    return true;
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
