/*
 * Keeps a texture map node in step with the graph instances, reference slots and output texture
 * maps it holds. Blocks, UV generator and texture output enter through SetReference, which also
 * swaps the run-time descriptor in the shared class descriptor. The selection's graph key decides
 * which instance counts as current, and input lookup and cloning both go through it. ShowOutput
 * points bitmap_ at the bitmap of an output map, and ownsBitmap_ tells that borrowed bitmap from
 * the placeholder the constructor makes. Changes to outputs are announced to dependents, mostly
 * subject to silent_, which Clone raises while it fills the copy.
 */
#include "plugin/nodes/graph_node.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_image.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/input_instance_string.h"
#include "framework/model/package_desc.h"
#include "framework/model/preset_record.h"
#include "framework/render/render_result_image.h"
#include "plugin/core/dynamic_input_pb_accessor.h"
#include "plugin/core/output_node_class_desc.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/render_service.h"
#include "plugin/core/renderer_settings.h"
#include "plugin/core/resource_strings.h"
#include "plugin/core/scene_notifications.h"
#include "plugin/core/string_ids.h"
#include "plugin/nodes/output_node.h"

#include <hold.h>

#include <algorithm>

namespace Zel::Max::Nodes {

namespace {

constexpr int kPlaceholderBitmapType = BMM_TRUE_16;
constexpr DWORD kPlaceholderBitmapFlag = 0x2;
// A GUID in braces takes 38 characters and a terminator, 39 in all, so StringFromGUID2 has room to
// spare.
constexpr int kGuidTextBuffer = 64;

// String-table ids of the sub-animatable names, by reference number.
constexpr int kSubAnimNameIds[GraphNode::kNumRefs] = {IDS_COORDS, IDS_PARAMETERS, IDS_TWEAKS, IDS_PRESETS,
                                                      IDS_OUTPUT_SETTINGS};

// Sub-animatables 5 to 14 are nothing; from 15 on they are the dynamic block.
int subAnimRef(int i) { return i >= 15 ? GraphNode::kDynamicRef : (i >= GraphNode::kNumRefs ? -1 : i); }

// Copies a value between two numerical inputs of element type T. Both casts have to succeed; when
// either input is of another type, the target keeps its value.
template <class T>
void copyNumber(const Korvane::InputInstanceBase& from, Korvane::InputInstanceBase& to)
{
    const auto* source = dynamic_cast<const Korvane::InputInstanceNumerical<T>*>(&from);
    auto* target = dynamic_cast<Korvane::InputInstanceNumerical<T>*>(&to);
    if (source != nullptr && target != nullptr) {
        target->setValue(source->value());
    }
}

} // namespace

// Builds a node that is usable without a package: own GUIDs, default UV generator and texture
// output, and a placeholder bitmap to show until ShowOutput picks an output.
GraphNode::GraphNode()
    : paramsDesc_(&GraphNodeParamsDesc), tweaksDesc_(&GraphNodeTweaksDesc), presetsDesc_(&GraphNodePresetsDesc)
{
    GenerateUniqueID();
    paramManager_.SetGraphNode(this);
    // The blocks made here arrive through SetReference, so it already runs during construction.
    Attributes::GetGraphNodeClassDesc()->MakeAutoParamBlocks(this);
    ReplaceReference(kUVGenRef, GetNewDefaultUVGen());
    ReplaceReference(kTexoutRef, GetNewDefaultTextureOutput());

    const RendererSettings& settings = *GetRendererSettings();
    // The placeholder takes its size from the renderer settings at construction; later changes to
    // the settings do not resize it here.
    bitmapInfo_.SetWidth(settings.globalX);
    bitmapInfo_.SetHeight(settings.globalY);
    bitmapInfo_.SetType(kPlaceholderBitmapType);
    bitmapInfo_.SetFlags(kPlaceholderBitmapFlag);
    // ownsBitmap_ starts at 1, which makes this bitmap the node's own to delete, either in
    // ShowOutput or in the destructor.
    bitmap_ = TheManager->Create(&bitmapInfo_);

    // The destructor unregisters with the same function, pointer and code; all three have to
    // match, or the host would keep calling into a deleted node.
    RegisterNotification(&GraphNode::OnColorNotification, this, NOTIFY_NODE_COLOR_SPACE_CHANGED);
}

GraphNode::~GraphNode()
{
    DeleteRollupDialogs();
    // Must precede the deletion below: it clears bitmap_ when that is the bitmap of an output map,
    // which leaves at most the node's own placeholder to delete.
    ClearOutputNodes();
    if (ownsBitmap_ && bitmap_ != nullptr) {
        bitmap_->DeleteThis();
    }
    bitmap_ = nullptr;
    ReleaseViewportHandle();
    UnRegisterNotification(&GraphNode::OnColorNotification, this, NOTIFY_NODE_COLOR_SPACE_CHANGED);
    // A node queued for the rebuild after a scene load must not be reached
    // once it is gone.
    RemoveQueuedParamBlockRebuild(this);
    // Nor may a render request still pending for one of its graphs, or the
    // render thread while it computes one: the instances go with the node.
    for (const std::shared_ptr<Korvane::GraphInstance>& instance : graphInstances_) {
        ForgetGraph(*instance);
    }
    // Clearing the slots runs SetReference with null, and slot 0 walks outputNodes_; that list has
    // been emptied above, so no deleted map is reached.
    DeleteAllRefsFromMe();
}

Class_ID GraphNode::ClassID() { return Attributes::kGraphNodeClassId; }

void GraphNode::GetClassName(MSTR& name, bool) const { name = LoadResourceString(IDS_GRAPH_NODE_CLASS_NAME); }

// The dynamic block has no case of its own: index 2 falls to the default together with 5 and
// above, and the result is null while that slot is empty.
RefTargetHandle GraphNode::GetReference(int i)
{
    switch (i) {
    case kUVGenRef: return uvGen_;
    case kParamsRef: return paramsBlock_;
    case kPresetsRef: return presetsBlock_;
    case kTexoutRef: return texout_;
    default: return i < 0 ? nullptr : dynamicBlock_;
    }
}

void GraphNode::SetReference(int i, RefTargetHandle target)
{
    // Indexes from 15 up all name the dynamic block, while 5 to 14 reach the default case and
    // change nothing. GetReference is wider and returns the dynamic block for 5 to 14 too.
    if (i > 14) {
        i = kDynamicRef;
    }
    switch (i) {
    case kUVGenRef: {
        {
            std::lock_guard lock(uvGenLock_);
            if (target == nullptr) {
                uvGen_ = nullptr;
            } else if (auto* generator = dynamic_cast<UVGen*>(target)) {
                uvGen_ = generator;
                // A throwaway interval: the generator is only brought to time 0 here, and its
                // validity is not kept.
                Interval valid = NEVER;
                uvGen_->Update(0, valid);
            }
        }
        // The output texture maps follow the new generator (outside the lock,
        // which their copy takes).
        for (OutputNode* map : outputNodes_) {
            map->CopyUVGenFromGraphNode();
        }
        break;
    }
    case kParamsRef: paramsBlock_ = static_cast<IParamBlock2*>(target); break;
    case kPresetsRef: presetsBlock_ = static_cast<IParamBlock2*>(target); break;
    case kTexoutRef: texout_ = static_cast<TextureOutput*>(target); break;
    case kDynamicRef: {
        auto* block = static_cast<IParamBlock2*>(target);
        if (block == nullptr) {
            dynamicBlock_ = nullptr; // the descriptor is kept
            break;
        }
        // The static tweaks block is never stored in this slot, so it cannot displace a run-time
        // block or its descriptor.
        if (block->ID() == kTweaksBlockId) {
            break;
        }
        ClassDesc2* classDesc = Attributes::GetGraphNodeClassDesc();
        // The class descriptor is shared by the nodes of this class, so the old descriptor is
        // taken out only if it is still the one registered under its ID. Another descriptor that
        // has since taken the same ID is left alone. Setting the same block again removes its
        // descriptor and adds it back, so it is not listed twice.
        if (dynamicDesc_ != nullptr && classDesc->GetParamBlockDescByID(dynamicDesc_->ID) == dynamicDesc_) {
            classDesc->RemoveParamBlockDesc(dynamicDesc_);
        }
        dynamicDesc_ = block->GetDesc();
        classDesc->AddParamBlockDesc(dynamicDesc_);
        if (dynamicDesc_ != nullptr) {
            for (int p = 0; p < dynamicDesc_->Count(); ++p) {
                // Parameters are visited by position but addressed by ID, hence the conversion.
                // The accessor is attached again whenever a block enters the slot.
                dynamicDesc_->SetAccessor(dynamicDesc_->IndextoID(p), Attributes::GetDynamicInputPBAccessor());
            }
        }
        dynamicBlock_ = block;
        break;
    }
    default: break;
    }
}

// Translates the sub-animatable number before asking GetReference: 3 gives the presets block, 7
// gives null, 15 gives the dynamic block.
Animatable* GraphNode::SubAnim(int i)
{
    int ref = subAnimRef(i);
    return ref < 0 ? nullptr : GetReference(ref);
}

MSTR GraphNode::SubAnimName(int i, bool)
{
    int ref = subAnimRef(i);
    return ref < 0 ? MSTR() : LoadResourceString(kSubAnimNameIds[ref]);
}

// Handles two messages: a deleted target empties the slot that pointed to it, and a change in the
// dynamic block refreshes its controls and drops what was cached from it. Other messages are
// accepted without effect.
RefResult GraphNode::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, bool)
{
    // The members are cleared directly, without SetReference, so deleting the generator does not
    // make the output maps copy from an empty slot.
    if (message == REFMSG_TARGET_DELETED) {
        if (target == uvGen_) {
            uvGen_ = nullptr;
        } else if (target == paramsBlock_) {
            paramsBlock_ = nullptr;
        } else if (target == dynamicBlock_) {
            dynamicBlock_ = nullptr;
        } else if (target == presetsBlock_) {
            presetsBlock_ = nullptr;
        } else if (target == texout_) {
            texout_ = nullptr;
        }
    } else if (message == REFMSG_CHANGE && target != nullptr && target == dynamicBlock_) {
        ParamID changed = dynamicBlock_->LastNotifyParamID();
        ClassDesc2* classDesc = Attributes::GetGraphNodeClassDesc();
        if (ParamBlockDesc2* desc = classDesc->GetParamBlockDescByID(dynamicBlock_->ID())) {
            classDesc->InvalidateUI(desc, changed, -1);
        }
        // An ID of -1 names no single parameter. The controls are still refreshed, but the
        // validity and the viewport handle are kept.
        if (changed != -1) {
            validity_ = NEVER;
            ReleaseViewportHandle();
        }
    }
    return REF_SUCCEED;
}

