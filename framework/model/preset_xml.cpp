/*
 * Turns preset records into XML text and back. The writers stream the elements directly, from list
 * to preset to setting, and put attribute values through the two writeAttribute helpers. The
 * readers parse the text into a TinyXML document, find the top-level element and hand it to the
 * Details functions, which fill records in place. Those functions also accept an element together
 * with a graph, whose description then takes precedence over what the text says about package,
 * identifiers and types.
 */
#include "framework/model/preset_xml.h"

#include "framework/model/input_desc_base.h"
#include "framework/model/package_graph_desc.h"
#include "framework/model/text_forms.h"
#include "framework/model/xml_helpers.h"
#include "framework/model/xml_nesting_guard.h"

#include <charconv>
#include <iterator>
#include <string_view>
#include <tinyxml.h>

namespace Korvane {

namespace {

// ` name="value"` with the value entity-encoded: identifiers, paths and
// spot colour texts may hold quotes, '<' or '&' like any other text.
void writeAttribute(std::ostream& stream, const char* name, std::string_view value)
{
    Text encoded = Details::xmlEscape(value);
    stream << ' ' << name << "=\"";
    stream.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
    stream << '"';
}

// Numbers in plain decimal whatever locale the stream carries.
void writeAttribute(std::ostream& stream, const char* name, std::uint64_t value)
{
    // The largest 64-bit value has 20 digits, so the conversion always fits and its error code
    // needs no check; the digits carry no terminating NUL, hence the write by length.
    char digits[24];
    auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    stream << ' ' << name << "=\"";
    stream.write(digits, result.ptr - digits);
    stream << '"';
}

void writeSetting(std::ostream& stream, const PresetRecord::InputSetting& setting)
{
    stream << "  <presetinput";
    writeAttribute(stream, "identifier", setting.identifier);
    writeAttribute(stream, "uid", std::uint64_t{setting.uid});
    // Going through 32 bits first keeps a negative code from widening to 64 bits: -1 would be
    // written as 4294967295.
    writeAttribute(stream, "type", std::uint64_t{static_cast<std::uint32_t>(setting.valueType)});
    writeAttribute(stream, setting.valueType == kImage ? "filepath" : "value", setting.value);
    if (!setting.spotColorInfo.empty()) {
        writeAttribute(stream, "spotcolorinfo", setting.spotColorInfo);
    }
    stream << " />\n";
}

void readSetting(PresetRecord::InputSetting& setting, const TiXmlElement& element, const PackageGraphDesc* graph)
{
    // The uid comes first because it is the key into the graph; a missing attribute gives 0.
    setting.uid = Details::parseUnsigned(element.Attribute("uid"));
    if (graph != nullptr) {
        std::uint64_t position = graph->inputPosition(setting.uid);
        if (position < graph->inputs.size()) {
            setting.valueType = graph->inputs[position]->valueType;
            setting.identifier = graph->inputs[position]->identifier;
        } else {
            // A setting whose uid the graph lacks is kept, marked as having no type and with its
            // identifier left as it was.
            setting.valueType = PresetRecord::InputSetting::kNoType;
        }
    } else {
        int type = PresetRecord::InputSetting::kNoType;
        Details::queryIntAttribute(element, "type", type);
        setting.valueType = type;
        Details::readAttribute(setting.identifier, element, "identifier");
    }
    // The type must be settled by now: it decides whether spot colour text is accepted and which
    // attribute holds the value. For other types a "spotcolorinfo" attribute is ignored.
    if (setting.valueType == kFloat3 || setting.valueType == kFloat4) {
        Details::readAttribute(setting.spotColorInfo, element, "spotcolorinfo");
    }
    Details::readAttribute(setting.value, element, setting.valueType == kImage ? "filepath" : "value");
}

bool parseDocument(TiXmlDocument& document, const char* text) { return Details::parseOutsideXml(document, text); }

} // namespace

void writePresetXml(std::ostream& stream, const PresetRecord& preset)
{
    stream << " <qntpreset";
    writeAttribute(stream, "pkgurl", preset.packageUrl);
    writeAttribute(stream, "label", preset.label);
    if (!preset.userTags.empty()) {
        writeAttribute(stream, "usertags", preset.userTags);
    }
    stream << " >\n";
    for (const PresetRecord::InputSetting& setting : preset.inputs) {
        writeSetting(stream, setting);
    }
    stream << " </qntpreset>\n";
}

void writePresetListXml(std::ostream& stream, const Vector<PresetRecord>& presets)
{
    stream << "<qntpresets";
    writeAttribute(stream, "formatversion", std::string_view("1.1"));
    // The readers here do not consult this number; they count the child elements themselves.
    writeAttribute(stream, "count", std::uint64_t{presets.size()});
    stream << " >\n";
    for (const PresetRecord& preset : presets) {
        writePresetXml(stream, preset);
    }
    stream << "</qntpresets>\n";
}

bool readPresetXml(PresetRecord& preset, const char* text)
{
    TiXmlDocument document;
    if (!parseDocument(document, text)) {
        return false;
    }
    const TiXmlElement* element = document.FirstChildElement("qntpreset");
    if (element == nullptr) {
        return false;
    }
    Details::readPresetElement(preset, element, nullptr);
    return true;
}

bool readPresetListXml(Vector<PresetRecord>& presets, const char* text)
{
    TiXmlDocument document;
    if (!parseDocument(document, text)) {
        return false;
    }
    const TiXmlElement* list = document.FirstChildElement("qntpresets");
    if (list == nullptr) {
        return false;
    }
    std::size_t before = presets.size();
    Details::readPresetElements(presets, list, nullptr);
    // A list without presets gives false just like text that fails to parse; with 3 records before
    // and 2 children the size becomes 5 and the answer is true.
    return presets.size() > before;
}

namespace Details {

void readPresetElements(Vector<PresetRecord>& presets, const TiXmlElement* element, const PackageGraphDesc* graph)
{
    // Counting first lets one reserve cover the whole batch, so records already filled, with their
    // texts and settings, are not moved while the loop below appends.
    std::size_t count = 0;
    for (const TiXmlElement* child = element->FirstChildElement("qntpreset"); child != nullptr;
         child = child->NextSiblingElement("qntpreset")) {
        ++count;
    }
    presets.reserve(presets.size() + count);
    for (const TiXmlElement* child = element->FirstChildElement("qntpreset"); child != nullptr;
         child = child->NextSiblingElement("qntpreset")) {
        readPresetElement(presets.emplace_back(), child, graph);
    }
}

void readPresetElement(PresetRecord& preset, const TiXmlElement* element, const PackageGraphDesc* graph)
{
    readAttribute(preset.packageUrl, *element, "pkgurl");
    // Set after the attribute is read, so the graph's URL wins even when the text names another
    // package.
    if (graph != nullptr) {
        preset.packageUrl = graph->packageUrl;
    }
    readAttribute(preset.label, *element, "label");
    readAttribute(preset.description, *element, "description");
    readAttribute(preset.userTags, *element, "usertags");
    for (const TiXmlElement* child = element->FirstChildElement("presetinput"); child != nullptr;
         child = child->NextSiblingElement("presetinput")) {
        // Settings follow document order, and two with the same uid both stay.
        readSetting(preset.inputs.emplace_back(), *child, graph);
    }
}

} // namespace Details
} // namespace Korvane
