/*
 * Connects a parameter map to its user interface, a Win32 dialog or a Qt widget shown as a rollup
 * page of a material editor. MakeDialog passes the map's address along with the dialog;
 * paramMapDialogProc stores it at WM_INITDIALOG and forwards messages to HandleMessage, which
 * records the window, serves file buttons and then calls the user procedure. The destructor
 * removes the page first and the user procedure last, because closing the dialog still sends
 * messages to it.
 */
#include <Qt/QMaxParamBlockWidget.h>
#include <host_controls.h>
#include <iparamb2.h>

#include "module_text.h"
#include <maxapi.h>

#include <QWidget>

namespace {

// The host's procedure of every parameter-map dialog: finds the map it was
// made for and lets it handle the message.
INT_PTR CALLBACK paramMapDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The lParam of this message is the map pointer given in MakeDialog. Messages that Windows
    // sends earlier, such as WM_SETFONT, find an empty slot and get FALSE.
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    }
    auto* map = reinterpret_cast<IParamMap2*>(GetWindowLongPtrW(dialog, DWLP_USER));
    return map != nullptr ? map->HandleMessage(dialog, message, wParam, lParam) : FALSE;
}


} // namespace

IParamMap2::IParamMap2(IParamBlock2* block, MapID id, QWidget* widget) : block_(block), id_(id), widget_(widget)
{
    if (block_ != nullptr) {
        block_->SetMap(this, id_);
    }
}

IParamMap2::~IParamMap2()
{
    // Another map may have been registered under this ID since, and its entry must stay.
    if (block_ != nullptr && block_->GetMap(id_) == this) {
        block_->SetMap(nullptr, id_);
    }
    // HandleMessage sets dialog_ to null on WM_DESTROY, so a window that has already gone is not
    // destroyed again.
    if (dialog_ != nullptr && editor_ != nullptr) {
        editor_->DeleteRollupPage(dialog_); // the procedures see WM_DESTROY
    } else if (dialog_ != nullptr) {
        DestroyWindow(dialog_);
    }
    if (QWidget* widget = widget_.data()) {
        if (editor_ != nullptr) {
            editor_->DeleteRollupPage(*widget);
        } else {
            delete widget;
        }
    }
    if (userProc_ != nullptr) {
        // The member and the descriptor let go of the procedure before DeleteThis, after which the
        // pointer may be dead.
        ParamMap2UserDlgProc* proc = userProc_;
        userProc_ = nullptr;
        if (block_ != nullptr && block_->GetDesc() != nullptr) {
            block_->GetDesc()->ForgetUserDlgProc(proc);
        }
        proc->DeleteThis();
    }
}

void IParamMap2::Invalidate()
{
    ++invalidated_;
    // The cast gives null for a missing widget or one of another class; then only the counter
    // changes.
    if (auto* panel = dynamic_cast<MaxSDK::QMaxParamBlockWidget*>(widget_.data())) {
        panel->UpdateUI(GetCOREInterface()->GetTime());
    }
}

void IParamMap2::SetUserDlgProc(ParamMap2UserDlgProc* proc)
{
    if (proc == userProc_) {
        return;
    }
    userProc_ = proc;
    // A procedure set while the dialog is up has missed WM_INITDIALOG, so it gets one here. If
    // there is no dialog yet, HandleMessage delivers it later.
    if (proc != nullptr && dialog_ != nullptr) {
        proc->DlgProc(GetCOREInterface()->GetTime(), this, dialog_, WM_INITDIALOG, 0, 0);
    }
}

void IParamMap2::MakeDialog(HINSTANCE module, int dialogTemplate, IMtlParams* editor)
{
    if (editor == nullptr || dialogTemplate <= 0) {
        return;
    }
    // Kept so that the destructor removes the rollup page through the editor and not just the bare
    // window.
    editor_ = editor;
    editor->AddRollupPage(module, MAKEINTRESOURCEW(dialogTemplate), paramMapDialogProc, title_.data(),
                          reinterpret_cast<LPARAM>(this), static_cast<DWORD>(rollupFlags_), category_);
}

void IParamMap2::AttachWidget(IMtlParams* editor)
{
    if (editor == nullptr || widget_ == nullptr) {
        return;
    }
    editor_ = editor;
    editor->AddRollupPage(*widget_, title_.data(), static_cast<DWORD>(rollupFlags_), category_);
}

INT_PTR IParamMap2::HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        dialog_ = dialog;
    }
    // The high word of wParam is the notification code, the low word the control ID. The file is
    // chosen first, so the user procedure sees the click with the new value already in the block.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        chooseFile(LOWORD(wParam));
    }
    INT_PTR result = FALSE;
    if (userProc_ != nullptr) {
        result = userProc_->DlgProc(GetCOREInterface()->GetTime(), this, dialog, message, wParam, lParam);
    }
    // Cleared only after the user procedure has run, so it can still use the window during
    // WM_DESTROY.
    if (message == WM_DESTROY) {
        dialog_ = nullptr;
    }
    return result;
}

// Looks for the parameter whose file button has this ID. Only the first ID in ctrl_IDs is
// compared, and only the first match is served.
void IParamMap2::chooseFile(int controlId)
{
    ParamBlockDesc2* desc = block_ != nullptr ? block_->GetDesc() : nullptr;
    if (desc == nullptr) {
        return;
    }
    for (int i = 0; i < desc->Count(); ++i) {
        ParamDef* def = desc->GetParamDefByIndex(i);
        if (def->ctrl_type != TYPE_FILEOPENBUTTON || def->ctrl_IDs.empty() || def->ctrl_IDs.front() != controlId) {
            continue;
        }
        HINSTANCE module = desc->cd != nullptr ? desc->cd->HInstance() : nullptr;
        MSTR path = HostControl::AskFileOpen(moduleString(module, def->caption), moduleString(module, def->file_types),
                                             def->init_file != nullptr ? MSTR(def->init_file) : MSTR());
        // A null path leaves the parameter's value as it was.
        if (!path.isNull()) {
            block_->SetValue(def->ID, GetCOREInterface()->GetTime(), path.data());
        }
        return;
    }
}
