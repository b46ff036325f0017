// A texture map's editor opened into the stand-in's rollup stack: the block's
// rollup is a dialog of the plug-in's template table, its user procedure sees
// WM_INITDIALOG when installed on the live map, and the file-open button sets
// the parameter through its accessor before the click reaches the procedure.
#include "host_form.h"
#include "plugin_module.h"

#include <host_controls.h>
#include <max.h>
#include <rollup_stack.h>

#include <gtest/gtest.h>

namespace {

constexpr Class_ID kMapClassId(0x5151, 0x7272);

struct DlgMessage {
    UINT message;
    WPARAM wParam;
    std::u16string path;
};

template <typename F>
F entry(const MaxHost::PluginModule& plugin, const char* name)
{
    return reinterpret_cast<F>(GetProcAddress(plugin.Module(), name));
}

TEST(MaxHostEditor, BlockRollupIsATemplateDialogWhoseFileButtonSetsTheParameterThenReportsTheClick)
{
    MaxHost::PluginModule plugin;
    ASSERT_TRUE(plugin.Load(hostForm(QNT_TEST_PLUGIN))) << plugin.Error();
    ASSERT_EQ(plugin.Initialize(), TRUE);
    auto install = entry<void (*)()>(plugin, "TestPluginInstallDlgProc");
    auto dlgLog = entry<const std::vector<DlgMessage>* (*)()>(plugin, "TestPluginDlgLog");
    auto procDeletes = entry<int (*)()>(plugin, "TestPluginDlgProcDeletes");
    auto descProc = entry<ParamMap2UserDlgProc* (*)()>(plugin, "TestPluginParamsDlgProc");
    auto lastPath = entry<const MCHAR* (*)()>(plugin, "TestPluginLastPathSet");
    ASSERT_TRUE(install && dlgLog && procDeletes && descProc && lastPath);

    auto* map = dynamic_cast<ReferenceTarget*>(
        static_cast<Animatable*>(GetCOREInterface()->CreateInstance(TEXMAP_CLASS_ID, kMapClassId)));
    ASSERT_NE(map, nullptr);
    auto* desc = dynamic_cast<ClassDesc2*>(plugin.FindClass(kMapClassId));
    ASSERT_NE(desc, nullptr);

    RollupStack editor;
    IAutoMParamDlg* master = desc->CreateParamDlgs(GetCOREInterface()->GetMAXHWnd(), &editor, map);
    ASSERT_EQ(desc->GetMasterDlg(), master);
    ASSERT_EQ(editor.NumPages(), 1);
    EXPECT_EQ(std::u16string(editor.GetPanelTitle(0)), u"Test Browser");
    HWND dialog = editor.GetPanelDlg(0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(master->GetMap(0)->GetHWnd(), dialog);
    // The block knows its map while the rollup is open.
    IParamBlock2* block = master->GetMap(0)->GetParamBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetMap(), master->GetMap(0));
    EXPECT_EQ(block->GetMap(1), nullptr);

    // Installed on the live map, the procedure is sent WM_INITDIALOG at once.
    install();
    ASSERT_EQ(dlgLog()->size(), 1u);
    EXPECT_EQ(dlgLog()->at(0).message, WM_INITDIALOG);

    // Cancelled: nothing is set, the click still reaches the procedure.
    HWND load = GetDlgItem(dialog, 1003);
    HostControl::ClearFileDialogAsks();
    SendMessageW(load, BM_CLICK, 0, 0);
    ASSERT_EQ(dlgLog()->size(), 2u);
    EXPECT_EQ(dlgLog()->at(1).message, WM_COMMAND);
    EXPECT_EQ(dlgLog()->at(1).path, u"");

    HostControl::SetFileOpenAnswer(u"C:\\maps\\wood.tst");
    SendMessageW(load, BM_CLICK, 0, 0);
    ASSERT_EQ(dlgLog()->size(), 3u);
    EXPECT_EQ(dlgLog()->at(2).message, WM_COMMAND);
    EXPECT_EQ(LOWORD(dlgLog()->at(2).wParam), 1003);
    EXPECT_EQ(dlgLog()->at(2).path, u"C:\\maps\\wood.tst"); // set before the click was reported
    EXPECT_EQ(std::u16string(lastPath()), u"C:\\maps\\wood.tst"); // through the accessor
    auto asks = HostControl::FileDialogAsks();
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0].caption.str(), u"Browse for test files");
    EXPECT_EQ(asks[0].fileTypes.str(), u"Test files (*.tst)|*.tst|");

    // Closing the editor: WM_DESTROY, the page goes, the procedure is deleted
    // and the block descriptor no longer holds it.
    master->DeleteThis();
    EXPECT_EQ(desc->GetMasterDlg(), nullptr);
    EXPECT_EQ(dlgLog()->back().message, WM_DESTROY);
    EXPECT_EQ(editor.NumPages(), 0);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(procDeletes(), 1);
    EXPECT_EQ(descProc(), nullptr);
    EXPECT_EQ(block->GetMap(), nullptr);

    // A block that goes while its rollup is open leaves the map without a
    // block; closing the editor afterwards touches nothing freed, and the
    // descriptor does not keep the procedure the map deletes.
    master = desc->CreateParamDlgs(GetCOREInterface()->GetMAXHWnd(), &editor, map);
    ASSERT_NE(master->GetMap(0)->GetParamBlock()->GetMap(), nullptr);
    install();
    ASSERT_NE(descProc(), nullptr);
    map->DeleteMe();
    EXPECT_EQ(master->GetMap(0)->GetParamBlock(), nullptr);
    master->DeleteThis();
    EXPECT_EQ(editor.NumPages(), 0);
    EXPECT_EQ(procDeletes(), 2);
    EXPECT_EQ(descProc(), nullptr);

    plugin.Shutdown();
    plugin.Unload();
}

} // namespace
