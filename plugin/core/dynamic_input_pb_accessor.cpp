/*
 * Carries parameter changes from a run-time input block into the graph node that owns it. Set and
 * PostSet first turn the owner into a GraphNode and look up the parameter's record, and do nothing
 * if either is missing. Set passes on strings and texture maps straight from the incoming value,
 * while numbers, points, colours and booleans wait for PostSet, after the block has stored them.
 * Get changes no value and only has the node render for the requested time.
 */
#include "plugin/core/dynamic_input_pb_accessor.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/math_vector.h"
#include "plugin/core/renderer_settings.h"
#include "plugin/nodes/graph_node.h"

#include <bitmap.h>
#include <maxapi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Zel::Max::Attributes {

namespace {
DynamicInputPBAccessor theDynamicInputPBAccessor;

// The base-2 logarithms of the sizes the output settings panel offers: 32
// to 4096, and 8192 with the GPU engine.
constexpr int kSmallestSizeLog2 = 5;
constexpr int kLargestCpuSizeLog2 = 12;
constexpr int kLargestGpuSizeLog2 = 13;

// The bitmap a wired texture map is rendered into.
constexpr int kImageBitmapType = BMM_TRUE_32;
constexpr DWORD kImageBitmapFlags = 0x2;
constexpr DWORD kImageBitmapCustomFlags = 0x1;
constexpr float kImageBitmapGamma = 2.2f;

// An owner of another class gives null just as a null owner does, so callers need a single check.
Nodes::GraphNode* GraphNodeOf(ReferenceMaker* owner)
{
    return owner != nullptr ? dynamic_cast<Nodes::GraphNode*>(owner) : nullptr;
}

// A record without an identifier counts as not found, which lets callers dereference the
// identifier unchecked. The returned pointer still belongs to the node's record map, so it must
// not be kept beyond the record's life.
const ParamNamePair* NamesOf(const Nodes::GraphNode& node, ParamID id)
{
    const auto& records = node.GetParamManager().GetParamRecords();
    auto found = records.find(id);
    return found != records.end() && found->second != nullptr && found->second->identifier != nullptr
               ? found->second.get()
               : nullptr;
}

// The size a wired texture map is rendered at: 2 to the power of each
// "$outputsize" component, each kept within the offered sizes, else the
// default size of the settings.
void ImageSize(const Nodes::GraphNode& node, std::uint16_t& width, std::uint16_t& height)
{
    const RendererSettings& settings = *GetRendererSettings();
    const auto* size = dynamic_cast<const Korvane::InputInstanceNumerical<Korvane::Math::Vector2<int>>*>(
        node.FindInputByIdentifier("$outputsize"));
    // The cast also gives null when the input exists but does not hold two integers, so both cases
    // fall back to the default size.
    if (size == nullptr) {
        width = static_cast<std::uint16_t>(settings.globalX);
        height = static_cast<std::uint16_t>(settings.globalY);
        return;
    }
    const int largest = settings.engineInUse == kEngineGpu ? kLargestGpuSizeLog2 : kLargestCpuSizeLog2;
    auto side = [largest](int log2) {
        // The components are exponents, not pixels: with the CPU engine 14 is clamped to 12 and
        // gives 4096, and 3 is raised to 5 and gives 32. The largest result, 8192, fits the 16-bit
        // return type.
        return static_cast<std::uint16_t>(std::pow(2.0, std::clamp(log2, kSmallestSizeLog2, largest)));
    };
    width = side(size->value().x);
    height = side(size->value().y);
}

} // namespace

