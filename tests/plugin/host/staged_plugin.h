// Test helpers for driving the staged plug-in through the host driver: host
// folders under a fresh temporary root, the staged plug-in's path in host
// form, the settings file, and copies of the plug-in in trees of their own.
#pragma once

#include "plugin_module.h"

#include <host_controls.h>
#include <stdmat.h>
#include <strclass.h>

#include <filesystem>
#include <string>

namespace PluginTest {

// A POSIX path in the host's form (backslashes).
std::u16string HostForm(const std::filesystem::path& path);

// A fresh folder under the system's temporary folder, removed with the object.
class TempRoot {
public:
    explicit TempRoot(const std::string& name);
    ~TempRoot();
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes a temporary root the host's folder root (plug-in configuration
// folder "plugcfg" inside it).
class HostFolders {
public:
    HostFolders();
    ~HostFolders();
    const std::filesystem::path& Root() const { return root_.Path(); }
    std::filesystem::path SettingsFile() const { return Root() / "plugcfg" / "Quintaria2.ini"; }
    void WriteSettings(const std::string& text) const;
    std::string ReadSettings() const;

private:
    TempRoot root_;
};

// The staged plug-in's file and its install tree.
std::filesystem::path StagedPlugin();
std::filesystem::path StageRoot();

// Copies the staged plug-in folder (the plug-in and what lies beside it) into
// `root`/`folderName`, and, when withBin, the engines into `root`/bin.
std::filesystem::path CopyPluginTree(const std::filesystem::path& root, const std::string& folderName, bool withBin);

std::string ReadFile(const std::filesystem::path& path);

// The staged plug-in loaded once for the whole process (not initialised) and
// never unloaded: its static objects exist once per process. The host driver
// makes the host's Qt application first.
MaxHost::PluginModule& Plugin();

// The staged plug-in loaded and initialised once for the whole process, under
// a host root of its own whose settings file holds `settings` (none when
// empty). The first call's settings hold; the plug-in is never unloaded, as
// its static objects exist once per process.
struct ProcessPlugin {
    HostFolders folders;
    MaxHost::PluginModule plugin;
};
ProcessPlugin& StartPluginOnce(const std::string& settings);

// A texture map of `classId` as the host makes it, seen through the host's
// bitmap texture base.
BitmapTex* CreateTexmap(Class_ID classId);

} // namespace PluginTest
