// The parameter accessor of the two preset file paths of the "Presets"
// block, through which choosing a file imports its presets. One process-wide
// object without fields.
#pragma once

#include <iparamb2.h>

namespace Zel::Max::Attributes {

class PresetFilepathPBAccessor : public PBAccessor {
public:
    // A non-empty text set on "ImportPresetFilePath" imports every preset of that file
    // into the node's current graph; "ExportPresetFilePath" does nothing here.
    void Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
};

PresetFilepathPBAccessor* GetPresetFilepathPBAccessor();

} // namespace Zel::Max::Attributes
