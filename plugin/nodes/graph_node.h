// The graph texture map: a host texture map that shows the outputs of one
// graph of a procedural material package.
#pragma once

#include "plugin/nodes/graph_node_param_blocks.h"

#include <imtl.h>
#include <iparamb2.h>

namespace Zel::Max::Nodes {

class GraphNode : public Texmap {
public:
    static constexpr int kNumRefs = 5;

    GraphNode();
    ~GraphNode() override;

    Class_ID ClassID() override;
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }

    int NumRefs() override { return kNumRefs; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle target) override;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override
    {
        return REF_SUCCEED;
    }
    int NumParamBlocks() override { return 2; }
    IParamBlock2* GetParamBlock(int i) override;
    IParamBlock2* GetParamBlockByID(short id) override;

    AColor EvalColor(ShadeContext&) override { return AColor(1.0f, 0.0f, 1.0f, 1.0f); }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(0.0f, 0.0f, 0.0f); }
    void Update(TimeValue, Interval& valid) override { valid = FOREVER; }
    void Reset() override {}
    Interval Validity(TimeValue) override { return FOREVER; }
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }
    ReferenceTarget* GetRefTarget() override { return this; }

    // Rebuilds the run-time parameter block once the scene holding the node
    // has loaded.
    void RebuildParamBlockAfterLoad() {}

private:
    IParamBlock2* params_ = nullptr;
    IParamBlock2* presets_ = nullptr;
};

} // namespace Zel::Max::Nodes
