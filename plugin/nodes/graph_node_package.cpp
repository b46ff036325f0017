// Package loading and graph instances of the graph texture map: reading a
// package file, the graph instances made from it, the run-time block of the
// current graph's inputs, reloading, resetting and the package file's time;
// and the channel numbering of its outputs.
#include "plugin/nodes/graph_node.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/math_vector.h"
#include "framework/model/output_instance.h"
#include "framework/model/package_desc.h"
#include "framework/model/preset_record.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/plugin_files.h"
#include "plugin/core/render_service.h"
#include "plugin/core/renderer_settings.h"
#include "plugin/nodes/dynamic_param_blocks.h"
#include "plugin/nodes/graph_node_chunks.h"
#include "plugin/nodes/suspended_undo.h"

#include <AssetManagement/iassetmanager.h>
#include <windows.h>

#include <cmath>

namespace Zel::Max::Nodes {

namespace {

// The pixel formats and mipmaps a package loaded from a file may use.
constexpr Korvane::PixelFormatPolicy kLoadPolicy {0x60F, 0};

constexpr std::string_view kOutputSizeIdentifier = "$outputsize";

bool IsOutputSize(const Korvane::InputInstanceBase& input)
{
    const Korvane::Text& id = input.desc()->identifier;
    return std::string_view(id.data(), id.size()) == kOutputSizeIdentifier;
}

// The base-2 logarithms of the default output size, truncated.
Korvane::Math::Vector2<int> DefaultOutputSizeLog2()
{
    const RendererSettings& settings = *GetRendererSettings();
    return {static_cast<int>(std::log2(static_cast<double>(settings.globalX))),
            static_cast<int>(std::log2(static_cast<double>(settings.globalY)))};
}

} // namespace

std::unique_ptr<Korvane::PackageDesc> GraphNode::ReadPackageFile(const MaxSDK::Util::Path& absolutePath)
{
    if (absolutePath.IsEmpty() || !absolutePath.Exists()) {
        return std::make_unique<Korvane::PackageDesc>();
    }
    // A folder is no package (and has no length to read).
    const DWORD attributes = GetFileAttributesW(absolutePath.GetCStr());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::make_unique<Korvane::PackageDesc>();
    }
    // The bytes are freed once the description holds what it keeps of them.
    AlignedBytes bytes = ReadFileToAlignedBytes(absolutePath.GetString(), false);
    return std::make_unique<Korvane::PackageDesc>(bytes.data(), bytes.size(), kLoadPolicy);
}

bool GraphNode::ReadPackage(const MaxSDK::Util::Path& path)
{
    MaxSDK::Util::Path absolute(path);
    absolute.ConvertToAbsolute();
    std::unique_ptr<Korvane::PackageDesc> package = ReadPackageFile(absolute);
    if (package->graphDescs().empty()) {
        return false;
    }
    if (package_ != nullptr) {
        UnloadPackage();
    }
    packagePath_ = path;
    package_ = std::move(package);
    return CreateGraphInstances(false);
}

bool GraphNode::LoadPackage(const MaxSDK::Util::Path& path, bool keepPresets, bool fromCache,
                            const Korvane::PresetRecord* preset, GraphNode* source)
{
    // The new package is read before anything of the node changes, so a
    // package that cannot be read or has no graph leaves the node with its
    // package, presets, outputs and path.
    std::unique_ptr<Korvane::PackageDesc> package;
    if (source != nullptr) {
        package = source->package_ != nullptr ? std::make_unique<Korvane::PackageDesc>(*source->package_, kLoadPolicy)
                                              : std::make_unique<Korvane::PackageDesc>();
    } else {
        MaxSDK::Util::Path absolute(path);
        absolute.ConvertToAbsolute();
        if (absolute.IsEmpty() || !absolute.Exists()) {
            return false;
        }
        package = ReadPackageFile(absolute);
    }
    if (package->graphDescs().empty()) {
        return false;
    }

    const RendererSettings& settings = *GetRendererSettings();
    lockResolution_ = settings.lockResolution ? 1 : 0;
    usePhysicalSize_ = settings.usePhysicalSize ? 1 : 0;
    if (!keepPresets) {
        paramManager_.ClearPresets();
    }
    ClearOutputNodes();
    if (package_ != nullptr) {
        UnloadPackage();
    }
    if (!path.IsEmpty() && !(path.GetString() == packagePath_.GetString())) {
        packagePath_ = path;
    }
    package_ = std::move(package);
    packageFileTime_ = GetPackageFileTime();
    CreateGraphInstances(false);
    if (preset != nullptr) {
        if (Korvane::GraphInstance* current = GetCurrentGraphInstance()) {
            preset->applyTo(*current, 0);
        }
    }
    RebuildInputParamBlock(true, fromCache);
    if (!silent_) {
        NotifyDependents(FOREVER, 0, MultiOutputChannelsChangedMessage, NOTIFY_ALL, false);
    }
    loading_ = 0;
    return true;
}

