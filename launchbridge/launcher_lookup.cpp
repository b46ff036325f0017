#include "launchbridge/launcher_lookup.h"

#include <cstdlib>
#include <cstring>

namespace LaunchBridge {
namespace {

// The launcher's install folder is kept under one product identifier, with
// and without braces; each subkey has its value name at the same index.
const WCHAR* const kSubKeys[] = {u"SOFTWARE\\{8b9320fe-2b31-562a-9f54-9956b024276d}",
                                 u"SOFTWARE\\8b9320fe-2b31-562a-9f54-9956b024276d", nullptr};
const WCHAR* const kValueNames[] = {u"InstallLocation", u"InstallLocation"};
const WCHAR kLauncherFile[] = u"Quintaria Launcher.exe";
const WCHAR kLauncherArgument[] = u"--open-source";

constexpr unsigned kMachineRoot = 0;
constexpr unsigned kUserRoot = 2;
constexpr unsigned kRootCount = 5;

// The longest value read, in wide characters.
constexpr DWORD kValueChars = 256;

HKEY rootByIndex(unsigned index)
{
    switch (index) {
    case 0: return HKEY_LOCAL_MACHINE;
    case 1: return HKEY_CLASSES_ROOT;
    case 2: return HKEY_CURRENT_USER;
    case 3: return HKEY_CURRENT_CONFIG;
    default: return HKEY_USERS;
    }
}

std::size_t textLength(const WCHAR* text)
{
    std::size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

WCHAR* allocateText(std::size_t characters)
{
    return static_cast<WCHAR*>(std::malloc(characters * sizeof(WCHAR)));
}

} // namespace

int StartLauncher()
{
    for (std::size_t i = 0; kSubKeys[i] != nullptr; ++i) {
        WCHAR* path = FindLauncher(kSubKeys[i], kValueNames[i], kLauncherFile);
        if (path != nullptr) {
            // The first launcher found is the one started; a failed start
            // does not fall back to the next subkey.
            const WCHAR* const arguments[] = {kLauncherArgument, nullptr};
            int result = StartProcess(path, arguments);
            std::free(path);
            return result;
        }
    }
    return 1;
}

WCHAR* FindLauncher(const WCHAR* subKey, const WCHAR* valueName, const WCHAR* fileName)
{
    WCHAR* folder = ReadRegistryString(subKey, valueName, kMachineRoot);
    if (folder == nullptr) {
        folder = ReadRegistryString(subKey, valueName, kUserRoot);
    }
    if (folder == nullptr) {
        return nullptr;
    }
    // A folder that already ends in a separator gets a second one, which the
    // file system reads as one.
    const WCHAR* const parts[] = {folder, fileName, nullptr};
    WCHAR* path = nullptr;
    int joined = JoinPath(parts, &path);
    std::free(folder);
    if (joined != 0) {
        return nullptr;
    }
    if (IsNotRegularFile(path) == 1) {
        std::free(path);
        return nullptr;
    }
    return path;
}

WCHAR* ReadRegistryString(const WCHAR* subKey, const WCHAR* valueName, unsigned rootIndex)
{
    if (valueName == nullptr || rootIndex >= kRootCount) {
        return nullptr;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(rootByIndex(rootIndex), subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    // A value may fill the whole buffer without a terminator of its own; the
    // one character beyond it always has room for the terminator.
    WCHAR buffer[kValueChars + 1] = {};
    DWORD type = REG_NONE;
    DWORD size = kValueChars * sizeof(WCHAR);
    LSTATUS status = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size > kValueChars * sizeof(WCHAR)) {
        return nullptr;
    }
    // The text ends after the whole characters read; a stray odd byte is
    // not part of it.
    buffer[size / sizeof(WCHAR)] = 0;
    return _wcsdup(buffer);
}

int JoinPath(const WCHAR* const* texts, WCHAR** out)
{
    if (texts == nullptr || texts[0] == nullptr || out == nullptr) {
        return 1;
    }
    // Each text is followed by one character: a separator, or the terminator
    // after the last.
    std::size_t total = 0;
    for (std::size_t i = 0; texts[i] != nullptr; ++i) {
        total += textLength(texts[i]) + 1;
    }
    WCHAR* joined = allocateText(total);
    if (joined == nullptr) {
        return 1;
    }
    WCHAR* cursor = joined;
    for (std::size_t i = 0; texts[i] != nullptr; ++i) {
        std::size_t length = textLength(texts[i]);
        std::memcpy(cursor, texts[i], length * sizeof(WCHAR));
        cursor += length;
        *cursor++ = texts[i + 1] != nullptr ? u'\\' : u'\0';
    }
    *out = joined;
    return 0;
}

int IsNotRegularFile(const WCHAR* path)
{
    if (path == nullptr) {
        return 1;
    }
    struct _stat64i32 status {};
    if (_wstat64i32(path, &status) != 0) {
        return 1;
    }
    return (status.st_mode & _S_IFREG) != 0 ? 0 : 1;
}

int StartProcess(const WCHAR* executable, const WCHAR* const* arguments)
{
    if (executable == nullptr || arguments == nullptr) {
        return 1;
    }
    // The command line: the executable in double quotes (so a folder with
    // spaces stays one word), then each argument after a single space.
    std::size_t executableLength = textLength(executable);
    std::size_t total = executableLength + 2 + 1;
    for (std::size_t i = 0; arguments[i] != nullptr; ++i) {
        total += 1 + textLength(arguments[i]);
    }
    WCHAR* commandLine = allocateText(total);
    if (commandLine == nullptr) {
        return 1;
    }
    WCHAR* cursor = commandLine;
    *cursor++ = u'"';
    std::memcpy(cursor, executable, executableLength * sizeof(WCHAR));
    cursor += executableLength;
    *cursor++ = u'"';
    for (std::size_t i = 0; arguments[i] != nullptr; ++i) {
        std::size_t length = textLength(arguments[i]);
        *cursor++ = u' ';
        std::memcpy(cursor, arguments[i], length * sizeof(WCHAR));
        cursor += length;
    }
    *cursor = 0;

    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    BOOL created = CreateProcessW(executable, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &process);
    std::free(commandLine);
    if (!created) {
        return 1;
    }
    // The launcher runs on its own; nothing waits for it.
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return 0;
}

} // namespace LaunchBridge
