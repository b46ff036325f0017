// The host's default UV generator (GetNewDefaultUVGen; stdmat.h gives the
// mapping and its parameters).
#pragma once

#include <stdmat.h>

class StdUVGen : public UVGen {
public:
    static constexpr Class_ID kClassID {0x7a5d0c11, 0x2e4b8f01};
    static ClassDesc2* GetClassDesc();

    StdUVGen();

    Class_ID ClassID() override { return kClassID; }
    void GetClassName(MSTR& name, bool localized = true) const override;
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock_ : nullptr; }
    void SetReference(int i, RefTargetHandle target) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return i == 0 ? pblock_ : nullptr; }
    MSTR SubAnimName(int i, bool localized = true) override;
    int SubNumToRefNum(int i) override { return i == 0 ? 0 : -1; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock_ : nullptr; }
    IParamBlock2* GetParamBlockByID(short id) override { return pblock_ != nullptr && pblock_->ID() == id ? pblock_ : nullptr; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override { return REF_SUCCEED; }
    RefTargetHandle Clone(RemapDir& remap) override;

    ULONG LocalRequirements(int) override { return MTLREQ_UV; }
    void LocalMappingsRequired(int, BitArray& mapReq, BitArray&) override { mapReq.Set(GetMapChannel()); }
    void Update(TimeValue t, Interval& valid) override;
    void Reset() override;
    Interval Validity(TimeValue) override { return FOREVER; }
    ParamDlg* CreateParamDlg(HWND editor, IMtlParams* params) override;

    AColor EvalUVMap(ShadeContext& sc, MapSampler* sampler, BOOL filter = TRUE) override;
    float EvalUVMapMono(ShadeContext& sc, MapSampler* sampler, BOOL filter = TRUE) override;
    Point2 EvalDeriv(ShadeContext& sc, MapSampler* sampler, BOOL filter = TRUE) override;
    void GetUV(ShadeContext& sc, Point2& uv, Point2& duv) override;
    void GetBumpDP(ShadeContext& sc, Point3& dPdu, Point3& dPdv) override;
    void GetUVTransform(Matrix3& transform) override;
    int GetTextureTiling() override;
    void SetTextureTiling(int tiling) override;
    int GetUVWSource() override { return UVWSRC_EXPLICIT; }
    int GetMapChannel() override;
    void SetMapChannel(int channel) override;
    void InitSlotType(int slotType) override { slotType_ = slotType; }
    int SymFlags() override { return GetTextureTiling(); }
    int SlotType() const { return slotType_; }

private:
    // The transform at time t (GetUVTransform at the current time).
    Matrix3 transformAt(TimeValue t);
    // Folds coordinates into the tile pattern; false outside an untiled map.
    bool fold(Point2& uv);
    IParamBlock2* pblock_ = nullptr;
    int slotType_ = MAPSLOT_TEXTURE;
};
