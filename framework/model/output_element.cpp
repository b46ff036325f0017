/*
 * Turns an XML output element into an output description and reads channel lists.
 * parseOutputElement stores the format and value type first, because the type picks between the
 * image and the value shape, and the value shape then replaces the format. The optional gui child
 * is read after the shape, as it may refine the gui type that the shape has set.
 */
#include "framework/model/output_element.h"

#include "framework/model/channel_usage_table.h"
#include "framework/model/graph_output_desc.h"
#include "framework/model/input_desc_base.h"
#include "framework/model/text_forms.h"
#include "framework/model/xml_helpers.h"

#include <bit>
#include <tinyxml.h>

namespace Korvane::Details {

namespace {

// The attributes of an "output" element the reader takes.
enum OutputAttribute : std::size_t { kUidAttr, kIdentifierAttr, kFormatAttr, kTypeAttr, kMipmapsAttr, kDynamicSizeAttr,
                                     kWidthAttr, kHeightAttr, kUserTagAttr };
constexpr std::string_view kOutputAttributes[] = {"uid",     "identifier",  "format", "type",   "mipmaps",
                                                  "dynamicSize", "width", "height", "usertag"};
static_assert(std::size(kOutputAttributes) == kUserTagAttr + 1);

bool isIntegerType(std::int32_t valueType)
{
    return valueType == kInteger || valueType == kInteger2 || valueType == kInteger3 || valueType == kInteger4;
}

void readImageShape(const AttributeValues& values, GraphOutputDesc& output)
{
    output.mipmapCount = parseUnsigned(values[kMipmapsAttr]);
    output.relativeSize = valueIs(values[kDynamicSizeAttr], "yes") ? 1 : 0;
    output.width = log2SizeValue(values[kWidthAttr]);
    output.height = log2SizeValue(values[kHeightAttr]);
    // A size of 256 has the logarithm 8 and becomes 0, 512 becomes 1 and 128 becomes -1, so a
    // relative size can be negative.
    if (output.relativeSize != 0) {
        // Relative sizes are stored against the 256-pixel base size.
        output.width -= 8;
        output.height -= 8;
    }
    output.guiType = 0;
}

// Gives the image fields fixed numbers, whatever the element's attributes say. It reads valueType,
// which must be set before the call.
void readValueShape(GraphOutputDesc& output)
{
    output.mipmapCount = 0;
    output.relativeSize = 0;
    output.width = 1;
    output.height = 1;
    output.pixelFormat = -1;
    output.guiType = isIntegerType(output.valueType) ? 1 : 2;
}

void readOutputGui(const TiXmlElement& gui, GraphOutputDesc& output)
{
    static constexpr std::string_view kNames[] = {"label", "visibleif", "group", "description", "typegui"};
    const AttributeValues values(gui, kNames);
    assignAttribute(output.label, values[0]);
    assignAttribute(output.visibleIf, values[1]);
    assignAttribute(output.group, values[2]);
    assignAttribute(output.description, values[3]);
    parseChannels(output.channels, output.channelUsageCodes, output.channelUsageNames, gui);
    // Only the single integer type can become a boolean. This replaces the 1 that readValueShape
    // stored, so it has to run after it.
    if (output.valueType == kInteger && valueIs(values[4], "boolean")) {
        output.guiType = 3;
    }
}

} // namespace

std::int32_t log2SizeValue(const char* text)
{
    // Sizes between powers of two round down: 300 shifted right is 150, which has 8 significant
    // bits, the same result as for 256.
    return static_cast<std::int32_t>(std::bit_width(parseUnsigned(text) >> 1));
}

bool parseOutputElement(const TiXmlElement& element, GraphOutputDesc& output)
{
    const AttributeValues values(element, kOutputAttributes);
    output.uid = parseUnsigned(values[kUidAttr]);
    assignAttribute(output.identifier, values[kIdentifierAttr]);

    int format = 0;
    readLeadingInt(values[kFormatAttr], format);
    output.pixelFormat = format;
    // If readLeadingInt stores nothing, this starting value stands and the output counts as an
    // image.
    int valueType = kImage;
    readLeadingInt(values[kTypeAttr], valueType);
    output.valueType = valueType;

    if (output.valueType == kImage) {
        readImageShape(values, output);
    } else {
        readValueShape(output);
    }

    assignAttribute(output.userTag, values[kUserTagAttr]);
    if (const TiXmlElement* gui = element.FirstChildElement("outputgui")) {
        readOutputGui(*gui, output);
    }
    output.xmpText = extractXmp(element);
    return true;
}

void parseChannels(Vector<ChannelInfo>& channels, Vector<std::int32_t>& usageCodes, Vector<Text>& usageNames,
                   const TiXmlElement& element)
{
    // Cleared before the search, so an element without a "channels" child still leaves both lists
    // empty rather than stale.
    usageCodes.clear();
    usageNames.clear();
    const TiXmlElement* list = element.FirstChildElement("channels");
    if (list == nullptr) {
        return;
    }
    for (const TiXmlElement* channel = list->FirstChildElement("channel"); channel != nullptr;
         channel = channel->NextSiblingElement("channel")) {
        static constexpr std::string_view kNames[] = {"components", "names", "colorspace"};
        const AttributeValues values(*channel, kNames);
        ChannelInfo info;
        info.components = channelComponentsFromName(values[0]);
        assignAttribute(info.usageText, values[1]);
        // The usage lookup gets the stored text, which is never a null pointer; the color space
        // lookup below gets the raw attribute, which can be null.
        info.usage = channelUsageFromName(info.usageText.c_str());
        assignAttribute(info.colorSpaceText, values[2]);
        info.colorSpace = colorSpaceFromName(values[2]);
        // Entry k of the three lists describes the same channel only if channels came in empty.
        // The move comes last because the usage text and code must be copied out of info first.
        usageNames.push_back(info.usageText);
        usageCodes.push_back(info.usage);
        channels.push_back(std::move(info));
    }
}

} // namespace Korvane::Details
