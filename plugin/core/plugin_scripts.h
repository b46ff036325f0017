// Running the scripts shipped beside the plug-in, and the quoting of texts
// placed into generated script lines.
#pragma once

#include <strclass.h>

namespace Zel::Max {

// Runs the script file at the install root joined with relativePath; true
// when the script returned 1.
bool RunPluginScript(const MSTR& relativePath);

// The text as the inside of a script string literal: every backslash
// doubled, every double quote preceded by a backslash.
MSTR EscapeForScriptString(const MSTR& text);

} // namespace Zel::Max
