/*
 * Turns the render results of one graph output into a host bitmap and samples that bitmap for the
 * renderer and the viewport. After Bind, SetupBitmapFormat prepares the bitmap info, SetBitmap
 * supplies a bitmap, and CopyRenderResultToBitmap refills it; without a bitmap a render result is
 * dropped. Bitmap changes go through ReplaceBitmap, which keeps the sampler and the graph node in
 * step with the pointer. The UV generator is a clone, so an edit on the graph node reaches the
 * sampling here only with the next copy, while transform, tiling and source queries ask the graph
 * node directly.
 */
#include "plugin/nodes/output_node.h"

#include "framework/base/text_conversion.h"
#include "framework/model/graph_output_desc.h"
#include "framework/model/output_instance.h"
#include "plugin/core/output_cache.h"
#include "plugin/core/output_node_class_desc.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/nodes/render_result_copy.h"

#include <AssetManagement/iassetmanager.h>
#include <ColorManagement/IColorPipelineMgr.h>
#include <maxapi.h>
#include <notify.h>

namespace Zel::Max::Nodes {

namespace {

// Usage codes whose bitmaps are colour (gamma 2.2, the file rules' colour
// space) or data (gamma 1.0, the data colour space); others keep the host's.
bool IsColourUsage(int usage) { return usage == 0 || usage == 1 || usage == 3 || usage == 14; }
// A code in neither list, kUnknownUsage (74) included, makes ApplyColorSpace leave gamma and
// colour space untouched.
bool IsDataUsage(int usage)
{
    return usage == 2 || usage == 9 || usage == 10 || usage == 18 || usage == 19 || usage == 49;
}

constexpr float kColourGamma = 2.2f;
constexpr float kDataGamma = 1.0f;

} // namespace

OutputNode::OutputNode() : sampler_(std::make_unique<Util::BitmapSampler>()) { CopyUVGenFromGraphNode(); }

OutputNode::~OutputNode()
{
    // The bitmap goes first, because ReplaceBitmap still needs the sampler and the graph node
    // reference that are dropped below.
    ReplaceBitmap(nullptr);
    ReleaseViewportTexHandle();
    sampler_.reset();
    graphNode_.SetRef(nullptr);
    DeleteAllRefsFromMe();
}

GraphNode* OutputNode::GetGraphNode() const
{
    // The reference is weak and does not keep the graph node alive, so callers test the result
    // each time and do not store it.
    return dynamic_cast<GraphNode*>(graphNode_.GetRef());
}

void OutputNode::Bind(Korvane::OutputInstance* output, GraphNode* graphNode)
{
    output_ = output;
    graphNode_.SetRef(graphNode);
    if (output_ != nullptr) {
        // The instance stores an anim handle and not a pointer, so OutputNodeFromOutputInstance
        // can look this map up later and get null once it is deleted.
        output_->setUserData(Animatable::GetHandleByAnim(this));
    }
    // Each binding starts with a default texture output, so output settings from an earlier
    // binding do not carry over.
    ReplaceReference(0, GetNewDefaultTextureOutput());
}

OutputNode* OutputNodeFromOutputInstance(const Korvane::OutputInstance* output)
{
    if (output == nullptr || output->userData() == 0) {
        return nullptr;
    }
    return dynamic_cast<OutputNode*>(Animatable::GetAnimByHandle(static_cast<AnimHandle>(output->userData())));
}

// Prefers the actual texture, which also gives the size. With only an output, the format is the
// low byte of its descriptor's value (0x110 gives 0x10) and the size stays as it was.
void OutputNode::SetupBitmapFormat(Korvane::OutputInstance* output, const Korvane::EngineTextureDescription* texture)
{
    std::uint32_t format = 0;
    if (texture != nullptr) {
        format = texture->pixelFormat;
        bitmapInfo_.SetWidth(texture->width);
        bitmapInfo_.SetHeight(texture->height);
    } else if (output != nullptr && output->desc() != nullptr) {
        format = static_cast<std::uint32_t>(output->desc()->pixelFormat) & 0xFFu;
    }
    bitmapInfo_.SetCustomFlag(BMM_CUSTOM_FILEGAMMA);
    bitmapInfo_.SetCustomGamma(1.0f);
    ApplyColorSpace(output);
    const int type = EngineFormatToBitmapType(format);
    // A format without a host type still gets a 32-bit bitmap here, whereas
    // CopyRenderResultToBitmap refuses to copy such a texture.
    bitmapInfo_.SetType(type != BMM_NO_TYPE ? type : BMM_TRUE_32);
}

bool OutputNode::StorageIsHighDynamicRange() const
{
    return bitmap_ != nullptr && bitmap_->Storage() != nullptr && bitmap_->Storage()->IsHighDynamicRange();
}

void OutputNode::ApplyColorSpace(Korvane::OutputInstance* output)
{
    const int usage = output != nullptr && output->desc() != nullptr ? output->desc()->firstChannelUsage() : kUnknownUsage;
    auto* pipeline = MaxSDK::ColorManagement::IColorPipelineMgr::GetInstance();
    if (IsColourUsage(usage)) {
        bitmapInfo_.SetGamma(kColourGamma);
        // The host picks a colour space by applying its file rules to a name, so the extension
        // stands for the bitmap's range. Without a bitmap the storage test is false and the .jpg
        // name is used.
        MSTR fileName(StorageIsHighDynamicRange() ? u"quintaria-color.hdr" : u"quintaria-color.jpg");
        bitmapInfo_.SetRequestedColorSpace(pipeline->GetFileInputColorSpace(fileName.data()),
                                           ColorSpaceRuleSource::kUserSelection);
    } else if (IsDataUsage(usage)) {
        bitmapInfo_.SetGamma(kDataGamma);
        bitmapInfo_.SetRequestedColorSpace(pipeline->GetDataColorSpace(), ColorSpaceRuleSource::kUserSelection);
    }
}

void OutputNode::CopyRenderResultToBitmap(const Korvane::EngineTextureDescription& texture, bool writeCache)
{
    GraphNode* graphNode = GetGraphNode();
    if (EngineFormatToBitmapType(texture.pixelFormat) == BMM_NO_TYPE || bitmap_ == nullptr || graphNode == nullptr) {
        return;
    }
    if (bitmap_->Width() != texture.width || bitmap_->Height() != texture.height) {
        // Must be read before DeleteBitmap, which makes the graph node let go of this bitmap;
        // afterwards the comparison could no longer tell that it was shown.
        const bool shown = graphNode->GetBitmap(0) == bitmap_;
        DeleteBitmap();
        bitmapInfo_.SetWidth(texture.width);
        bitmapInfo_.SetHeight(texture.height);
        Bitmap* resized = TheManager->Create(&bitmapInfo_);
        if (resized == nullptr) {
            return;
        }
        SetBitmap(resized);
        // The info is read back from the storage, so bitmapInfo_ describes the bitmap the host
        // really created and not just the one requested.
        bitmapInfo_ = resized->Storage()->bi;
        if (shown) {
            graphNode->ShowOutput(GetOutputLabel(), kUnknownUsage);
        }
    }
    // Grey values are one or two bytes by the output's own format.
    const std::uint32_t outputFormat = output_ != nullptr && output_->desc() != nullptr
                                           ? static_cast<std::uint32_t>(output_->desc()->pixelFormat)
                                           : texture.pixelFormat;
    // The last argument tests one bit of the format: 0x50 & 0x10 is not zero and gives true, 0x40
    // & 0x10 is zero and gives false.
    CopyTextureToBitmap(*bitmap_, texture, (outputFormat & 0x10u) != 0);

    if (bitmap_->Storage() != nullptr) {
        bitmapInfo_ = bitmap_->Storage()->bi;
    }
    bitmap_->SetFilter(static_cast<UINT>(filterType_));
    if (BitmapFilter* filter = bitmap_->Filter()) {
        // The filter may hold data worked out from the old pixels; marking it dirty has it rebuilt
        // from the new ones.
        filter->MakeDirty();
    }
    if (writeCache) {
        GetOutputCache()->WriteOutputCache(*this, texture);
    }
    CopyUVGenFromGraphNode();
}

void OutputNode::UpdateUVGenFromGraphNode(TimeValue t, Interval& valid)
{
    GraphNode* graphNode = GetGraphNode();
    if (graphNode == nullptr) {
        return;
    }
    // Held until the clone is installed, so a thread that takes the same lock cannot swap or
    // change the source halfway through the copy.
    std::lock_guard lock(graphNode->GetUVGenLock());
    UVGen* source = graphNode->GetUVGen();
    if (source == nullptr) {
        return;
    }
    RemapDir* remap = NewRemapDir(false);
    auto* copy = static_cast<UVGen*>(remap->CloneRef(source));
    if (copy != nullptr) {
        // The clone is brought to time t before it is installed, so sampling does not meet a
        // generator that was never updated.
        copy->Update(t, valid);
        ReplaceReference(1, copy);
    }
    // Reached for a failed clone as well; the remap directory is released through DeleteThis, not
    // with delete.
    remap->DeleteThis();
}

void OutputNode::CopyUVGenFromGraphNode()
{
    Interval valid;
    UpdateUVGenFromGraphNode(0, valid);
}

// The order matters: detach the sampler, re-point the graph node, destroy the old bitmap, then
// attach the new one. In this way neither holds the old pointer when it is destroyed. Passing the
// current bitmap again destroys nothing and only sets up the sampler anew. The map owns the bitmap
// from here on.
void OutputNode::ReplaceBitmap(Bitmap* bitmap)
{
    Bitmap* old = bitmap_;
    if (sampler_ != nullptr) {
        sampler_->SetBitmap(nullptr, alphaSource_);
    }
    if (old != nullptr && old != bitmap) {
        // The graph texture map may show this bitmap: it must not keep a
        // pointer to it once it is destroyed.
        if (GraphNode* graphNode = GetGraphNode()) {
            graphNode->ReplaceShownBitmap(old, bitmap);
        }
        old->DeleteThis();
    }
    bitmap_ = bitmap;
    if (sampler_ != nullptr) {
        sampler_->SetBitmap(bitmap_, alphaSource_);
    }
}

void OutputNode::DeleteBitmap() { ReplaceBitmap(nullptr); }

void OutputNode::SetBitmap(Bitmap* bitmap)
{
    ReplaceBitmap(bitmap);
    GraphNode* graphNode = GetGraphNode();
    // A silent graph node suppresses the change message; without a graph node the message is sent.
    // DeleteBitmap bypasses this step and sends none.
    if (graphNode == nullptr || !graphNode->IsSilent()) {
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
}

void OutputNode::ReleaseViewportTexHandle()
{
    if (viewportHandle_ != nullptr) {
        viewportHandle_->DeleteThis();
        // Clearing the pointer makes the next GetActiveTexHandle call build a handle from the
        // current bitmap.
        viewportHandle_ = nullptr;
    }
}

int OutputNode::GetOutputUsage() const
{
    return output_ != nullptr && output_->desc() != nullptr ? output_->desc()->firstChannelUsage() : kUnknownUsage;
}

MSTR OutputNode::GetOutputUsageName() const
{
    if (output_ == nullptr || output_->desc() == nullptr) {
        return MSTR(u"InvalidOutput");
    }
    return GraphKeyOf(output_->desc()->firstChannelName());
}

MSTR OutputNode::GetOutputLabel() const
{
    if (output_ == nullptr || output_->desc() == nullptr) {
        return MSTR(u"Invalid Quintaria Output");
    }
    const Korvane::Text& label = output_->desc()->label;
    // This decodes UTF-8 properly, while GraphKeyOf widens byte by byte. The bytes C3 A9 become
    // the single unit 00E9 here but FFC3 FFA9 there, so the two results agree only for ASCII text.
    const Korvane::WideText wide = Korvane::Details::utf8ToWide(std::string_view(label.data(), label.size()));
    return MSTR(std::u16string_view(wide.data(), wide.size()));
}

// Needs a bound output with a descriptor; unlike the queries above, it has no fallback value.
std::uint32_t OutputNode::GetOutputUID() const { return output_->desc()->uid; }

BaseInterface* OutputNode::GetInterface(Interface_ID id)
{
    if (id == BITMAPTEX_INTERFACE) {
        return static_cast<BitmapTex*>(this);
    }
    return BitmapTex::GetInterface(id);
}

// The owner calls Unbind first and then DeleteThis. Nothing may touch the object after the delete.
void OutputNode::DeleteThis()
{
    if (output_ == nullptr) {
        delete this;
    }
}

void OutputNode::GetClassName(MSTR& name, bool) const { name = MSTR(u"Quintaria2Output"); }

Class_ID OutputNode::ClassID() { return Attributes::GetOutputNodeClassDesc()->ClassID(); }

int OutputNode::SetProperty(ULONG id, void* data)
{
    switch (id) {
    case kPropertyReleaseViewport: ReleaseViewportTexHandle(); return 1;
    // The data must be a Bitmap pointer. Ownership passes to the map as with a direct SetBitmap
    // call, and the former bitmap is destroyed.
    case kPropertySetBitmap: SetBitmap(static_cast<Bitmap*>(data)); return 1;
    default: return 0;
    }
}

MSTR OutputNode::SubAnimName(int i, bool) { return i == 0 ? MSTR(u"Quintaria Texture Output") : MSTR(); }

// Only stores the pointer; the host's ReplaceReference does the reference bookkeeping and calls
// this. Indexes other than 0 and 1 are ignored.
void OutputNode::SetReference(int i, RefTargetHandle target)
{
    if (i == 0) {
        texout_ = static_cast<TextureOutput*>(target);
    } else if (i == 1) {
        uvGen_ = static_cast<UVGen*>(target);
    }
}

ULONG OutputNode::LocalRequirements(int subMtlNum)
{
    GraphNode* graphNode = GetGraphNode();
    return graphNode != nullptr ? graphNode->LocalRequirements(subMtlNum) : 0;
}

void OutputNode::LocalMappingsRequired(int subMtlNum, BitArray& mapReq, BitArray& bumpReq)
{
    if (uvGen_ != nullptr) {
        uvGen_->LocalMappingsRequired(subMtlNum, mapReq, bumpReq);
    }
}

// The map has no animated parameters of its own, so the intervals are set to FOREVER and the
// caller's interval comes back unchanged. The time is kept for RenderBitmap.
void OutputNode::Update(TimeValue t, Interval& valid)
{
    lastUpdateTime_ = t;
    displayValidity_ = FOREVER;
    updateValidity_ = FOREVER;
    valid &= updateValidity_;
}

Interval OutputNode::Validity(TimeValue t)
{
    Interval valid = FOREVER;
    Update(t, valid);
    return validity_;
}

DWORD_PTR OutputNode::GetActiveTexHandle(TimeValue t, TexHandleMaker& maker)
{
    // The handle is built on first use and then reused until ReleaseViewportTexHandle drops it.
    // When no image can be made the result is 0 and the next call tries again.
    if (viewportHandle_ == nullptr) {
        if (BITMAPINFO* image = GetVPDisplayDIB(t, maker, viewportValidity_)) {
            viewportHandle_ = maker.CreateHandle(image);
        }
    }
    return viewportHandle_ != nullptr ? viewportHandle_->GetHandle() : 0;
}

void OutputNode::ActivateTexDisplay(BOOL on)
{
    if (!on) {
        ReleaseViewportTexHandle();
    }
}

AColor OutputNode::EvalColor(ShadeContext& sc)
{
    AColor colour(1.0f, 0.0f, 1.0f, 1.0f);
    if (!sc.doMaps || uvGen_ == nullptr) {
        return colour;
    }
    if (sc.GetCache(this, colour)) {
        return colour;
    }
    if (GetGBufID() != 0) {
        sc.SetGBufferID(static_cast<int>(GetGBufID()));
    }
    // If one of these is missing, the colour stays at its starting value and is still cached below
    // for this shading point.
    if (bitmap_ != nullptr && sampler_ != nullptr && GetGraphNode() != nullptr) {
        colour = uvGen_->EvalUVMap(sc, sampler_.get(), FALSE);
        if (texout_ != nullptr) {
            colour = texout_->Filter(colour);
        }
        if (premultAlpha_ == 0) {
            colour.r *= colour.a;
            colour.g *= colour.a;
            colour.b *= colour.a;
        }
    }
    sc.PutCache(this, colour);
    return colour;
}

float OutputNode::EvalMono(ShadeContext& sc)
{
    if (!sc.doMaps) {
        return 0.0f;
    }
    float value = 0.0f;
    if (sc.GetCache(this, value)) {
        return value;
    }
    if (GetGBufID() != 0) {
        sc.SetGBufferID(static_cast<int>(GetGBufID()));
    }
    // Returns 0 without caching it, so a bitmap supplied later takes effect at once.
    if (bitmap_ == nullptr || sampler_ == nullptr || uvGen_ == nullptr) {
        return 0.0f;
    }
    value = uvGen_->EvalUVMapMono(sc, sampler_.get(), FALSE);
    if (texout_ != nullptr) {
        value = texout_->Filter(value);
    }
    sc.PutCache(this, value);
    return value;
}

Point3 OutputNode::EvalNormalPerturb(ShadeContext& sc)
{
    if (!sc.doMaps || bitmap_ == nullptr || uvGen_ == nullptr) {
        return Point3(0.0f, 0.0f, 0.0f);
    }
    if (GetGBufID() != 0) {
        sc.SetGBufferID(static_cast<int>(GetGBufID()));
    }
    Util::BitmapSampler sampler;
    sampler.SetBitmap(bitmap_, alphaSource_);
    Point3 dPdu;
    Point3 dPdv;
    uvGen_->GetBumpDP(sc, dPdu, dPdv);
    // Derivatives are taken with filtering unless the filter type is FILTER_NADA.
    Point2 d = uvGen_->EvalDeriv(sc, &sampler, filterType_ != FILTER_NADA);
    d.x *= 0.01f;
    d.y *= 0.01f;
    // The bump vector is d.x * dPdu + d.y * dPdv. Derivatives (2, 3) scale to (0.02, 0.03); with
    // dPdu (1, 0, 0) and dPdv (0, 1, 0) the result is (0.02, 0.03, 0).
    const Point3 perturb(d.x * dPdu.x + d.y * dPdv.x, d.x * dPdu.y + d.y * dPdv.y, d.x * dPdu.z + d.y * dPdv.z);
    return texout_ != nullptr ? texout_->Filter(perturb) : perturb;
}

BITMAPINFO* OutputNode::GetVPDisplayDIB(TimeValue, TexHandleMaker& maker, Interval& valid, BOOL, int forceW, int forceH)
{
    if (uvGen_ == nullptr || bitmap_ == nullptr) {
        return nullptr;
    }
    valid = displayValidity_;
    return maker.BitmapToDIB(bitmap_, uvGen_->SymFlags(), 0, forceW, forceH);
}

void OutputNode::GetUVTransform(Matrix3& transform)
{
    if (GraphNode* graphNode = GetGraphNode()) {
        graphNode->GetUVTransform(transform);
    } else {
        transform.IdentityMatrix();
    }
}

int OutputNode::GetTextureTiling()
{
    GraphNode* graphNode = GetGraphNode();
    // Without a graph node the map tiles in both directions, to go with the identity transform and
    // explicit UVW source that the neighbouring queries fall back to.
    return graphNode != nullptr ? graphNode->GetTextureTiling() : U_WRAP | V_WRAP;
}

int OutputNode::GetUVWSource()
{
    GraphNode* graphNode = GetGraphNode();
    return graphNode != nullptr ? graphNode->GetUVWSource() : UVWSRC_EXPLICIT;
}

void OutputNode::InitSlotType(int slotType)
{
    if (uvGen_ != nullptr) {
        uvGen_->InitSlotType(slotType);
    }
}

void OutputNode::SetOutputLevel(TimeValue t, float level)
{
    if (texout_ != nullptr) {
        texout_->SetOutputLevel(t, level);
    }
}

void OutputNode::RenderBitmap(TimeValue, Bitmap* bitmap, float scale3D, BOOL filter)
{
    // The time passed in is ignored; the image is drawn for the time of the last Update.
    BitmapTex::RenderBitmap(lastUpdateTime_, bitmap, scale3D, filter);
}

void OutputNode::SetAlphaSource(int source)
{
    if (source != alphaSource_) {
        alphaSource_ = source;
        // The sampler was given the alpha source along with the bitmap, so changing the member
        // alone would not reach it.
        sampler_->SetBitmap(bitmap_, alphaSource_);
    }
}

void OutputNode::SetMapName(const MCHAR* name, bool)
{
    if (name == nullptr) {
        return;
    }
    // Name and asset are set together so that both refer to the same file; a null name changes
    // neither.
    bitmapInfo_.SetName(name);
    bitmapInfo_.SetAsset(MaxSDK::AssetManagement::IAssetManager::GetInstance()->GetAsset(
        MSTR(name), MaxSDK::AssetManagement::kBitmapAsset));
}

const MCHAR* OutputNode::GetMapName()
{
    // The name comes from the loaded bitmap's storage and not from bitmapInfo_, so a name given to
    // SetMapName is not reported until a bitmap carries it.
    if (bitmap_ == nullptr || bitmap_->Storage() == nullptr) {
        return u"";
    }
    return bitmap_->Storage()->bi.Name();
}

void OutputNode::SetBitmapInfo(const BitmapInfo& info)
{
    // Info without a name is ignored as a whole, so the format and size already prepared survive.
    if (info.Name()[0] == 0) {
        return;
    }
    bitmapInfo_ = info;
    SetMapName(info.Name());
}

void OutputNode::fnReload()
{
    GetCOREInterface()->BroadcastNotification(NOTIFY_BITMAP_CHANGED, const_cast<MCHAR*>(bitmapInfo_.Name()));
}

int OutputNode::Proc(RemapDir& remap)
{
    // When the graph node was not cloned along with this map there is no mapping, and the copy
    // keeps referring to the original graph node.
    if (RefTargetHandle mapped = remap.FindMapping(graphNode_.GetRef())) {
        graphNode_.SetRef(mapped);
    }
    return TRUE;
}

FPStatus OutputNode::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams*)
{
    switch (fid) {
    case kGetParentGraphName: {
        GraphNode* graphNode = GetGraphNode();
        // A missing graph node gives an empty name with FPS_OK, so a script sees an empty string
        // and not an error.
        result.Load(TYPE_TSTR_BR, graphNode != nullptr ? graphNode->GetName().data() : u"");
        return FPS_OK;
    }
    case kGetOutputName: result.Load(TYPE_TSTR_BR, GetName().data()); return FPS_OK;
    default: return FPS_NO_SUCH_FUNCTION;
    }
}

} // namespace Zel::Max::Nodes