// Narrowing to 16 bits wraps large numbers: 65535 becomes -1 and gives null, 65537 becomes 1 and
// gives the params block.
IParamBlock2* GraphNode::GetParamBlock(int i) { return GetParamBlockByID(static_cast<short>(i)); }

IParamBlock2* GraphNode::GetParamBlockByID(short id)
{
    switch (id) {
    case 0: return uvGen_ != nullptr ? uvGen_->GetParamBlock(0) : nullptr;
    case 1: return paramsBlock_;
    case 3: return presetsBlock_;
    case 4: return texout_ != nullptr ? texout_->GetParamBlock(0) : nullptr;
    default: return id < 0 ? nullptr : dynamicBlock_;
    }
}

// The static tweaks descriptor counts as used only until a run-time descriptor replaces it. Since
// SetReference keeps dynamicDesc_ when the block is cleared, the tweaks descriptor does not come
// back into use at that moment.
BOOL GraphNode::IsParamBlockDesc2Used(ParamBlockDesc2* desc)
{
    if (desc == nullptr) {
        return FALSE;
    }
    if (desc == dynamicDesc_ || desc == presetsDesc_ || desc == paramsDesc_) {
        return TRUE;
    }
    return desc == tweaksDesc_ && dynamicDesc_ == nullptr;
}

