// The output texture map: a host bitmap texture map that shows one image
// output of its graph texture map. The graph texture map creates one per
// image output of its current graph, binds it to the output's instance,
// copies each render result into its bitmap, and unbinds and deletes it; a
// host DeleteThis while it is bound does nothing. It samples its bitmap
// through a private copy of the graph texture map's UV generator and a
// texture output of its own, owns no parameters and saves nothing.
//
// References: 0 the texture output (also the one sub-animatable, "Quintaria
// Texture Output"); the UV generator is installed as reference 1 but not
// reported. Main thread only; other threads name it by anim handle.
#pragma once

#include "plugin/core/bitmap_sampler.h"
#include "plugin/nodes/i_output_node.h"

#include "framework/model/engine_texture_description.h"

#include <bitmap.h>
#include <stdmat.h>

#include <cstdint>
#include <memory>

namespace Korvane {
class OutputInstance;
}

namespace Zel::Max::Nodes {

class GraphNode;

class OutputNode : public BitmapTex, public Commands::IOutputNode, public PostPatchProc {
public:
    // Usage code of an output without channels, and of an unbound map.
    static constexpr int kUnknownUsage = 74;
    // Host properties: drop the viewport handle; take this bitmap.
    static constexpr ULONG kPropertyReleaseViewport = 80;
    static constexpr ULONG kPropertySetBitmap = 273;

    // Unbound, without bitmap.
    OutputNode();
    ~OutputNode() override;

    // Binding to the graph texture map's output.
    void Bind(Korvane::OutputInstance* output, GraphNode* graphNode);
    void Unbind() { output_ = nullptr; }
    Korvane::OutputInstance* GetOutputInstance() const { return output_; }
    // Null once the graph texture map is gone.
    GraphNode* GetGraphNode() const;

    // Bitmap info from the output's format (or the texture's format and size),
    // colour space included.
    void SetupBitmapFormat(Korvane::OutputInstance* output, const Korvane::EngineTextureDescription* texture);
    // Takes the texture's pixels into the bitmap (replacing the bitmap when
    // the size differs), then writes the cache file when asked and copies
    // the UV generator again.
    void CopyRenderResultToBitmap(const Korvane::EngineTextureDescription& texture, bool writeCache);
    void ApplyColorSpace(Korvane::OutputInstance* output);
    void ReapplyColorSpace() { ApplyColorSpace(output_); }
    // Copies the graph texture map's UV generator under its lock.
    void UpdateUVGenFromGraphNode(TimeValue t, Interval& valid);
    void CopyUVGenFromGraphNode();
    void DeleteBitmap();
    void ReleaseViewportTexHandle();
    const BitmapInfo& GetBitmapInfo() const { return bitmapInfo_; }

    int GetOutputUsage() const;
    MSTR GetOutputUsageName() const;
    MSTR GetOutputLabel() const;
    std::uint32_t GetOutputUID() const;

