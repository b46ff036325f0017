/*
 * Loads the staged plug-in into the test process and lays out the throwaway folders it runs under.
 * The host's folder root is one setting shared by the process: HostFolders sets it when built and
 * clears it when destroyed, so the latest of these decides it. StartPluginOnce depends on an
 * order: folder root, settings file, load, then Initialize.
 */
#include "staged_plugin.h"

#include <maxapi.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace PluginTest {

namespace fs = std::filesystem;

std::u16string HostForm(const fs::path& path)
{
    // UTF-16 of the UTF-8 path, so that names beyond ASCII name the same file.
    std::u16string out = path.u16string();
    std::replace(out.begin(), out.end(), u'/', u'\\');
    return out;
}

TempRoot::TempRoot(const std::string& name)
    : path_(fs::temp_directory_path() / ("qnt_" + name + "_" + std::to_string(::getpid())))
{
    // A killed run may have left this folder behind under a process id now reused. A second root
    // of the same name in this process would empty the first one's folder.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempRoot::~TempRoot()
{
    // With an error code a failed removal is reported, not thrown; an exception leaving a
    // destructor would end the process.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

HostFolders::HostFolders() : root_("host") { HostControl::SetFolderRoot(MSTR(HostForm(root_.Path()))); }

HostFolders::~HostFolders() { HostControl::SetFolderRoot(MSTR()); }

void HostFolders::WriteSettings(const std::string& text) const { std::ofstream(SettingsFile(), std::ios::binary) << text; }

std::string HostFolders::ReadSettings() const { return ReadFile(SettingsFile()); }

fs::path StagedPlugin() { return QNT_STAGED_PLUGIN; }

// Two levels up: /a/plug/x.dll gives /a, which also holds bin.
fs::path StageRoot() { return StagedPlugin().parent_path().parent_path(); }

fs::path CopyPluginTree(const fs::path& root, const std::string& folderName, bool withBin)
{
    fs::path folder = root / folderName;
    fs::create_directories(folder);
    fs::copy(StagedPlugin().parent_path(), folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (withBin) {
        fs::copy(StageRoot() / "bin", root / "bin", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    return folder / StagedPlugin().filename();
}

std::string ReadFile(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

MaxHost::PluginModule& Plugin()
{
    static MaxHost::PluginModule* plugin = [] {
        auto* module = new MaxHost::PluginModule;
        EXPECT_TRUE(module->Load(HostForm(StagedPlugin()))) << module->Error();
        return module;
    }();
    return *plugin;
}

ProcessPlugin& StartPluginOnce(const std::string& settings)
{
    static ProcessPlugin* started = [&settings] {
        auto* made = new ProcessPlugin;
        if (!settings.empty())
            made->folders.WriteSettings(settings);
        EXPECT_TRUE(made->plugin.Load(HostForm(StagedPlugin()))) << made->plugin.Error();
        EXPECT_EQ(made->plugin.Initialize(), TRUE);
        return made;
    }();
    return *started;
}

BitmapTex* CreateTexmap(Class_ID classId)
{
    auto* anim = static_cast<Animatable*>(GetCOREInterface()->CreateInstance(TEXMAP_CLASS_ID, classId));
    // None of these downcasts is checked at run time, so classId must name a class derived from
    // BitmapTex.
    return static_cast<BitmapTex*>(
        static_cast<Texmap*>(static_cast<MtlBase*>(static_cast<ReferenceTarget*>(static_cast<ReferenceMaker*>(anim)))));
}

} // namespace PluginTest
