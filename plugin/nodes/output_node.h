// The output texture map: shows one image output of its graph texture map.
#pragma once

#include <imtl.h>

namespace Zel::Max::Nodes {

class OutputNode : public Texmap {
public:
    // Not yet bound to a graph texture map or an output.
    OutputNode() = default;

    Class_ID ClassID() override;
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override
    {
        return REF_SUCCEED;
    }
    AColor EvalColor(ShadeContext&) override { return AColor(1.0f, 0.0f, 1.0f, 1.0f); }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(0.0f, 0.0f, 0.0f); }
    void Update(TimeValue, Interval& valid) override { valid = FOREVER; }
    void Reset() override {}
    Interval Validity(TimeValue) override { return FOREVER; }
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }
    ReferenceTarget* GetRefTarget() override { return this; }
};

} // namespace Zel::Max::Nodes
