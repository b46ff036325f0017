// A bound on how deeply the elements of an outside XML text nest. The XML
// library parses, prints and frees elements recursively, so a text of a few
// hundred kilobytes of nested start tags would exhaust the thread's stack;
// the description and preset readers refuse such a text before parsing it.
#pragma once

#include <cstddef>

class TiXmlDocument;

namespace Korvane::Details {

// Far above what descriptions and presets use (about ten levels with XMP).
inline constexpr std::size_t kMaxXmlNesting = 256;

// True when no element of the NUL-terminated text lies deeper than `limit`
// levels. Start tags, end tags, empty-element tags, comments, CDATA
// sections, declarations and quoted attribute values are told apart as the
// XML library tells them apart; a text that is not well-formed may pass (the
// parser then refuses it), but never one the parser would nest deeper.
bool xmlNestingWithin(const char* text, std::size_t limit = kMaxXmlNesting);

// Parses an outside NUL-terminated text into document: false when the text
// is null, nests too deeply or is not well-formed. Once a text switches the
// library to UTF-8 (a declaration or a byte-order mark), it steps over as
// many bytes as a lead byte announces, past the terminating NUL when the
// text ends inside a sequence; a text with a byte above ASCII among its last
// few is therefore handed over as a copy that ends in enough NUL bytes to
// stop it, any other in place.
bool parseOutsideXml(TiXmlDocument& document, const char* text);

} // namespace Korvane::Details
