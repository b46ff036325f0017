// The graph texture map's dialogs in the material editor: the class
// descriptor's automatic dialog, and one input rollup per input group of
// the current graph followed by the UV generator's rollups.
#include "plugin/nodes/graph_node_param_manager.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_base.h"
#include "framework/model/package_graph_desc.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/nodes/graph_node_param_blocks.h"
#include "plugin/ui/auto_qt_param_dlg.h"
#include "plugin/ui/package_browser_dialog.h"

#include <IMtlParams.h>

#include <algorithm>
#include <map>
#include <string_view>

namespace Zel::Max::Nodes {

namespace {

// The UV generator's dialog of the last build; compared only, never read.
ParamDlg* theUVGenDialog = nullptr;

bool EqualsUpper(std::u16string_view text, std::u16string_view upper)
{
    return std::equal(text.begin(), text.end(), upper.begin(), upper.end(), [](char16_t a, char16_t b) {
        return (a >= u'a' && a <= u'z' ? static_cast<char16_t>(a - u'a' + u'A') : a) == b;
    });
}

MSTR Widened(const Korvane::Text& text) { return CStr(std::string_view(text.data(), text.size())).ToWStr(); }

// The two authors whose "Channels" group stays hidden.
bool HidesChannels(const Korvane::PackageGraphDesc& graph)
{
    const MSTR author = Widened(graph.author);
    return EqualsUpper(author.str(), u"VELMORA") || EqualsUpper(author.str(), u"ZELMARK");
}

} // namespace

ParamDlg* GraphNodeParamManager::GetUVGenDialog() { return theUVGenDialog; }

ParamDlg* GraphNodeParamManager::CreateParamDlg(HWND editorWindow, IMtlParams* editorParams)
{
    editorWindow_ = editorWindow;
    editorParams_ = editorParams;
    ClassDesc2* classDesc = Attributes::GetGraphNodeClassDesc();
    mainDialog_ = classDesc->CreateParamDlgs(editorWindow, editorParams, graphNode_);
    // The "params" rollup just made gets a package browser of its own for
    // this node; its map owns it. The descriptor holds none, so the rollup
    // of another node's editor never starts out on this node's browser.
    IParamBlock2* params = graphNode_->GetParamBlockByID(kParamsBlockId);
    if (IParamMap2* map = params != nullptr ? params->GetMap(0) : nullptr) {
        map->SetUserDlgProc(new UI::PackageBrowserDialog(*graphNode_));
    }
    return mainDialog_;
}

void GraphNodeParamManager::BuildRollups()
{
    if (graphNode_ == nullptr || graphNode_->GetDynamicBlock() == nullptr || editorParams_ == nullptr ||
        mainDialog_ == nullptr) {
        return;
    }
    Korvane::GraphInstance* graph = graphNode_->GetCurrentGraphInstance();
    IAutoMParamDlg* master = Attributes::GetGraphNodeClassDesc()->GetMasterDlg();
    if (graph == nullptr || graph->desc() == nullptr || master == nullptr ||
        static_cast<ParamDlg*>(master) != mainDialog_) {
        return;
    }

    // The dialogs of the previous build leave the master that holds them
    // (an older editor's while it is still open) and the node.
    while (!graphNode_->GetRollupDialogs().empty()) {
        std::shared_ptr<ParamDlg> dialog = graphNode_->GetRollupDialogs().front();
        rollupsMaster_->DeleteDlg(dialog.get());
        dialog->DeleteThis();
        graphNode_->UnregisterRollupDialog(dialog.get());
    }
    widgets_.clear();
    rollupsMaster_ = master;

    // Inputs by group (ordered by wide code units, the unnamed group first),
    // each group in input order.
    const bool hideChannels = HidesChannels(*graph->desc());
    std::map<MSTR, std::vector<Korvane::InputInstanceBase*>> groups;
    for (Korvane::InputInstanceBase* input : graph->inputs()) {
        MSTR group = Widened(input->desc()->group);
        if (hideChannels && EqualsUpper(group.str(), u"CHANNELS")) {
            continue;
        }
        groups[group].push_back(input);
    }
    for (auto& [name, inputs] : groups) {
        // Highest widget code first; equal codes keep input order.
        std::stable_sort(inputs.begin(), inputs.end(), [](const auto* a, const auto* b) {
            return a->desc()->widget > b->desc()->widget;
        });
        auto dialog = std::make_shared<UI::AutoQTParamDlg>(editorParams_, inputs, name, graphNode_);
        graphNode_->RegisterRollupDialog(dialog);
        master->AddDlg(dialog.get());
    }

    // The UV generator's rollups follow the input rollups: those of an
    // earlier build go first.
    if (theUVGenDialog != nullptr) {
        if (IRollupWindow* rollups = editorParams_->GetMtlEditorRollup()) {
            for (int i = 0; i < rollups->GetNumPanels();) {
                const std::u16string_view title = rollups->GetPanelTitle(i);
                if (title == u"Noise" || title == u"Coordinates") {
                    rollups->DeleteRollup(i, 1);
                } else {
                    ++i;
                }
            }
        }
    }
    if (UVGen* uvGen = graphNode_->GetTheUVGen()) {
        if (ParamDlg* dialog = uvGen->CreateParamDlg(editorWindow_, editorParams_)) {
            theUVGenDialog = dialog;
            master->AddDlg(dialog);
        }
    }
}

} // namespace Zel::Max::Nodes
