/*
 * Turns one input element into a description and ties it to the graph. The type code picks the
 * concrete class, then the base fields are filled, the altered outputs are linked in both
 * directions, and the gui child adds labels, widget, channels and image settings. The order
 * matters: the uid must be known before linking, and the value type before the gui is read,
 * because the gui step casts by it. The new description stays in a UniquePtr until the end, so an
 * early exit frees it.
 */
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

// The index is the widget code, so the order must agree with the widget constants in the headers
// (3 colour, 4 toggle button, 5 enum buttons).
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

// The attributes of an "input" element the reader takes.
enum InputAttribute : std::size_t { kTypeAttr, kDefaultAttr, kIdentifierAttr, kUidAttr, kUserTagAttr, kAlterOutputsAttr,
                                    kSpotColorAttr };
// Same order as the enumerators, which index the values read. The assertion below compares only
// the counts, so two swapped names would still compile.
constexpr std::string_view kInputAttributes[] = {"type", "default", "identifier", "uid", "usertag", "alteroutputs",
                                                 "spotcolorinfo"};
static_assert(std::size(kInputAttributes) == kSpotColorAttr + 1);

// The attributes of its "inputgui" element.
enum GuiAttribute : std::size_t { kLabelAttr, kShowAsAttr, kVisibleIfAttr, kWidgetAttr, kGroupAttr, kDescriptionAttr };
constexpr std::string_view kGuiAttributes[] = {"label", "showas", "visibleif", "widget", "group", "description"};
static_assert(std::size(kGuiAttributes) == kDescriptionAttr + 1);

template <class T>
InputDescBase* numerical(const char* defaultText, const TiXmlElement* gui)
{
    // Gives up ownership to the caller as a base pointer; a failed allocation passes through as
    // null.
    return readNumericalInput<T>(defaultText, gui).release();
}

// A description of the kind the type code names; null for any other code.
InputDescBase* makeDescription(int type, const char* defaultText, const TiXmlElement* gui)
{
    switch (type) {
    case kFloat: return numerical<float>(defaultText, gui);
    case kFloat2: return numerical<Math::Vector2<float>>(defaultText, gui);
    case kFloat3: return numerical<Math::Vector3<float>>(defaultText, gui);
    case kFloat4: return numerical<Math::Vector4<float>>(defaultText, gui);
    case kInteger: return numerical<int>(defaultText, gui);
    case kInteger2: return numerical<Math::Vector2<int>>(defaultText, gui);
    case kInteger3: return numerical<Math::Vector3<int>>(defaultText, gui);
    case kInteger4: return numerical<Math::Vector4<int>>(defaultText, gui);
    case kImage: return newObject<InputDescImage>();
    case kString:
        // A string_view must not be built from a null pointer, so an absent default becomes an
        // empty view.
        return newObject<InputDescString>(defaultText != nullptr ? std::string_view(defaultText) : std::string_view());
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
    // For "12,7" the first round takes "12" and leaves "7", the second takes "7" and leaves
    // nothing, which ends the loop.
    std::string_view rest(text);
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view piece = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        std::uint32_t uid = parseUnsigned(piece);
        std::uint64_t position = graph.outputPosition(uid);
        // A position past the outputs means the graph has no such uid; the piece is then skipped
        // and neither side is linked.
        if (position < graph.outputs.size()) {
            input.alteredOutputs.push_back(uid);
            graph.outputs[position].alteringInputs.push_back(input.uid);
        }
    }
    // Only the input's own list is put in order here, so "12,7" is kept as 7, 12. Each output's
    // list grows in the order the inputs are read.
    std::sort(input.alteredOutputs.begin(), input.alteredOutputs.end());
}

void readImageGui(const char* defaultText, const TiXmlElement& guiImage, InputDescImage& image)
{
    static constexpr std::string_view kNames[] = {"colortype", "format"};
    const AttributeValues values(guiImage, kNames);
    // Replaces the constructor's flags, so an image counts as colour only when the gui says so.
    // This must come before the default is read, since isColor decides how that text is parsed.
    image.flags = valueIs(values[0], "color") ? InputDescImage::kColorFlag : 0;
    if (defaultText != nullptr) {
        if (image.isColor()) {
            image.defaultColor = parseValue<Math::Vector4<float>>(defaultText);
        } else {
            // A greyscale default is one number spread over r, g and b with full alpha: "0.5"
            // gives 0.5, 0.5, 0.5, 1.
            float x = parseValue<float>(defaultText);
            image.defaultColor = {x, x, x, 1.f};
        }
    }
    // Added with OR to keep the colour bit: a "color" image in "float" format ends with flags 3.
    if (valueIs(values[1], "float")) {
        image.flags |= InputDescImage::kFloatFlag;
    }
    // Channel usages found on the gui element win; those of its guiimage child are only a
    // fallback.
    if (image.channelUsageCodes.empty()) {
        parseChannels(image.channels, image.channelUsageCodes, image.channelUsageNames, guiImage);
    }
}

