/*
 * Turns the inputs of a loaded graph into a host parameter block and carries values over from an
 * older one. BuildDynamicParamRollup takes a block id, then for each input derives type and flags,
 * adds the parameter, sets default and range, and records it in the caller's mapping.
 * CreateDynamicParamBlock registers that descriptor, creates the block and copies values whose
 * names and types match. Since matching needs internal names, SetParamInternalNames has to run
 * first on an old block that lacks them. The id counter and the kept descriptors are shared by all
 * graph nodes.
 */
#include "plugin/nodes/dynamic_param_blocks.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_desc_numerical.h"
#include "framework/model/input_desc_string.h"
#include "framework/model/input_instance_base.h"
#include "plugin/core/dynamic_input_pb_accessor.h"
#include "plugin/core/graph_node_class_desc.h"

#include <control.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace Zel::Max {

// Checked against the id range before each search, so a value outside 3000 to 32766 restarts at
// 3000.
std::uint16_t theDynamicBlockIDCounter = 3000;

namespace {

// Gui widget codes of input descriptions that choose a parameter's form.
constexpr std::int32_t kColorWidget = 3;
constexpr std::int32_t kToggleButtonWidget = 4;
// Inputs with this widget pick from a list: they lose P_ANIMATABLE and get an entry in the
// mapping's comboItems.
constexpr std::int32_t kComboBoxWidget = 6;

// Stays as the type when neither value type nor widget selects one. The parameter is still added,
// so ids keep matching input positions.
constexpr ParamType2 kNoHostType = 255;
constexpr int kBlockFlags = 0x4020;

// _wcsdup allocates with malloc, so the names must go back through free and not delete.
struct FreeText {
    void operator()(MCHAR* text) const { std::free(text); }
};

// Descriptors and parameter names handed to the host: they must outlive
// every block and descriptor list that may point at them, so they stay
// until the library unloads.
struct KeptDescriptors {
    std::vector<std::unique_ptr<ParamBlockDesc2>> descs;
    std::vector<std::unique_ptr<MCHAR, FreeText>> names;
};

KeptDescriptors& kept()
{
    static KeptDescriptors store;
    return store;
}

// Built from pointer and length, so the source text needs no terminating zero.
MSTR wideOf(const Korvane::Text& text) { return WStr::FromCStr(CStr(std::string_view(text.data(), text.size()))); }

// The identifier without one leading "$".
MSTR scriptNameOf(const Korvane::InputDescBase& desc)
{
    std::string_view identifier(desc.identifier.data(), desc.identifier.size());
    // The empty test comes first because front() on an empty view is undefined. "$outputsize"
    // becomes "outputsize", and "$$a" becomes "$a".
    if (!identifier.empty() && identifier.front() == '$') {
        identifier.remove_prefix(1);
    }
    return WStr::FromCStr(CStr(identifier));
}

// Null when the description is not an InputDescNumerical of T. The callers then leave default and
// range unset instead of misreading the object.
template <class T>
const Korvane::InputDescNumerical<T>* numerical(const Korvane::InputDescBase& desc)
{
    return dynamic_cast<const Korvane::InputDescNumerical<T>*>(&desc);
}

// The host's point types hold floats, so large integer components are rounded: 16777217 becomes
// 16777216.
template <class V>
Point2 point2Of(const V& v)
{
    return Point2(static_cast<float>(v.x), static_cast<float>(v.y));
}

template <class V>
Point3 point3Of(const V& v)
{
    return Point3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

template <class V>
Point4 point4Of(const V& v)
{
    return Point4(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), static_cast<float>(v.w));
}

template <class T>
void applyScalar(const Korvane::InputDescBase& desc, ParamID id, ParamBlockDesc2* blockDesc)
{
    if (const auto* input = numerical<T>(desc)) {
        // Floats go through the variadic list as doubles, integers as int.
        using Passed = std::conditional_t<std::is_floating_point_v<T>, double, int>;
        // Variadic arguments are not converted to what ParamOption reads, so the passed type must
        // fit the parameter and p_end must close the list.
        blockDesc->ParamOption(id, p_default, static_cast<Passed>(input->defaultValue), p_end);
        blockDesc->ParamOption(id, p_range, static_cast<Passed>(input->minimum), static_cast<Passed>(input->maximum), p_end);
    }
}

template <class T>
void applyPoint2(const Korvane::InputDescBase& desc, ParamID id, ParamBlockDesc2* blockDesc)
{
    if (const auto* input = numerical<Korvane::Math::Vector2<T>>(desc)) {
        blockDesc->ParamOption(id, p_default, point2Of(input->defaultValue), p_end);
        blockDesc->ParamOption(id, p_range, point2Of(input->minimum), point2Of(input->maximum), p_end);
    }
}

template <class T>
void applyPoint3(const Korvane::InputDescBase& desc, ParamID id, ParamBlockDesc2* blockDesc)
{
    const auto* input = numerical<Korvane::Math::Vector3<T>>(desc);
    if (input == nullptr) {
        return;
    }
    // Must agree with InputTypeToParamType, which makes only the float form with this widget
    // TYPE_FRGBA. Three integers with the same widget stay TYPE_POINT3 and take the path below.
    if (std::is_floating_point_v<T> && desc.widget == kColorWidget) {
        // A colour parameter: opaque default and bounds.
        Point3 d = point3Of(input->defaultValue);
        Point3 l = point3Of(input->minimum);
        Point3 h = point3Of(input->maximum);
        AColor def(d.x, d.y, d.z, 1.0f);
        AColor low(l.x, l.y, l.z, 1.0f);
        AColor high(h.x, h.y, h.z, 1.0f);
        blockDesc->ParamOption(id, p_default, &def, p_end);
        blockDesc->ParamOption(id, p_range, &low, &high, p_end);
        return;
    }
    Point3 def = point3Of(input->defaultValue);
    Point3 low = point3Of(input->minimum);
    Point3 high = point3Of(input->maximum);
    blockDesc->ParamOption(id, p_default, &def, p_end);
    blockDesc->ParamOption(id, p_range, &low, &high, p_end);
}

template <class T>
void applyPoint4(const Korvane::InputDescBase& desc, ParamID id, ParamBlockDesc2* blockDesc)
{
    const auto* input = numerical<Korvane::Math::Vector4<T>>(desc);
    if (input == nullptr) {
        return;
    }
    Point4 def = point4Of(input->defaultValue);
    Point4 low = point4Of(input->minimum);
    Point4 high = point4Of(input->maximum);
    // Asks the descriptor, not the widget, so the parameter must already have been added under
    // this id with its final type.
    if (blockDesc->GetParamDef(id).type == TYPE_FRGBA) {
        // The same four floats, in the colour form a colour parameter reads.
        AColor c(def.x, def.y, def.z, def.w);
        AColor cl(low.x, low.y, low.z, low.w);
        AColor ch(high.x, high.y, high.z, high.w);
        blockDesc->ParamOption(id, p_default, &c, p_end);
        blockDesc->ParamOption(id, p_range, &cl, &ch, p_end);
        return;
    }
    blockDesc->ParamOption(id, p_default, &def, p_end);
    blockDesc->ParamOption(id, p_range, &low, &high, p_end);
}

ComboItemList comboItemsOf(const Korvane::InputDescBase& desc)
{
    ComboItemList items;
    if (const auto* input = numerical<int>(desc)) {
        for (const auto& item : input->comboItems) {
            items.emplace_back(item.value, std::string(item.text.data(), item.text.size()));
        }
    }
    return items;
}

} // namespace