void GraphNode::UnloadPackage()
{
    // The input widgets point at the inputs and the block freed here.
    DeleteRollupDialogs();
    // No run may compute the instances, nor a request name them, once they
    // are released: the current graph's render is cancelled, and every
    // graph of the node leaves the pending requests.
    if (Korvane::GraphInstance* current = GetCurrentGraphInstance()) {
        GetRenderService().CancelGraphRender(*current);
    }
    for (const std::shared_ptr<Korvane::GraphInstance>& instance : graphInstances_) {
        ForgetGraph(*instance);
    }
    graphInstances_.clear();
    package_.reset();
    if (dynamicBlock_ != nullptr) {
        ReplaceReference(kDynamicRef, nullptr);
    }
    GraphNodeSelection& selection = paramManager_.GetSelection();
    selection.currentGraphKey = MSTR();
    selection.currentPreset = MSTR();
    selection.presets.clear();
}

void GraphNode::SetMapName(const MCHAR* name, bool)
{
    if (name == nullptr) {
        return;
    }
    bitmapInfo_.SetName(name);
    SetMap(MaxSDK::AssetManagement::IAssetManager::GetInstance()->GetAsset(MSTR(name),
                                                                          MaxSDK::AssetManagement::kBitmapAsset));
}

void GraphNode::SetOutputSizeDefault(Korvane::GraphInstance& graph) const
{
    for (Korvane::InputInstanceBase* input : graph.inputs()) {
        if (!IsOutputSize(*input)) {
            continue;
        }
        if (auto* size = dynamic_cast<Korvane::InputInstanceNumerical<Korvane::Math::Vector2<int>>*>(input)) {
            const Korvane::Math::Vector2<int> wanted = DefaultOutputSizeLog2();
            if (size->value().x != wanted.x || size->value().y != wanted.y) {
                size->mutableValue() = wanted;
                size->markOutputsDirty();
            }
        }
        return;
    }
}

bool GraphNode::CreateGraphInstances(bool keepOutputSize)
{
    if (package_ != nullptr) {
        Korvane::makeGraphInstances(graphInstances_, *package_);
    }
    const std::uint64_t handle = Animatable::GetHandleByAnim(this);
    for (const auto& graph : graphInstances_) {
        graph->setUserData(handle);
        if (!keepOutputSize) {
            SetOutputSizeDefault(*graph);
        }
    }
    return true;
}

void GraphNode::RebuildDynamicParamBlock()
{
    SuspendedUndo undo;
    DeleteRollupDialogs();
    if (ReplaceReference(kDynamicRef, nullptr) != REF_SUCCEED) {
        return;
    }
    ClassDesc2* classDesc = Attributes::GetGraphNodeClassDesc();
    if (dynamicDesc_ != nullptr && classDesc->GetParamBlockDescByID(dynamicDesc_->ID) == dynamicDesc_) {
        classDesc->RemoveParamBlockDesc(dynamicDesc_);
    }
    dynamicDesc_ =
        MakeDynamicParamBlockDesc(GetCurrentGraphInstance(), kDynamicParamRollupKind, paramManager_.GetInputParamMap());
    if (dynamicDesc_ == nullptr) {
        return;
    }
    if (classDesc->GetParamBlockDescByID(dynamicDesc_->ID) == nullptr) {
        classDesc->AddParamBlockDesc(dynamicDesc_);
    }
    ReplaceReference(kDynamicRef, CreateParameterBlock2(dynamicDesc_, this), false);
    // The new block holds the description's defaults; the inputs may hold a
    // preset's values or those kept from before.
    paramManager_.WriteInputsToParamBlock();
    paramManager_.BuildRollups();
}

