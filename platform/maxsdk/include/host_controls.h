// What the host does on its own and a host driver or a test sets off here:
// the folder root, the GPU switch, the main thread and the pumping of its
// tasks. Nothing of this is part of the host SDK the plug-in sees.
#pragma once

#include "acolor.h"
#include "strclass.h"

#include <chrono>
#include <functional>
#include <vector>

namespace HostControl {

// Host folders live under this root (see maxapi.h); the folders 7, 9 and 29
// are created.
MAXSDK_API void SetFolderRoot(const MSTR& root);
MAXSDK_API void SetGpuPresent(bool present);
// Makes the calling thread the host's main thread.
MAXSDK_API void SetMainThread();
// Runs the tasks posted so far, on the main thread only, then delivers the
// Qt events posted to it (when a Qt application lives on that thread);
// returns how many tasks ran (0 on another thread).
MAXSDK_API int RunPendingMainThreadTasks();
// Runs posted tasks and delivers posted Qt events as they arrive until
// `done` answers true (checked before each wait) or the time-out passes;
// true when `done` was reached.
MAXSDK_API bool PumpMainThreadTasks(const std::function<bool()>& done, std::chrono::milliseconds timeout);
MAXSDK_API int PendingMainThreadTaskCount();
// Waits, without running anything, until a task is queued or the time-out
// passes; true when one is queued.
MAXSDK_API bool WaitForMainThreadTask(std::chrono::microseconds timeout);

// How many handlers are registered for a notification code.
MAXSDK_API int NotificationRegistrationCount(int code);

// The host's file-open dialog: the next time it opens it answers `path`
// (empty text: the user cancelled), then goes back to cancelling. Each time
// it opens, its caption, file types and initial file are recorded.
MAXSDK_API void SetFileOpenAnswer(const MSTR& path);
struct FileDialogAsk {
    MSTR caption;
    MSTR fileTypes;
    MSTR initialFile;
};
MAXSDK_API std::vector<FileDialogAsk> FileDialogAsks();
MAXSDK_API void ClearFileDialogAsks();
// Opens the host's file-open dialog (as a file-open button does).
MAXSDK_API MSTR AskFileOpen(const MSTR& caption, const MSTR& fileTypes, const MSTR& initialFile);

// The host's colour picker, opened by a click on a colour swatch: the next
// time it opens it answers `color` (as if the user chose it and pressed OK),
// then goes back to cancelling. Each time it opens, the colour the swatch
// showed is recorded.
MAXSDK_API void SetColorPickerAnswer(const AColor& color);
MAXSDK_API std::vector<AColor> ColorPickerAsks();
MAXSDK_API void ClearColorPickerAsks();
// Opens the host's colour picker on `shown`; true with the chosen colour in
// `chosen`, false when the user cancelled.
MAXSDK_API bool AskColor(const AColor& shown, AColor& chosen);

// Keyboard shortcuts: off between DisableAccelerators and EnableAccelerators.
MAXSDK_API bool AcceleratorsEnabled();

// A drag of `dataObject` onto a window, released at `point`, delivered to
// the handler the window has with the drag-and-drop manager (see
// DragAndDrop.h). `effect` receives the effect the drag-enter showed. E_FAIL
// without a handler or when drag-enter showed no effect.
MAXSDK_API HRESULT DragAndDrop(HWND window, IDataObject* dataObject, POINT point, DWORD* effect);

// Names given to MaxSDK::LoadMaxMultiResIcon, in order.
MAXSDK_API std::vector<std::u16string> IconNamesLoaded();
MAXSDK_API void ClearIconNamesLoaded();

} // namespace HostControl

// The script engine's records and answers (see maxscript.h).
namespace ScriptEngineControl {

struct ScriptRun {
    MSTR text;
    int source;
    BOOL quietErrors;
    bool resultAsked;
    BOOL logQuietErrors;
};
struct FileRun {
    MSTR path;
    bool quiet;
};
MAXSDK_API std::vector<ScriptRun> ScriptRuns();
MAXSDK_API std::vector<FileRun> FileRuns();
MAXSDK_API MSTR ListenerOutput();
MAXSDK_API void SetDefaultAnswers(BOOL executeAnswer, int fileinAnswer);
// The answer for scripts naming that file (its leaf), or matching a pattern.
MAXSDK_API void AddHook(const MSTR& fileName, std::function<int(const MSTR&)> answer);
MAXSDK_API void AddPatternHook(const MSTR& pattern, std::function<int(const MSTR&)> answer);
// Forgets records and hooks; default answers again.
MAXSDK_API void Reset();

} // namespace ScriptEngineControl
