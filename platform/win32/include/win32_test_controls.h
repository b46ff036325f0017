// Controls and records of the Windows stand-in, for tests and the host
// driver. Nothing of this exists on Windows: it lets a test set up what the
// machine would hold (registry values) and see what was asked of the system
// (processes started, shell verbs, cursors).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace win32test {

// Registry. Values live in memory; RegistryUseFile loads a file and writes
// every later change back to it, so a process started by a test can share
// the test's registry. Roots are the five HKEY_* constants.
void RegistryClear();
void RegistrySetValue(HKEY root, const std::u16string& subKey, const std::u16string& name, DWORD type,
                      const std::vector<std::uint8_t>& bytes);
// A REG_SZ value: the text and its terminator, as Windows stores it.
void RegistrySetString(HKEY root, const std::u16string& subKey, const std::u16string& name,
                       const std::u16string& text);
// Loads the file (an absent file gives an empty registry) and keeps it as
// the store; an empty path goes back to memory only. False when the file
// cannot be read or is malformed (the registry is then empty).
bool RegistryUseFile(const std::string& path);

// Processes started through CreateProcessW.
struct StartedProcess {
    std::u16string applicationName; // as passed (empty when null)
    std::u16string commandLine;
    std::vector<std::string> arguments; // argv as the program receives it (UTF-8)
    bool spawned = false;                // false in record-only mode
};
// In record-only mode CreateProcessW records and succeeds without starting
// anything; its handles are then already finished with exit code 0.
void SetProcessRecordOnly(bool recordOnly);
std::vector<StartedProcess> StartedProcesses();
void ClearStartedProcesses();
// The Windows rules for reading a command line into arguments.
std::vector<std::u16string> SplitCommandLine(const std::u16string& commandLine);

// Shell verbs and cursors.
struct ShellCall {
    std::u16string verb, file, parameters, directory;
    int showCommand = 0;
};
std::vector<ShellCall> ShellCalls();
void ClearShellCalls();
// Cursor ids set with SetCursor, in order (the resource number of a system
// cursor, 0 for a null cursor).
std::vector<std::uintptr_t> CursorsSet();
void ClearCursorsSet();
// Modules given to DisableThreadLibraryCalls, in order.
std::vector<HMODULE> ThreadCallsDisabled();
// Every LoadLibraryW call, in order: the path as given and whether a module
// came back.
struct LibraryLoad {
    std::u16string path;
    bool loaded = false;
};
std::vector<LibraryLoad> LibraryLoads();
void ClearLibraryLoads();
// The files of the modules given to FreeLibrary, in host form, in order.
std::vector<std::u16string> LibrariesFreed();
void ClearLibrariesFreed();

// Data objects of a drag and drop, as the shell makes them for files: the
// file object offers CF_HDROP (DVASPECT_CONTENT, TYMED_HGLOBAL; any lindex)
// with wide names; GetData hands out a new block the caller releases with
// ReleaseStgMedium. The empty object offers nothing. Each starts with one
// reference; the last Release frees it.
IDataObject* CreateFileDropDataObject(const std::vector<std::u16string>& files);
IDataObject* CreateEmptyDataObject();
// Data objects made above and not yet released.
int LiveDataObjects();
// A drop block of DROPFILES and wide names, as GetData returns it.
HGLOBAL MakeDropBlock(const std::vector<std::u16string>& files);

// A user's choice of entry `index` in a combo box: the entry is selected, then
// its dialog gets WM_COMMAND with CBN_SELCHANGE and then CBN_SELENDOK.
void ChooseComboEntry(HWND combo, int index);

} // namespace win32test
