/*
 * Empties the mapping, since a rebuild's try_emplace would keep stale entries.
 */
#include "plugin/nodes/dynamic_param_mapping.h"

namespace Zel::Max {

void DynamicParamMapping::Clear()
{
    inputToParam.clear();
    uidToParam.clear();
    paramNames.clear();
    comboItems.clear();
}

} // namespace Zel::Max
