/*
 * Keeps the per-thread last error and turns opaque handles back into kernel objects.
 * objectFromHandle accepts a handle only for the kind the caller names, and CloseHandle uses it to
 * find out which way of closing applies.
 */
#include "kernel_object.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

namespace win32 {

KernelObject* objectFromHandle(HANDLE handle, KernelObject::Kind kind)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* object = static_cast<KernelObject*>(handle);
    // A live object of another kind is refused as well, which is what lets CloseHandle try the
    // kinds in turn.
    if (object->magic != KernelObject::kLive || object->kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

timespec monotonicDeadline(DWORD milliseconds)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Only the part below a second is added here, and its carry goes into the seconds: 5.9 s plus
    // 1250 ms gives 1150000000 ns, so the deadline is 7 s and 150000000 ns.
    long long ns = now.tv_nsec + static_cast<long long>(milliseconds % 1000) * 1000000LL;
    timespec deadline {};
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(milliseconds / 1000 + ns / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return deadline;
}

void retireObject(KernelObject* object)
{
    object->magic = 0;
    delete object;
}

} // namespace win32

namespace win32 {
BOOL closeThreadHandle(KernelObject* object);
void closeProcessHandle(KernelObject* object);
}

BOOL CloseHandle(HANDLE handle)
{
    if (auto* file = win32::objectFromHandle(handle, win32::KernelObject::Kind::File)) {
        win32::retireObject(file);
        return TRUE;
    }
    if (auto* thread = win32::objectFromHandle(handle, win32::KernelObject::Kind::Thread)) {
        return win32::closeThreadHandle(thread);
    }
    if (auto* process = win32::objectFromHandle(handle, win32::KernelObject::Kind::Process)) {
        win32::closeProcessHandle(process);
        return TRUE;
    }
    // The last failed lookup has already set ERROR_INVALID_HANDLE.
    return FALSE;
}
