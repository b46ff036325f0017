/*
 * Holds at most one dialog per editor, requested in the constructor and deleted once, by Close or
 * the destructor.
 */
#include "material_editor.h"

#include <maxapi.h>

namespace MaxHost {

MaterialEditor::MaterialEditor(MtlBase& map)
{
    dialog_ = map.CreateParamDlg(GetCOREInterface()->GetMAXHWnd(), &stack_);
    open_ = true;
}

MaterialEditor::~MaterialEditor() { Close(); }

void MaterialEditor::SetTime(TimeValue t)
{
    GetCOREInterface()->SetTime(t);
    if (open_ && dialog_ != nullptr) {
        dialog_->SetTime(t);
    }
}

void MaterialEditor::Close()
{
    if (!open_) {
        return;
    }
    open_ = false;
    if (dialog_ != nullptr) {
        ParamDlg* dialog = dialog_;
        // Cleared before DeleteThis, so code reached from the deletion finds no dialog here.
        dialog_ = nullptr;
        dialog->DeleteThis();
    }
}

} // namespace MaxHost
