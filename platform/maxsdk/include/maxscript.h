// The host's script engine as the plug-in reaches it: running a script
// text, running a script file, and the listener's output. No script
// language runs here: each call is recorded and answers what the host driver
// or a test configured (ScriptEngineControl in host_controls.h): a hook
// keyed by a script file name (matched against the file's leaf, or for a
// text against the file names it mentions) or by a pattern ('*' matches any
// run of characters, over the whole path or text), else the default answer
// (TRUE for texts, 1 for files).
#pragma once

#include "ifnpub.h"
#include "strclass.h"

namespace MAXScript {
enum class ScriptSource { NotSpecified = 0, Embedded = 1, Dynamic = 2, File = 3, NonEmbedded = 4 };
}

// Runs a script text; fpv, when given, receives the script's result.
MAXSDK_API BOOL ExecuteMAXScriptScript(const MCHAR* script, MAXScript::ScriptSource source, BOOL quietErrors = FALSE,
                                       FPValue* fpv = nullptr, BOOL logQuietErrors = TRUE);
// Runs a script file; the script's result (1 for success). errorMessage
// receives the error text of a failed run.
MAXSDK_API int filein_script_ex(const MCHAR* fileName, MSTR& errorMessage, bool quiet = false);
// Writes text to the script listener.
MAXSDK_API void mputs(const MCHAR* text);
