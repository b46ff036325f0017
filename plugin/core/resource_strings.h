// Texts of the plug-in library's string table.
#pragma once

#include <strclass.h>
#include <windows.h>

namespace Zel::Max {

// The text of string `id` of the plug-in's own library; empty when the
// string or the module cannot be found.
MSTR LoadResourceString(UINT id);

} // namespace Zel::Max