void GraphNode::RebuildInputParamBlock(bool importPresets, bool fromCache)
{
    // The preset panel follows a change of graph or package; a wired map
    // stays wired where the graph has the same image input.
    KeepWiredMapsOfCurrentGraph();
    RefreshPresetList();
    RebuildDynamicParamBlock();
    ClearOutputNodes();
    if (fromCache) {
        CreateOutputNodesFromCache();
    } else {
        RenderAndCreateOutputs(importPresets);
    }
}

bool GraphNode::ReloadPackage()
{
    const BYTE wasLoading = loading_;
    loading_ = 1;
    // The values of the first graph come back after the load; the node's
    // own key stays until the load has succeeded.
    // Floats are kept to the last bit, so the images do not change.
    Korvane::PresetRecord preset;
    if (!graphInstances_.empty() && graphInstances_.front() != nullptr) {
        preset = CaptureExactPreset(*graphInstances_.front());
    }
    if (!LoadPackage(packagePath_, true, false, &preset, nullptr)) {
        loading_ = wasLoading;
    }
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE, NOTIFY_ALL, true);
    return true;
}

void GraphNode::ResetInputs()
{
    Korvane::GraphInstance* graph = GetCurrentGraphInstance();
    if (graph == nullptr) {
        return;
    }
    for (Korvane::InputInstanceBase* input : graph->inputs()) {
        if (IsOutputSize(*input)) {
            continue;
        }
        input->restoreDefault();
    }
    SetOutputSizeDefault(*graph);
    paramManager_.WriteInputsToParamBlock();
    paramManager_.BuildRollups();
}

std::int64_t GraphNode::GetPackageFileTime() const
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (packagePath_.IsEmpty() || !GetFileAttributesExW(packagePath_.GetCStr(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    constexpr std::int64_t kTicksPerSecond = 10000000;
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
}

void GraphNode::ImportEmbeddedPresets()
{
    GraphNodeSelection& selection = paramManager_.GetSelection();
    for (const auto& graph : graphInstances_) {
        if (graph == nullptr || graph->desc() == nullptr) {
            continue;
        }
        std::map<MSTR, Korvane::PresetRecord>& presets = selection.presets[GraphKeyOf(graph->desc()->packageUrl)];
        presets.clear();
        for (const Korvane::PresetRecord& preset : graph->desc()->presets) {
            presets.emplace(GraphKeyOf(preset.label), preset);
        }
    }
}

void GraphNode::UpdateOutputChannelMap()
{
    const Korvane::GraphInstance* graph = GetCurrentGraphInstance();
    if (graph == nullptr) {
        return;
    }
    const int count = static_cast<int>(graph->outputs().size());
    Tab<MultiOutputChannelNumberChanged> changes;
    std::map<MSTR, int> channels;
    for (int i = 0; i < count; ++i) {
        const Korvane::OutputInstance* output = graph->outputs()[static_cast<std::size_t>(i)];
        // A disabled output has no channel now: it counts as gone.
        const MSTR key = GraphKeyOf(output->desc()->label);
        MultiOutputChannelNumberChanged change;
        auto previous = outputChannels_.find(key);
        if (previous != outputChannels_.end()) {
            change.previous = previous->second;
            outputChannels_.erase(previous);
        }
        if (output->enabled()) {
            change.current = i;
            channels.emplace(key, i);
        }
        changes.Append(1, &change);
    }
    for (const auto& [key, channel] : outputChannels_) {
        const MultiOutputChannelNumberChanged gone {channel, -1};
        changes.Append(1, &gone);
    }
    outputChannels_ = std::move(channels);
    if (!outputNodes_.empty() && !silent_) {
        NotifyDependents(FOREVER, static_cast<PartID>(reinterpret_cast<std::uintptr_t>(&changes)),
                         MultiOutputChannelNumbersChangedMessage, NOTIFY_ALL, true);
        NotifyDependents(FOREVER, 0, MultiOutputChannelsChangedMessage, NOTIFY_ALL, true);
    }
}

} // namespace Zel::Max::Nodes