// Needs the input's valueType already set. Channels are parsed before the image part, which checks
// whether any were found.
void readInputGui(const AttributeValues& element, const TiXmlElement& gui, InputDescBase& input)
{
    const AttributeValues values(gui, kGuiAttributes);
    assignAttribute(input.label, values[kLabelAttr]);
    const char* showAs = values[kShowAsAttr];
    // With no text, image inputs are shown as pins and other types are not. Any text other than
    // "pin" turns the pin off, even for an image.
    if (showAs != nullptr && *showAs != '\0') {
        input.showAsPin = std::strcmp(showAs, "pin") == 0;
    } else {
        input.showAsPin = input.valueType == kImage;
    }
    assignAttribute(input.visibleIf, values[kVisibleIfAttr]);
    parseChannels(input.channels, input.channelUsageCodes, input.channelUsageNames, gui);
    input.widget = inputWidgetFromName(values[kWidgetAttr]);
    // The type test also makes the cast below valid: makeDescription builds float3 and float4
    // inputs as numerical descriptions.
    if (input.widget == kColorWidget && (input.valueType == kFloat3 || input.valueType == kFloat4)) {
        // The spot colour sits on the input element itself, not on its gui.
        auto& numericalInput = static_cast<InputDescNumericalBase&>(input);
        numericalInput.spotColorInfo.clear();
        assignAttribute(numericalInput.spotColorInfo, element[kSpotColorAttr]);
    }
    if (input.valueType == kImage) {
        // Without a guiimage child the image keeps its constructor's flags and colour, and the
        // element's default text is not used.
        if (const TiXmlElement* guiImage = gui.FirstChildElement("guiimage")) {
            readImageGui(element[kDefaultAttr], *guiImage, static_cast<InputDescImage&>(input));
        }
    }
    assignAttribute(input.group, values[kGroupAttr]);
    assignAttribute(input.description, values[kDescriptionAttr]);
}

} // namespace

const char* const* inputWidgetNames() { return kInputWidgetNames; }

std::int32_t inputWidgetFromName(const char* name)
{
    if (name == nullptr) {
        return 0;
    }
    // Starts at 1 because position 0 is the empty text, which shares its code with "not found".
    for (std::int32_t i = 1; i < kInputWidgetCount; ++i) {
        if (std::strcmp(kInputWidgetNames[i], name) == 0) {
            return i;
        }
    }
    return 0;
}

InputDescBase* parseInputElement(const TiXmlElement& element, PackageGraphDesc& graph)
{
    const AttributeValues values(element, kInputAttributes);
    // No value type has the code -1, so a type left unread leads to a null description.
    int type = -1;
    readLeadingInt(values[kTypeAttr], type);
    const TiXmlElement* gui = element.FirstChildElement("inputgui");
    UniquePtr<InputDescBase> input(makeDescription(type, values[kDefaultAttr], gui));
    if (!input) {
        return nullptr;
    }
    input->valueType = type;
    assignAttribute(input->identifier, values[kIdentifierAttr]);
    // The emptiness test comes first because front() on an empty text is undefined.
    input->dollarIdentifier = !input->identifier.empty() && input->identifier.front() == '$';
    // Must be set before linkAlteredOutputs, which copies this uid into the outputs' altering
    // lists.
    input->uid = parseUnsigned(values[kUidAttr]);
    assignAttribute(input->userTag, values[kUserTagAttr]);
    linkAlteredOutputs(values[kAlterOutputsAttr], *input, graph);

    if (gui != nullptr) {
        readInputGui(values, *gui, *input);
    } else {
        // Without a gui the identifier doubles as the label. An image is then not shown as a pin,
        // unlike an image whose gui merely lacks "showas".
        input->label = input->identifier;
        input->widget = 0;
        input->showAsPin = false;
    }
    input->xmpText = extractXmp(element);
    return input.release();
}

} // namespace Korvane::Details
