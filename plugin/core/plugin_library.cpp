/*
 * Holds the plug-in's module handle in an atomic and wraps a few system calls on libraries and
 * folders.
 */
#include "plugin/core/plugin_library.h"

#include <atomic>

namespace Zel::Max {

namespace {
std::atomic<HINSTANCE> thePluginModule {nullptr};
constexpr DWORD kModuleNameUnits = 512;
} // namespace

HINSTANCE GetPluginModule() { return thePluginModule.load(); }

void KeepPluginModule(HINSTANCE module)
{
    HINSTANCE none = nullptr;
    // Stores the module only while the handle is still null, in one atomic step, so a second call
    // cannot replace the first handle.
    thePluginModule.compare_exchange_strong(none, module);
}

HMODULE LoadLibraryIfNamed(const MSTR& path)
{
    if (path.isNull()) {
        return nullptr;
    }
    return LoadLibraryW(path.data());
}

void FreeLibraryIfLoaded(HMODULE module)
{
    if (module != nullptr) {
        FreeLibrary(module);
    }
}

int MakeDirectory(const MSTR& path) { return _wmkdir(path.data()); }

MSTR FolderOfModulePath(const MSTR& modulePath)
{
    const std::u16string& text = modulePath.str();
    std::size_t slash = text.rfind(u'\\');
    if (slash == std::u16string::npos) {
        return MSTR();
    }
    // The backslash is kept, so "C:\a\b.dll" gives "C:\a\" and a file name can be appended
    // directly.
    return MSTR(std::u16string_view(text).substr(0, slash + 1));
}

MSTR PluginFolderOf(HMODULE module)
{
    // Zeroed, so a failed call leaves an empty name and thus an empty folder.
    WCHAR buffer[kModuleNameUnits] = {};
    GetModuleFileNameW(module, buffer, kModuleNameUnits);
    return FolderOfModulePath(MSTR(buffer));
}

} // namespace Zel::Max
