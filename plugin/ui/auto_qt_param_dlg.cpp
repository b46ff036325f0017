/*
 * Puts the inputs of one parameter group of a graph node into the material editor as rollup pages.
 * The constructor pairs each input with its run-time parameter, makes a widget and controller for
 * it, and registers the controller with the node's parameter manager; the output size input gets a
 * separate page. SetThing, SetTime and ReloadDialog all come down to an update of the node.
 * DeleteThis takes the pages down and then unregisters the dialog from the node.
 */
#include "plugin/ui/auto_qt_param_dlg.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_base.h"
#include "framework/model/package_graph_desc.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/ui/base_input_controller.h"
#include "plugin/ui/graph_input_rollup.h"
#include "plugin/ui/input_widget_choice.h"
#include "plugin/ui/output_settings_widget.h"

#include <string_view>

#include <iparamb2.h>

#include <IMtlParams.h>
#include <maxapi.h>

#include <QWidget>

namespace Zel::Max::UI {

namespace {

constexpr DWORD kRollupFlags = 4000;
constexpr int kRollupCategory = 4000;

// The graph's label widened byte by byte, then ": group" for a named group.
MSTR RollupTitle(const Nodes::GraphNode& node, const MSTR& groupName)
{
    MSTR title;
    if (const Korvane::GraphInstance* graph = node.GetCurrentGraphInstance(); graph != nullptr && graph->desc() != nullptr) {
        title = CStr(std::string_view(graph->desc()->label.data(), graph->desc()->label.size())).ToWStr();
    }
    // A graph labelled "Wood" with the group "Grain" gives "Wood: Grain"; with an empty group name
    // the title stays "Wood".
    if (!groupName.isNull()) {
        title += MSTR(u": ");
        title += groupName;
    }
    return title;
}

} // namespace

AutoQTParamDlg::AutoQTParamDlg(IMtlParams* params, const std::vector<Korvane::InputInstanceBase*>& inputs,
                               const MSTR& groupName, Nodes::GraphNode* node)
    : params_(params), node_(node), time_(GetCOREInterface()->GetTime()), groupName_(groupName), inputs_(inputs)
{
    // Each early return below leaves both page pointers null, which SetVisible and DeleteThis
    // check, so a dialog without pages can still be used and closed.
    if (node_ == nullptr) {
        return;
    }
    IParamBlock2* block = node_->GetDynamicBlock();
    ParamBlockDesc2* desc = block != nullptr ? block->GetDesc() : nullptr;
    if (desc == nullptr || desc->Count() == 0) {
        return;
    }
    // Without an editor or inputs there is no page to show widgets in.
    if (params_ == nullptr || inputs_.empty()) {
        return;
    }
    Nodes::GraphNodeParamManager& manager = node_->GetParamManager();
    // Filled in the loop but added to the editor only after it, which is why the output settings
    // page comes first.
    auto* rollup = new Widgets::GraphInputRollup();
    rollup_ = rollup;
    for (Korvane::InputInstanceBase* input : inputs_) {
        const Korvane::Text& identifier = input->desc()->identifier;
        if (std::string_view(identifier.data(), identifier.size()) == "$outputsize") {
            // The output settings panel takes a page of its own, before the
            // group's page, and is no input controller.
            auto* panel = new Widgets::OutputSettingsWidget(input);
            outputSettings_ = panel;
            params_->AddRollupPage(*panel, u"Quintaria Output Settings", kRollupFlags, kRollupCategory);
            manager.SetOutputSettingsWidget(panel);
            continue;
        }
        const ParamID id = manager.GetParamIDOfInput(input);
        // An input without a parameter in the current descriptor gets no widget. The check must
        // precede GetParamDef, which is asked for that ID next.
        if (id < 0 || desc->IDtoIndex(id) < 0) {
            continue;
        }
        const Widgets::InputWidget made =
            Widgets::MakeInputWidget(desc->GetParamDef(id).type, *input->desc(), manager.FindComboItems(id));
        // No widget means there is no control for this kind of parameter; the input is passed over
        // and the rest still get theirs.
        if (made.widget == nullptr) {
            continue;
        }
        // The controller is tied to its parameter and input before it is registered, so the
        // manager does not receive a half-connected one. The manager gets the controller, the
        // rollup the widget.
        made.controller->SetParamBlock(block, id);
        made.controller->BindInput(input);
        manager.AddInputWidget(made.controller);
        rollup->AddInputWidget(made.widget);
    }
    rollup->AcceptParamBlock(node_, block);
    const MSTR title = RollupTitle(*node_, groupName_);
    params_->AddRollupPage(*rollup, title.data(), kRollupFlags, kRollupCategory);
}

void AutoQTParamDlg::SetVisible(bool visible)
{
    if (rollup_ != nullptr) {
        rollup_->setVisible(visible);
    }
    if (outputSettings_ != nullptr) {
        outputSettings_->setVisible(visible);
    }
}

Class_ID AutoQTParamDlg::ClassID() { return node_ != nullptr ? node_->ClassID() : Class_ID(); }

void AutoQTParamDlg::UpdateNode(TimeValue t)
{
    if (node_ != nullptr) {
        // Update needs a validity interval to work on; this one starts as the SDK's NEVER value
        // and is dropped afterwards.
        Interval scratch(TIME_NegInfinity, TIME_NegInfinity);
        node_->Update(t, scratch);
    }
}

void AutoQTParamDlg::SetThing(ReferenceTarget*) { UpdateNode(time_); }

void AutoQTParamDlg::SetTime(TimeValue t) { UpdateNode(t); }

void AutoQTParamDlg::ReloadDialog() { UpdateNode(time_); }

void AutoQTParamDlg::DeleteThis()
{
    if (outputSettings_ != nullptr) {
        QWidget* panel = outputSettings_.data();
        // The member is cleared and the manager told to forget the panel before the page is
        // deleted, so neither still points at it during the deletion. The local pointer keeps the
        // panel reachable for that call.
        outputSettings_.clear();
        if (node_ != nullptr) {
            node_->GetParamManager().ClearOutputSettingsWidget();
        }
        if (params_ != nullptr) {
            params_->DeleteRollupPage(*panel);
        }
    }
    if (rollup_ != nullptr) {
        QWidget* rollup = rollup_.data();
        rollup_.clear();
        if (params_ != nullptr) {
            params_->DeleteRollupPage(*rollup);
        }
    }
    params_ = nullptr;
    if (node_ != nullptr) {
        // Comes last, with no member used after it, so it would hold even if the node destroyed
        // this dialog during the call.
        node_->UnregisterRollupDialog(this);
    }
}

} // namespace Zel::Max::UI
