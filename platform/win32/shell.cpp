#include "kernel_object.h"

#include <mutex>
#include <vector>

#include <win32_test_controls.h>

// The shell and cursors have no counterpart on a build machine: each call is
// recorded for tests and answers as Windows does when it succeeds.

namespace {

std::mutex shellMutex;
std::vector<win32test::ShellCall> shellCalls;
std::vector<std::uintptr_t> cursorsSet;
HCURSOR currentCursor = nullptr;

std::u16string textOrEmpty(LPCWSTR text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

} // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int showCommand)
{
    std::lock_guard lock(shellMutex);
    shellCalls.push_back({textOrEmpty(verb), textOrEmpty(file), textOrEmpty(parameters), textOrEmpty(directory), showCommand});
    // Values above 32 mean success.
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(42));
}

// A system cursor's handle is its resource number; only system cursors exist.
HCURSOR LoadCursorW(HINSTANCE module, LPCWSTR name)
{
    auto id = reinterpret_cast<std::uintptr_t>(name);
    if (module != nullptr || id == 0 || id > 0xFFFF) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(id);
}

HCURSOR SetCursor(HCURSOR cursor)
{
    std::lock_guard lock(shellMutex);
    cursorsSet.push_back(reinterpret_cast<std::uintptr_t>(cursor));
    HCURSOR previous = currentCursor;
    currentCursor = cursor;
    return previous;
}

namespace win32test {

std::vector<ShellCall> ShellCalls()
{
    std::lock_guard lock(shellMutex);
    return shellCalls;
}

void ClearShellCalls()
{
    std::lock_guard lock(shellMutex);
    shellCalls.clear();
}

std::vector<std::uintptr_t> CursorsSet()
{
    std::lock_guard lock(shellMutex);
    return cursorsSet;
}

void ClearCursorsSet()
{
    std::lock_guard lock(shellMutex);
    cursorsSet.clear();
}

} // namespace win32test
