// The graph texture map's script interface IQuintariaTexMap: the dispatcher
// of its IGraphNode part and the node's operations behind each function.
// The functions are thin: they unpack and check script values, then call the
// node, its parameter manager or the output cache.
#include "plugin/nodes/graph_node.h"

#include "framework/base/text_conversion.h"
#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/input_instance_string.h"
#include "framework/model/math_vector.h"
#include "framework/model/package_graph_desc.h"
#include "plugin/core/output_cache.h"
#include "plugin/nodes/output_node.h"

#include <maxexceptions.h>

#include <set>
#include <string>

namespace Zel::Max::Commands {

namespace {

// The i-th parameter of a call, read as the host's checked array reads it:
// a missing one raises the out-of-range exception before anything runs.
FPValue& Arg(FPParams* p, std::size_t i)
{
    // A null parameter block is replaced by an empty one, so it fails in the same way as a block
    // that is too short.
    static FPParams none;
    return (p != nullptr ? p : &none)->params[i];
}

// Both are read before the function runs, so a call with too few
// parameters changes nothing.
const MSTR& TextArg(FPParams* p, std::size_t i)
{
    // A null string reads as empty text. The returned reference points either at this shared
    // object or into the parameter block, so it must not be kept beyond the call.
    static const MSTR empty;
    const FPValue& value = Arg(p, i);
    return value.tstr != nullptr ? *value.tstr : empty;
}

// The member pointer picks the FPValue field to read, which lets one helper serve colours and
// points. A null field gives a default-constructed T, and the result is a copy.
template <class T>
T PointArg(FPParams* p, std::size_t i, T* FPValue::*member)
{
    const FPValue& value = Arg(p, i);
    return value.*member != nullptr ? *(value.*member) : T();
}

// Returns a copy, empty when the array pointer is null, so the list stays usable after the
// parameter itself has been freed.
std::vector<MSTR> TextTabArg(FPParams* p, std::size_t i)
{
    const FPValue& value = Arg(p, i);
    return value.tstr_tab != nullptr ? *value.tstr_tab : std::vector<MSTR>();
}

} // namespace

FPInterfaceDesc* IGraphNode::GetDesc() { return GetGraphNodeInterfaceDesc(); }

// Arguments are unpacked first, then the node's method runs, and a returned value is loaded into
// result under the type code scripts expect. Functions without a value leave result untouched. The
// time is ignored, and exceptions from the arguments or the node pass through to the caller.
FPStatus IGraphNode::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    switch (fid) {
    case kSelectGraph: selectGraph(); break;
    // The returned string is a temporary that lives until the end of this statement, so Load must
    // be finished with the pointer by then. The other string results follow the same pattern.
    case kGetSourceFilePath: result.Load(TYPE_TSTR_BV, getSourceFilePath().data()); break;
    case kGetCurrentPackageName: result.Load(TYPE_TSTR_BV, getCurrentPackageName().data()); break;
    case kGetCurrentGraphName: result.Load(TYPE_TSTR_BV, getCurrentGraphName().data()); break;
    case kSetPackageAndGraphNames: {
        // Named locals fix the reading order, index 0 before index 1, which C++ leaves open for
        // the arguments of a single call.
        const MSTR& package = TextArg(p, 0);
        const MSTR& graph = TextArg(p, 1);
        result.Load(TYPE_BOOL, setPackageAndGraphNames(package, graph));
        break;
    }
    case kReloadQuintaria: reloadQuintaria(); break;
    case kResetInputsToDefault: resetInputsToDefault(); break;
    case kGetOutputsNamesFromCurrentGraph: result.Load(TYPE_TSTR_TAB_BV, getOutputsNamesFromCurrentGraph()); break;
    case kGetInputsIdentifiersFromCurrentGraph:
        result.Load(TYPE_TSTR_TAB, getInputsIdentifiersFromCurrentGraph());
        break;
    case kGetPresetIdentifiers: result.Load(TYPE_TSTR_TAB_BV, getPresetIdentifiers()); break;
    case kSetInputColor: {
        // The setters take the value at index 0 and the identifier at index 1, while the getters
        // take the identifier at index 0.
        const Color value = PointArg(p, 0, &FPValue::clr);
        setInputColor(value, TextArg(p, 1));
        break;
    }
    case kSetInputInt: {
        const int value = Arg(p, 0).i;
        setInputInt(value, TextArg(p, 1));
        break;
    }
    case kSetInputFloat: {
        const float value = Arg(p, 0).f;
        setInputFloat(value, TextArg(p, 1));
        break;
    }
    case kSetInputBool: {
        // A script boolean arrives in the integer field, so it is read just like an int.
        const BOOL value = Arg(p, 0).i;
        setInputBool(value, TextArg(p, 1));
        break;
    }
    case kSetInputComboSelection: {
        const int value = Arg(p, 0).i;
        setInputComboSelection(value, TextArg(p, 1));
        break;
    }
    case kSetInputVec2: {
        const Point2 value = PointArg(p, 0, &FPValue::p2);
        setInputVec2(value, TextArg(p, 1));
        break;
    }
    case kSetInputVec3: {
        const Point3 value = PointArg(p, 0, &FPValue::p);
        setInputVec3(value, TextArg(p, 1));
        break;
    }
    case kSetInputVec4: {
        const Point4 value = PointArg(p, 0, &FPValue::p4);
        setInputVec4(value, TextArg(p, 1));
        break;
    }
    case kSetInputString: {
        const MSTR& value = TextArg(p, 0);
        setInputString(value, TextArg(p, 1));
        break;
    }
    case kGetInputColor: result.Load(TYPE_RGBA_BV, getInputColor(TextArg(p, 0))); break;
    case kGetInputInt: result.Load(TYPE_INT, getInputInt(TextArg(p, 0))); break;
    case kGetInputFloat: result.Load(TYPE_FLOAT, getInputFloat(TextArg(p, 0))); break;
    case kGetInputBool: result.Load(TYPE_BOOL, getInputBool(TextArg(p, 0))); break;
    case kGetInputComboSelection: result.Load(TYPE_INT, getInputComboSelection(TextArg(p, 0))); break;
    case kGetInputVec2: result.Load(TYPE_POINT2_BV, getInputVec2(TextArg(p, 0))); break;
    case kGetInputVec3: result.Load(TYPE_POINT3, getInputVec3(TextArg(p, 0))); break;
    case kGetInputVec4: result.Load(TYPE_POINT4, getInputVec4(TextArg(p, 0))); break;
    case kGetInputString: result.Load(TYPE_TSTR_BV, getInputString(TextArg(p, 0)).data()); break;
    case kApplyValuesToSelectedPreset: ApplyValuesToSelectedPreset(); break;
    case kCreatePreset: CreatePreset(TextArg(p, 0)); break;
    case kRemoveAllPresets: RemoveAllPresets(); break;
    case kRemoveOnePreset: RemoveOnePreset(TextArg(p, 0)); break;
    case kImportPreset: ImportPreset(TextArg(p, 0)); break;
    case kImportConnectorPreset: ImportConnectorPreset(TextArg(p, 0)); break;
    case kExportPreset: ExportPreset(TextArg(p, 0)); break;
    case kExportPresetList: {
        const MSTR& path = TextArg(p, 0);
        // The names are copied out because the parameter holding them is freed below, after the
        // export has used them.
        std::vector<MSTR> names = TextTabArg(p, 1);
        exportPresetList(path, names);
        // The array handed in is released once written.
        Arg(p, 1).Free();
        break;
    }
    case kBakeOutputsOfSelectedGraph: {
        const MSTR& folder = TextArg(p, 0);
        const MSTR& extension = TextArg(p, 1);
        BakeOutputsOfSelectedGraph(folder, extension);
        break;
    }
    case kGetMaterialDependentCount: result.Load(TYPE_INT, getMaterialDependentCount()); break;
    // The result is the stored flag and not the argument, so passing 5 returns 1.
    case kSetUsePhysicalSize: result.Load(TYPE_BOOL, setUsePhysicalSize(Arg(p, 0).i)); break;
    case kUsePhysicalSize: result.Load(TYPE_BOOL, usePhysicalSize()); break;
    case kGetCurrentGraphPhysicalSize: result.Load(TYPE_POINT3, getCurrentGraphPhysicalSize()); break;
    case kGetUniqueID: result.Load(TYPE_TSTR_BV, getUniqueID().data()); break;
    // An unknown function id returns early with nothing run and result unchanged.
    default: return FPS_NO_SUCH_FUNCTION;
    }
    return FPS_OK;
}

} // namespace Zel::Max::Commands

