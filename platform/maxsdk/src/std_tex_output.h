// The host's default texture output (GetNewDefaultTextureOutput; stdmat.h
// gives what it does and its parameters).
#pragma once

#include <stdmat.h>

class StdTexOutput : public TextureOutput {
public:
    static constexpr Class_ID kClassID {0x7a5d0c12, 0x2e4b8f02};
    static ClassDesc2* GetClassDesc();

    StdTexOutput();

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

    void Update(TimeValue t, Interval& valid) override;
    void Reset() override;
    Interval Validity(TimeValue) override { return FOREVER; }
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }

    AColor Filter(const AColor& colour) override;
    float Filter(float value) override;
    Point3 Filter(const Point3& value) override;
    float GetOutputLevel(TimeValue t) override;
    void SetOutputLevel(TimeValue t, float level) override;
    void SetInvert(BOOL invert) override;
    BOOL GetInvert() override;

private:
    float apply(float value, float amount, bool invert) const { return (invert ? 1.0f - value : value) * amount; }
    IParamBlock2* pblock_ = nullptr;
};