// Replaces only the UV generator and the texture output; package, graph instances, blocks and
// output maps stay. The new generator reaches the output maps through SetReference.
void GraphNode::Reset()
{
    ReplaceReference(kUVGenRef, GetNewDefaultUVGen());
    ReplaceReference(kTexoutRef, GetNewDefaultTextureOutput());
    validity_ = NEVER;
}

void GraphNode::Update(TimeValue t, Interval& valid)
{
    // During a load the node may be half filled, so nothing is touched and the caller's interval
    // comes back unchanged.
    if (loading_) {
        return;
    }
    if (uvGen_ != nullptr) {
        uvGen_->Update(t, valid);
    }
    for (OutputNode* map : outputNodes_) {
        map->UpdateUVGenFromGraphNode(t, valid);
    }
    paramManager_.NotifyInputWidgets(t);
}

Korvane::GraphInstance* GraphNode::GetCurrentGraphInstance()
{
    if (graphInstances_.empty()) {
        return nullptr;
    }
    // Taken by reference so that the assignment below stores the first graph's key in the
    // selection. If that instance or its description is null, the key stays empty and the next
    // call tries again.
    MSTR& key = paramManager_.GetSelection().currentGraphKey;
    if (key.isNull()) {
        Korvane::GraphInstance* first = graphInstances_.front().get();
        if (first != nullptr && first->desc() != nullptr) {
            key = GraphKeyOf(first->desc()->label);
        }
        return first;
    }
    // std::as_const selects the const overload, which does the search by key; without it this
    // function would call itself without end.
    return const_cast<Korvane::GraphInstance*>(std::as_const(*this).GetCurrentGraphInstance());
}

