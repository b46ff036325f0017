/*
 * Starts and joins a thread that runs one owned functor.
 */
#include "framework/base/sync.h"

namespace Korvane::Details::Sync {

DWORD WINAPI thread::entry(LPVOID functor)
{
    static_cast<IThreadFunctor*>(functor)->run();
    return 0;
}

void thread::start()
{
    // Without a functor, or with a thread not yet joined, nothing starts.
    if (functor_ == nullptr || joinable()) {
        return;
    }
    HANDLE handle = CreateThread(nullptr, kStackSize, &thread::entry, functor_, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // CreateThread reports failure as null, but joinable() tests for INVALID_HANDLE_VALUE.
    handle_ = handle != nullptr ? handle : INVALID_HANDLE_VALUE;
}

void thread::join()
{
    if (!joinable()) {
        return;
    }
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    // The functor is freed only after the wait, since run() executes on it.
    destroyFunctor();
}

} // namespace Korvane::Details::Sync