// Null when the copy cannot be allocated. Each call stores a new copy, even of a text already
// kept, so earlier pointers are not disturbed.
const MCHAR* KeepParamName(const MSTR& text)
{
    MCHAR* copy = _wcsdup(text.data());
    if (copy != nullptr) {
        kept().names.emplace_back(copy);
    }
    return copy;
}

// Searches from the counter and wraps at the end: with the counter at 32766 and that id free, it
// returns 32766 and leaves the counter at 3000. The id is not reserved; until a descriptor is
// registered under it, only the advanced counter steers the next call past it.
BlockID AllocateParamBlockDescID()
{
    ClassDesc2* classDesc = Attributes::GetGraphNodeClassDesc();
    int candidate = theDynamicBlockIDCounter;
    if (candidate < kFirstDynamicBlockID || candidate > kLastDynamicBlockID) {
        candidate = kFirstDynamicBlockID;
    }
    // One round over every id at most: with all of them taken there is no
    // block id to give.
    constexpr int kRound = kLastDynamicBlockID - kFirstDynamicBlockID + 1;
    for (int tried = 0; classDesc->GetParamBlockDescByID(static_cast<BlockID>(candidate)) != nullptr; ++tried) {
        // The range holds 29767 ids and tried counts those found taken before the current one. At
        // tried 29766 the last id of the round is taken too.
        if (tried + 1 >= kRound) {
            return kNoDynamicBlockID;
        }
        candidate = candidate == kLastDynamicBlockID ? kFirstDynamicBlockID : candidate + 1;
    }
    theDynamicBlockIDCounter =
        static_cast<std::uint16_t>(candidate == kLastDynamicBlockID ? kFirstDynamicBlockID : candidate + 1);
    return static_cast<BlockID>(candidate);
}

