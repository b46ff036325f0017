// The plug-in's user interface as the host uses it: the staged plug-in
// loaded through the host driver, its menu built when the host announces
// its menus, its commands run through the host's action manager, the
// settings and About dialogs driven with keys and clicks, and package files
// dropped on the host's main window.
#include "ui_test_support.h"

#include <DragAndDrop.h>
#include <actiontable.h>
#include <iColorMan.h>
#include <max.h>
#include <win32_test_controls.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

#include <filesystem>
#include <fstream>

namespace {

using namespace PluginTest;

// The menu manager's descriptor is the one that publishes the action table, so the table test
// looks it up by this id.
constexpr Class_ID kMenuManagerClass(0x18f74f53, 0x51d0461a);

// ---------------------------------------------------------------- menu ---

TEST(PluginMenu, Notification288BuildsTheQuintariaSubMenuWithItsFifteenItems)
{
    StartedPlugin plugin("Engine=CPU\r\n");
    // In each item line the number after the slash is the command id, and it equals the item's
    // position in the menu. RunCommand takes the same ids further down.
    const std::string quintaria = "7 menu d5ec63b2-430c-45e3-8d35-9bea5326e58d \"Quintaria\"\n"
                                  "  1 action afed4974-9685-4da1-b3ad-0332f6f27068 \"Quintaria Settings...\" 536556512/1\n"
                                  "  2 action 48c2053e-3f67-43ee-8502-8bd566c75b4a \"Quintaria Batch Import...\" 536556512/2\n"
                                  "  3 action 3f14d578-da18-40b4-99e4-86a463df1220 \"Quintaria To OpenPBR\" 536556512/3\n"
                                  "  4 action d71c1f10-199e-4480-b186-71ee6685f4c2 \"Quintaria To Arnold\" 536556512/4\n"
                                  "  5 action 31e11f4b-7756-4d3f-9487-a962813084fe \"Quintaria To Vray\" 536556512/5\n"
                                  "  6 action 8abe5aac-b993-417b-aeb5-62c753d64cec \"Quintaria To Vray OpenPBR\" 536556512/6\n"
                                  "  7 action 536e1273-4346-437f-bf0c-f3bd597ca8b5 \"Quintaria To Octane 3.06\" 536556512/7\n"
                                  "  8 action 39957c98-8027-4452-ba45-4de7fbb2ba61 \"Quintaria To Corona\" 536556512/8\n"
                                  "  9 action ac7e7ba2-53a5-4ed7-a571-cf9cfe0c18c7 \"Quintaria To Redshift\" 536556512/9\n"
                                  "  10 action cb7daffb-427d-4ea1-8ab4-37e25920d32a \"Quintaria To Physical Material\" 536556512/10\n"
                                  "  11 action fd2e2539-4056-4fb7-937a-dd4f7ec92b17 \"Quintaria to PBR (Spec/Gloss)\" 536556512/11\n"
                                  "  12 action 5f4d6712-6f04-4060-a3e9-4d3d5624ce9d \"Quintaria to PBR (Metal/Rough)\" 536556512/12\n"
                                  "  13 action 2fbb63c3-3358-432b-8a85-28e494847e12 \"Quintaria Website\" 536556512/13\n"
                                  "  14 action 505c7776-0605-488f-b756-0dd9a90ac44d \"Quintaria 3D Assets\" 536556512/14\n"
                                  "  15 action 9b52f338-9379-4acc-a2a5-d1f38a5366b9 \"About Quintaria in 3ds Max...\" 536556512/15\n";
    const std::string& menus = plugin.Menus();
    std::size_t at = menus.find("menu d5ec63b2");
    ASSERT_NE(at, std::string::npos) << menus;
    // The sub-menu is the last entry of the main menu bar and holds exactly
    // the fifteen items.
    EXPECT_EQ(menus.substr(menus.rfind('\n', at) + 1), quintaria) << menus;
    ASSERT_NE(Table(), nullptr);
    EXPECT_NE(Table()->GetCallback(), nullptr);

    // A second announcement builds the menu again, once.
    std::string again = MaxHost::BuildMenus();
    // Equality with the first description rules out a second Quintaria entry as well as a missing
    // one.
    EXPECT_EQ(again, menus);

    // Other notifications build nothing.
    auto& manager = MaxSDK::CUI::ICuiMenuManager::Instance();
    // Takes the plug-in's menu out again, so that anything a wrong notification built would show
    // up as a difference from the host's own menus.
    manager.ResetToDefault();
    std::string hostOnly = manager.Describe();
    // The codes on either side of NOTIFY_MENU_BUILD catch a handler that tests for a range. The
    // menu manager is passed along, so a handler that did react would have something to build
    // into.
    for (int code : {NOTIFY_MENU_BUILD - 1, NOTIFY_FILE_POST_OPEN, NOTIFY_MENU_BUILD + 1}) {
        BroadcastNotification(code, &manager);
    }
    EXPECT_EQ(manager.Describe(), hostOnly);
    EXPECT_EQ(hostOnly.find("Quintaria"), std::string::npos);
}

TEST(PluginMenu, ActionTableHoldsTheFifteenCommandsWithTheirTextsAndOneIcon)
{
    StartedPlugin plugin("Engine=CPU\r\n");
    ClassDesc* desc = Plugin().FindClass(kMenuManagerClass);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->NumActionTables(), 1);
    EXPECT_EQ(desc->GetActionTable(0), Table());
    // Asked a second time on purpose: the descriptor must return the table it already has and not
    // build another.
    EXPECT_EQ(desc->GetActionTable(0), Table());
    EXPECT_EQ(desc->GetActionTable(1), nullptr);