// The bitmap lives only for this call: it is created, filled by the map, handed to the parameter
// manager and then deleted. The image is handed over before the render is queued, so that the
// render is requested with the new input in place.
void SetImageInputFromTexmap(Nodes::GraphNode& node, ParamID id, Texmap& map)
{
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    ImageSize(node, width, height);
    BitmapInfo info;
    info.SetWidth(width);
    info.SetHeight(height);
    info.SetType(kImageBitmapType);
    info.SetFlags(kImageBitmapFlags);
    info.SetCustomFlag(kImageBitmapCustomFlags);
    info.SetCustomGamma(kImageBitmapGamma);
    info.SetGamma(kImageBitmapGamma);
    Bitmap* bitmap = TheManager->Create(&info);
    // Without a bitmap the input keeps what it had and no render is queued.
    if (bitmap == nullptr) {
        return;
    }
    // The map is rendered at time 0 whatever the host's current time, so an animated map
    // contributes that one moment.
    map.RenderBitmap(0, bitmap, 1.0f, FALSE);
    node.GetParamManager().SetImageInputFromBitmap(bitmap, id);
    node.QueueGraphNodeRender();
    bitmap->DeleteThis();
}

DynamicInputPBAccessor* GetDynamicInputPBAccessor() { return &theDynamicInputPBAccessor; }

void DynamicInputPBAccessor::Get(PB2Value&, ReferenceMaker* owner, ParamID, int, TimeValue t, Interval&)
{
    if (auto* node = owner != nullptr ? dynamic_cast<Nodes::GraphNode*>(owner) : nullptr) {
        node->RenderAtTime(t);
    }
}

MSTR DynamicInputPBAccessor::GetLocalName(ReferenceMaker* owner, ParamID id, int)
{
    auto* node = owner != nullptr ? dynamic_cast<Nodes::GraphNode*>(owner) : nullptr;
    if (node == nullptr) {
        return MSTR();
    }
    const auto& records = node->GetParamManager().GetParamRecords();
    auto found = records.find(id);
    if (found == records.end() || found->second == nullptr || found->second->identifier == nullptr) {
        return MSTR();
    }
    return *found->second->identifier;
}

void DynamicInputPBAccessor::Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int, TimeValue)
{
    Nodes::GraphNode* node = GraphNodeOf(owner);
    const ParamNamePair* names = node != nullptr ? NamesOf(*node, id) : nullptr;
    if (names == nullptr) {
        return;
    }
    Nodes::GraphNodeParamManager& manager = node->GetParamManager();
    // The case is chosen by the type the manager has for this id, not by anything in the value, so
    // the union member read below relies on the two agreeing.
    switch (manager.GetParamType(id)) {
    case TYPE_STRING: {
        FPValue text;
        // A null string is loaded as empty text.
        text.Load(TYPE_TSTR_BR, value.s != nullptr ? value.s : u"");
        manager.SetInputByScriptName(*names->identifier, text);
        break;
    }
    case TYPE_TEXMAP:
        // A cleared map, or a reference that is not a texture map, takes no image and queues no
        // render.
        if (auto* map = value.r != nullptr ? dynamic_cast<Texmap*>(value.r) : nullptr) {
            SetImageInputFromTexmap(*node, id, *map);
        }
        break;
    default: break;
    }
}

void DynamicInputPBAccessor::PostSet(const PB2Value&, ReferenceMaker* owner, ParamID id, int, TimeValue)
{
    Nodes::GraphNode* node = GraphNodeOf(owner);
    const ParamNamePair* names = node != nullptr ? NamesOf(*node, id) : nullptr;
    // Script names carry no "$", so the output size is compared as "outputsize" here although
    // ImageSize looks the input up as "$outputsize".
    if (names == nullptr || *names->identifier == MSTR(u"outputsize")) {
        return;
    }
    switch (node->GetParamManager().GetParamType(id)) {
    case TYPE_FLOAT:
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_POINT2:
    case TYPE_POINT3:
    case TYPE_POINT4:
    case TYPE_FRGBA:
        // Only the name and the time are passed, not the value, which is why this waits until the
        // block has stored it.
        node->GetParamManager().RefreshInputByScriptName(*names->identifier, GetCOREInterface()->GetTime());
        break;
    default: break;
    }
}

} // namespace Zel::Max::Attributes