// A wrong kind or null graph returns before the mapping is touched, whereas a build clears it
// first.
ParamBlockDesc2* MakeDynamicParamBlockDesc(const Korvane::GraphInstance* graph, int kind, DynamicParamMapping& mapping)
{
    if (kind != kDynamicParamRollupKind || graph == nullptr) {
        return nullptr;
    }
    return BuildDynamicParamRollup(*graph, mapping);
}

// The value type picks a base type and the widget then refines it, so the widget tests must follow
// the switch. A float3 with widget 3 goes from TYPE_POINT3 to TYPE_FRGBA, and an integer with
// widget 4 from TYPE_INT to TYPE_BOOL.
ParamType2 InputTypeToParamType(const Korvane::InputDescBase& desc)
{
    ParamType2 type = kNoHostType;
    switch (desc.valueType) {
    case Korvane::kFloat: type = TYPE_FLOAT; break;
    case Korvane::kFloat2:
    case Korvane::kInteger2: type = TYPE_POINT2; break;
    case Korvane::kFloat3:
    case Korvane::kInteger3: type = TYPE_POINT3; break;
    case Korvane::kFloat4:
    case Korvane::kInteger4: type = TYPE_POINT4; break;
    case Korvane::kInteger: type = TYPE_INT; break;
    case Korvane::kImage: type = TYPE_TEXMAP; break;
    case Korvane::kString: type = TYPE_STRING; break;
    default: break;
    }
    if (desc.widget == kColorWidget && (desc.valueType == Korvane::kFloat3 || desc.valueType == Korvane::kFloat4)) {
        type = TYPE_FRGBA;
    }
    if (desc.widget == kToggleButtonWidget) {
        type = TYPE_BOOL;
    }
    return type;
}

int DynamicParamFlags(const Korvane::InputDescBase& desc, ParamType2 type)
{
    int flags = P_ANIMATABLE | P_COMPUTED_NAME;
    switch (type) {
    case TYPE_STRING:
    case TYPE_MTL:
    case TYPE_BITMAP:
    case TYPE_INODE:
    case TYPE_REFTARG: flags = P_COMPUTED_NAME; break;
    case TYPE_TEXMAP: flags = P_COMPUTED_NAME | P_SUBANIM; break;
    default: break;
    }
    // Compared with the "$" still in place, because only scriptNameOf strips it. An integer with
    // the combo box widget ends with P_COMPUTED_NAME alone.
    if (desc.widget == kComboBoxWidget || std::string_view(desc.identifier.data(), desc.identifier.size()) == "$outputsize") {
        flags &= ~P_ANIMATABLE;
    }
    return flags;
}

// Goes by the input's value type, not the host type, so an integer shown as a toggle button still
// gets its default and range through applyScalar. The parameter must exist in the descriptor
// before this runs.
void ApplyParamDefaultsAndRanges(const Korvane::InputDescBase& desc, ParamID id, ParamBlockDesc2* blockDesc)
{
    if (blockDesc == nullptr) {
        return;
    }
    switch (desc.valueType) {
    case Korvane::kFloat: applyScalar<float>(desc, id, blockDesc); break;
    case Korvane::kInteger: applyScalar<int>(desc, id, blockDesc); break;
    case Korvane::kFloat2: applyPoint2<float>(desc, id, blockDesc); break;
    case Korvane::kInteger2: applyPoint2<int>(desc, id, blockDesc); break;
    case Korvane::kFloat3: applyPoint3<float>(desc, id, blockDesc); break;
    case Korvane::kInteger3: applyPoint3<int>(desc, id, blockDesc); break;
    case Korvane::kFloat4: applyPoint4<float>(desc, id, blockDesc); break;
    case Korvane::kInteger4: applyPoint4<int>(desc, id, blockDesc); break;
    case Korvane::kImage: blockDesc->ParamOption(id, p_ui, TYPE_TEXMAPBUTTON, 0, p_end); break;
    case Korvane::kString:
        if (const auto* input = dynamic_cast<const Korvane::InputDescString*>(&desc)) {
            MSTR text = wideOf(input->defaultText);
            blockDesc->ParamOption(id, p_default, text.data(), p_end);
        }
        break;
    default: break;
    }
}

