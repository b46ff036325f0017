// The class descriptor of the output texture map, which only graph texture
// maps create.
#pragma once

#include "plugin/core/texmap_class_desc.h"

namespace Zel::Max::Attributes {

constexpr Class_ID kOutputNodeClassId(0x39670366, 0x5b80451d);

class OutputNodeClassDesc : public TexmapClassDesc {
public:
    OutputNodeClassDesc();
    int IsPublic() override { return 0; }
    // A new output texture map with no graph texture map and no output.
    void* Create(BOOL loading = FALSE) override;
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return kOutputNodeClassId; }
    const MCHAR* InternalName() override { return u"Quintaria2Output"; }
};

OutputNodeClassDesc* GetOutputNodeClassDesc();

} // namespace Zel::Max::Attributes
