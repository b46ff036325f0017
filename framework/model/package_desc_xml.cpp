// The reader of the package description XML: one graph description per
// usable "graph" element, with its outputs, inputs (global ones first), gui
// group labels, embedded presets and XMP blocks.
#include "framework/model/package_desc.h"

#include "framework/base/text_conversion.h"
#include "framework/model/input_desc_base.h"
#include "framework/model/input_element.h"
#include "framework/model/output_element.h"
#include "framework/model/preset_xml.h"
#include "framework/model/text_forms.h"
#include "framework/model/xml_helpers.h"
#include "framework/model/xml_nesting_guard.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <new>
#include <tinyxml.h>

namespace Korvane {

namespace {

// The identifiers of the global inputs a graph may take over.
constexpr const char* kGlobalInputIdentifiers[] = {"$time", "$normalformat"};

using ElementList = Vector<const TiXmlElement*>;

std::uint64_t countChildren(const TiXmlElement& parent, const char* name)
{
    std::uint64_t count = 0;
    for (const TiXmlElement* child = parent.FirstChildElement(name); child != nullptr;
         child = child->NextSiblingElement(name)) {
        ++count;
    }
    return count;
}

// Room for the children a "count" attribute announces, never more than the
// element really holds: the count is a hint and may be anything.
template <class List>
void reserveForCount(List& list, const TiXmlElement& parent, const char* childName, std::uint64_t extra = 0)
{
    // A missing, zero or negative count reserves nothing, and the list then grows as elements are
    // added.
    int announced = 0;
    if (!Details::queryIntAttribute(parent, "count", announced) || announced <= 0) {
        return;
    }
    std::uint64_t present = countChildren(parent, childName);
    // reserve() takes a total capacity, so extra stands for the elements already in the list. With
    // two held and three children present, count="1000000" asks for 3 + 2 = 5 slots, while
    // count="2" asks for 4 and leaves the last element to normal growth.
    list.reserve(std::min<std::uint64_t>(static_cast<std::uint64_t>(announced), present) + extra);
}

bool isGlobalInputIdentifier(const char* identifier)
{
    // TinyXML returns null for an absent attribute, and strcmp must not be given null.
    if (identifier == nullptr) {
        return false;
    }
    return std::any_of(std::begin(kGlobalInputIdentifiers), std::end(kGlobalInputIdentifiers),
                       [identifier](const char* wanted) { return std::strcmp(identifier, wanted) == 0; });
}

// The returned pointers belong to the XML document. They stay usable while the graphs are read
// because parseXml removes "graph" elements and leaves the "global" element in place.
ElementList globalInputCandidates(const TiXmlElement& root)
{
    ElementList candidates;
    const TiXmlElement* global = root.FirstChildElement("global");
    const TiXmlElement* inputs = global != nullptr ? global->FirstChildElement("inputs") : nullptr;
    if (inputs == nullptr) {
        return candidates;
    }
    for (const TiXmlElement* input = inputs->FirstChildElement("input"); input != nullptr;
         input = input->NextSiblingElement("input")) {
        if (isGlobalInputIdentifier(input->Attribute("identifier"))) {
            candidates.push_back(input);
        }
    }
    return candidates;
}

// The code is the position of the first exact, case-sensitive match, so the order of the table
// decides the result. For example, "filter" gives 3 in the graph type table.
std::int32_t nameCode(const Text& text, const char* const* names, std::int32_t count, std::int32_t unknown)
{
    for (std::int32_t code = 0; code < count; ++code) {
        if (text == names[code]) {
            return code;
        }
    }
    return unknown;
}

// An empty text leaves the default code 8 in place, whereas a text the table lacks gives 9.
void readGraphType(PackageGraphDesc& graph)
{
    if (graph.graphTypeText.empty()) {
        return;
    }
    // Both constants are positions in the graph type table, "light" and "UNKNOWN", and must change
    // with it if its order changes.
    constexpr std::int32_t kLight = 6;
    constexpr std::int32_t kUnknown = 9;
    graph.graphType = nameCode(graph.graphTypeText, graphTypeNames(), kGraphTypeCount, kUnknown);
    // "environment_light" has no table entry of its own, so it arrives here as unknown and is
    // turned into the code of "light".
    if (graph.graphType == kUnknown && graph.graphTypeText == "environment_light") {
        graph.graphType = kLight;
    }
}

void readMaterialModel(PackageGraphDesc& graph)
{
    if (!graph.materialModelText.empty()) {
        // The position of "UNKNOWN" in the material model table. An absent model keeps the default
        // 3 instead.
        constexpr std::int32_t kUnknown = 4;
        graph.materialModel = nameCode(graph.materialModelText, materialModelNames(), kMaterialModelCount, kUnknown);
    }
}

// The plain form of a physical size, "x,y,z" with each piece one whole
// number, read without the formatted reader; false for any other text.
bool quickPhysicalSize(std::string_view text, Math::Vector3<float>& size)
{
    // The pieces are collected here first, so a failure on a later piece leaves size untouched for
    // the formatted reader that follows.
    float components[3] = {};
    for (int i = 0; i < 3; ++i) {
        // The third piece is whatever remains and is not searched for a comma: "1,2,3,4" hands
        // "3,4" to the float reader as one piece.
        const std::size_t comma = i < 2 ? text.find(',') : std::string_view::npos;
        if (i < 2 && comma == std::string_view::npos) {
            return false;
        }
        if (!Details::readWholeFloat(text.substr(0, comma), components[i])) {
            return false;
        }
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    size = {components[0], components[1], components[2]};
    return true;
}

// Up to three floats under the pattern "%f,%f,%f", read in the C locale
// whatever locale the process uses; unmatched components stay 0.
Math::Vector3<float> readPhysicalSize(const char* text)
{
    Math::Vector3<float> size;
    if (text == nullptr || *text == '\0') {
        return size;
    }
    if (quickPhysicalSize(text, size)) {
        return size;
    }
    // Created at the first use and kept for the life of the process. Under a locale with a decimal
    // comma, "%f" would stop at the point in "1.5,2,3", the pattern's comma would then not match,
    // and just x = 1 would be read.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    // uselocale switches the calling thread alone, so other threads keep their locale. If the C
    // locale could not be created, no switch is made and previous stays 0, which also skips the
    // restore below.
    locale_t previous = cLocale != locale_t(0) ? uselocale(cLocale) : locale_t(0);
    // The match count is not needed: "2.5,4" fills x and y and leaves z as it was.
    std::sscanf(text, "%f,%f,%f", &size.x, &size.y, &size.z);
    if (previous != locale_t(0)) {
        uselocale(previous);
    }
    return size;
}

// The attributes of a "graph" element the reader takes.
enum GraphAttribute : std::size_t { kPackageUrlAttr, kLabelAttr, kDescriptionAttr, kCategoryAttr, kKeywordsAttr,
                                    kAuthorAttr, kAuthorUrlAttr, kUserTagAttr, kGroupAttr, kGraphTypeAttr,
                                    kMaterialModelAttr, kPhysicalSizeAttr, kIconAttr };
// The order must follow GraphAttribute, because the enum values index the attributes read under
// these names.
constexpr std::string_view kGraphAttributes[] = {"pkgurl",    "label",     "description",   "category",
                                                 "keywords",  "author",    "authorurl",     "usertag",
                                                 "group",     "graphtype", "materialModel", "physicalSize",
                                                 "icon"};
// Compares the lengths alone. Two names in swapped order would still compile and fill each other's
// fields.
static_assert(std::size(kGraphAttributes) == kIconAttr + 1);

void readGraphAttributes(const Details::AttributeValues& values, PackageGraphDesc& graph)
{
    using Details::assignAttribute;
    assignAttribute(graph.packageUrl, values[kPackageUrlAttr]);
    assignAttribute(graph.label, values[kLabelAttr]);
    assignAttribute(graph.description, values[kDescriptionAttr]);
    assignAttribute(graph.category, values[kCategoryAttr]);
    assignAttribute(graph.keywords, values[kKeywordsAttr]);
    assignAttribute(graph.author, values[kAuthorAttr]);
    assignAttribute(graph.authorUrl, values[kAuthorUrlAttr]);
    assignAttribute(graph.userTag, values[kUserTagAttr]);
    assignAttribute(graph.group, values[kGroupAttr]);
    assignAttribute(graph.graphTypeText, values[kGraphTypeAttr]);
    assignAttribute(graph.materialModelText, values[kMaterialModelAttr]);
    // These two derive their codes from graphTypeText and materialModelText, so they must follow
    // the assignments above.
    readGraphType(graph);
    readMaterialModel(graph);
    graph.physicalSize = readPhysicalSize(values[kPhysicalSizeAttr]);
}

// Each element is parsed straight into a new entry at the end of the list, which keeps document
// order. Without an "outputs" element the list stays empty, and readGraph then drops the graph.
void readOutputs(const TiXmlElement& element, PackageGraphDesc& graph)
{
    const TiXmlElement* outputs = element.FirstChildElement("outputs");
    if (outputs == nullptr) {
        return;
    }
    reserveForCount(graph.outputs, *outputs, "output");
    for (const TiXmlElement* output = outputs->FirstChildElement("output"); output != nullptr;
         output = output->NextSiblingElement("output")) {
        Details::parseOutputElement(*output, graph.outputs.emplace_back());
    }
}

// Takes ownership of a description that the input reader returned.
void adoptInput(PackageGraphDesc& graph, InputDescBase* input)
{
    // Holds the input while push_back may throw: on failure it is destroyed here, and on success
    // it is released after the list has its pointer, so there is one owner at each moment.
    UniquePtr<InputDescBase> owned(input);
    graph.inputs.push_back(owned.get());
    owned.release();
}

// The candidates are parsed anew for each graph, since every graph destroys its own inputs and
// could not share one object with another. A result that is not adopted is destroyed at the end of
// its round.
void readGlobalInputs(const ElementList& candidates, PackageGraphDesc& graph)
{
    for (const TiXmlElement* candidate : candidates) {
        UniquePtr<InputDescBase> input(Details::parseInputElement(*candidate, graph));
        // A global input belongs only to the graphs whose outputs it alters.
        if (input && !input->alteredOutputs.empty()) {
            adoptInput(graph, input.release());
        }
    }
}

Map<Text, Text> readGuiGroups(const TiXmlElement& element)
{
    Map<Text, Text> labels;
    const TiXmlElement* groups = element.FirstChildElement("guigroups");
    if (groups == nullptr) {
        return labels;
    }
    for (const TiXmlElement* group = groups->FirstChildElement("guigroup"); group != nullptr;
         group = group->NextSiblingElement("guigroup")) {
        static constexpr std::string_view kNames[] = {"identifier", "label"};
        // The values come back in the order of kNames: 0 is the identifier, 1 the label.
        const Details::AttributeValues values(*group, kNames);
        Text identifier;
        Text label;
        Details::assignAttribute(identifier, values[0]);
        Details::assignAttribute(label, values[1]);
        labels.emplace(std::move(identifier), std::move(label)); // the first label wins
    }
    return labels;
}

// Appends after the global inputs already in the list, so readGlobalInputs has to run first to
// give the documented order.
void readOwnInputs(const TiXmlElement& element, PackageGraphDesc& graph)
{
    const TiXmlElement* inputs = element.FirstChildElement("inputs");
    if (inputs == nullptr) {
        return;
    }
    Map<Text, Text> groupLabels = readGuiGroups(element);
    // The current size covers the global inputs: one of them plus four announced and present own
    // inputs reserves five slots.
    reserveForCount(graph.inputs, *inputs, "input", graph.inputs.size());
    for (const TiXmlElement* input = inputs->FirstChildElement("input"); input != nullptr;
         input = input->NextSiblingElement("input")) {
        UniquePtr<InputDescBase> desc(Details::parseInputElement(*input, graph));
        if (!desc) {
            continue;
        }
        // The group text names a gui group; the input shows that group's label.
        auto label = groupLabels.find(desc->group);
        // A group that matches no gui group becomes empty, so its raw identifier is not kept as a
        // label.
        desc->group = label != groupLabels.end() ? label->second : Text();
        adoptInput(graph, desc.release());
    }
}

// Fills `graph` from a "graph" element; false when the graph has no output
// and is dropped.
bool readGraph(const TiXmlElement& element, const ElementList& globalInputs, PackageDesc& package,
               PackageGraphDesc& graph)
{
    const Details::AttributeValues values(element, kGraphAttributes);
    readGraphAttributes(values, graph);
    if (const char* icon = values[kIconAttr]; icon != nullptr && *icon != '\0') {
        // The icon is looked up among those the package holds at this moment, so they have to be
        // loaded before parsing. A name that is not found leaves iconBytes empty.
        auto found = package.icons().find(Details::utf8ToWide(icon));
        if (found != package.icons().end()) {
            graph.iconBytes = found->second;
        }
    }
    // A plain address, so the package must stay where it is for as long as its graphs use it.
    graph.parentPackage = &package;

    readOutputs(element, graph);
    if (graph.outputs.empty()) {
        return false; // a graph without outputs is dropped
    }
    // The index stores positions, so it is built once the output list is complete, and before the
    // input reader is handed the graph.
    graph.indexOutputs();
    readGlobalInputs(globalInputs, graph);
    readOwnInputs(element, graph);
    // Waits for both groups of inputs, as an index built between them would lack the graph's own.
    graph.indexInputs();
    for (GraphOutputDesc& output : graph.outputs) {
        std::sort(output.alteringInputs.begin(), output.alteringInputs.end());
    }
    // Presets are read last among the lists, when the graph passed along already has its inputs
    // and both indexes.
    if (const TiXmlElement* presets = element.FirstChildElement("qntpresets")) {
        Details::readPresetElements(graph.presets, presets, &graph);
    }
    graph.xmpText = Details::extractXmp(element);
    return true;
}

} // namespace

// Appends the usable graphs to those the package already holds. It returns false when the XML
// cannot be parsed, when the root, its "asmuid" or the "graphs" element is absent, or when memory
// runs out. A dropped graph is no failure, so true may come with no new graph.
bool PackageDesc::parseXml(const char* text)
{
    TiXmlDocument document;
    if (!Details::parseOutsideXml(document, text)) {
        return false;
    }
    TiXmlElement* root = document.FirstChildElement("qntdescription");
    if (root == nullptr || root->Attribute("asmuid") == nullptr) {
        return false;
    }
    // Stored before the "graphs" element is looked for, so the new value remains even if the call
    // then returns false.
    assemblyUid_ = Details::parseUnsigned(root->Attribute("asmuid"));
    TiXmlElement* graphs = root->FirstChildElement("graphs");
    if (graphs == nullptr) {
        return false;
    }

    // Marks where this call's graphs begin. An index is used because an iterator would not survive
    // growth of the vector.
    const std::size_t firstNew = graphs_.size();
    try {
        ElementList globalInputs = globalInputCandidates(*root);
        // Has to come before the loop, which removes the very elements that are counted here.
        reserveForCount(graphs_, *graphs, "graph", firstNew);
        TiXmlElement* element = graphs->FirstChildElement("graph");
        while (element != nullptr) {
            // Taken first because RemoveChild deletes the element, and its sibling link with it.
            TiXmlElement* next = element->NextSiblingElement("graph");
            PackageGraphDesc graph;
            if (readGraph(*element, globalInputs, *this, graph)) {
                // The move empties the local graph's input list, so its destructor at the end of
                // the round does not delete inputs that graphs_ now owns.
                graphs_.push_back(std::move(graph));
            }
            // Nothing reads a graph's elements again: freed now, their
            // memory holds the next graphs' descriptions instead of fresh
            // pages being faulted in for them.
            graphs->RemoveChild(element);
            element = next;
        }
        xmpText_ = Details::extractXmp(*root);
    } catch (const std::bad_alloc&) {
        // Rolls back to the graphs held before the call. The erased ones destroy their inputs, and
        // the graph being read was already destroyed when the exception left the loop.
        graphs_.erase(graphs_.begin() + static_cast<std::ptrdiff_t>(firstNew), graphs_.end());
        return false;
    }
    return true;
}

} // namespace Korvane
