#include "framework/model/input_element.h"

#include "framework/model/input_desc_image.h"
#include "framework/model/input_desc_string.h"
#include "framework/model/output_element.h"
#include "framework/model/package_graph_desc.h"
#include "framework/model/text_forms.h"
#include "framework/model/xml_helpers.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tinyxml.h>

namespace Korvane::Details {

namespace {

constinit const char* const kInputWidgetNames[kInputWidgetCount] = {
    "",             // 0
    "slider",       // 1
    "angle",        // 2
    "color",        // 3
    "togglebutton", // 4
    "enumbuttons",  // 5
    "combobox",     // 6
    "image",        // 7
    "position",     // 8
};

bool attributeIs(const TiXmlElement& element, const char* name, const char* expected)
{
    const char* value = element.Attribute(name);
    return value != nullptr && std::strcmp(value, expected) == 0;
}

template <class T>
InputDescBase* numerical(const TiXmlElement& element)
{
    return parseNumericalInput<T>(element).release();
}

// A description of the kind the type code names; null for any other code.
InputDescBase* makeDescription(int type, const TiXmlElement& element)
{
    switch (type) {
    case kFloat: return numerical<float>(element);
    case kFloat2: return numerical<Math::Vector2<float>>(element);
    case kFloat3: return numerical<Math::Vector3<float>>(element);
    case kFloat4: return numerical<Math::Vector4<float>>(element);
    case kInteger: return numerical<int>(element);
    case kInteger2: return numerical<Math::Vector2<int>>(element);
    case kInteger3: return numerical<Math::Vector3<int>>(element);
    case kInteger4: return numerical<Math::Vector4<int>>(element);
    case kImage: return newObject<InputDescImage>();
    case kString: {
        const char* defaultText = element.Attribute("default");
        return newObject<InputDescString>(defaultText != nullptr ? std::string_view(defaultText) : std::string_view());
    }
    default: return nullptr;
    }
}

// Links the input into every output of the graph named by the
// comma-separated uids. Every piece before a comma is read (an empty one as
// uid 0); the piece after the last comma only when it is not empty.
void linkAlteredOutputs(const char* text, InputDescBase& input, PackageGraphDesc& graph)
{
    if (text == nullptr) {
        return;
    }
    std::string_view rest(text);
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view piece = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        std::uint32_t uid = parseUnsigned(Text(piece).c_str());
        std::uint64_t position = graph.outputPosition(uid);
        if (position < graph.outputs.size()) {
            input.alteredOutputs.push_back(uid);
            graph.outputs[position].alteringInputs.push_back(input.uid);
        }
    }
    std::sort(input.alteredOutputs.begin(), input.alteredOutputs.end());
}

void readImageGui(const TiXmlElement& element, const TiXmlElement& guiImage, InputDescImage& image)
{
    image.flags = attributeIs(guiImage, "colortype", "color") ? InputDescImage::kColorFlag : 0;
    if (const char* defaultText = element.Attribute("default")) {
        if (image.isColor()) {
            image.defaultColor = parseValue<Math::Vector4<float>>(defaultText);
        } else {
            float x = parseValue<float>(defaultText);
            image.defaultColor = {x, x, x, 1.f};
        }
    }
    if (attributeIs(guiImage, "format", "float")) {
        image.flags |= InputDescImage::kFloatFlag;
    }
    if (image.channelUsageCodes.empty()) {
        parseChannels(image.channels, image.channelUsageCodes, image.channelUsageNames, guiImage);
    }
}

void readInputGui(const TiXmlElement& element, const TiXmlElement& gui, InputDescBase& input)
{
    readAttribute(input.label, gui, "label");
    const char* showAs = gui.Attribute("showas");
    if (showAs != nullptr && *showAs != '\0') {
        input.showAsPin = std::strcmp(showAs, "pin") == 0;
    } else {
        input.showAsPin = input.valueType == kImage;
    }
    readAttribute(input.visibleIf, gui, "visibleif");
    parseChannels(input.channels, input.channelUsageCodes, input.channelUsageNames, gui);
    input.widget = inputWidgetFromName(gui.Attribute("widget"));
    if (input.widget == kColorWidget && (input.valueType == kFloat3 || input.valueType == kFloat4)) {
        // The spot colour sits on the input element itself, not on its gui.
        auto& numericalInput = static_cast<InputDescNumericalBase&>(input);
        numericalInput.spotColorInfo.clear();
        readAttribute(numericalInput.spotColorInfo, element, "spotcolorinfo");
    }
    if (input.valueType == kImage) {
        if (const TiXmlElement* guiImage = gui.FirstChildElement("guiimage")) {
            readImageGui(element, *guiImage, static_cast<InputDescImage&>(input));
        }
    }
    readAttribute(input.group, gui, "group");
    readAttribute(input.description, gui, "description");
}

} // namespace

const char* const* inputWidgetNames() { return kInputWidgetNames; }

std::int32_t inputWidgetFromName(const char* name)
{
    if (name == nullptr) {
        return 0;
    }
    for (std::int32_t i = 1; i < kInputWidgetCount; ++i) {
        if (std::strcmp(kInputWidgetNames[i], name) == 0) {
            return i;
        }
    }
    return 0;
}

InputDescBase* parseInputElement(const TiXmlElement& element, PackageGraphDesc& graph)
{
    int type = -1;
    queryIntAttribute(element, "type", type);
    UniquePtr<InputDescBase> input(makeDescription(type, element));
    if (!input) {
        return nullptr;
    }
    input->valueType = type;
    readAttribute(input->identifier, element, "identifier");
    input->dollarIdentifier = !input->identifier.empty() && input->identifier.front() == '$';
    input->uid = parseUnsigned(element.Attribute("uid"));
    readAttribute(input->userTag, element, "usertag");
    linkAlteredOutputs(element.Attribute("alteroutputs"), *input, graph);

    if (const TiXmlElement* gui = element.FirstChildElement("inputgui")) {
        readInputGui(element, *gui, *input);
    } else {
        input->label = input->identifier;
        input->widget = 0;
        input->showAsPin = false;
    }
    input->xmpText = extractXmp(element);
    return input.release();
}

} // namespace Korvane::Details
