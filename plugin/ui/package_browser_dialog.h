// The package browser: the first rollup of a graph texture map, a Win32
// dialog (template 102 of the plug-in's dialog table) whose Load button is
// the file-open button of the package path parameter. Its procedure fills
// the graph and output lists from the node, reloads and resets the package
// and takes the user's choice of graph and of the output the node shows.
// Each editor's rollup has an instance of its own, made for the node that
// editor opened and owned by the rollup's parameter map: two editors open
// at once each show and drive their own node.
#pragma once

#include <iparamb2.h>
#include <windows.h>

namespace Zel::Max::Nodes {
class GraphNode;
}

namespace Zel::Max::UI {

// Template and control ids of the package browser's dialog.
constexpr int kPackageBrowserDialog = 102;
constexpr int kReloadButton = 1002;
constexpr int kLoadButton = 1003;
constexpr int kGraphLabel = 1004;
constexpr int kGraphList = 1005;
constexpr int kOutputLabel = 1006;
constexpr int kOutputList = 1007;
constexpr int kResetButton = 1028;

class PackageBrowserDialog : public ParamMap2UserDlgProc {
public:
    explicit PackageBrowserDialog(Nodes::GraphNode& node) : node_(&node) { }

    // Handles WM_INITDIALOG and WM_COMMAND of the dialog; answers 0.
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;
    // Called as the parameter map that holds the instance goes.
    void DeleteThis() override { delete this; }

    // The graph list from the node's graphs, the current graph selected,
    // then the output list, then the package's file name on Load.
    void FillGraphCombo();
    // The output list from the node's output texture maps; the output shown
    // is the stored one, else base colour, else diffuse, else the first.
    void FillOutputCombo();

private:
    void InitDialog(HWND dialog);
    void Command(int control, int notification);
    void EnableLists(BOOL enable);

    HWND graphList_ = nullptr;
    HWND outputList_ = nullptr;
    HWND reloadButton_ = nullptr;
    HWND resetButton_ = nullptr;
    HWND loadButton_ = nullptr;
    Nodes::GraphNode* node_;
};

} // namespace Zel::Max::UI
