// The material editor as the host drives it for one texture map: opening
// asks the map for its dialog (CreateParamDlg) with an offscreen rollup
// stack as the editor; a change of the host's time sets the core
// interface's time and tells the dialog (SetTime); closing deletes the
// dialog (DeleteThis), which takes its pages with it. The pages are in
// Stack() for tests to drive and grab.
#pragma once

#include <imtl.h>
#include <rollup_stack.h>

namespace MaxHost {

class MaterialEditor {
public:
    // Opens the map's editor; Dialog() is null when the map gives none.
    explicit MaterialEditor(MtlBase& map);
    // Closes the editor when still open.
    ~MaterialEditor();
    MaterialEditor(const MaterialEditor&) = delete;
    MaterialEditor& operator=(const MaterialEditor&) = delete;

    ParamDlg* Dialog() const { return dialog_; }
    RollupStack& Stack() { return stack_; }
    bool IsOpen() const { return open_; }

    // The host's current time moves to t; the open dialog hears of it.
    void SetTime(TimeValue t);
    // Deletes the dialog; pages it left behind go with the stack.
    void Close();

private:
    RollupStack stack_;
    ParamDlg* dialog_ = nullptr;
    bool open_ = false;
};

} // namespace MaxHost
