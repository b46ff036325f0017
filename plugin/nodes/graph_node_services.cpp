// What the host asks of the graph texture map as of any bitmap texture map:
// colour evaluation, the queries the UV generator and the texture output
// answer, its asset, its sub-texture-maps (the texture maps wired to image
// inputs) and its dialog in the material editor.
#include "plugin/nodes/graph_node.h"

#include "framework/model/input_desc_base.h"
#include "framework/model/input_instance_base.h"
#include "plugin/core/bitmap_sampler.h"
#include "plugin/core/cache_path_accessor.h"

#include <AssetManagement/IAssetAccessor.h>
#include <AssetManagement/iassetmanager.h>
#include <IPathConfigMgr.h>
#include <notify.h>

namespace Zel::Max::Nodes {

// The dialog is made first, and the rollups are built only when the node holds a package. A node
// without one still gets its dialog.
ParamDlg* GraphNode::CreateParamDlg(HWND editorWindow, IMtlParams* params)
{
    ParamDlg* dialog = paramManager_.CreateParamDlg(editorWindow, params);
    if (HasPackage()) {
        paramManager_.BuildRollups();
    }
    return dialog;
}

BOOL GraphNode::SetDlgThing(ParamDlg* dialog)
{
    // GetUVGenDialog may have nothing to return, and a null argument would then compare equal, so
    // null is refused before the comparison. FALSE tells the host that the dialog is not one this
    // node fills.
    if (dialog == nullptr || dialog != GraphNodeParamManager::GetUVGenDialog()) {
        return FALSE;
    }
    dialog->SetThing(uvGen_);
    return TRUE;
}

namespace {

constexpr AColor kMagenta(1.0f, 0.0f, 1.0f, 1.0f);
// The host's notification that a bitmap file is to be read again.
constexpr int kBitmapReloadNotification = 19;

// The parameter id of texture-map slot i of the descriptor; -1 when none.
ParamID TexmapSlotParam(ParamBlockDesc2* desc, int slot)
{
    if (desc == nullptr || slot < 0) {
        return -1;
    }
    for (int index = 0; index < desc->Count(); ++index) {
        const ParamID id = desc->IndextoID(index);
        // The decrement runs only for texture-map parameters, because && stops at the type test.
        // With slot 1 and the types float, texmap, float, texmap, index 1 lowers slot to 0 and
        // index 3 matches.
        if (desc->GetParamDef(id).type == TYPE_TEXMAP && slot-- == 0) {
            return id;
        }
    }
    return -1;
}

} // namespace

// The checks run from cheap to costly: maps off, cached colour, then sampling. Only a sampled
// colour is put in the cache; the magenta that marks a missing part is returned uncached, so it
// goes away as soon as the parts exist.
AColor GraphNode::EvalColor(ShadeContext& sc)
{
    if (!sc.doMaps) {
        return kMagenta;
    }
    AColor colour(0.0f, 0.0f, 0.0f, 1.0f);
    if (sc.GetCache(this, colour)) {
        return colour;
    }
    if (GetGBufID() != 0) {
        sc.SetGBufferID(static_cast<int>(GetGBufID()));
    }
    if (bitmap_ == nullptr || uvGen_ == nullptr || texout_ == nullptr) {
        return kMagenta;
    }
    // The sampler is local to the call, so evaluations on several render threads share no sampler
    // state.
    Util::BitmapSampler sampler;
    sampler.SetBitmap(bitmap_, alphaSource_);
    colour = texout_->Filter(uvGen_->EvalUVMap(sc, &sampler, FALSE));
    // With the flag at 0 the colour is multiplied by alpha here, after the output filter: red 0.8
    // at alpha 0.5 becomes 0.4. Otherwise the colour is passed on as it is.
    if (premultAlpha_ == 0) {
        colour.r *= colour.a;
        colour.g *= colour.a;
        colour.b *= colour.a;
    }
    sc.PutCache(this, colour);
    return colour;
}

void GraphNode::GetUVTransform(Matrix3& transform)
{
    if (uvGen_ != nullptr) {
        uvGen_->GetUVTransform(transform);
    } else {
        BitmapTex::GetUVTransform(transform);
    }
}

int GraphNode::GetTextureTiling() { return uvGen_ != nullptr ? uvGen_->GetTextureTiling() : BitmapTex::GetTextureTiling(); }

int GraphNode::GetUVWSource() { return uvGen_ != nullptr ? uvGen_->GetUVWSource() : BitmapTex::GetUVWSource(); }

ULONG GraphNode::LocalRequirements(int subMtlNum)
{
    return uvGen_ != nullptr ? uvGen_->LocalRequirements(subMtlNum) : BitmapTex::LocalRequirements(subMtlNum);
}

// There is no base-class fallback here, unlike in LocalRequirements: without a UV generator both
// bit arrays keep what the caller put in them.
void GraphNode::LocalMappingsRequired(int subMtlNum, BitArray& mapReq, BitArray& bumpReq)
{
    if (uvGen_ != nullptr) {
        uvGen_->LocalMappingsRequired(subMtlNum, mapReq, bumpReq);
    }
}

void GraphNode::SetOutputLevel(TimeValue t, float level)
{
    if (texout_ != nullptr) {
        texout_->SetOutputLevel(t, level);
    }
}

void GraphNode::fnReload() { BroadcastNotification(kBitmapReloadNotification, const_cast<MCHAR*>(bitmapInfo_.Name())); }

// The asset is fetched again through the accessor on each call, so bitmapInfo_ follows the cache
// path. The returned reference points into bitmapInfo_, and a later call can change what it shows.
const MaxSDK::AssetManagement::AssetUser& GraphNode::GetMap()
{
    bitmapInfo_.SetAsset(Attributes::CachePathAccessor(this).GetAsset());
    return bitmapInfo_.GetAsset();
}

void GraphNode::EnumAuxFiles(MaxSDK::AssetManagement::AssetEnumCallback& callback, DWORD flags)
{
    if ((flags & FILE_ENUM_CHECK_AWORK1) != 0 && TestAFlag(A_SUPPRESS_DEPENDENTS)) {
        return;
    }
    if ((flags & FILE_ENUM_ACCESSOR_INTERFACE) != 0) {
        // An accessor enumeration needs the richer callback type. A callback that lacks it gets no
        // asset declared here, but the base class still enumerates below.
        if (auto* accessors = dynamic_cast<MaxSDK::AssetManagement::IEnumAuxAssetsCallback*>(&callback)) {
            Attributes::CachePathAccessor accessor(this);
            accessors->DeclareAsset(accessor);
        }
    } else {
        IPathConfigMgr::GetPathConfigMgr()->RecordInputAsset(GetMap(), callback, flags);
    }
    MtlBase::EnumAuxFiles(callback, flags);
}

// Counts by the same type test as TexmapSlotParam, so slots 0 to count - 1 each resolve to a
// parameter. Change both together.
int GraphNode::NumSubTexmaps()
{
    if (dynamicBlock_ == nullptr || dynamicDesc_ == nullptr) {
        return 0;
    }
    int count = 0;
    for (int index = 0; index < dynamicDesc_->Count(); ++index) {
        count += dynamicDesc_->GetParamDef(dynamicDesc_->IndextoID(index)).type == TYPE_TEXMAP ? 1 : 0;
    }
    return count;
}

Texmap* GraphNode::GetSubTexmap(int i)
{
    // A missing block also gives -1, so the single test of id below guards the later uses of both
    // the block and the descriptor.
    const ParamID id = dynamicBlock_ != nullptr ? TexmapSlotParam(dynamicDesc_, i) : static_cast<ParamID>(-1);
    if (id < 0) {
        return nullptr;
    }
    auto* map = dynamic_cast<Texmap*>(dynamicBlock_->GetReferenceTarget(id, 0));
    if (map != nullptr) {
        return map;
    }
    // An empty slot (a rebuilt block) gets back the map wired before.
    const Korvane::InputInstanceBase* input = paramManager_.FindInputByParamID(id);
    // The kept maps are keyed by the input's uid and not by the parameter id, which belongs to the
    // current block.
    auto kept = input != nullptr ? imageInputTexmaps_.find(input->desc()->uid) : imageInputTexmaps_.end();
    if (kept == imageInputTexmaps_.end() || kept->second == nullptr) {
        return nullptr;
    }
    map = kept->second;
    // This getter writes: the kept map is put back into the block, so the next call finds it there
    // directly.
    dynamicBlock_->SetValue(id, 0, static_cast<ReferenceTarget*>(map));
    return map;
}

void GraphNode::SetSubTexmap(int i, Texmap* map)
{
    const ParamID id = dynamicBlock_ != nullptr ? TexmapSlotParam(dynamicDesc_, i) : static_cast<ParamID>(-1);
    if (id < 0) {
        return;
    }
    if (const Korvane::InputInstanceBase* input = paramManager_.FindInputByParamID(id)) {
        // A null map is recorded too. Otherwise GetSubTexmap would find the former map and put it
        // back into a slot that was just cleared.
        imageInputTexmaps_[input->desc()->uid] = map;
    }
    dynamicBlock_->SetValue(id, 0, static_cast<ReferenceTarget*>(map));
}

MSTR GraphNode::GetSubTexmapSlotName(int i, bool)
{
    const ParamID id = dynamicBlock_ != nullptr ? TexmapSlotParam(dynamicDesc_, i) : static_cast<ParamID>(-1);
    // A valid id implies a descriptor, since TexmapSlotParam answers -1 for a null one.
    const MCHAR* name = id >= 0 ? dynamicDesc_->GetParamDef(id).int_name : nullptr;
    return name != nullptr ? MSTR(name) : MSTR(u"Undefined");
}

// Counts the distinct materials that depend on the target, directly or through other objects. The
// set is shared by the whole recursion, so a material reached by two paths counts once, and the
// search does not go past a material. Other objects are not recorded, so the depth limit is what
// ends a cycle. With limit 3 from depth 0, the calls at depths 0 and 1 search and the one at depth
// 2 returns 0.
int GraphNode::GetMaterialDependents(ReferenceTarget* target, int limit, int depth, std::set<ReferenceMaker*>& counted)
{
    if (target == nullptr || depth + 1 >= limit) {
        return 0;
    }
    int count = 0;
    DependentIterator dependents(target);
    for (ReferenceMaker* dependent = dependents.Next(); dependent != nullptr; dependent = dependents.Next()) {
        if (dependent->SuperClassID() == MATERIAL_CLASS_ID) {
            count += counted.insert(dependent).second ? 1 : 0;
        } else if (auto* next = dynamic_cast<ReferenceTarget*>(dependent)) {
            count += GetMaterialDependents(next, limit, depth + 1, counted);
        }
    }
    return count;
}

} // namespace Zel::Max::Nodes