// The mapping is cleared before an id is requested, so a null result leaves it empty. The kept
// store owns the descriptor, so callers must not delete it.
ParamBlockDesc2* BuildDynamicParamRollup(const Korvane::GraphInstance& graph, DynamicParamMapping& mapping)
{
    mapping.Clear();
    BlockID blockId = AllocateParamBlockDescID();
    if (blockId == kNoDynamicBlockID) {
        return nullptr;
    }
    // Made without a class descriptor so that making it does not register
    // it; the callers register it once its id is known to be free.
    auto* blockDesc = new ParamBlockDesc2(blockId, u"DynamicParamRollup", 0, nullptr, kBlockFlags, p_end);
    blockDesc->cd = Attributes::GetGraphNodeClassDesc();
    kept().descs.emplace_back(blockDesc);

    for (Korvane::InputInstanceBase* input : graph.inputs()) {
        const Korvane::InputDescBase& desc = *input->desc();
        ParamType2 type = InputTypeToParamType(desc);
        int flags = DynamicParamFlags(desc, type);
        // Count is read before the parameter is added, so ids run 0, 1, 2 in step with the inputs.
        // Skipping an input in this loop would shift all later ids.
        auto id = static_cast<ParamID>(blockDesc->Count());
        // The cast is needed because a variadic argument gets no implicit conversion to its base
        // class. The name is null here and filled in through the ParamDef below.
        blockDesc->AddParam(id, static_cast<const MCHAR*>(nullptr), type, flags, 0, p_accessor,
                            static_cast<PBAccessor*>(Attributes::GetDynamicInputPBAccessor()), p_end);
        ApplyParamDefaultsAndRanges(desc, id, blockDesc);

        auto names = mapping.paramNames.try_emplace(id, std::make_unique<ParamNamePair>(wideOf(desc.label), scriptNameOf(desc)));
        const ParamNamePair& pair = *names.first->second;
        ParamDef& def = blockDesc->GetParamDef(id);
        // Uses a kept copy because the next build frees the mapping's pair, while this descriptor
        // lives on.
        def.int_name = KeepParamName(*pair.identifier);
        def.local_name = reinterpret_cast<StringResID>(pair.label->data());

        if (desc.widget == kComboBoxWidget) {
            mapping.comboItems.try_emplace(id, comboItemsOf(desc));
        }
        // try_emplace keeps the first entry, so if two inputs shared a uid it would lead to the
        // earlier parameter.
        mapping.uidToParam.try_emplace(desc.uid, id);
        mapping.inputToParam.try_emplace(input, id);
    }
    return blockDesc;
}

void SetParamInternalNames(IParamBlock2* block, const Korvane::GraphInstance* graph)
{
    if (block == nullptr || graph == nullptr) {
        return;
    }
    const auto& inputs = graph->inputs();
    // Stops at the shorter side: with 5 parameters and 3 inputs, positions 3 and 4 keep the names
    // they had.
    for (int i = 0; i < block->NumParams() && static_cast<std::size_t>(i) < inputs.size(); ++i) {
        if (ParamDef* def = block->GetParamDef(block->IndextoID(i))) {
            def->int_name = KeepParamName(scriptNameOf(*inputs[static_cast<std::size_t>(i)]->desc()));
        }
    }
}

// A missing old block or graph returns before outDesc is written. Past that check a given outDesc
// is set, possibly to null. With another version the descriptor is still registered and handed out
// although the result is null, so callers must look at both.
IParamBlock2* CreateDynamicParamBlock(IParamBlock2* oldBlock, const Korvane::GraphInstance* graph, std::uint64_t version,
                                      int kind, DynamicParamMapping& mapping, ReferenceMaker* owner,
                                      ParamBlockDesc2** outDesc)
{
    if (oldBlock == nullptr || graph == nullptr) {
        return nullptr;
    }
    ParamBlockDesc2* blockDesc = MakeDynamicParamBlockDesc(graph, kind, mapping);
    IParamBlock2* block = nullptr;
    if (blockDesc != nullptr) {
        // Once registered, the id counts as taken in later searches by AllocateParamBlockDescID.
        Attributes::GetGraphNodeClassDesc()->AddParamBlockDesc(blockDesc);
        if ((version == 0 || version == 1) && kind == kDynamicParamRollupKind) {
            block = CreateParameterBlock2(blockDesc, owner);
            if (block != nullptr) {
                CopyParamBlockValues(oldBlock, graph, block);
            }
        }
    }
    if (outDesc != nullptr) {
        *outDesc = blockDesc;
    }
    return block;
}

