// Internal to the host stand-in: texts from a plug-in module's string table.
#pragma once

#include <strclass.h>

// The string `id` of the module's table; empty for a missing module or id.
inline MSTR moduleString(HINSTANCE module, INT_PTR id)
{
    if (module == nullptr || id <= 0 || id > 0xFFFF) {
        return MSTR();
    }
    const WCHAR* text = nullptr;
    int length = LoadStringW(module, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
    return text != nullptr ? MSTR(std::u16string_view(text, static_cast<std::size_t>(length))) : MSTR();
}
