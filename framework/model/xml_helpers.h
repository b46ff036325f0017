// Small helpers that every reader of description and preset XML shares.
#pragma once

#include "framework/base/aligned_allocator.h"

#include <string>
#include <string_view>

class TiXmlElement;

namespace Korvane::Details {

// When the element has the attribute, assigns its text to `out` (a present
// but empty attribute stores the empty text); otherwise leaves `out` alone.
void readAttribute(Text& out, const TiXmlElement& element, const char* name);
void readAttribute(std::string& out, const TiXmlElement& element, const char* name);

// The leading decimal integer of the attribute, read as "%d" reads it
// (white space, optional sign, digits). An absent attribute or a text that
// does not begin with an integer leaves `value` as it was; true when read.
bool queryIntAttribute(const TiXmlElement& element, const char* name, int& value);

// The first child element named "rdf:RDF" printed back to XML text, indented
// by four spaces per level, every line ended by a newline; the empty text
// when there is no such child.
Text extractXmp(const TiXmlElement& element);

// The text with the XML library's entity encoding for attribute values.
Text xmlEscape(std::string_view text);

} // namespace Korvane::Details
