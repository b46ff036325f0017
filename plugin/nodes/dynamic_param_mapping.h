// What ties the parameters of a graph texture map's run-time block to the
// inputs of its current graph: parameter id k belongs to input k. Refilled
// at every build of the block; between builds it describes the node's
// current block.
#pragma once

#include "plugin/nodes/param_name_pair.h"

#include <iparamb2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {
class InputInstanceBase;
}

namespace Zel::Max {

// The choices of a combo box input: value and label, in document order.
using ComboItemList = std::vector<std::pair<std::int32_t, std::string>>;

struct DynamicParamMapping {
    // Empties the four maps; the name pairs are freed.
    void Clear();

    std::map<Korvane::InputInstanceBase*, ParamID> inputToParam;
    std::map<std::uint32_t, ParamID> uidToParam;
    std::map<ParamID, std::unique_ptr<ParamNamePair>> paramNames;
    // Only for inputs whose gui widget is "combobox".
    std::map<ParamID, ComboItemList> comboItems;
};

} // namespace Zel::Max
