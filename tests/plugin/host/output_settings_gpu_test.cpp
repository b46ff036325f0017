// The output settings panel while the Direct3D 11 engine is in use: its
// size lists go up to 8192.
#include "editor_fixture.h"

#include "tests/plugin/host/ui_test_support.h"

#include <host_controls.h>

#include <gtest/gtest.h>

#include <QComboBox>

namespace {

using namespace EditorTest;

// Starts the plug-in with the GPU engine and a size of 8192 by 256, opens the editor on a node
// with a package, and reads both size lists of the output settings page.
TEST(OutputSettingsOnTheGpuEngine, ListsEndAt8192)
{
    // Set before the plug-in starts with Engine=GPU, and put back at the end for whatever runs
    // next in the process.
    HostControl::SetGpuPresent(true);
    PluginTest::StartPluginOnce("[Quintaria Renderer Settings]\nEngine=GPU\nGlobalX=8192\nGlobalY=256\nLockResolution=0\n");
    PluginTest::TempRoot root("output_settings_gpu");
    BitmapTex* node = CreateNode();
    WriteFile(root.Path() / "wood.qntar", GraphsPackage({{"Wood", {{"a", "A", "baseColor"}}}}));
    SetPackagePath(node, root.Path() / "wood.qntar");
    {
        // The inner scope closes the editor before the node it shows is deleted.
        OpenEditor editor(node);
        const int page = editor.FindPage(u"Quintaria Output Settings");
        ASSERT_GE(page, 0);
        QWidget* panel = editor.Stack().PageAt(page).widget;
        auto* width = panel->findChild<QComboBox*>("widthCombo");
        auto* height = panel->findChild<QComboBox*>("heightCombo");
        // Nine powers of two, from 32 (2^5) to 8192 (2^13), so index 8 is the last entry.
        ASSERT_EQ(width->count(), 9);
        EXPECT_EQ(width->itemText(8), "8192");
        EXPECT_EQ(height->itemText(8), "8192");
        EXPECT_EQ(width->currentText(), "8192");
        EXPECT_EQ(height->currentText(), "256");
    }
    node->DeleteMe();
    HostControl::SetGpuPresent(false);
}

} // namespace
