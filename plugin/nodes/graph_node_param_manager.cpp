/*
 * Answers lookups between inputs, parameter ids and combo box choices from the one mapping that is
 * also handed to the builders of the run-time block.
 */
#include "plugin/nodes/graph_node_param_manager.h"

#include "plugin/nodes/graph_node.h"

namespace Zel::Max::Nodes {

Korvane::InputInstanceBase* GraphNodeParamManager::FindInputByParamID(ParamID id) const
{
    for (const auto& [input, paramId] : mapping_.inputToParam) {
        if (paramId == id) {
            return input;
        }
    }
    return nullptr;
}

ParamID GraphNodeParamManager::GetParamIDOfInput(const Korvane::InputInstanceBase* input) const
{
    // The cast only matches the map's key type; nothing is written through the pointer.
    auto found = mapping_.inputToParam.find(const_cast<Korvane::InputInstanceBase*>(input));
    return found != mapping_.inputToParam.end() ? found->second : static_cast<ParamID>(-1);
}

const ComboItemList* GraphNodeParamManager::FindComboItems(ParamID id) const
{
    auto found = mapping_.comboItems.find(id);
    // Points into the mapping itself, so it must not outlive that entry.
    return found != mapping_.comboItems.end() ? &found->second : nullptr;
}

} // namespace Zel::Max::Nodes
