// The lookup and start behind launchbridge_invoke. Every text passed between
// these functions is a wide text on the run-time heap (malloc); whoever
// receives one frees it.
#pragma once

#include <windows.h>

namespace LaunchBridge {

// Tries the registry subkeys in order and starts the launcher from the first
// that names an existing one; 0 when it was started, 1 otherwise.
int StartLauncher();
// The full path of fileName inside the folder that the value names, under
// HKEY_LOCAL_MACHINE and else HKEY_CURRENT_USER, when that path is a regular
// file; null otherwise.
WCHAR* FindLauncher(const WCHAR* subKey, const WCHAR* valueName, const WCHAR* fileName);
// A heap copy of a string value under the root with that index (0 machine,
// 1 classes, 2 user, 3 configuration, 4 users); null when it is missing, not
// a string, longer than the read buffer, or the index is out of range.
WCHAR* ReadRegistryString(const WCHAR* subKey, const WCHAR* valueName, unsigned rootIndex);
// The texts of a null-ended list joined by backslashes into *out; 0 on
// success, 1 for a null or empty list (or no memory).
int JoinPath(const WCHAR* const* texts, WCHAR** out);
// 1 unless the path names a regular file.
int IsNotRegularFile(const WCHAR* path);
// Starts the executable with the null-ended argument list; 0 when the
// process was created, 1 otherwise.
int StartProcess(const WCHAR* executable, const WCHAR* const* arguments);

} // namespace LaunchBridge
