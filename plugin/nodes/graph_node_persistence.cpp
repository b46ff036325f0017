// Scene persistence of the graph texture map: its own chunks (the package,
// presets, choices, GUID, wired image inputs, block version and flags; see
// graph_node_chunks.h), the rebuild from them without reading the package
// file again, and the rebuild of the run-time parameter block once the
// whole scene is read (converting a block of an older scene).
#include "plugin/nodes/graph_node.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_base.h"
#include "framework/model/input_instance_image.h"
#include "framework/model/package_desc.h"
#include "plugin/core/dynamic_input_pb_accessor.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/render_service.h"
#include "plugin/core/scene_notifications.h"
#include "plugin/nodes/dynamic_param_blocks.h"
#include "plugin/nodes/graph_node_chunks.h"
#include "plugin/nodes/suspended_undo.h"

namespace Zel::Max::Nodes {

namespace {

// The pixel formats and mipmaps of a package rebuilt from a scene.
constexpr Korvane::PixelFormatPolicy kScenePolicy {0x7FF, 0};

// A version-1 block is described by the graph's inputs as they are; every
// other version (0 for scenes without the version chunk) is converted.
constexpr std::uint64_t kCurrentParamBlockVersion = 1;

} // namespace

IOResult GraphNode::Save(ISave* save)
{
    if (package_ == nullptr || save == nullptr) {
        return IO_OK;
    }
    GraphNodeSceneData data;
    if (const Korvane::Text* bytes = package_->assemblyBytes()) {
        data.assemblyBytes.assign(bytes->data(), bytes->size());
    }
    data.descriptionXml.assign(package_->xmlText().data(), package_->xmlText().size());
    if (const Korvane::GraphInstance* graph = std::as_const(*this).GetCurrentGraphInstance()) {
        data.statePreset = CaptureExactPreset(*graph);
    }
    const GraphNodeSelection& selection = paramManager_.GetSelection();
    data.presets = selection.presets;
    data.lockResolution = lockResolution_;
    data.shownOutput = selection.shownOutput;
    data.graphKey = selection.currentGraphKey;
    data.currentPreset = selection.currentPreset;
    data.packagePath = MSTR(packagePath_.GetString());
    data.outputCount = static_cast<std::int32_t>(outputNodes_.size());
    data.guid = guid_;
    for (const auto& [uid, texmap] : imageInputTexmaps_) {
        if (FindImageInput(uid) != nullptr) {
            data.imageInputRefs[uid] = save->GetRefID(texmap);
        }
    }
    data.paramBlockVersion = paramBlockVersion_;
    data.usePhysicalSize = usePhysicalSize_;
    WriteGraphNodeChunks(*save, data);
    return IO_OK;
}

IOResult GraphNode::Load(ILoad* load)
{
    QueueParamBlockRebuild(this);
    paramBlockVersion_ = 0;
    if (load == nullptr) {
        return IO_OK;
    }
    GraphNodeSceneData data;
    ReadGraphNodeChunks(*load, data);

    if (data.hasPackage) {
        // No render request may keep naming the instances released here.
        for (const std::shared_ptr<Korvane::GraphInstance>& instance : graphInstances_) {
            ForgetGraph(*instance);
        }
        graphInstances_.clear();
        package_ = std::make_unique<Korvane::PackageDesc>(data.assemblyBytes.data(), data.assemblyBytes.size(),
                                                          data.descriptionXml.c_str(), kScenePolicy);
    }
    GraphNodeSelection& selection = paramManager_.GetSelection();
    for (auto& [key, presets] : data.presets) {
        std::map<MSTR, Korvane::PresetRecord>& stored = selection.presets[key];
        for (auto& [label, preset] : presets) {
            stored.emplace(label, std::move(preset));
        }
    }
    if (data.lockResolution) {
        lockResolution_ = *data.lockResolution;
    }
    if (data.shownOutput) {
        selection.shownOutput = *data.shownOutput;
    }
    if (data.graphKey) {
        selection.currentGraphKey = *data.graphKey;
    }
    if (data.currentPreset) {
        selection.currentPreset = *data.currentPreset;
    }
    if (data.packagePath) {
        packagePath_ = MaxSDK::Util::Path(data.packagePath->data());
        SetPackageName(packagePath_);
    }
    if (data.guid) {
        guid_ = *data.guid;
    }
    if (data.paramBlockVersion) {
        paramBlockVersion_ = *data.paramBlockVersion;
    }
    if (data.usePhysicalSize) {
        usePhysicalSize_ = *data.usePhysicalSize;
    }

    CreateGraphInstances(false);
    Korvane::GraphInstance* graph = GetCurrentGraphInstance();
    if (graph == nullptr) {
        return IO_OK;
    }
    // The host fills each slot with the object of its reference id once
    // every object of the scene exists; the post-load rebuild keeps only
    // texture maps.
    loadedImageInputs_.clear();
    KeepWiredMapsOfCurrentGraph();
    for (const auto& [uid, refId] : data.imageInputRefs) {
        if (FindImageInput(uid) != nullptr) {
            imageInputTexmaps_[uid] = nullptr;
            void*& slot = loadedImageInputs_[uid];
            slot = nullptr;
            load->RecordBackpatch(refId, &slot, 0);
        }
    }
    data.statePreset.applyTo(*graph, 0);
    RenderAndCreateOutputs(false);
    QueueGraphNodeRender();
    return IO_OK;
}

void GraphNode::AdoptLoadedImageInputs()
{
    for (auto& [uid, object] : loadedImageInputs_) {
        auto* target = static_cast<ReferenceTarget*>(object);
        Texmap* texmap = target != nullptr && target->SuperClassID() == TEXMAP_CLASS_ID ? dynamic_cast<Texmap*>(target)
                                                                                          : nullptr;
        if (texmap != nullptr) {
            imageInputTexmaps_[uid] = texmap;
        } else {
            imageInputTexmaps_.erase(uid);
        }
    }
    loadedImageInputs_.clear();
}

Korvane::InputInstanceBase* GraphNode::FindImageInput(std::uint32_t uid)
{
    Korvane::GraphInstance* graph = GetCurrentGraphInstance();
    if (graph == nullptr) {
        return nullptr;
    }
    for (Korvane::InputInstanceBase* input : graph->inputs()) {
        if (input->desc()->uid == uid && dynamic_cast<Korvane::InputInstanceImage*>(input) != nullptr) {
            return input;
        }
    }
    return nullptr;
}

void GraphNode::KeepWiredMapsOfCurrentGraph()
{
    std::erase_if(imageInputTexmaps_, [this](const auto& entry) { return FindImageInput(entry.first) == nullptr; });
    std::erase_if(loadedImageInputs_, [this](const auto& entry) { return FindImageInput(entry.first) == nullptr; });
}

void GraphNode::RebuildParamBlockAfterLoad()
{
    SuspendedUndo undo;
    AdoptLoadedImageInputs();
    Korvane::GraphInstance* graph = GetCurrentGraphInstance();
    ClassDesc2* classDesc = Attributes::GetGraphNodeClassDesc();
    if (dynamicBlock_ == nullptr) {
        return;
    }
    if (graph == nullptr) {
        // No graph describes the restored block (its package chunk was
        // missing or damaged): the block keeps the descriptor the host
        // restored with it, which goes with the block, so the class must
        // not list it.
        classDesc->RemoveParamBlockDesc(dynamicBlock_->GetDesc());
        return;
    }
    DynamicParamMapping& mapping = paramManager_.GetInputParamMap();
    if (paramBlockVersion_ == kCurrentParamBlockVersion) {
        ParamBlockDesc2* restored = dynamicBlock_->GetDesc();
        dynamicDesc_ = MakeDynamicParamBlockDesc(graph, static_cast<int>(paramBlockVersion_), mapping);
        if (dynamicDesc_ != nullptr) {
            if (restored != nullptr && restored != dynamicDesc_ &&
                classDesc->GetParamBlockDescByID(restored->ID) == restored) {
                classDesc->RemoveParamBlockDesc(restored);
            }
            classDesc->AddParamBlockDesc(dynamicDesc_);
            dynamicBlock_->SetDesc(dynamicDesc_);
        }
    } else {
        // A block of an older scene, or of a version this plug-in does not
        // know: its values go by parameter name into a block built anew.
        SetParamInternalNames(dynamicBlock_, graph);
        ParamBlockDesc2* newDesc = nullptr;
        IParamBlock2* block = CreateDynamicParamBlock(dynamicBlock_, graph, 0, kDynamicParamRollupKind, mapping, this,
                                                      &newDesc);
        paramBlockVersion_ = kCurrentParamBlockVersion;
        // The restored descriptor may belong to the restored block (one the
        // host rebuilt from the scene), which goes with the reference: the
        // class forgets it first so that it never holds a freed descriptor.
        ParamBlockDesc2* remembered = dynamicDesc_;
        dynamicDesc_ = nullptr;
        if (remembered != nullptr) {
            classDesc->RemoveParamBlockDesc(remembered);
        }
        ReplaceReference(kDynamicRef, nullptr);
        if (block != nullptr) {
            ReplaceReference(kDynamicRef, block, false);
        }
        dynamicDesc_ = newDesc;
    }
    RenderWiredImageInputs();
}

void GraphNode::RenderWiredImageInputs()
{
    // As when the map was wired: rendered into the input's image, then a
    // render of the graph is queued.
    for (const auto& [uid, texmap] : imageInputTexmaps_) {
        const Korvane::InputInstanceBase* input = FindImageInput(uid);
        const ParamID id = input != nullptr ? paramManager_.GetParamIDOfInput(input) : static_cast<ParamID>(-1);
        if (texmap != nullptr && id >= 0) {
            Attributes::SetImageInputFromTexmap(*this, id, *texmap);
        }
    }
}

} // namespace Zel::Max::Nodes
