// What the host asks of the graph texture map as of any bitmap texture map:
// its dialog in the material editor.
#include "plugin/nodes/graph_node.h"

namespace Zel::Max::Nodes {

ParamDlg* GraphNode::CreateParamDlg(HWND editorWindow, IMtlParams* params)
{
    ParamDlg* dialog = paramManager_.CreateParamDlg(editorWindow, params);
    if (HasPackage()) {
        paramManager_.BuildRollups();
    }
    return dialog;
}

BOOL GraphNode::SetDlgThing(ParamDlg* dialog)
{
    if (dialog == nullptr || dialog != GraphNodeParamManager::GetUVGenDialog()) {
        return FALSE;
    }
    dialog->SetThing(uvGen_);
    return TRUE;
}

} // namespace Zel::Max::Nodes
