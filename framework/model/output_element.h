// Readers of the "output" elements of a package description and of the
// "channels" lists that outputs and image inputs carry.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/model/channel_info.h"

#include <cstdint>

class TiXmlElement;

namespace Korvane {
class GraphOutputDesc;
}

namespace Korvane::Details {

// Fills a fresh output description from an "output" element; never rejects
// an element, so it always returns true.
bool parseOutputElement(const TiXmlElement& element, GraphOutputDesc& output);

// Empties the usage code and usage name lists, then appends one entry to
// each of the three lists per "channel" of the element's "channels" child.
// The channel list is not emptied (callers pass it empty).
void parseChannels(Vector<ChannelInfo>& channels, Vector<std::int32_t>& usageCodes, Vector<Text>& usageNames,
                   const TiXmlElement& element);

// The stored size value of a "width" or "height" text: the number of
// significant bits of the value shifted right by one, so the integer base-2
// logarithm for 2 and more and 0 for 0 and 1.
std::int32_t log2SizeValue(const char* text);

} // namespace Korvane::Details
