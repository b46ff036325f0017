// A tiny module for the module tests, loaded as "x.dll": an export, a string
// table, a dialog template table, and a DllMain that keeps the handle it is given on process attach.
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

namespace {
constexpr DWORD kComboStyle = CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP;
const DIALOG_ITEM_ENTRY browserItems[] = {
    {1003, u"BUTTON", u"Load", BS_PUSHBUTTON | WS_TABSTOP, 7, 4, 206, 21},
    {1002, u"BUTTON", u"Reload", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 7, 27, 102, 21},
    {1004, u"STATIC", u"Selected Graph:", SS_CENTER, 9, 52, 52, 8},
    {1005, u"COMBOBOX", nullptr, kComboStyle, 63, 50, 149, 30},
    {1007, u"COMBOBOX", nullptr, CBS_DROPDOWN | WS_TABSTOP, 63, 65, 149, 30},
};
} // namespace

extern "C" QNT_DIALOG_TABLE_EXPORT const DIALOG_TEMPLATE_ENTRY QntDialogTable[] = {
    {102, WS_CHILD | WS_VISIBLE | DS_SETFONT, 222, 85, u"MS Sans Serif", 8, browserItems, 5},
    {0, 0, 0, 0, nullptr, 0, nullptr, 0},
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
