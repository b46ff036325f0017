// The plug-in library's own module handle and the small operating-system
// calls the plug-in makes on libraries and folders.
#pragma once

#include <strclass.h>
#include <windows.h>

namespace Zel::Max {

// The module handle the library entry kept; null before the process attach.
HINSTANCE GetPluginModule();
// Keeps the module as the plug-in's handle unless one is held already.
void KeepPluginModule(HINSTANCE module);

// Null for an empty path, without any call; otherwise LoadLibraryW's handle.
HMODULE LoadLibraryIfNamed(const MSTR& path);
void FreeLibraryIfLoaded(HMODULE module);
int MakeDirectory(const MSTR& path);

// The folder part of a module file name: everything up to and including its
// last backslash; empty when it has none.
MSTR FolderOfModulePath(const MSTR& modulePath);
// The plug-in folder: the module's file name, read into a buffer of 512
// units (a longer name is cut by the system), up to its last backslash.
MSTR PluginFolderOf(HMODULE module);

} // namespace Zel::Max
