// A tiny module for the module tests, loaded as "x.dll": an export, a string
// table, and a DllMain that keeps the handle it is given on process attach.
#include <windows.h>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
HMODULE attachedModule = nullptr;
int attachCount = 0;
} // namespace

EXPORT int testModuleAnswer() { return 42; }

extern "C" QNT_STRING_TABLE_EXPORT const STRINGTABLE_ENTRY QntStringTable[] = {
    {1, u"Test module description"},
    {3, u"Quintaria2"},
    {0, nullptr},
};

EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        attachedModule = module;
        ++attachCount;
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}

EXPORT HMODULE testModuleAttachedHandle() { return attachedModule; }
EXPORT int testModuleAttachCount() { return attachCount; }

// The module's own path, found from an address inside it, as a plug-in finds
// its folder.
EXPORT DWORD testModuleOwnPath(LPWSTR buffer, DWORD size)
{
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&testModuleAnswer), &self)) {
        return 0;
    }
    return GetModuleFileNameW(self, buffer, size);
}
