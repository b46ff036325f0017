// The host's standard material, as far as texture maps meet it: a material
// (super class MATERIAL_CLASS_ID, class id (DMTL_CLASS_ID, 0)) whose map
// slots are its references, one texture map each.
#pragma once

#include <imtl.h>
#include <iparamb2.h>

#include <array>

class StdMaterial : public Mtl {
public:
    static constexpr int kSlotCount = 4;
    static ClassDesc2* GetClassDesc();

    Class_ID ClassID() override { return Class_ID(DMTL_CLASS_ID, 0); }
    void GetClassName(MSTR& name, bool localized = true) const override;
    int NumRefs() override { return kSlotCount; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle target) override;
    int NumSubs() override { return kSlotCount; }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    MSTR SubAnimName(int i, bool localized = true) override { return GetSubTexmapSlotName(i, localized); }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override { return REF_SUCCEED; }

    int NumSubTexmaps() override { return kSlotCount; }
    Texmap* GetSubTexmap(int i) override;
    // Puts the map into slot i (ReplaceReference).
    void SetSubTexmap(int i, Texmap* map) override;
    MSTR GetSubTexmapSlotName(int i, bool localized = true) override;

    void Update(TimeValue, Interval& valid) override { valid &= FOREVER; }
    void Reset() override {}
    Interval Validity(TimeValue) override { return FOREVER; }
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }

private:
    std::array<Texmap*, kSlotCount> maps_ {};
};