const Korvane::GraphInstance* GraphNode::GetCurrentGraphInstance() const
{
    if (graphInstances_.empty()) {
        return nullptr;
    }
    const MSTR& key = paramManager_.GetSelection().currentGraphKey;
    if (key.isNull()) {
        return graphInstances_.front().get();
    }
    // Several graphs with equal keys resolve to the first. A key that matches none gives null,
    // with no fallback to the first graph.
    for (const auto& graph : graphInstances_) {
        if (graph != nullptr && graph->desc() != nullptr && GraphKeyOf(graph->desc()->label) == key) {
            return graph.get();
        }
    }
    return nullptr;
}

// Goes through the const choice of graph, so a lookup never stores a key. The comparison is exact,
// including case, and the first match wins.
Korvane::InputInstanceBase* GraphNode::FindInputByIdentifier(std::string_view identifier) const
{
    const Korvane::GraphInstance* graph = GetCurrentGraphInstance();
    if (graph == nullptr) {
        return nullptr;
    }
    for (Korvane::InputInstanceBase* input : graph->inputs()) {
        const Korvane::Text& id = input->desc()->identifier;
        if (std::string_view(id.data(), id.size()) == identifier) {
            return input;
        }
    }
    return nullptr;
}

GraphNode* GraphNode::GraphNodeFromGraphInstance(const Korvane::GraphInstance* graph)
{
    if (graph == nullptr) {
        return nullptr;
    }
    // Only the handle table is read: the object itself may be in use on
    // another thread, so it is not touched here.
    Animatable* anim = Animatable::GetAnimByHandle(static_cast<AnimHandle>(graph->userData()));
    return static_cast<GraphNode*>(static_cast<BitmapTex*>(static_cast<Texmap*>(static_cast<MtlBase*>(
        static_cast<ReferenceTarget*>(static_cast<ReferenceMaker*>(anim))))));
}

