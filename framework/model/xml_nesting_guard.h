// A bound on how deeply the elements of an outside XML text nest. The XML
// library parses, prints and frees elements recursively, so a text of a few
// hundred kilobytes of nested start tags would exhaust the thread's stack;
// the description and preset readers refuse such a text before parsing it.
#pragma once

#include <cstddef>

namespace Korvane::Details {

// Far above what descriptions and presets use (about ten levels with XMP).
inline constexpr std::size_t kMaxXmlNesting = 256;

// True when no element of the NUL-terminated text lies deeper than `limit`
// levels. Start tags, end tags, empty-element tags, comments, CDATA
// sections, declarations and quoted attribute values are told apart as the
// XML library tells them apart; a text that is not well-formed may pass (the
// parser then refuses it), but never one the parser would nest deeper.
bool xmlNestingWithin(const char* text, std::size_t limit = kMaxXmlNesting);

} // namespace Korvane::Details
