// The host's output selector (IMultiOutputConsumer.h): reference 0 and
// sub-texture-map 0 are its input; colours come from the chosen channel's
// texture map (the channel values interface), or from the input itself when
// it offers no channel values.
#pragma once

#include <IMultiOutputConsumer.h>
#include <imtl.h>

class OutputSelector : public Texmap, public IMultiOutputConsumer {
public:
    static ClassDesc2* GetClassDesc();

    Class_ID ClassID() override { return OUTPUT_SELECTOR_CLASS_ID; }
    void GetClassName(MSTR& name, bool localized = true) const override;
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override { return Texmap::GetInterface(id); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle target) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    MSTR SubAnimName(int i, bool localized = true) override;
    int SubNumToRefNum(int i) override { return i == 0 ? 0 : -1; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override { return REF_SUCCEED; }
    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Save(ISave* save) override;
    IOResult Load(ILoad* load) override;

    int NumSubTexmaps() override { return 1; }
    Texmap* GetSubTexmap(int i) override { return i == 0 ? input_ : nullptr; }
    void SetSubTexmap(int i, Texmap* map) override;
    MSTR GetSubTexmapSlotName(int i, bool localized = true) override;

    void Update(TimeValue, Interval& valid) override { valid &= FOREVER; }
    void Reset() override { output_ = 0; }
    Interval Validity(TimeValue) override { return FOREVER; }
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }
    AColor EvalColor(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;

    int GetNumberOfInputs() override { return 1; }
    bool ConnectInput(int inputIndex, ReferenceTarget* source, int outputIndex) override;
    int GetOutputToBeUsed(int inputIndex) override { return inputIndex == 0 ? output_ : -1; }

private:
    // The texture map that gives the colours at time t (null: none).
    Texmap* chosen(TimeValue t);
    Texmap* input_ = nullptr;
    int output_ = 0;
};
