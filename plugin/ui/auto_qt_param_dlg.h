// The material editor dialog of one input group of a graph texture map: one
// rollup page titled with the graph's label (and ": group" for a named
// group) that holds the group's input widgets. The parameter manager makes
// one per group, registers it with the node and adds it to the node's main
// dialog; the node's list of rollup dialogs shares its ownership.
#pragma once

#include <iparamb2.h>
#include <strclass.h>

#include <QPointer>
#include <QWidget>

#include <vector>

namespace Korvane {
class InputInstanceBase;
}

namespace Zel::Max::Nodes {
class GraphNode;
}

namespace Zel::Max::UI {

class AutoQTParamDlg : public ParamDlg {
public:
    // `inputs` are the group's inputs in the order their widgets appear.
    AutoQTParamDlg(IMtlParams* params, const std::vector<Korvane::InputInstanceBase*>& inputs, const MSTR& groupName,
                   Nodes::GraphNode* node);
    ~AutoQTParamDlg() override = default;
    AutoQTParamDlg(const AutoQTParamDlg&) = delete;
    AutoQTParamDlg& operator=(const AutoQTParamDlg&) = delete;

    MSTR GetGroupName() const { return groupName_; }
    // Shows or hides the group's rollup.
    void SetVisible(bool visible);
    // The inputs the dialog was made for, in widget order.
    const std::vector<Korvane::InputInstanceBase*>& GetInputs() const { return inputs_; }
    // The group's rollup page (null when nothing was shown).
    QWidget* GetRollup() const { return rollup_; }
    // The output settings panel of the group's "$outputsize", in a page of
    // its own (null when the group has none).
    QWidget* GetOutputSettings() const { return outputSettings_; }

    Class_ID ClassID() override;
    void SetThing(ReferenceTarget* thing) override;
    ReferenceTarget* GetThing() override { return nullptr; }
    void SetTime(TimeValue t) override;
    void ReloadDialog() override;
    // Removes the rollup page and leaves the node's list (which may free the
    // dialog: the last step).
    void DeleteThis() override;
    void ActivateDlg(BOOL) override {}
    int FindSubTexFromHWND(HWND) override { return -1; }
    int FindSubMtlFromHWND(HWND) override { return -1; }
    INT_PTR Execute(int, ULONG_PTR = 0, ULONG_PTR = 0, ULONG_PTR = 0) override { return 0; }

private:
    void UpdateNode(TimeValue t);

    IMtlParams* params_;
    Nodes::GraphNode* node_;
    // The page belongs to the editor, which may delete it first.
    QPointer<QWidget> rollup_;
    QPointer<QWidget> outputSettings_;
    TimeValue time_;
    MSTR groupName_;
    std::vector<Korvane::InputInstanceBase*> inputs_;
};

} // namespace Zel::Max::UI
