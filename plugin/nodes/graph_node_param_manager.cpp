#include "plugin/nodes/graph_node_param_manager.h"

#include "framework/model/graph_instance.h"
#include "framework/model/package_graph_desc.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/ui/base_input_controller.h"

#include "framework/model/input_instance_base.h"

#include <algorithm>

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
    auto found = mapping_.inputToParam.find(const_cast<Korvane::InputInstanceBase*>(input));
    return found != mapping_.inputToParam.end() ? found->second : static_cast<ParamID>(-1);
}

const ComboItemList* GraphNodeParamManager::FindComboItems(ParamID id) const
{
    auto found = mapping_.comboItems.find(id);
    return found != mapping_.comboItems.end() ? &found->second : nullptr;
}

void GraphNodeParamManager::RemoveInputWidget(UI::Widgets::BaseInputController* widget)
{
    auto found = std::find(widgets_.begin(), widgets_.end(), widget);
    if (found != widgets_.end()) {
        widgets_.erase(found);
    }
}

void GraphNodeParamManager::RefreshInputWidgets()
{
    for (UI::Widgets::BaseInputController* widget : widgets_) {
        if (const Korvane::InputInstanceBase* input = widget->GetInput()) {
            widget->SetControlsVisible(input->evalVisibility());
        }
    }
}

void GraphNodeParamManager::ClearPresets()
{
    const Korvane::GraphInstance* graph =
        graphNode_ != nullptr ? std::as_const(*graphNode_).GetCurrentGraphInstance() : nullptr;
    if (graph == nullptr || graph->desc() == nullptr) {
        return;
    }
    auto found = selection_.presets.find(GraphKeyOf(graph->desc()->packageUrl));
    if (found != selection_.presets.end()) {
        found->second.clear();
    }
}

} // namespace Zel::Max::Nodes
