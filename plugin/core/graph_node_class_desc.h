// The class descriptor of the graph texture map, the scene-wide unique-id
// counter it stores in the scene's class data, and the removal of the
// run-time parameter-block descriptors before a scene file opens.
#pragma once

#include "plugin/core/texmap_class_desc.h"

namespace Zel::Max::Attributes {

constexpr Class_ID kGraphNodeClassId(0x50fea622, 0x964a50ea);
constexpr Class_ID kGraphNodeSubClassId(0x0ef12512, 0x11351ed1);
// Class-data chunk holding the unique-id counter.
constexpr USHORT kUniqueIdCounterChunk = 0x9CE;

class GraphNodeClassDesc : public TexmapClassDesc {
public:
    GraphNodeClassDesc();
    int IsPublic() override { return 1; }
    void* Create(BOOL loading = FALSE) override;
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return kGraphNodeClassId; }
    Class_ID SubClassID() override { return kGraphNodeSubClassId; }
    const MCHAR* InternalName() override { return u"Quintaria2"; }
    IOResult Save(ISave* save) override;
    IOResult Load(ILoad* load) override;
    // The Qt panel of a block: the preset panel, starting closed, for block
    // 3 ("Presets"); an empty input rollup titled "Quintaria Tweaks (Qt)"
    // for block 2 and every run-time input block (ids above 14); null for
    // the others.
    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& block, MapID map, MSTR& rollupTitle,
                            int& rollupFlags, int& rollupCategory) override;
};

// The descriptor, made on first request. The static parameter-block
// descriptors add themselves to it while the library loads, so its first
// three block descriptors are "params", "QuintariaDynamicTweaks" and
// "Presets".
GraphNodeClassDesc* GetGraphNodeClassDesc();

// Adds one to the counter and returns the new value.
int GetUniqueQuintariaID();
void SetUniqueIdCounter(int value);

// Detaches every parameter-block descriptor after the first three.
void RemoveDynamicParamBlockDescs();

} // namespace Zel::Max::Attributes
