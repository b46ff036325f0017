#include "plugin/ui/auto_qt_param_dlg.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_base.h"
#include "framework/model/package_graph_desc.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/ui/output_settings_widget.h"

#include <string_view>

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
    if (node_ == nullptr) {
        return;
    }
    IParamBlock2* block = node_->GetDynamicBlock();
    if (block == nullptr || block->GetDesc() == nullptr || block->GetDesc()->Count() == 0) {
        return;
    }
    if (inputs_.empty() || params_ == nullptr) {
        return;
    }
    // "$outputsize" gets the output settings panel in a page of its own,
    // before the group's page.
    for (Korvane::InputInstanceBase* input : inputs_) {
        const Korvane::Text& id = input->desc()->identifier;
        if (outputSettings_ == nullptr && std::string_view(id.data(), id.size()) == "$outputsize") {
            auto* panel = new Widgets::OutputSettingsWidget(input);
            outputSettings_ = panel;
            params_->AddRollupPage(*panel, u"Quintaria Output Settings", kRollupFlags, kRollupCategory);
            node_->GetParamManager().SetOutputSettingsWidget(panel);
        }
    }
    rollup_ = new QWidget();
    rollup_->setObjectName(QStringLiteral("DynamicParamRollup"));
    const MSTR title = RollupTitle(*node_, groupName_);
    params_->AddRollupPage(*rollup_, title.data(), kRollupFlags, kRollupCategory);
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
        node_->UnregisterRollupDialog(this);
    }
}

} // namespace Zel::Max::UI
