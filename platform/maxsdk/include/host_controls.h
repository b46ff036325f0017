// What the host does on its own and a host driver or a test sets off here:
// the folder root, the GPU switch, the main thread and the pumping of its
// tasks. Nothing of this is part of the host SDK the plug-in sees.
#pragma once

#include "strclass.h"

#include <chrono>
#include <functional>

namespace HostControl {

// Host folders live under this root (see maxapi.h); the folders 7, 9 and 29
// are created.
MAXSDK_API void SetFolderRoot(const MSTR& root);
MAXSDK_API void SetGpuPresent(bool present);
// Makes the calling thread the host's main thread.
MAXSDK_API void SetMainThread();
// Runs the tasks posted so far, on the main thread only; returns how many
// ran (0 on another thread).
MAXSDK_API int RunPendingMainThreadTasks();
// Runs posted tasks as they arrive until `done` answers true (checked
// before each wait) or the time-out passes; true when `done` was reached.
MAXSDK_API bool PumpMainThreadTasks(const std::function<bool()>& done, std::chrono::milliseconds timeout);
MAXSDK_API int PendingMainThreadTaskCount();

} // namespace HostControl