void GraphNode::SetPackageName(const MaxSDK::Util::Path& path)
{
    // StripToLeaf changes the path it is called on, so it works on a copy: maps/wood.pkg gives
    // wood.pkg. A plain leaf stays as it is, which lets Clone pass a package name back in.
    MaxSDK::Util::Path leaf(path);
    packageName_ = leaf.StripToLeaf().GetString();
}

void GraphNode::SetPackageDesc(std::unique_ptr<Korvane::PackageDesc> package) { package_ = std::move(package); }

// Node GUID and cache GUID start out equal; Clone then points the copy's cache GUID at the source
// node, while the copy keeps its own node GUID.
void GraphNode::GenerateUniqueID()
{
    GUID guid {};
    CoCreateGuid(&guid);
    guid_ = guid;
    cacheGuid_ = guid;
    OLECHAR text[kGuidTextBuffer] = {};
    StringFromGUID2(guid_, text, kGuidTextBuffer);
    guidText_ = MSTR(reinterpret_cast<const MCHAR*>(text));
}

void GraphNode::RegisterRollupDialog(const std::shared_ptr<ParamDlg>& dialog) { rollupDialogs_.push_back(dialog); }

void GraphNode::UnregisterRollupDialog(const ParamDlg* dialog)
{
    auto found = std::find_if(rollupDialogs_.begin(), rollupDialogs_.end(),
                              [dialog](const auto& entry) { return entry.get() == dialog; });
    if (found != rollupDialogs_.end()) {
        rollupDialogs_.erase(found);
    }
}

void GraphNode::DeleteRollupDialogs()
{
    // The dialogs leave the master that holds them, which may be an older
    // editor's than the class descriptor's current one; an editor that
    // closed has dropped its dialogs itself. Each dialog deletes its pages,
    // and the input widgets with them, which hold raw pointers to this node,
    // its inputs and its block: they must go before any of those does.
    IAutoMParamDlg* master = paramManager_.GetRollupsMaster();
    while (!rollupDialogs_.empty()) {
        // This copy of the shared pointer keeps the dialog's address valid for the two calls
        // below, even if the entry leaves the list during DeleteThis. The front is read afresh on
        // each pass for the same reason.
        std::shared_ptr<ParamDlg> dialog = rollupDialogs_.front();
        if (master != nullptr) {
            master->DeleteDlg(dialog.get());
        }
        dialog->DeleteThis();
        UnregisterRollupDialog(dialog.get());
    }
}

// The host passes back the pointer given at registration as param. The maps reapply their colour
// spaces even on a silent node; only the message to dependents is held back.
void GraphNode::OnColorNotification(void* param, NotifyInfo* info)
{
    auto* node = static_cast<GraphNode*>(param);
    if (node == nullptr || info == nullptr || info->intcode != NOTIFY_NODE_COLOR_SPACE_CHANGED) {
        return;
    }
    for (OutputNode* map : node->outputNodes_) {
        map->ReapplyColorSpace();
    }
    if (!node->IsSilent()) {
        node->NotifyDependents(FOREVER, 0, MultiOutputChannelsChangedMessage, NOTIFY_ALL, false);
    }
}

OutputNode* GraphNode::CreateOutputNode(Korvane::OutputInstance* output)
{
    // Create returns a void pointer, which is read as an Animatable first and then stepped down. A
    // direct cast to OutputNode would apply no pointer adjustment between the classes.
    auto* map = static_cast<OutputNode*>(static_cast<Animatable*>(Attributes::GetOutputNodeClassDesc()->Create(FALSE)));
    if (map == nullptr) {
        return nullptr;
    }
    map->Bind(output, this);
    // The map is named after its output (the script interface's output name).
    map->SetName(map->GetOutputLabel());
    // Must come before the bitmap information is copied on the next line, since the host creates
    // the bitmap from that copy.
    map->SetupBitmapFormat(output, nullptr);
    BitmapInfo info = map->GetBitmapInfo();
    Bitmap* bitmap = TheManager->Create(&info);
    if (bitmap == nullptr) {
        // Bound, so its DeleteThis would keep it.
        map->Unbind();
        delete map;
        return nullptr;
    }
    map->SetBitmap(bitmap);
    return map;
}