namespace Zel::Max::Nodes {

namespace {

// Identifiers are ASCII: each wide character keeps its low byte.
std::string NarrowIdentifier(const MSTR& identifier) { return CStr::FromWStr(identifier).str(); }

// Turns the framework's UTF-8 text into the host's wide string. Both steps pass explicit sizes, so
// neither relies on a terminator.
MSTR WideFromUtf8(const Korvane::Text& text)
{
    const Korvane::WideText wide = Korvane::Details::utf8ToWide(std::string_view(text.data(), text.size()));
    return MSTR(std::u16string_view(wide.data(), wide.size()));
}

// Builds the message a script sees, for example "Function: iGetInputInt - No input could be found
// using the given identifier". Being noreturn, it lets ScriptInput end on a call to it without a
// return statement.
[[noreturn]] void ThrowGetterError(const char16_t* function, const char16_t* reason)
{
    const MSTR text = MSTR(u"Function: ") + MSTR(function) + MSTR(u" - ") + MSTR(reason);
    throw MAXException(text.data(), 0);
}

// The first `count` components of a numerical input as floats, for the
// value types listed; the getter's type text otherwise.
template <class Float, class Int>
bool ReadComponents(const Korvane::InputInstanceBase& input, float* out, int count)
{
    // The cast tests the real type of the instance, so the caller may try one vector size after
    // another. The count must not exceed the components of either vector type or the size of out.
    if (const auto* f = dynamic_cast<const Korvane::InputInstanceNumerical<Float>*>(&input)) {
        for (int i = 0; i < count; ++i) {
            out[i] = f->value()[static_cast<unsigned>(i)];
        }
        return true;
    }
    if (const auto* n = dynamic_cast<const Korvane::InputInstanceNumerical<Int>*>(&input)) {
        for (int i = 0; i < count; ++i) {
            // Integers are converted without scaling: 255 becomes 255.0f, not 1.0f.
            out[i] = static_cast<float>(n->value()[static_cast<unsigned>(i)]);
        }
        return true;
    }
    // Nothing has been written to out at this point, so the caller's initial values remain.
    return false;
}

} // namespace

// Common entry of the getInput methods: it finds the input and checks its declared type before any
// value is read. The static_casts in those getters rely on this check, so a type added to a
// getter's list must also fit the cast or the ReadComponents call that follows. The reference is
// never null, as both failures throw.
Korvane::InputInstanceBase& GraphNode::ScriptInput(const MSTR& identifier, const char16_t* function,
                                                   std::initializer_list<int> valueTypes) const
{
    Korvane::InputInstanceBase* input = FindInputByIdentifier(NarrowIdentifier(identifier));
    if (input == nullptr) {
        ThrowGetterError(function, u"No input could be found using the given identifier");
    }
    // The lookup comes first, so an unknown identifier and a wrong type give different messages.
    // One matching entry in the list is enough.
    for (int type : valueTypes) {
        if (input->desc()->valueType == type) {
            return *input;
        }
    }
    ThrowGetterError(function, u"Requested input type does not match the requested input");
}

// Common exit of the setInput methods. The value goes through the parameter manager instead of
// straight into the input instance. The wrapper is freed here, so callers must not use or free it
// afterwards.
void GraphNode::SetInputFromScript(FPValue& value, const MSTR& identifier)
{
    paramManager_.SetInputByScriptName(identifier, value);
    value.Free();
}

MSTR GraphNode::getSourceFilePath() { return packagePath_.GetString(); }

MSTR GraphNode::getCurrentPackageName() { return packageName_; }

// Gives the graph's label, not its key or package URL, and empty text when no graph or no
// description is present.
MSTR GraphNode::getCurrentGraphName()
{
    const Korvane::GraphInstance* graph = GetCurrentGraphInstance();
    return graph != nullptr && graph->desc() != nullptr ? WideFromUtf8(graph->desc()->label) : MSTR();
}

std::vector<MSTR> GraphNode::getOutputsNamesFromCurrentGraph()
{
    std::vector<MSTR> names;
    // Empty slots are skipped, so a position in the returned list need not equal the slot number:
    // with slots A, null, B the name of B is at index 1.
    for (const OutputNode* map : outputNodes_) {
        if (map != nullptr) {
            names.push_back(map->GetOutputUsageName());
        }
    }
    return names;
}

std::vector<MSTR> GraphNode::getPresetIdentifiers()
{
    std::vector<MSTR> names;
    const Korvane::GraphInstance* graph = GetCurrentGraphInstance();
    if (graph == nullptr || graph->desc() == nullptr) {
        return names;
    }
    const auto& store = paramManager_.GetSelection().presets;
    // Presets are filed under a key made from the graph's package URL. That differs from the
    // current graph key set in setPackageAndGraphNames, which is made from the label, so the two
    // must not be swapped.
    auto found = store.find(GraphKeyOf(graph->desc()->packageUrl));
    if (found != store.end()) {
        // The names are the keys of the preset map and come out in its order. ExportPreset passes
        // this list on unchanged.
        for (const auto& [label, preset] : found->second) {
            names.push_back(label);
        }
    }
    return names;
}

// The result only tells whether the package loaded. It is TRUE even when no graph has the given
// name, and the selection is then left as it stood after loading.
BOOL GraphNode::setPackageAndGraphNames(const MSTR& packageName, const MSTR& graphName)
{
    const MaxSDK::Util::Path path(packageName.data());
    // The name is set before loading and is not put back here if the load fails.
    SetPackageName(path);
    if (!LoadPackage(path, false, false, nullptr, nullptr)) {
        return FALSE;
    }
    // The named graph becomes current when the package has one (by its
    // label as text, or as the node's key of it).
    for (const auto& graph : graphInstances_) {
        if (graph == nullptr || graph->desc() == nullptr) {
            continue;
        }
        const MSTR key = GraphKeyOf(graph->desc()->label);
        // Either spelling is accepted, and the first graph that matches ends the search.
        if (key == graphName || WideFromUtf8(graph->desc()->label) == graphName) {
            // Rebuilding the parameter block is skipped when the graph is already current.
            // Otherwise the new key is stored first, so that the rebuild runs with it in place.
            if (!(key == paramManager_.GetSelection().currentGraphKey)) {
                paramManager_.GetSelection().currentGraphKey = key;
                RebuildInputParamBlock(false, false);
            }
            break;
        }
    }
    return TRUE;
}

void GraphNode::reloadQuintaria() { ReloadPackage(); }

void GraphNode::resetInputsToDefault() { ResetInputs(); }

// Lists the inputs in the order of the graph's description. Visibility is not consulted, so an
// input hidden by its condition appears too. These are the texts that the getters and setters
// accept as identifiers.
std::vector<MSTR> GraphNode::getInputsIdentifiersFromCurrentGraph()
{
    std::vector<MSTR> identifiers;
    const Korvane::GraphInstance* graph = GetCurrentGraphInstance();
    if (graph != nullptr && graph->desc() != nullptr) {
        for (const Korvane::InputDescBase* input : graph->desc()->inputs) {
            identifiers.push_back(WideFromUtf8(input->identifier));
        }
    }
    return identifiers;
}

// Like the other setters, this wraps the value with a type code and hands it to
// SetInputFromScript, which also frees the wrapper. Unlike the getters, the setters do not check
// the input's declared type here; the type code is all that tells the parameter manager what it
// receives.
void GraphNode::setInputColor(const Color& value, const MSTR& identifier)
{
    FPValue wrapped;
    wrapped.Load(TYPE_COLOR, value);
    SetInputFromScript(wrapped, identifier);
}

void GraphNode::setInputInt(int value, const MSTR& identifier)
{
    FPValue wrapped;
    wrapped.Load(TYPE_INT_BR, value);
    SetInputFromScript(wrapped, identifier);
}

void GraphNode::setInputFloat(float value, const MSTR& identifier)
{
    FPValue wrapped;
    wrapped.Load(TYPE_FLOAT_BR, value);
    SetInputFromScript(wrapped, identifier);
}

void GraphNode::setInputBool(BOOL value, const MSTR& identifier)
{
    FPValue wrapped;
    // The value is passed on as given and is not reduced to 0 or 1, in contrast to
    // setUsePhysicalSize.
    wrapped.Load(TYPE_BOOL, static_cast<int>(value));
    SetInputFromScript(wrapped, identifier);
}

void GraphNode::setInputComboSelection(int value, const MSTR& identifier)
{
    FPValue wrapped;
    // This is the same type code as in setInputInt, so the parameter manager cannot tell a combo
    // selection from a plain integer.
    wrapped.Load(TYPE_INT_BR, value);
    SetInputFromScript(wrapped, identifier);
}

void GraphNode::setInputVec2(const Point2& value, const MSTR& identifier)
{
    FPValue wrapped;
    wrapped.Load(TYPE_POINT2_BR, value);
    SetInputFromScript(wrapped, identifier);
}

void GraphNode::setInputVec3(const Point3& value, const MSTR& identifier)
{
    FPValue wrapped;
    wrapped.Load(TYPE_POINT3_BR, value);
    SetInputFromScript(wrapped, identifier);
}

void GraphNode::setInputVec4(const Point4& value, const MSTR& identifier)
{
    FPValue wrapped;
    wrapped.Load(TYPE_POINT4_BR, value);
    SetInputFromScript(wrapped, identifier);
}

void GraphNode::setInputString(const MSTR& value, const MSTR& identifier)
{
    FPValue wrapped;
    // The pointer belongs to the caller's string, which outlives this call and with it the
    // wrapper.
    wrapped.Load(TYPE_TSTR_BR, value.data());
    SetInputFromScript(wrapped, identifier);
}

// Accepts three or four components, float or integer, and returns the first three without scaling.
Color GraphNode::getInputColor(const MSTR& identifier)
{
    const Korvane::InputInstanceBase& input = ScriptInput(
        identifier, u"iGetInputColor", {Korvane::kFloat3, Korvane::kFloat4, Korvane::kInteger3, Korvane::kInteger4});
    float rgb[3] = {};
    // A four-component input fails this first attempt and is read by the second, which drops the
    // last component: (0.2, 0.4, 0.6, 1.0) gives (0.2, 0.4, 0.6).
    if (!ReadComponents<Korvane::Math::Vector3<float>, Korvane::Math::Vector3<int>>(input, rgb, 3)) {
        ReadComponents<Korvane::Math::Vector4<float>, Korvane::Math::Vector4<int>>(input, rgb, 3);
    }
    return Color(rgb[0], rgb[1], rgb[2]);
}

int GraphNode::getInputInt(const MSTR& identifier)
{
    const auto& input = ScriptInput(identifier, u"iGetInputInt", {Korvane::kInteger});
    // The cast is unchecked and valid only because ScriptInput let nothing but kInteger through.
    return static_cast<const Korvane::InputInstanceNumerical<int>&>(input).value();
}

float GraphNode::getInputFloat(const MSTR& identifier)
{
    const auto& input = ScriptInput(identifier, u"iGetInputFloat", {Korvane::kFloat});
    return static_cast<const Korvane::InputInstanceNumerical<float>&>(input).value();
}

// Booleans are held in integer inputs, so any integer input can be read this way. Every value
// other than zero counts as TRUE, including -1.
BOOL GraphNode::getInputBool(const MSTR& identifier)
{
    const auto& input = ScriptInput(identifier, u"iGetInputBool", {Korvane::kInteger});
    return static_cast<const Korvane::InputInstanceNumerical<int>&>(input).value() != 0 ? TRUE : FALSE;
}

// Returns the stored integer as it is, with no translation through the combo's entries. It differs
// from getInputInt only in the function name shown in errors.
int GraphNode::getInputComboSelection(const MSTR& identifier)
{
    const auto& input = ScriptInput(identifier, u"iGetInputComboboxSelectedIndex", {Korvane::kInteger});
    return static_cast<const Korvane::InputInstanceNumerical<int>&>(input).value();
}

Point2 GraphNode::getInputVec2(const MSTR& identifier)
{
    const auto& input = ScriptInput(identifier, u"iGetInputVec2", {Korvane::kFloat2, Korvane::kInteger2});
    // The result of ReadComponents is not checked below, so these zeros are what the caller gets
    // if neither cast fits. The three- and four-component getters do the same.
    float v[2] = {};
    ReadComponents<Korvane::Math::Vector2<float>, Korvane::Math::Vector2<int>>(input, v, 2);
    return Point2(v[0], v[1]);
}

Point3 GraphNode::getInputVec3(const MSTR& identifier)
{
    // Only three-component inputs pass. A four-component one throws here, although getInputColor
    // accepts it.
    const auto& input = ScriptInput(identifier, u"iGetInputVec3", {Korvane::kFloat3, Korvane::kInteger3});
    float v[3] = {};
    ReadComponents<Korvane::Math::Vector3<float>, Korvane::Math::Vector3<int>>(input, v, 3);
    return Point3(v[0], v[1], v[2]);
}

Point4 GraphNode::getInputVec4(const MSTR& identifier)
{
    const auto& input = ScriptInput(identifier, u"iGetInputVec4", {Korvane::kFloat4, Korvane::kInteger4});
    float v[4] = {};
    ReadComponents<Korvane::Math::Vector4<float>, Korvane::Math::Vector4<int>>(input, v, 4);
    return Point4(v[0], v[1], v[2], v[3]);
}

MSTR GraphNode::getInputString(const MSTR& identifier)
{
    const auto& input = ScriptInput(identifier, u"iGetInputString", {Korvane::kString});
    return WideFromUtf8(static_cast<const Korvane::InputInstanceString&>(input).text());
}

void GraphNode::selectGraph() {}

void GraphNode::RemoveAllPresets() { paramManager_.RemoveAllPresets(); }

void GraphNode::RemoveOnePreset(const MSTR& name)
{
    paramManager_.RemovePreset(name);
    // The list is refreshed after the removal so that it is rebuilt from the changed presets.
    RefreshPresetList();
}

void GraphNode::CreatePreset(const MSTR& name) { paramManager_.CreatePreset(name); }

// Takes no name: it works on whichever preset the parameter manager has selected.
void GraphNode::ApplyValuesToSelectedPreset() { paramManager_.UpdateSelectedPreset(); }

void GraphNode::ImportPreset(const MSTR& path) { paramManager_.ImportPresets(MaxSDK::Util::Path(path.data()), false); }

// The same file drives both steps, and the removal has to come first; in the other order it would
// take out what had just been imported. The true flag is the other difference from ImportPreset.
void GraphNode::ImportConnectorPreset(const MSTR& path)
{
    const MaxSDK::Util::Path file(path.data());
    paramManager_.RemovePresetsInFile(file);
    paramManager_.ImportPresets(file, true);
}

// Without a current graph, or when it has no presets, the list is empty and the export is still
// called with it.
void GraphNode::ExportPreset(const MSTR& path)
{
    // Every preset of the current graph, in the order of its map.
    exportPresetList(path, getPresetIdentifiers());
}

void GraphNode::exportPresetList(const MSTR& path, const std::vector<MSTR>& names)
{
    paramManager_.ExportPresets(MaxSDK::Util::Path(path.data()), names);
}

void GraphNode::BakeOutputsOfSelectedGraph(const MSTR& folder, const MSTR& extension)
{
    // Checking up front gives the script a readable message and keeps the output cache from being
    // asked to bake without a graph. The folder and extension are passed on unchecked.
    if (GetCurrentGraphInstance() == nullptr) {
        throw MAXException(u"Function: iBakeSelectedGraphOutputs - Quintaria is not currently loaded. Load a Quintaria "
                           u"to export outputs.",
                           0);
    }
    GetOutputCache()->BakeAllQuintariaOutputs(*this, folder, extension);
}

int GraphNode::getMaterialDependentCount()
{
    constexpr int kDepthLimit = 64;
    // The set starts empty on each call, so nothing counted earlier carries over. The search
    // begins at this node with depth 0 and is given 64 as its limit.
    std::set<ReferenceMaker*> counted;
    return GetMaterialDependents(this, kDepthLimit, 0, counted);
}

// Stores exactly 0 or 1, whatever nonzero value comes in, and returns the new state, not the
// previous one. Only the flag changes here; nothing is rebuilt or refreshed.
BOOL GraphNode::setUsePhysicalSize(BOOL value)
{
    usePhysicalSize_ = value != 0 ? 1 : 0;
    return usePhysicalSize_;
}

BOOL GraphNode::usePhysicalSize() { return usePhysicalSize_; }

// All zeros stand for no graph or no description, so a script should not divide by the result
// without testing it.
Point3 GraphNode::getCurrentGraphPhysicalSize()
{
    const Korvane::GraphInstance* graph = GetCurrentGraphInstance();
    if (graph == nullptr || graph->desc() == nullptr) {
        return Point3(0.0f, 0.0f, 0.0f);
    }
    const Korvane::Math::Vector3<float>& size = graph->desc()->physicalSize;
    return Point3(size.x, size.y, size.z);
}

MSTR GraphNode::getUniqueID() { return guidText_; }

} // namespace Zel::Max::Nodes
