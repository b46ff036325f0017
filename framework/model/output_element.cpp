#include "framework/model/output_element.h"

#include "framework/model/channel_usage_table.h"
#include "framework/model/graph_output_desc.h"
#include "framework/model/input_desc_base.h"
#include "framework/model/text_forms.h"
#include "framework/model/xml_helpers.h"

#include <bit>
#include <cstring>
#include <tinyxml.h>

namespace Korvane::Details {

namespace {

bool attributeIs(const TiXmlElement& element, const char* name, const char* expected)
{
    const char* value = element.Attribute(name);
    return value != nullptr && std::strcmp(value, expected) == 0;
}

bool isIntegerType(std::int32_t valueType)
{
    return valueType == kInteger || valueType == kInteger2 || valueType == kInteger3 || valueType == kInteger4;
}

void readImageShape(const TiXmlElement& element, GraphOutputDesc& output)
{
    output.mipmapCount = parseUnsigned(element.Attribute("mipmaps"));
    output.relativeSize = attributeIs(element, "dynamicSize", "yes") ? 1 : 0;
    output.width = log2SizeValue(element.Attribute("width"));
    output.height = log2SizeValue(element.Attribute("height"));
    if (output.relativeSize != 0) {
        // Relative sizes are stored against the 256-pixel base size.
        output.width -= 8;
        output.height -= 8;
    }
    output.guiType = 0;
}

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
    readAttribute(output.label, gui, "label");
    readAttribute(output.visibleIf, gui, "visibleif");
    readAttribute(output.group, gui, "group");
    readAttribute(output.description, gui, "description");
    parseChannels(output.channels, output.channelUsageCodes, output.channelUsageNames, gui);
    if (output.valueType == kInteger && attributeIs(gui, "typegui", "boolean")) {
        output.guiType = 3;
    }
}

} // namespace

std::int32_t log2SizeValue(const char* text)
{
    return static_cast<std::int32_t>(std::bit_width(parseUnsigned(text) >> 1));
}

bool parseOutputElement(const TiXmlElement& element, GraphOutputDesc& output)
{
    output.uid = parseUnsigned(element.Attribute("uid"));
    readAttribute(output.identifier, element, "identifier");

    int format = 0;
    queryIntAttribute(element, "format", format);
    output.pixelFormat = format;
    int valueType = kImage;
    queryIntAttribute(element, "type", valueType);
    output.valueType = valueType;

    if (output.valueType == kImage) {
        readImageShape(element, output);
    } else {
        readValueShape(output);
    }

    readAttribute(output.userTag, element, "usertag");
    if (const TiXmlElement* gui = element.FirstChildElement("outputgui")) {
        readOutputGui(*gui, output);
    }
    output.xmpText = extractXmp(element);
    return true;
}

void parseChannels(Vector<ChannelInfo>& channels, Vector<std::int32_t>& usageCodes, Vector<Text>& usageNames,
                   const TiXmlElement& element)
{
    usageCodes.clear();
    usageNames.clear();
    const TiXmlElement* list = element.FirstChildElement("channels");
    if (list == nullptr) {
        return;
    }
    for (const TiXmlElement* channel = list->FirstChildElement("channel"); channel != nullptr;
         channel = channel->NextSiblingElement("channel")) {
        ChannelInfo info;
        info.components = channelComponentsFromName(channel->Attribute("components"));
        readAttribute(info.usageText, *channel, "names");
        info.usage = channelUsageFromName(info.usageText.c_str());
        readAttribute(info.colorSpaceText, *channel, "colorspace");
        info.colorSpace = colorSpaceFromName(channel->Attribute("colorspace"));
        usageNames.push_back(info.usageText);
        usageCodes.push_back(info.usage);
        channels.push_back(std::move(info));
    }
}

} // namespace Korvane::Details
