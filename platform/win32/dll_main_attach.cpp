// Linked last into a library that defines DllMain: after the library's static
// objects are built, its DllMain receives the process-attach call with the
// library's own module handle, as the Windows loader gives it.
#include <windows.h>

#include <dlfcn.h>

namespace {

void anchor() {}

__attribute__((constructor)) void attachProcess()
{
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&anchor), &self)) {
        return;
    }
    // dlsym on the library's own handle searches the library first, so its
    // own entry is found even when another loaded library exports one too.
    using Entry = BOOL (*)(HINSTANCE, DWORD, LPVOID);
    auto entry = reinterpret_cast<Entry>(::dlsym(self, "DllMain"));
    if (entry != nullptr) {
        entry(self, DLL_PROCESS_ATTACH, nullptr);
    }
}

} // namespace
