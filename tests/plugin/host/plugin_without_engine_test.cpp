// A copy of the plug-in in a tree without the engines' bin/ folder: start-up
// fails after the menu notification and the settings, and shut-down still
// takes everything down.
#include "staged_plugin.h"

#include <ifnpub.h>
#include <max.h>
#include <win32_test_controls.h>

#include <gtest/gtest.h>

namespace {

using namespace PluginTest;

TEST(PluginWithoutEngine, StartUpFailsAndShutDownStillWritesTheSettings)
{
    HostFolders folders;
    TempRoot tree("nobin");
    std::filesystem::path copy = CopyPluginTree(tree.Path(), "plugin", false);
    MaxHost::PluginModule plugin;
    ASSERT_TRUE(plugin.Load(HostForm(copy))) << plugin.Error();
    win32test::ClearLibraryLoads();
    EXPECT_EQ(plugin.Initialize(), FALSE);
    std::vector<win32test::LibraryLoad> loads = win32test::LibraryLoads();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].path, HostForm(copy.parent_path()) + u"\\../bin/quintaria_sse2_blend.dll");
    EXPECT_FALSE(loads[0].loaded);
    EXPECT_EQ(HostControl::NotificationRegistrationCount(NOTIFY_MENU_BUILD), 1);
    for (int code : {NOTIFY_FILE_PRE_OPEN, NOTIFY_FILE_POST_OPEN, NOTIFY_POST_SCENE_DATA_LOADED, NOTIFY_POST_IMPORT,
                     NOTIFY_PROJECT_FOLDER_CHANGED}) {
        EXPECT_EQ(HostControl::NotificationRegistrationCount(code), 0) << "code " << code;
    }
    EXPECT_EQ(plugin.Shutdown(), TRUE);
    EXPECT_EQ(HostControl::NotificationRegistrationCount(NOTIFY_MENU_BUILD), 0);
    std::string settings = folders.ReadSettings();
    EXPECT_EQ(settings.rfind("[Quintaria Renderer Settings]\r\nEngine=CPU\r\nMemory=512\r\n", 0), 0u) << settings;
    plugin.Unload();
}

// Without an engine library the core interface's engine texts come from the
// empty version record the renderer keeps for a missing engine.
TEST(PluginWithoutEngine, EngineTextsOfTheCoreInterface)
{
    HostFolders folders;
    TempRoot tree("nobin_texts");
    std::filesystem::path copy = CopyPluginTree(tree.Path(), "plugin", false);
    MaxHost::PluginModule plugin;
    ASSERT_TRUE(plugin.Load(HostForm(copy))) << plugin.Error();
    EXPECT_EQ(plugin.Initialize(), FALSE);
    FPInterface* core = GetCOREInterface(Interface_ID(0x771529e3, 0x00d66495));
    ASSERT_NE(core, nullptr);
    FPValue version;
    FPValue hash;
    ASSERT_EQ(core->Invoke(10, version), FPS_OK);
    ASSERT_EQ(core->Invoke(11, hash), FPS_OK);
    EXPECT_EQ(WStr(*version.tstr).ToCStr().str(), "0.0.0");
    EXPECT_EQ(WStr(*hash.tstr).ToCStr().str(), "0x0");
    EXPECT_EQ(plugin.Shutdown(), TRUE);
    plugin.Unload();
}

} // namespace
