#include "kernel_object.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <win32_test_controls.h>

// Modules are shared objects opened with dlopen; the HMODULE is dlopen's
// handle. A stand-in library may keep its Windows file name ("x.dll").

namespace {

std::mutex libraryRecordMutex;
std::vector<win32test::LibraryLoad> libraryLoads;

HMODULE recordLibraryLoad(LPCWSTR path, HMODULE module)
{
    std::lock_guard lock(libraryRecordMutex);
    libraryLoads.push_back({path != nullptr ? std::u16string(path) : std::u16string(), module != nullptr});
    return module;
}

HMODULE openLibrary(LPCWSTR path)
{
    std::string posixPath = win32::posixPathFromWide(path);
    if (posixPath.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // A bare file name would make dlopen search the system's library folders;
    // Windows searches the application's folder first, which for our uses is
    // the current directory.
    if (posixPath.find('/') == std::string::npos) {
        posixPath = "./" + posixPath;
    }
    void* handle = ::dlopen(posixPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<HMODULE>(handle);
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR path) { return recordLibraryLoad(path, openLibrary(path)); }

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (module == nullptr || name == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* symbol = ::dlsym(module, name);
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

namespace {

std::vector<std::u16string> librariesFreed;

// The module's file in host form, as recorded for FreeLibrary.
std::u16string moduleHostPath(HMODULE module)
{
    link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        return {};
    }
    char resolved[PATH_MAX];
    return win32::hostPathFromPosix(::realpath(map->l_name, resolved) ? resolved : map->l_name);
}

} // namespace

BOOL FreeLibrary(HMODULE module)
{
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::u16string path = moduleHostPath(module);
        std::lock_guard lock(libraryRecordMutex);
        librariesFreed.push_back(std::move(path));
    }
    return ::dlclose(module) == 0 ? TRUE : FALSE;
}

// Copies the module's path into buffer as the host spells it. As on Windows,
// a path that does not fit is truncated to size - 1 units plus a terminator,
// the result is size and the error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    std::string posixPath;
    if (module == nullptr) {
        char exe[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        posixPath.assign(exe, static_cast<std::size_t>(n));
    } else {
        link_map* map = nullptr;
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        if (map->l_name[0] == 0) {
            // The program's own handle (dlopen of null) has no name in its map.
            return GetModuleFileNameW(nullptr, buffer, size);
        }
        char resolved[PATH_MAX];
        posixPath = ::realpath(map->l_name, resolved) ? resolved : map->l_name;
    }
    std::u16string hostPath = win32::hostPathFromPosix(posixPath);
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (hostPath.size() >= size) {
        hostPath.copy(buffer, size - 1);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    hostPath.copy(buffer, hostPath.size());
    buffer[hostPath.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(hostPath.size());
}

namespace {

std::mutex threadCallsMutex;
std::vector<HMODULE> threadCallsDisabled;

// The handle of the shared object that holds an address, found through
// dladdr; dlopen with RTLD_NOLOAD takes a reference that the caller drops
// when the reference count must stay unchanged.
HMODULE moduleHoldingAddress(const void* address)
{
    Dl_info info {};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return nullptr;
    }
    void* handle = ::dlopen(info.dli_fname, RTLD_NOLOAD | RTLD_LAZY);
    if (handle == nullptr) {
        // The program itself is not always found by its file name.
        handle = ::dlopen(nullptr, RTLD_LAZY);
    }
    return static_cast<HMODULE>(handle);
}

} // namespace

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleNameOrAddress, HMODULE* module)
{
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    void* handle = nullptr;
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        handle = moduleHoldingAddress(moduleNameOrAddress);
    } else if (moduleNameOrAddress == nullptr) {
        handle = ::dlopen(nullptr, RTLD_LAZY);
    } else {
        handle = ::dlopen(win32::posixPathFromWide(moduleNameOrAddress).c_str(), RTLD_NOLOAD | RTLD_LAZY);
    }
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) {
        ::dlclose(handle); // the module stays loaded: its loader still holds it
    }
    *module = static_cast<HMODULE>(handle);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DisableThreadLibraryCalls(HMODULE module)
{
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(threadCallsMutex);
    threadCallsDisabled.push_back(module);
    return TRUE;
}

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferMax)
{
    if (module == nullptr || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto* table = reinterpret_cast<const STRINGTABLE_ENTRY*>(::dlsym(module, "QntStringTable"));
    const STRINGTABLE_ENTRY* found = nullptr;
    for (const STRINGTABLE_ENTRY* entry = table; entry != nullptr && entry->text != nullptr; ++entry) {
        if (entry->id == id) {
            found = entry;
            break;
        }
    }
    std::size_t length = 0;
    if (found != nullptr) {
        while (found->text[length] != 0) {
            ++length;
        }
    }
    if (bufferMax == 0) {
        // Read-only form: the pointer itself goes into the buffer.
        LPCWSTR text = found != nullptr ? found->text : nullptr;
        std::memcpy(buffer, &text, sizeof text);
        return static_cast<int>(length);
    }
    if (bufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t copied = length < static_cast<std::size_t>(bufferMax) ? length : static_cast<std::size_t>(bufferMax) - 1;
    if (found != nullptr) {
        std::memcpy(buffer, found->text, copied * sizeof(WCHAR));
    }
    buffer[copied] = 0;
    return static_cast<int>(copied);
}

namespace win32test {
std::vector<HMODULE> ThreadCallsDisabled()
{
    std::lock_guard lock(threadCallsMutex);
    return threadCallsDisabled;
}

std::vector<LibraryLoad> LibraryLoads()
{
    std::lock_guard lock(libraryRecordMutex);
    return libraryLoads;
}

void ClearLibraryLoads()
{
    std::lock_guard lock(libraryRecordMutex);
    libraryLoads.clear();
}

std::vector<std::u16string> LibrariesFreed()
{
    std::lock_guard lock(libraryRecordMutex);
    return librariesFreed;
}

void ClearLibrariesFreed()
{
    std::lock_guard lock(libraryRecordMutex);
    librariesFreed.clear();
}
} // namespace win32test
