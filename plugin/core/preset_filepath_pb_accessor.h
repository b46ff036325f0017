// The parameter accessor of the two preset file paths of the "Presets"
// block, through which choosing a file imports its presets. One process-wide
// object without fields.
#pragma once

#include <iparamb2.h>

namespace Zel::Max::Attributes {

class PresetFilepathPBAccessor : public PBAccessor {
};

PresetFilepathPBAccessor* GetPresetFilepathPBAccessor();

} // namespace Zel::Max::Attributes