// Stores positions rather than parameter ids, because CopyParamValue takes positions and converts
// them itself.
std::map<std::u16string, int> BuildParamNameIndex(IParamBlock2* block)
{
    std::map<std::u16string, int> index;
    if (block == nullptr) {
        return index;
    }
    for (int i = 0; i < block->NumParams(); ++i) {
        const ParamDef* def = block->GetParamDef(block->IndextoID(i));
        // A parameter the graph gave no name (beyond its inputs) is not
        // matched by name.
        if (def != nullptr && def->int_name != nullptr) {
            index[std::u16string(def->int_name)] = i;
        }
    }
    return index;
}

// Matching by name lets inputs move: a value named "scale" at old position 2 reaches new position
// 5. Names found only in the new block keep their defaults.
void CopyParamBlockValues(IParamBlock2* oldBlock, const Korvane::GraphInstance*, IParamBlock2* newBlock)
{
    if (oldBlock == nullptr || newBlock == nullptr) {
        return;
    }
    std::map<std::u16string, int> oldIndex = BuildParamNameIndex(oldBlock);
    std::map<std::u16string, int> newIndex = BuildParamNameIndex(newBlock);
    for (const auto& [name, newPos] : newIndex) {
        auto old = oldIndex.find(name);
        if (old == oldIndex.end()) {
            continue;
        }
        // Values are copied without conversion, so a parameter that changed from TYPE_INT to
        // TYPE_FLOAT keeps its new default.
        if (oldBlock->GetParameterType(oldBlock->IndextoID(old->second)) ==
            newBlock->GetParameterType(newBlock->IndextoID(newPos))) {
            CopyParamValue(oldBlock, old->second, newBlock, newPos);
        }
    }
}

void CopyParamValue(IParamBlock2* source, int sourceIndex, IParamBlock2* target, int targetIndex)
{
    if (source == nullptr || target == nullptr) {
        return;
    }
    ParamID from = source->IndextoID(sourceIndex);
    ParamID to = target->IndextoID(targetIndex);
    // An animated parameter gets a controller of its own, filled by Copy, instead of sharing the
    // old block's. The source's control class picks which kind to make; a class without a case
    // leaves the target untouched.
    if (Control* animation = source->GetControllerByID(from, 0)) {
        Control* copy = nullptr;
        switch (source->GetAnimParamControlType(from)) {
        case CTRL_FLOAT_CLASS_ID: copy = NewDefaultFloatController(); break;
        case CTRL_POINT3_CLASS_ID: copy = NewDefaultPoint3Controller(); break;
        case CTRL_POINT4_CLASS_ID: copy = NewDefaultPoint4Controller(); break;
        case CTRL_FRGBA_CLASS_ID: copy = NewDefaultFRGBAController(); break;
        default: return;
        }
        if (copy != nullptr) {
            copy->Copy(animation);
            target->SetControllerByID(to, 0, copy, true);
        }
        return;
    }
    // Without a controller the value does not vary over time, so time 0 is enough. Each case
    // writes only after a successful read, otherwise the zero initialiser could replace the
    // target's default.
    Interval valid = FOREVER;
    switch (source->GetParameterType(from)) {
    case TYPE_FLOAT: {
        float value = 0;
        if (source->GetValue(from, 0, value, valid, 0)) {
            target->SetValue(to, 0, value, 0);
        }
        break;
    }
    // A parameter block holds TYPE_BOOL values as int, so both types use the same overloads.
    case TYPE_INT:
    case TYPE_BOOL: {
        int value = 0;
        if (source->GetValue(from, 0, value, valid, 0)) {
            target->SetValue(to, 0, value, 0);
        }
        break;
    }
    case TYPE_POINT3: {
        Point3 value(0, 0, 0);
        if (source->GetValue(from, 0, value, valid, 0)) {
            target->SetValue(to, 0, value, 0);
        }
        break;
    }
    case TYPE_POINT4: {
        Point4 value(0, 0, 0, 0);
        if (source->GetValue(from, 0, value, valid, 0)) {
            target->SetValue(to, 0, value, 0);
        }
        break;
    }
    case TYPE_FRGBA: {
        AColor value;
        if (source->GetValue(from, 0, value, valid, 0)) {
            target->SetValue(to, 0, value, 0);
        }
        break;
    }
    case TYPE_POINT2: {
        Point2 value(0, 0);
        if (source->GetValue(from, 0, value, valid, 0)) {
            target->SetValue(to, 0, value, 0);
        }
        break;
    }
    default: break;
    }
}

} // namespace Zel::Max
