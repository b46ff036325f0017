#include "plugin/core/preset_filepath_pb_accessor.h"

namespace Zel::Max::Attributes {

namespace {
PresetFilepathPBAccessor thePresetFilepathPBAccessor;
} // namespace

PresetFilepathPBAccessor* GetPresetFilepathPBAccessor() { return &thePresetFilepathPBAccessor; }

} // namespace Zel::Max::Attributes