    ActionTable* table = Table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetContextId(), 0x19E56526);
    EXPECT_EQ(table->GetName().str(), u"QuintariaActionTable");
    // The table's order is not the menu's: 13, 14 and 15 come directly after 6. Index 6 therefore
    // holds command 13, while GetAction and GetIcon below are given command ids.
    const int order[] = {1, 2, 3, 4, 5, 6, 13, 14, 15, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(table->Count(), 15);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ((*table)[i]->GetId(), order[i]);
        MSTR category;
        (*table)[i]->GetCategoryText(category);
        EXPECT_EQ(category.str(), u"QuintariaActionTable");
    }
    MSTR text;
    table->GetAction(14)->GetButtonText(text);
    // The button text of command 14 differs from its menu text, "Quintaria 3D Assets"; the two are
    // separate strings.
    EXPECT_EQ(text.str(), u"Source Website");
    table->GetAction(6)->GetDescriptionText(text);
    EXPECT_EQ(text.str(), u"Generate the default material workflow for a Quintaria2 Slate node to a default Vray "
                          u"OpenPBR material");

    MaxIcon* icon = table->GetIcon(14);
    ASSERT_NE(icon, nullptr);
    // The same pointer on the second query: the icon is made once and kept.
    EXPECT_EQ(table->GetIcon(14), icon);
    auto* fileIcon = dynamic_cast<MaxBmpFileIcon*>(icon);
    ASSERT_NE(fileIcon, nullptr);
    EXPECT_EQ(fileIcon->GetIconName().str(), u":/Q3D_assets_appicon.svg");
    // The leading ":/" is a Qt resource path, so this checks that the image is compiled into the
    // resources and not that a file lies on disk.
    EXPECT_TRUE(QFile::exists(":/Q3D_assets_appicon.svg"));
    EXPECT_EQ(table->GetIcon(7), nullptr);
    // A command without an icon has to answer null on a repeated query as well.
    EXPECT_EQ(table->GetIcon(7), nullptr);
}

