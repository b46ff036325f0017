// The graph texture map's rendering: synchronous renders of the current
// graph into its output texture maps, the maps made from the output cache,
// asynchronous requests and the outputs computed on the render thread
// reaching the node on the main thread, the output the node shows, and the
// output selectors put between the node and the map slots that hold it.
#include "plugin/nodes/graph_node.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_desc_base.h"
#include "framework/model/output_instance.h"
#include "framework/model/render_result.h"
#include "framework/render/render_result_image.h"
#include "plugin/core/output_cache.h"
#include "plugin/core/render_service.h"
#include "plugin/nodes/output_node.h"

#include <IMultiOutputConsumer.h>
#include <maxapi.h>

#include <algorithm>
#include <vector>

namespace Zel::Max::Nodes {

namespace {

constexpr int kBaseColorUsage = 1;
constexpr int kDiffuseUsage = 0;
// The material flag that makes the selector walk pass a dependent by.
constexpr ULONG kSkippedMaterialFlag = 0x40000;

// The image of a result of type code 5; null for any other result.
const Korvane::EngineTextureDescription* ImageOf(const Korvane::RenderResultBase* result)
{
    const auto* image = dynamic_cast<const Korvane::RenderResultImage*>(result);
    return image != nullptr ? &image->texture().texture : nullptr;
}

} // namespace

void GraphNode::ApplyComputedOutput(Korvane::OutputInstance* output)
{
    // An output of another graph, or of a package loaded since, is not this
    // node's to show; it is compared by address and never touched.
    Korvane::GraphInstance* graph = GetCurrentGraphInstance();
    if (graph == nullptr) {
        return;
    }
    const auto& outputs = graph->outputs();
    if (std::find(outputs.begin(), outputs.end(), output) == outputs.end() || !output->enabled()) {
        return;
    }
    // The output texture map that shows the output takes the image in; the
    // result is destroyed when it goes out of scope.
    Korvane::RenderResultPtr result = output->takeResult();
    OutputNode* map = OutputNodeFromOutputInstance(output);
    if (result != nullptr && map != nullptr) {
        ApplyComputedImage(*map, *result);
    }
}

void GraphNode::RenderAndCreateOutputs(bool importPresets)
{
    Korvane::GraphInstance* graph = GetCurrentGraphInstance();
    if (graph == nullptr) {
        return;
    }
    for (Korvane::OutputInstance* output : graph->outputs()) {
        output->markDirty();
    }
    // Synchronous: returns once the render thread is idle. The callbacks
    // stay as they are; deliveries they post find the results taken.
    Korvane::Renderer& renderer = GetRenderer();
    renderer.enqueueGraph(*graph);
    renderer.startRun(0, 0);

    for (Korvane::OutputInstance* output : graph->outputs()) {
        // Every result is taken, so none waits for a later delivery.
        Korvane::RenderResultPtr result = output->takeResult();
        const Korvane::EngineTextureDescription* image = ImageOf(result.get());
        if (!output->enabled() || image == nullptr) {
            continue;
        }
        if (OutputNode* map = CreateOutputNode(output)) {
            map->CopyRenderResultToBitmap(*image, true);
            outputNodes_.push_back(map);
        }
    }
    ShowChosenOutput();
    if (importPresets) {
        ImportEmbeddedPresets();
        RefreshPresetList();
    }
    UpdateOutputChannelMap();
    CreateMultiOutSelectors();
    if (!IsSilent()) {
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
}

void GraphNode::CreateOutputNodesFromCache()
{
    Korvane::GraphInstance* graph = GetCurrentGraphInstance();
    if (graph == nullptr) {
        return;
    }
    bool allRead = true;
    for (Korvane::OutputInstance* output : graph->outputs()) {
        if (output->desc()->valueType != Korvane::kImage || !output->enabled()) {
            continue;
        }
        if (OutputNode* map = CreateOutputNode(output)) {
            outputNodes_.push_back(map);
            map->ReleaseViewportTexHandle();
            allRead = GetOutputCache()->ReadOutputCache(*map) && allRead;
        }
    }
    if (!graph->outputs().empty() && !allRead) {
        RenderOutputsNow();
    }
    UpdateOutputChannelMap();
    CreateMultiOutSelectors();
    ShowChosenOutput();
}

void GraphNode::RenderOutputsNow()
{
    if (Korvane::GraphInstance* graph = GetCurrentGraphInstance()) {
        // The results are taken here: no delivery is posted for this run.
        Korvane::Renderer& renderer = GetRenderer();
        renderer.attachCallbacks(nullptr);
        renderer.enqueueGraph(*graph);
        renderer.startRun(0, 0);
        renderer.attachCallbacks(GetRenderCallbacks());
        for (Korvane::OutputInstance* output : graph->outputs()) {
            Korvane::RenderResultPtr result = output->takeResult();
            const Korvane::EngineTextureDescription* image = ImageOf(result.get());
            OutputNode* map = output->enabled() ? OutputNodeFromOutputInstance(output) : nullptr;
            if (map != nullptr && image != nullptr) {
                map->CopyRenderResultToBitmap(*image, true);
            }
        }
    }
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void GraphNode::RenderAtTime(TimeValue t)
{
    if (loading_ || t == lastRenderedTime_) {
        return;
    }
    RenderOutputsNow();
    lastRenderedTime_ = t;
}

void GraphNode::QueueGraphNodeRender()
{
    if (Korvane::GraphInstance* graph = GetCurrentGraphInstance()) {
        GetRenderService().QueueGraphRender(*graph);
    }
}

bool GraphNode::HasOutputWithUsage(int usage) const
{
    return std::any_of(outputNodes_.begin(), outputNodes_.end(),
                       [usage](const OutputNode* map) { return map->GetOutputUsage() == usage; });
}

MSTR GraphNode::GetOutputLabelByUsage(int usage) const
{
    for (const OutputNode* map : outputNodes_) {
        if (map->GetOutputUsage() == usage) {
            return map->GetOutputLabel();
        }
    }
    return MSTR();
}

BaseInterface* GraphNode::GetInterface(Interface_ID id)
{
    if (id == IMULTIPLEOUTPUTCHANNELS_INTERFACE_ID || id == IMULTIPLEOUTPUTCHANNELSWITHVALUES_INTERFACE_ID) {
        return static_cast<IMultipleOutputChannelsWithChannelValues*>(this);
    }
    if (id == IQUINTARIATEXMAP_INTERFACE_ID) {
        return static_cast<Commands::IGraphNode*>(this);
    }
    return BitmapTex::GetInterface(id);
}

MSTR GraphNode::GetOutputChannelName(int index)
{
    if (index < 0 || index >= NumOutputChannels()) {
        return MSTR();
    }
    return outputNodes_[static_cast<std::size_t>(index)]->GetOutputLabel();
}

void GraphNode::ShowChosenOutput()
{
    const MSTR& remembered = paramManager_.GetSelection().shownOutput;
    if (!remembered.isNull()) {
        ShowOutput(remembered, OutputNode::kUnknownUsage);
        return;
    }
    if (outputNodes_.empty()) {
        return;
    }
    // The node's own placeholder goes before it shows an output's bitmap.
    if (ownsBitmap_ && bitmap_ != nullptr) {
        bitmap_->DeleteThis();
        bitmap_ = nullptr;
    }
    if (HasOutputWithUsage(kBaseColorUsage)) {
        ShowOutput(MSTR(u"Base Color"), kBaseColorUsage);
    } else if (HasOutputWithUsage(kDiffuseUsage)) {
        ShowOutput(MSTR(u"Diffuse"), kDiffuseUsage);
    } else {
        ShowOutput(outputNodes_.front()->GetOutputLabel(), OutputNode::kUnknownUsage);
    }
}

namespace {

// One map slot that holds the node directly.
struct SelectorSlot {
    ISubMap* owner;
    int slot;
};

} // namespace

void GraphNode::CreateMultiOutSelectors()
{
    if (NumOutputChannels() < 2) {
        return;
    }
    class CallBack : public DependentEnumProc {
    public:
        explicit CallBack(GraphNode* node) : node_(node) {}
        int proc(ReferenceMaker* maker) override
        {
            if (maker == static_cast<ReferenceMaker*>(node_)) {
                return DEP_ENUM_CONTINUE;
            }
            const SClass_ID superClass = maker->SuperClassID();
            auto* material = dynamic_cast<MtlBase*>(maker);
            if ((superClass == MATERIAL_CLASS_ID || superClass == TEXMAP_CLASS_ID) && material != nullptr &&
                material->TestMtlFlag(kSkippedMaterialFlag)) {
                return DEP_ENUM_CONTINUE;
            }
            auto* subMaps = static_cast<ISubMap*>(maker->GetInterface(I_SUBMAP));
            if (subMaps == nullptr) {
                return DEP_ENUM_CONTINUE;
            }
            int slot = -1;
            for (int i = 0; i < subMaps->NumSubTexmaps(); ++i) {
                if (subMaps->GetSubTexmap(i) == static_cast<Texmap*>(node_)) {
                    slot = i;
                    break;
                }
            }
            if (slot < 0) {
                return DEP_ENUM_CONTINUE;
            }
            if (maker->GetInterface(IMULTIOUTPUTCONSUMER_INTERFACE_ID) == nullptr) {
                records.push_back({subMaps, slot});
            }
            return DEP_ENUM_SKIP;
        }
        std::vector<SelectorSlot> records;

    private:
        GraphNode* node_;
    };
    CallBack callBack(this);
    DoEnumDependents(&callBack);

    for (const SelectorSlot& record : callBack.records) {
        auto* selector = static_cast<Texmap*>(GetCOREInterface()->CreateInstance(TEXMAP_CLASS_ID, OUTPUT_SELECTOR_CLASS_ID));
        if (selector == nullptr) {
            continue;
        }
        auto* consumer = dynamic_cast<IMultiOutputConsumer*>(selector->GetInterface(IMULTIOUTPUTCONSUMER_INTERFACE_ID));
        if (consumer != nullptr && consumer->GetNumberOfInputs() > 0 && consumer->ConnectInput(0, this, 0)) {
            record.owner->SetSubTexmap(record.slot, selector);
        } else {
            selector->MaybeAutoDelete();
        }
    }
}

} // namespace Zel::Max::Nodes