void GraphNode::ClearOutputNodes()
{
    for (OutputNode* map : outputNodes_) {
        // A shown bitmap that belongs to this map is let go before the map is deleted; otherwise
        // bitmap_ would dangle. The placeholder matches no map and survives.
        if (bitmap_ != nullptr && bitmap_ == map->GetBitmap(0)) {
            bitmap_ = nullptr;
        }
        // A map that is still bound is kept by DeleteThis, so the order of these two calls
        // matters.
        map->Unbind();
        map->DeleteThis();
    }
    outputNodes_.clear();
    if (!IsSilent()) {
        NotifyDependents(FOREVER, 0, MultiOutputChannelsChangedMessage, NOTIFY_ALL, false);
    }
}

void GraphNode::ShowOutput(const MSTR& name, int usage)
{
    // The output of that label; only without one, the first of that usage.
    auto chosen = std::find_if(outputNodes_.begin(), outputNodes_.end(),
                               [&](OutputNode* map) { return map->GetOutputLabel() == name; });
    if (chosen == outputNodes_.end()) {
        chosen = std::find_if(outputNodes_.begin(), outputNodes_.end(),
                              [&](OutputNode* map) { return map->GetOutputUsage() == usage; });
    }
    // With neither a label nor a usage match, the shown bitmap and the remembered name both stay
    // as they were.
    if (chosen == outputNodes_.end()) {
        return;
    }
    // Only the placeholder is deleted here; a bitmap borrowed from an output map is simply
    // replaced.
    if (ownsBitmap_ && bitmap_ != nullptr) {
        bitmap_->DeleteThis();
    }
    bitmap_ = (*chosen)->GetBitmap(0);
    // The caller may pass the remembered name itself, which GetShownOutputName hands out by
    // reference. What is stored is the name asked for, even when the output was chosen by usage.
    if (&name != &shownOutputName_) {
        shownOutputName_ = name;
    }
    if (!IsSilent()) {
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
    // From here on the shown bitmap belongs to an output map, so neither a later call nor the
    // destructor deletes it.
    ownsBitmap_ = 0;
}

// Sends two messages once the pixels are in the map: a general change, and one for consumers of
// the output channels. A result that is not an image sends neither.
void GraphNode::ApplyComputedImage(OutputNode& map, const Korvane::RenderResultBase& result)
{
    const auto* image = dynamic_cast<const Korvane::RenderResultImage*>(&result);
    if (image == nullptr) {
        return;
    }
    map.CopyRenderResultToBitmap(image->texture().texture, true);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    NotifyDependents(FOREVER, 0, MultiOutputChannelsChangedMessage, NOTIFY_ALL, false);
}

void GraphNode::ReplaceShownBitmap(const Bitmap* old, Bitmap* replacement)
{
    // The null check keeps a map without a bitmap from matching a node that shows none. The
    // viewport handle goes as well, since it was built from the old image.
    if (old != nullptr && bitmap_ == old) {
        bitmap_ = replacement;
        ReleaseViewportHandle();
    }
}

bool GraphNode::GetOutputChannelValue(int index, TimeValue t, FPValue& value)
{
    Texmap* map = nullptr;
    if (!GetOutputChannelValueTexmap(index, t, map)) {
        return false;
    }
    value.LoadTexmap(TYPE_TEXMAP, map);
    return true;
}

bool GraphNode::GetOutputChannelValueTexmap(int index, TimeValue, Texmap*& value)
{
    // An index outside the list returns false and leaves the caller's pointer untouched; with
    // three outputs, 0 to 2 are valid.
    if (index < 0 || index >= NumOutputChannels()) {
        return false;
    }
    value = outputNodes_[static_cast<std::size_t>(index)];
    return true;
}

void GraphNode::ReleaseViewportHandle()
{
    if (viewportHandle_ != nullptr) {
        viewportHandle_->DeleteThis();
        viewportHandle_ = nullptr;
    }
}

DWORD_PTR GraphNode::GetActiveTexHandle(TimeValue t, TexHandleMaker& maker)
{
    // The handle is built once and reused until ReleaseViewportHandle drops it. If no image can be
    // made the result is 0, and the next call tries again.
    if (viewportHandle_ == nullptr) {
        if (BITMAPINFO* image = GetVPDisplayDIB(t, maker, viewportValidity_, FALSE, 0, 0)) {
            viewportHandle_ = maker.CreateHandle(image);
        }
    }
    return viewportHandle_ != nullptr ? viewportHandle_->GetHandle() : 0;
}

void GraphNode::SetAlphaSource(int source)
{
    if (source != alphaSource_) {
        alphaSource_ = source;
    }
}

// Copies the node in stages: references and settings, then the package with its graph instances,
// then the exact input values graph by graph. The copy stays silent until all of that is done.
RefTargetHandle GraphNode::Clone(RemapDir& remap)
{
    ClassDesc2* classDesc = Attributes::GetGraphNodeClassDesc();
    // Undo recording is off while the blank node is made. Resume comes before the null check so
    // that the two calls balance on both paths.
    theHold.Suspend();
    auto* node = static_cast<GraphNode*>(static_cast<Texmap*>(static_cast<Animatable*>(classDesc->Create(FALSE))));
    theHold.Resume();
    if (node == nullptr) {
        return nullptr;
    }
    BaseClone(this, node, remap);
    node->silent_ = 1;
    // Lets the load below find the output cache files written under this node's GUID.
    node->cacheGuid_ = guid_;

    // A clone that loads the package builds a run-time block of its own; a
    // copy of this node's block would share its descriptor, which the
    // clone's rebuild would take out of the class.
    MaxSDK::Util::Path file(packagePath_);
    file.ConvertToAbsolute();
    const bool fileExists = !file.IsEmpty() && file.Exists();
    // With the file gone but a package in memory this is still true, and the second LoadPackage
    // call copies that package. With neither, the dynamic block is cloned like the other
    // references.
    const bool loadsPackage = fileExists || package_ != nullptr;
    for (int ref : {kUVGenRef, kPresetsRef, kDynamicRef, kParamsRef, kTexoutRef}) {
        if (ref == kDynamicRef && loadsPackage) {
            continue;
        }
        if (RefTargetHandle target = GetReference(ref)) {
            node->ReplaceReference(ref, remap.CloneRef(target));
        }
    }

    node->filterType_ = filterType_;
    node->alphaSource_ = alphaSource_;
    node->alphaAsMono_ = alphaAsMono_;
    node->alphaAsRGB_ = alphaAsRGB_;
    node->premultAlpha_ = premultAlpha_;
    node->endCondition_ = endCondition_;
    node->startTime_ = startTime_;
    node->lastRenderedTime_ = lastRenderedTime_;
    node->playbackRate_ = playbackRate_;
    node->bitmapInfo_ = bitmapInfo_;
    node->validity_ = NEVER;

    const MSTR& key = paramManager_.GetSelection().currentGraphKey;
    node->paramManager_.GetSelection().currentGraphKey = key;
    node->SetPackageName(MaxSDK::Util::Path(packageName_));

    Korvane::PresetRecord preset;
    // The const overload is used so that cloning does not store a graph key in the source node.
    if (const Korvane::GraphInstance* current = std::as_const(*this).GetCurrentGraphInstance()) {
        preset.capture(*current);
    }
    // The package file is loaded again, the outputs read from this node's
    // cache files; when the file is gone, this node's package is copied. A
    // node with neither has no package to give.
    if (loadsPackage) {
        if (!node->LoadPackage(packagePath_, false, true, &preset, nullptr)) {
            node->LoadPackage(packagePath_, false, true, &preset, this);
        }
    }

    for (const auto& graph : graphInstances_) {
        if (graph == nullptr || graph->desc() == nullptr) {
            continue;
        }
        // FindInputByIdentifier searches only the current graph, so each graph is made current in
        // the copy in turn. The original choice is put back after the loop.
        node->paramManager_.GetSelection().currentGraphKey = GraphKeyOf(graph->desc()->label);
        for (Korvane::InputInstanceBase* input : graph->inputs()) {
            const Korvane::Text& id = input->desc()->identifier;
            if (Korvane::InputInstanceBase* target = node->FindInputByIdentifier(std::string_view(id.data(), id.size()))) {
                // Inputs are paired by identifier, and the package file may have changed since
                // this node read it; a pair whose types now differ keeps the copy's own value.
                if (target->desc()->valueType == input->desc()->valueType) {
                    CopyInputValue(*input, *target);
                }
            }
        }
    }
    node->paramManager_.GetSelection().currentGraphKey = key;
    // The block the load made holds the captured values, which a preset
    // keeps only to six digits; the copies above are exact.
    node->paramManager_.WriteInputsToParamBlock();

    node->SetMapName(node->packageName_.data());
    if (node->uvGen_ != nullptr) {
        Interval valid = FOREVER;
        node->uvGen_->Update(0, valid);
    }
    node->silent_ = 0;
    return node;
}

void GraphNode::CopyInputValue(const Korvane::InputInstanceBase& from, Korvane::InputInstanceBase& to)
{
    switch (from.desc()->valueType) {
    case Korvane::kFloat: {
        const auto* source = dynamic_cast<const Korvane::InputInstanceNumerical<float>*>(&from);
        auto* target = dynamic_cast<Korvane::InputInstanceNumerical<float>*>(&to);
        // For a single float or integer, an equal value is skipped so that the outputs are not
        // marked dirty for nothing. A differing one is written in place, which is why the marking
        // is done by hand.
        if (source != nullptr && target != nullptr && source->value() != target->value()) {
            target->mutableValue() = source->value();
            target->markOutputsDirty();
        }
        break;
    }
    case Korvane::kInteger: {
        const auto* source = dynamic_cast<const Korvane::InputInstanceNumerical<int>*>(&from);
        auto* target = dynamic_cast<Korvane::InputInstanceNumerical<int>*>(&to);
        if (source != nullptr && target != nullptr && source->value() != target->value()) {
            target->mutableValue() = source->value();
            target->markOutputsDirty();
        }
        break;
    }
    case Korvane::kFloat2: copyNumber<Korvane::Math::Vector2<float>>(from, to); break;
    case Korvane::kFloat3: copyNumber<Korvane::Math::Vector3<float>>(from, to); break;
    case Korvane::kFloat4: copyNumber<Korvane::Math::Vector4<float>>(from, to); break;
    case Korvane::kInteger2: copyNumber<Korvane::Math::Vector2<int>>(from, to); break;
    case Korvane::kInteger3: copyNumber<Korvane::Math::Vector3<int>>(from, to); break;
    case Korvane::kInteger4: copyNumber<Korvane::Math::Vector4<int>>(from, to); break;
    case Korvane::kImage: {
        const auto* source = dynamic_cast<const Korvane::InputInstanceImage*>(&from);
        auto* target = dynamic_cast<Korvane::InputInstanceImage*>(&to);
        if (source != nullptr && target != nullptr) {
            target->setImage(source->sharedImage());
        }
        break;
    }
    case Korvane::kString: {
        const auto* source = dynamic_cast<const Korvane::InputInstanceString*>(&from);
        auto* target = dynamic_cast<Korvane::InputInstanceString*>(&to);
        if (source != nullptr && target != nullptr) {
            target->setText(source->text());
        }
        break;
    }
    // A value type not listed above is left uncopied, and the target keeps what it had.
    default: break;
    }
}

} // namespace Zel::Max::Nodes
