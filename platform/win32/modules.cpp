#include "kernel_object.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <string>

// Modules are shared objects opened with dlopen; the HMODULE is dlopen's
// handle. A stand-in library may keep its Windows file name ("x.dll").

HMODULE LoadLibraryW(LPCWSTR path)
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

BOOL FreeLibrary(HMODULE module)
{
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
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
