/*
 * Looks strings up in the module containing a function of this file, so the plug-in's table is
 * read, not the host executable's.
 */
#include "plugin/core/resource_strings.h"

namespace Zel::Max {

namespace {
void addressInsideThisLibrary() {}
} // namespace

MSTR LoadResourceString(UINT id)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&addressInsideThisLibrary), &module)) {
        return MSTR();
    }
    const WCHAR* text = nullptr;
    // Size 0 makes LoadStringW return a pointer into the resource itself, which need not be
    // null-terminated; the length bounds it.
    int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) {
        return MSTR();
    }
    return MSTR(std::u16string_view(text, static_cast<std::size_t>(length)));
}

} // namespace Zel::Max
