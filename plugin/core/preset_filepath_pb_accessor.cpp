/*
 * Turns a file path set on the import parameter into a preset import on the owning graph node.
 */
#include "plugin/core/preset_filepath_pb_accessor.h"

#include "plugin/nodes/graph_node.h"

namespace Zel::Max::Attributes {

namespace {
PresetFilepathPBAccessor thePresetFilepathPBAccessor;
} // namespace

PresetFilepathPBAccessor* GetPresetFilepathPBAccessor() { return &thePresetFilepathPBAccessor; }

void PresetFilepathPBAccessor::Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int, TimeValue)
{
    auto* node = owner != nullptr ? dynamic_cast<Nodes::GraphNode*>(owner) : nullptr;
    // The null test must precede s[0]. Other owners, other parameters and an empty text are
    // ignored.
    if (node == nullptr || id != Nodes::kImportPresetFilePathParam || value.s == nullptr || value.s[0] == 0) {
        return;
    }
    node->GetParamManager().ImportPresets(MaxSDK::Util::Path(MSTR(value.s)), false);
}

} // namespace Zel::Max::Attributes
