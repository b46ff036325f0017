// The description of one graph output: plain data that the description
// reader fills and the package's pixel-format policy may adjust; nothing
// changes it afterwards. Copied, moved and assigned field by field.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/model/channel_info.h"

#include <cstdint>

namespace Korvane {

class GraphOutputDesc {
public:
    Text identifier;
    std::uint32_t uid = 0;
    // Graph value type code; 5 is an image output.
    std::int32_t valueType = 0;
    // One code and one name (as written) per channel usage, parallel lists.
    Vector<std::int32_t> channelUsageCodes;
    Vector<Text> channelUsageNames;
    Vector<ChannelInfo> channels;
    // Engine pixel format code of an image output; -1 for other outputs.
    std::int32_t pixelFormat = -1;
    // Mipmap count; 0 for outputs that are not images.
    std::uint32_t mipmapCount = 0;
    // 1 when width and height are relative to the size the graph is
    // computed at (then they hold the base-2 logarithm minus 8), else 0.
    std::uint32_t relativeSize = 0;
    // Base-2 logarithms of width and height.
    std::int32_t width = 0;
    std::int32_t height = 0;
    Text label;
    Text group;
    Text visibleIf;
    // 0 image, 1 integer of any size, 2 any other type, 3 integer shown as a
    // boolean.
    std::int32_t guiType = 0;
    Text description;
    Text xmpText;
    Text userTag;
    // Uids of the inputs that alter this output, ascending.
    Vector<std::uint32_t> alteringInputs;
    // Set when the package's pixel-format policy replaced the pixel format
    // or the mipmap count.
    bool formatChanged = false;

    bool isImage() const { return valueType == 5; }

    // The first channel's usage code; 74 ("UNKNOWN") without channels.
    std::int32_t firstChannelUsage() const;
    // The first channel usage name as written; "UNKNOWN" without channels.
    Text firstChannelName() const;
};

} // namespace Korvane
