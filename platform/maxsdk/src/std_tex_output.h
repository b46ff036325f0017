// The host's default texture output (GetNewDefaultTextureOutput; stdmat.h
// gives what it does and its parameters).
#pragma once

#include "single_block_object.h"

#include <stdmat.h>

class StdTexOutput : public SingleBlockObject<TextureOutput> {
public:
    // ClassID and the class descriptor both report this value, so the two agree as long as it is
    // defined here alone.
    static constexpr Class_ID kClassID {0x7a5d0c12, 0x2e4b8f02};
    static ClassDesc2* GetClassDesc();

    StdTexOutput();

    Class_ID ClassID() override { return kClassID; }
    void GetClassName(MSTR& name, bool localized = true) const override;
    RefTargetHandle Clone(RemapDir& remap) override;

    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }

    AColor Filter(const AColor& colour) override;
    float Filter(float value) override;
    Point3 Filter(const Point3& value) override;
    float GetOutputLevel(TimeValue t) override;
    void SetOutputLevel(TimeValue t, float level) override;
    void SetInvert(BOOL invert) override;
    BOOL GetInvert() override;

private:
    // Inverts first and scales second: 0.25 with amount 2 gives 0.5, and inverted (1 - 0.25) * 2 =
    // 1.5. Nothing clamps the result, so it can leave the range 0 to 1.
    float apply(float value, float amount, bool invert) const { return (invert ? 1.0f - value : value) * amount; }
};
