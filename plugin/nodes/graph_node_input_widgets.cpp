// The parameter manager's side of the input widgets: finding the widget of
// an input, handing it script values and refreshes, and showing widgets and
// rollups by the inputs' visibility conditions.
#include "plugin/nodes/graph_node_param_manager.h"

#include "framework/base/aligned_allocator.h"
#include "framework/model/input_instance_base.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/ui/auto_qt_param_dlg.h"
#include "plugin/ui/base_input_controller.h"

#include <map>

namespace Zel::Max::Nodes {

// The first widget in list order whose input carries exactly this identifier wins. The comparison
// covers every byte and is case-sensitive. The result is null when nothing matches, so callers
// must check it.
UI::Widgets::BaseInputController* GraphNodeParamManager::FindInputWidget(std::string_view identifier) const
{
    for (UI::Widgets::BaseInputController* widget : widgets_) {
        const Korvane::InputInstanceBase* input = widget->GetInput();
        // A widget may have no input, and it then never matches. The view is built from pointer
        // and size, so the comparison does not depend on a terminating zero.
        if (input != nullptr &&
            std::string_view(input->desc()->identifier.data(), input->desc()->identifier.size()) == identifier) {
            return widget;
        }
    }
    return nullptr;
}

void GraphNodeParamManager::SetWidgetValue(UI::Widgets::BaseInputController& widget, const FPValue& value)
{
    widget.SetFromValue(value);
}

void GraphNodeParamManager::RefreshWidget(UI::Widgets::BaseInputController& widget, TimeValue t)
{
    widget.RefreshFromHost(t);
}

void GraphNodeParamManager::NotifyInputWidgets(TimeValue t)
{
    // The loop walks a copy of the list, so a refresh that adds or removes widgets cannot
    // invalidate the iteration.
    for (UI::Widgets::BaseInputController* widget : std::vector<UI::Widgets::BaseInputController*>(widgets_)) {
        widget->RefreshFromHost(t);
    }
}

void GraphNodeParamManager::RefreshInputWidgets()
{
    // A group is visible when any of its inputs is.
    std::map<MSTR, bool> groupVisible;
    for (UI::Widgets::BaseInputController* widget : widgets_) {
        const Korvane::InputInstanceBase* input = widget->GetInput();
        if (input == nullptr) {
            continue;
        }
        const bool visible = input->evalVisibility();
        widget->SetControlsVisible(visible);
        const Korvane::Text& group = input->desc()->group;
        // Only the first input of a group inserts false; later ones get the existing entry back.
        // Inputs evaluating to false, true, false therefore leave the group at true.
        bool& entry = groupVisible.try_emplace(CStr(std::string_view(group.data(), group.size())).ToWStr(), false)
                          .first->second;
        entry = entry || visible;
    }
    // The widgets themselves are already updated here; only the rollups need the node.
    if (graphNode_ == nullptr) {
        return;
    }
    // Copying the shared pointers keeps each dialog alive while SetVisible runs, even if the
    // node's own list changes meanwhile.
    for (const auto& dialog : std::vector<std::shared_ptr<ParamDlg>>(graphNode_->GetRollupDialogs())) {
        auto* rollup = static_cast<UI::AutoQTParamDlg*>(dialog.get());
        auto found = groupVisible.find(rollup->GetGroupName());
        // A rollup whose group has no widget with an input keeps its present visibility.
        if (found != groupVisible.end()) {
            rollup->SetVisible(found->second);
        }
    }
}

} // namespace Zel::Max::Nodes