TEST(PluginMenu, CommandsRunTheSettingsDialogScriptsWebPagesAndTheAboutDialog)
{
    StartedPlugin plugin("Engine=CPU\r\n");

    // 1: a new settings dialog each time, the previous one deleted.
    EXPECT_EQ(RunCommand(1), TRUE);
    // A QPointer turns null when its object is destroyed, which is how the check after the second
    // command can tell that the first dialog is gone.
    QPointer<QDialog> first = FindTopLevel<QDialog>("SettingsDialog");
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());
    EXPECT_EQ(RunCommand(1), TRUE);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(CountTopLevels("SettingsDialog"), 1);

    // 2 to 12: the script under the install root, answered by the script.
    const char16_t* scripts[] = {u"QuintariaBatchLoad.ms",      u"QuintariaToOpenPBR.ms",     u"QuintariaToArnold.ms",
                                 u"QuintariaToVRay.ms",         u"QuintariaToVrayOpenPBR.ms", u"QuintariaToOctane.ms",
                                 u"QuintariaToCorona.ms",       u"QuintariaToRedshift.ms",    u"QuintariaToPhysical.ms",
                                 u"QuintariaToPBRSpecGloss.ms", u"QuintariaToPBRMetalRough.ms"};
    for (int command = 2; command <= 12; ++command) {
        // Only an answer of exactly 1 counts as success: 2 is not zero either, yet the command
        // must return FALSE.
        for (int answer : {1, 0, 2}) {
            // Cleared for each run, so that the single entry expected in FileRuns belongs to this
            // command.
            ScriptEngineControl::Reset();
            ScriptEngineControl::SetDefaultAnswers(TRUE, answer);
            EXPECT_EQ(RunCommand(command), answer == 1 ? TRUE : FALSE) << command;
            auto runs = ScriptEngineControl::FileRuns();
            ASSERT_EQ(runs.size(), 1u);
            // Commands start at 2 and the array at 0: command 2 takes entry 0, command 12 takes
            // entry 10, the last.
            EXPECT_EQ(runs[0].path.str(), InstallRoot() + u"scripts\\" + scripts[command - 2]);
            EXPECT_FALSE(runs[0].quiet);
        }
    }

    // 13 and 14: the shell opens the pages; FALSE although they act.
    win32test::ClearShellCalls();
    EXPECT_EQ(RunCommand(13), FALSE);
    EXPECT_EQ(RunCommand(14), FALSE);
    auto calls = win32test::ShellCalls();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.verb, u"open");
        EXPECT_EQ(call.showCommand, 1);
        EXPECT_TRUE(call.parameters.empty());
        EXPECT_TRUE(call.directory.empty());
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(call.file.rfind(u"https://", 0), 0u);
    }
    EXPECT_NE(calls[0].file, calls[1].file);

    // 15: the About dialog, modal; FALSE once it is closed.
    QString title;
    // The answer has to be set up before the command runs, because command 15 does not return
    // until its modal dialog is closed.
    AnswerModal([&](QWidget* modal) {
        title = modal->windowTitle();
        static_cast<QDialog*>(modal)->reject();
    });
    EXPECT_EQ(RunCommand(15), FALSE);
    EXPECT_EQ(title, "About Quintaria in 3ds Max");
    EXPECT_EQ(CountTopLevels("AboutDialog"), 0);

    ScriptEngineControl::Reset();
    // 0 and 16 lie just outside the valid ids 1 to 15. They must return FALSE and, as the check
    // below shows, run no script.
    for (int other : {0, 16, -1}) {
        EXPECT_EQ(RunCommand(other), FALSE);
    }
    EXPECT_TRUE(ScriptEngineControl::FileRuns().empty());
}

TEST(PluginMenu, ShutDownDeletesTheOpenSettingsDialog)
{
    StartedPlugin plugin("Engine=CPU\r\n");
    EXPECT_EQ(RunCommand(1), TRUE);
    QPointer<QDialog> dialog = FindTopLevel<QDialog>("SettingsDialog");
    ASSERT_FALSE(dialog.isNull());
    // Shut down explicitly, while the QPointer is still in scope to show that the dialog was
    // deleted with the plug-in.
    plugin.Shutdown();
    EXPECT_TRUE(dialog.isNull());
}

} // namespace
