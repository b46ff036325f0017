// Small helpers that every reader of description and preset XML shares.
#pragma once

#include "framework/base/aligned_allocator.h"

#include <cstddef>
#include <string>
#include <string_view>

class TiXmlElement;

namespace Korvane::Details {

// When the element has the attribute, assigns its text to `out` (a present
// but empty attribute stores the empty text); otherwise leaves `out` alone.
void readAttribute(Text& out, const TiXmlElement& element, const char* name);
void readAttribute(std::string& out, const TiXmlElement& element, const char* name);

// The same for an attribute value already looked up: null leaves `out` alone.
void assignAttribute(Text& out, const char* value);

// True when an attribute value is present and equals `expected` exactly.
bool valueIs(const char* value, const char* expected);

// The leading decimal integer of the attribute, read as "%d" reads it
// (white space, optional sign, digits). An absent attribute or a text that
// does not begin with an integer leaves `value` as it was; true when read.
bool queryIntAttribute(const TiXmlElement& element, const char* name, int& value);

// The same for an attribute text (null reads nothing).
bool readLeadingInt(const char* text, int& value);

// The values of the attributes a reader wants from one element, found in one
// walk over the element's attributes instead of a search by name for each.
// Value k is the text of the attribute named names[k] exactly as the
// element's Attribute(names[k]) gives it; null when the element lacks it.
class AttributeValues {
public:
    static constexpr std::size_t kMaxNames = 16;

    template <std::size_t N>
    AttributeValues(const TiXmlElement& element, const std::string_view (&names)[N])
    {
        static_assert(N <= kMaxNames, "too many attribute names for one table");
        collect(element, names, N);
    }

    const char* operator[](std::size_t k) const { return values_[k]; }

private:
    void collect(const TiXmlElement& element, const std::string_view* names, std::size_t count);

    const char* values_[kMaxNames] = {};
};

// The first child element named "rdf:RDF" printed back to XML text, indented
// by four spaces per level, every line ended by a newline; the empty text
// when there is no such child.
Text extractXmp(const TiXmlElement& element);

// The text with the XML library's entity encoding for attribute values.
Text xmlEscape(std::string_view text);

} // namespace Korvane::Details