    // Host object.
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override { return BitmapTex::GetInterface(id); }
    void DeleteThis() override;
    void GetClassName(MSTR& name, bool localized = true) const override;
    Class_ID ClassID() override;
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    int SetProperty(ULONG id, void* data) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return i == 0 ? texout_ : nullptr; }
    MSTR SubAnimName(int i, bool localized = true) override;
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? texout_ : nullptr; }
    void SetReference(int i, RefTargetHandle target) override;
    IOResult Save(ISave*) override { return IO_OK; }
    IOResult Load(ILoad*) override { return IO_OK; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override
    {
        return REF_SUCCEED;
    }

    // Texture map.
    ULONG LocalRequirements(int subMtlNum) override;
    void LocalMappingsRequired(int subMtlNum, BitArray& mapReq, BitArray& bumpReq) override;
    void Update(TimeValue t, Interval& valid) override;
    void Reset() override { validity_ = NEVER; }
    Interval Validity(TimeValue t) override;
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }
    BOOL SupportTexDisplay() override { return 1; }
    DWORD_PTR GetActiveTexHandle(TimeValue t, TexHandleMaker& maker) override;
    void ActivateTexDisplay(BOOL on) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL mono = FALSE, int forceW = 0,
                                int forceH = 0) override;
    void GetUVTransform(Matrix3& transform) override;
    int GetTextureTiling() override;
    int GetUVWSource() override;
    int GetMapChannel() override { return uvGen_ != nullptr ? uvGen_->GetMapChannel() : 1; }
    void InitSlotType(int slotType) override;
    UVGen* GetTheUVGen() override { return uvGen_; }
    void SetOutputLevel(TimeValue t, float level) override;
    BOOL IsLocalOutputMeaningful(ShadeContext&) override { return TRUE; }
    int LoadMapFiles(TimeValue) override { return 1; }
    void RenderBitmap(TimeValue t, Bitmap* bitmap, float scale3D = 1.0f, BOOL filter = FALSE) override;

    // Bitmap texture.
    void SetFilterType(int type) override { filterType_ = type; }
    void SetAlphaSource(int source) override;
    void SetEndCondition(int condition) override { endCondition_ = condition; }
    void SetAlphaAsMono(BOOL on) override { alphaAsMono_ = on; }
    void SetAlphaAsRGB(BOOL on) override { alphaAsRGB_ = on; }
    void SetPremultAlpha(BOOL on) override { premultAlpha_ = on; }
    void SetMapName(const MCHAR* name, bool isUIAction = false) override;
    void SetStartTime(TimeValue t) override { startTime_ = t; }
    void SetPlaybackRate(float rate) override { playbackRate_ = rate; }
    int GetFilterType() override { return filterType_; }
    int GetAlphaSource() override { return alphaSource_; }
    int GetEndCondition() override { return endCondition_; }
    BOOL GetAlphaAsMono(BOOL) override { return alphaAsMono_; }
    BOOL GetAlphaAsRGB(BOOL) override { return alphaAsRGB_; }
    BOOL GetPremultAlpha(BOOL) override { return premultAlpha_; }
    const MCHAR* GetMapName() override;
    TimeValue GetStartTime() override { return startTime_; }
    float GetPlaybackRate() override { return playbackRate_; }
    UVGen* GetUVGen() override { return uvGen_; }
    TextureOutput* GetTexout() override { return texout_; }
    Bitmap* GetBitmap(TimeValue) override { return bitmap_; }
    // Replaces the bitmap (the old one is destroyed); a graph texture map
    // that showed the old one shows the new one.
    void SetBitmap(Bitmap* bitmap) override;
    void SetBitmapInfo(const BitmapInfo& info) override;
    void SetMap(const MaxSDK::AssetManagement::AssetUser& asset) override { bitmapInfo_.SetAsset(asset); }
    const MaxSDK::AssetManagement::AssetUser& GetMap() override { return bitmapInfo_.GetAsset(); }
    void fnReload() override;
    void fnViewImage() override {}

    // Both mixins answer the IQNTO descriptor.
    FPInterfaceDesc* GetDesc() override { return Commands::GetOutputNodeInterfaceDesc(); }

    // Cloning: the weak graph texture map reference follows the remap.
    int Proc(RemapDir& remap) override;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* params) override;

private:
    // Destroys the old bitmap and keeps the new one (which may be null),
    // re-pointing the sampler and the graph texture map's display.
    void ReplaceBitmap(Bitmap* bitmap);
    bool StorageIsHighDynamicRange() const;

    Bitmap* bitmap_ = nullptr;
    Interval validity_ = NEVER;
    MaxSDK::SingleWeakRefMaker graphNode_;
    std::unique_ptr<Util::BitmapSampler> sampler_;
    TextureOutput* texout_ = nullptr;
    TexHandle* viewportHandle_ = nullptr;
    Interval viewportValidity_ = NEVER;
    Interval displayValidity_ = FOREVER;
    Interval updateValidity_ = NEVER;
    float playbackRate_ = 1.0f;
    TimeValue startTime_ = 0;
    TimeValue lastUpdateTime_ = 0;
    int endCondition_ = 0;
    int filterType_ = 0;
    int alphaSource_ = 0;
    int alphaAsMono_ = 0;
    int alphaAsRGB_ = 0;
    int premultAlpha_ = 1;
    UVGen* uvGen_ = nullptr;
    Korvane::OutputInstance* output_ = nullptr;
    BitmapInfo bitmapInfo_;
};

// The output texture map that shows the output (by the anim handle the
// instance holds); null when there is none or it is gone.
OutputNode* OutputNodeFromOutputInstance(const Korvane::OutputInstance* output);

} // namespace Zel::Max::Nodes
