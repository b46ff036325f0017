// A plug-in installed without its licence folder: the About dialog opens
// with empty credits, and the Credits button still toggles them.
#include "staged_plugin.h"

#include "host_menus.h"

#include <actiontable.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

namespace {

using namespace PluginTest;

TEST(BareInstall, AboutDialogWithoutCreditsFileHasEmptyCredits)
{
    TempRoot root("bare_install");
    std::filesystem::path plugin = CopyPluginTree(root.Path(), "plugin", true);
    // The premise of the test: with a licence folder beside the copied plug-in, the credits checks
    // below would say nothing about a bare install.
    ASSERT_FALSE(std::filesystem::exists(root.Path() / "license"));
    HostFolders folders;
    folders.WriteSettings("[Quintaria Renderer Settings]\r\nEngine=CPU\r\n");
    MaxHost::PluginModule module;
    ASSERT_TRUE(module.Load(HostForm(plugin))) << module.Error();
    ASSERT_EQ(module.Initialize(), TRUE);
    MaxHost::BuildMenus();

    bool seen = false;
    // Queued before the action runs, because ExecuteAction does not return while the modal dialog
    // is open; the zero timer fires inside the dialog's event loop. A fatal assertion in here
    // leaves only the lambda, so `seen` stays false and the check after the action reports it.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        auto* credits = dialog->findChild<QTextBrowser*>("credits");
        EXPECT_TRUE(credits->toPlainText().isEmpty());
        EXPECT_TRUE(credits->isHidden());
        QTest::mouseClick(dialog->findChild<QPushButton*>("creditsButton"), Qt::LeftButton);
        EXPECT_FALSE(credits->isHidden());
        // Ends the modal loop so that ExecuteAction can return.
        dialog->reject();
    });
    EXPECT_EQ(IActionManager::Instance().ExecuteAction(0x1FFB33E0, 15), FALSE);
    EXPECT_TRUE(seen);
    EXPECT_EQ(module.Shutdown(), TRUE);
}

} // namespace
