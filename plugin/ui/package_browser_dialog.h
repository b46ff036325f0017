// The package browser: the first rollup of a graph texture map, a Win32
// dialog (template 102 of the plug-in's dialog table) whose Load button is
// the file-open button of the package path parameter. Its procedure fills
// the graph and output lists from the node, reloads and resets the package
// and takes the user's choice of graph and of the output the node shows.
// One process-wide instance serves every node, told which node to edit
// when the editor opens it.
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
    // Handles WM_INITDIALOG and WM_COMMAND of the dialog; answers 0.
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;
    // Called as each parameter map the instance was installed on goes:
    // deletes the instance with the last of them (another material editor
    // may still show its map); the next GetPackageBrowserDialog makes a new
    // one.
    void DeleteThis() override;
    // One more parameter map holds the instance.
    void Hold() { ++holders_; }

    void SetGraphNode(Nodes::GraphNode* node) { node_ = node; }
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
    Nodes::GraphNode* node_ = nullptr;
    int holders_ = 0;
};

// The instance, made on the host heap at the first call (or the first after
// DeleteThis).
PackageBrowserDialog* GetPackageBrowserDialog();

} // namespace Zel::Max::UI
