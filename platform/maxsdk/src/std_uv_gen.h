// The host's default UV generator (GetNewDefaultUVGen; stdmat.h gives the
// mapping and its parameters).
#pragma once

#include "single_block_object.h"

#include <stdmat.h>

class StdUVGen : public SingleBlockObject<UVGen> {
public:
    static constexpr Class_ID kClassID {0x7a5d0c11, 0x2e4b8f01};
    static ClassDesc2* GetClassDesc();

    StdUVGen();

    Class_ID ClassID() override { return kClassID; }
    void GetClassName(MSTR& name, bool localized = true) const override;
    RefTargetHandle Clone(RemapDir& remap) override;

    ULONG LocalRequirements(int) override { return MTLREQ_UV; }
    void LocalMappingsRequired(int, BitArray& mapReq, BitArray&) override { mapReq.Set(GetMapChannel()); }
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
    int slotType_ = MAPSLOT_TEXTURE;
};
