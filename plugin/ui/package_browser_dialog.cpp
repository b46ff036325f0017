/*
 * Runs the dialog in which a user picks a graph of the node's package and the output to show.
 * InitDialog must run first, since the other methods use the control handles it stores. Picking a
 * graph rebuilds the node's parameters and then refills the output list, which in turn shows an
 * output. Both choices are kept as label text in the node's selection.
 */
#include "plugin/ui/package_browser_dialog.h"

#include "framework/model/graph_instance.h"
#include "framework/model/package_graph_desc.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/nodes/output_node.h"

#include <Path.h>

#include <string>

namespace Zel::Max::UI {

namespace {

// Usage codes of outputs: base colour, diffuse, and the framework's code of
// an unrecognised usage.
constexpr int kBaseColorUsage = 1;
constexpr int kDiffuseUsage = 0;
constexpr int kUnknownUsage = 74;

// The text of the list's selected entry; false when none is selected.
bool SelectedText(HWND list, MSTR& text)
{
    const LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) {
        return false;
    }
    const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) {
        return false;
    }
    // The reported length leaves out the terminating null that CB_GETLBTEXT also writes, so a
    // four-character entry needs a buffer of five. The resize below drops the terminator again.
    std::u16string buffer(static_cast<std::size_t>(length) + 1, u'\0');
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<std::size_t>(length));
    text = MSTR(buffer);
    return true;
}

// Selects the entry whose whole text is `text` (case ignored, as the list
// compares). A prefix search would take "Wood Dark" for "Wood".
void SelectExact(HWND list, const MSTR& text)
{
    // A start index of -1 searches the whole list from its first entry. Without a match the
    // selection stays as it was.
    const LRESULT index = SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.data()));
    if (index != CB_ERR) {
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

} // namespace

INT_PTR PackageBrowserDialog::DlgProc(TimeValue, IParamMap2*, HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        InitDialog(dialog);
    } else if (message == WM_COMMAND) {
        // For a control's notification, the low word of wParam is the control id and the high word
        // the notification code.
        Command(LOWORD(wParam), HIWORD(wParam));
    }
    return 0;
}

void PackageBrowserDialog::InitDialog(HWND dialog)
{
    graphList_ = GetDlgItem(dialog, kGraphList);
    outputList_ = GetDlgItem(dialog, kOutputList);
    reloadButton_ = GetDlgItem(dialog, kReloadButton);
    resetButton_ = GetDlgItem(dialog, kResetButton);
    loadButton_ = GetDlgItem(dialog, kLoadButton);
    if (node_->HasPackage()) {
        FillGraphCombo();
    } else {
        EnableLists(FALSE);
    }
}

// The load button is left out, so it stays usable while the node has no package and the other
// controls are disabled.
void PackageBrowserDialog::EnableLists(BOOL enable)
{
    EnableWindow(reloadButton_, enable);
    EnableWindow(resetButton_, enable);
    EnableWindow(graphList_, enable);
    EnableWindow(outputList_, enable);
}

void PackageBrowserDialog::Command(int control, int notification)
{
    switch (control) {
    case kReloadButton:
        if (notification == BN_CLICKED && node_->IsPackageFileChanged()) {
            node_->ReloadPackage();
            node_->RefreshPackageTimestamp();
            // The lists are refilled after the reload, so they show the graphs and outputs the
            // node holds from then on.
            FillGraphCombo();
        }
        break;
    case kLoadButton:
        if (notification == BN_CLICKED && node_->HasPackage()) {
            EnableLists(TRUE);
            SendMessageW(graphList_, CB_RESETCONTENT, 0, 0);
            SendMessageW(outputList_, CB_RESETCONTENT, 0, 0);
            FillGraphCombo();
        }
        break;
    case kGraphList:
        // The text is read only when the user confirms a choice. Selecting an entry from code with
        // CB_SETCURSEL sends no such notification, so SelectExact does not lead back here.
        if (MSTR label; notification == CBN_SELENDOK && SelectedText(graphList_, label)) {
            // The key is stored before the rebuild, so the new choice is in place while the
            // rebuild runs. The output list is filled last, from the output nodes present
            // afterwards.
            node_->GetParamManager().GetSelection().currentGraphKey = label;
            node_->RebuildInputParamBlock(false, false);
            FillOutputCombo();
        }
        break;
    case kOutputList:
        if (MSTR label; notification == CBN_SELENDOK && SelectedText(outputList_, label)) {
            // The stored label is what FillOutputCombo shows again the next time it fills the
            // list.
            node_->GetParamManager().GetSelection().shownOutput = label;
            node_->ShowOutput(label, kUnknownUsage);
        }
        break;
    case kResetButton:
        if (notification == BN_CLICKED) {
            node_->ResetInputs();
            // The restored values are rendered, as after any other change.
            node_->QueueGraphNodeRender();
        }
        break;
    default:
        break;
    }
}

void PackageBrowserDialog::FillGraphCombo()
{
    SendMessageW(graphList_, CB_RESETCONTENT, 0, 0);
    for (const auto& graph : node_->GetGraphInstances()) {
        const MSTR label = Nodes::GraphKeyOf(graph->desc()->label);
        SendMessageW(graphList_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.data()));
    }
    if (const Korvane::GraphInstance* current = node_->GetCurrentGraphInstance()) {
        // The label goes through GraphKeyOf here as it did when the entries were added; otherwise
        // the exact search could miss the current graph.
        SelectExact(graphList_, Nodes::GraphKeyOf(current->desc()->label));
    }
    FillOutputCombo();
    MaxSDK::Util::Path leaf(node_->GetPackagePath());
    SetWindowTextW(loadButton_, leaf.StripToLeaf().GetCStr());
}

void PackageBrowserDialog::FillOutputCombo()
{
    SendMessageW(outputList_, CB_RESETCONTENT, 0, 0);
    const std::vector<Nodes::OutputNode*>& maps = node_->GetOutputNodes();
    for (const Nodes::OutputNode* map : maps) {
        const MSTR label = map->GetOutputLabel();
        SendMessageW(outputList_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.data()));
    }
    auto show = [&](const MSTR& label, int usage) {
        node_->ShowOutput(label, usage);
        SelectExact(outputList_, label);
    };
    auto labelOfUsage = [&](int usage, MSTR& label) {
        for (const Nodes::OutputNode* map : maps) {
            if (map->GetOutputUsage() == usage) {
                label = map->GetOutputLabel();
                return true;
            }
        }
        return false;
    };
    const MSTR& stored = node_->GetParamManager().GetSelection().shownOutput;
    MSTR label;
    // A label chosen earlier comes first, then the base colour output, then diffuse, then the
    // first output in the list. When nothing is stored and the node has no outputs, ShowOutput is
    // not called.
    if (!stored.isNull()) {
        show(stored, kUnknownUsage);
    } else if (labelOfUsage(kBaseColorUsage, label)) {
        show(label, kBaseColorUsage);
    } else if (labelOfUsage(kDiffuseUsage, label)) {
        show(label, kDiffuseUsage);
    } else if (!maps.empty()) {
        show(maps.front()->GetOutputLabel(), kUnknownUsage);
    }
}

} // namespace Zel::Max::UI
