// The About dialog run from the plug-in's menu: its texts, links, credits
// and clipboard copy, and its screenshot.
#include "ui_test_support.h"

#include <ifnpub.h>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

namespace {

using namespace PluginTest;

// Receives the URLs the desktop services are asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    std::vector<QUrl> urls;

public slots:
    // The desktop services call this by its name, given as a string to setUrlHandler. It therefore
    // has to stay a slot that takes one QUrl, in a class with Q_OBJECT; after a rename the code
    // would still compile but no URL would arrive.
    void record(const QUrl& url) { urls.push_back(url); }
};

// The dialog must have a label of this name: findChild gives null for an unknown name, and the
// result is used unchecked.
QString LabelText(QWidget* dialog, const char* name) { return dialog->findChild<QLabel*>(name)->text(); }

// Runs the About command; `inspect` sees the dialog while it runs, then the
// dialog is closed with its close button.
void WithAboutDialog(const std::function<void(QDialog&)>& inspect)
{
    bool seen = false;
    // The answer is set up before the command runs, because RunCommand returns only after the
    // modal dialog has closed. Capturing locals by reference works for the same reason.
    AnswerModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        // An unexpected modal widget is closed too, so that the command can return; `seen` then
        // stays false and the check below fails as well.
        if (dialog == nullptr || dialog->objectName() != "AboutDialog") {
            ADD_FAILURE() << "another modal widget";
            modal->close();
            return;
        }
        seen = true;
        inspect(*dialog);
        // This click is reached even when a fatal assertion ends `inspect` early, since such an
        // assertion returns only from the function it stands in.
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    EXPECT_EQ(RunCommand(15), FALSE);
    EXPECT_TRUE(seen);
    EXPECT_EQ(CountTopLevels("AboutDialog"), 0);
}

TEST(AboutDialog, ShowsTheVersionsLinksAndHiddenCredits)
{
    StartedPlugin plugin("Engine=CPU\r\n");
    WithAboutDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "About Quintaria in 3ds Max");
        EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
        EXPECT_EQ(dialog.parentWidget(), nullptr);
        EXPECT_EQ(LabelText(&dialog, "appName"), "Quintaria in 3ds Max");
        EXPECT_EQ(dialog.findChild<QLabel*>("appName")->font().pointSize(), 16);
        EXPECT_EQ(LabelText(&dialog, "appVersion"), "Version 3.1.1");
        EXPECT_EQ(dialog.findChild<QLabel*>("appVersion")->font().pointSize(), 14);
        // Build and engine numbers are matched by shape, not by value: a decimal number with 40
        // lowercase hex digits here, three dotted numbers with an uppercase hex number below.
        EXPECT_TRUE(QRegularExpression("^Build [0-9]+ - [0-9a-f]{40}$").match(LabelText(&dialog, "buildNumber")).hasMatch())
            << LabelText(&dialog, "buildNumber").toStdString();
        EXPECT_TRUE(QRegularExpression("^Engine Version [0-9]+\\.[0-9]+\\.[0-9]+ - 0x[0-9A-F]+$")
                        .match(LabelText(&dialog, "engineVersion"))
                        .hasMatch())
            << LabelText(&dialog, "engineVersion").toStdString();
        EXPECT_FALSE(dialog.findChild<QLabel*>("appIcon")->pixmap().isNull());
        EXPECT_EQ(LabelText(&dialog, "zelmark"),
                  "<a href=\"https://docs.velmora.com/quintaria/max/release-notes\" style=\"color : #1A8DFF\">Release "
                  "Notes</a><br>"
                  "<a href=\"https://docs.velmora.com/quintaria/max\" style=\"color : #1A8DFF\">Documentation</a><br>"
                  "<a href=\"https://discord.gg/velmora-quintaria\" style=\"color : #1A8DFF\">Discord Channel</a><br><br>"
                  "Please report bugs or send ideas for improvements.<br><br><i>Quintaria by Velmora</i> - "
                  "<a href=\"https://www.velmora.com/quintaria\" style=\"color : "
                  "#1A8DFF\">www.velmora.com/quintaria</a>");
        EXPECT_TRUE(dialog.findChild<QLabel*>("zelmark")->openExternalLinks());

        auto* credits = dialog.findChild<QTextBrowser*>("credits");
        // isHidden reads the widget's own hidden state, whether or not its parent is on screen.
        EXPECT_TRUE(credits->isHidden());
        // With both link options off, the browser opens nothing itself and only signals that a
        // link was clicked, which leaves the opening to the dialog. The label above opens its
        // links on its own.
        EXPECT_FALSE(credits->openLinks());
        EXPECT_FALSE(credits->openExternalLinks());
        // The backslashes are turned into slashes before the URL is built, since on a system where
        // they are not separators they would be percent-encoded as %5C.
        QString root = QString::fromStdU16String(InstallRoot()).replace('\\', '/');
        QString licence = QUrl::fromLocalFile(root + "license/tinyxml_LICENSE.txt").url();
        EXPECT_TRUE(licence.startsWith("file:///"));
        EXPECT_TRUE(credits->toHtml().contains("href=\"" + licence + "\"")) << credits->toHtml().toStdString();
        // A "%1" left in the text would mean that the install root was never filled into the
        // credits.
        EXPECT_FALSE(credits->toPlainText().contains("%1"));
    });
}

TEST(AboutDialog, CreditsToggleTheHeightAndTheirLinkReachesTheDesktopServices)
{
    StartedPlugin plugin("Engine=CPU\r\n");
    UrlRecorder recorder;
    // The handler holds for the whole process and points at a local object, so it has to be unset
    // before the test returns.
    QDesktopServices::setUrlHandler("file", &recorder, "record");
    WithAboutDialog([&](QDialog& dialog) {
        auto* credits = dialog.findChild<QTextBrowser*>("credits");
        auto* button = dialog.findChild<QPushButton*>("creditsButton");
        // The height is taken before the first click, so the test checks the change and not a
        // fixed size: 200 more when the credits open, the same value again when they close.
        int height = dialog.height();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(credits->isHidden());
        EXPECT_EQ(dialog.height(), height + 200);
        // The short wait runs the event loop, so that the new layout is painted before the grab.
        QTest::qWait(20);
        GrabAndCheck(dialog, "about_dialog_credits.png", {"Quintaria in 3ds Max", "Credits"});

        // A click on the licence link in the credits.
        QTextCursor link = credits->document()->find("tinyxml_LICENSE.txt");
        // A failure here leaves only the lambda; the dialog is still closed and the URL handler
        // still unset.
        ASSERT_FALSE(link.isNull());
        // The search selects the file name it found. Three characters past its start, after "tin",
        // the cursor is well inside the link, so the click does not fall on its edge.
        link.setPosition(link.selectionStart() + 3);
        QPoint at = credits->cursorRect(link).center();
        // cursorRect answers in viewport coordinates, so the click goes to the viewport and not to
        // the browser widget around it.
        QTest::mouseClick(credits->viewport(), Qt::LeftButton, {}, at);
        ASSERT_EQ(recorder.urls.size(), 1u);
        EXPECT_TRUE(recorder.urls[0].isLocalFile());
        EXPECT_TRUE(recorder.urls[0].toLocalFile().endsWith("license/tinyxml_LICENSE.txt"));

        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(credits->isHidden());
        EXPECT_EQ(dialog.height(), height);
    });
    QDesktopServices::unsetUrlHandler("file");
}

TEST(AboutDialog, CopyButtonPutsTheTwoVersionLinesOnTheClipboard)
{
    StartedPlugin plugin("Engine=CPU\r\n");
    // Known text is put there first, so a button that copies nothing leaves "before" and fails the
    // comparison.
    QApplication::clipboard()->setText("before");
    QString build;
    WithAboutDialog([&](QDialog& dialog) {
        // The build line varies, so it is read from the dialog while that is open and compared
        // after it has closed.
        build = LabelText(&dialog, "buildNumber");
        QTest::mouseClick(dialog.findChild<QPushButton*>("copyVersionButton"), Qt::LeftButton);
    });
    EXPECT_EQ(QApplication::clipboard()->text(), "Quintaria in 3ds Max 2027, version 3.1.1\n" + build);
}

TEST(AboutDialog, CoreInterfaceFunctionSevenAnswersTrueAfterTheCloseButton)
{
    StartedPlugin plugin("Engine=CPU\r\n");
    FPInterface* core = GetCOREInterface(Interface_ID(0x771529e3, 0x00d66495));
    ASSERT_NE(core, nullptr);
    bool seen = false;
    // Here the dialog is closed without the OK button, and the function must still answer TRUE.
    // Any other modal widget is closed as well, but leaves `seen` false.
    AnswerModal([&](QWidget* modal) {
        seen = modal->objectName() == "AboutDialog";
        modal->close(); // the window's close button
    });
    FPValue result;
    // Invoke returns only once the dialog is closed, so `seen` is settled by the next line.
    EXPECT_EQ(core->Invoke(7, result), FPS_OK);
    EXPECT_TRUE(seen);
    EXPECT_EQ(result.type, TYPE_BOOL);
    EXPECT_EQ(result.i, TRUE);
    EXPECT_EQ(CountTopLevels("AboutDialog"), 0);
}

TEST(AboutDialog, ScreenshotShowsEveryLabel)
{
    StartedPlugin plugin("Engine=CPU\r\n");
    WithAboutDialog([](QDialog& dialog) {
        QTest::qWait(20);
        GrabAndCheck(dialog, "about_dialog.png",
                     {"Quintaria in 3ds Max", "Version 3.1.1", "Copy to clipboard", "Credits",
                      "Release Notes Documentation Discord Channel Please report bugs or send ideas for "
                      "improvements. Quintaria by Velmora - www.velmora.com/quintaria",
                      "OK"});
        // The exact texts are also read from the widgets, apart from the check on the picture.
        EXPECT_EQ(LabelText(&dialog, "appName"), "Quintaria in 3ds Max");
        EXPECT_EQ(dialog.findChild<QPushButton*>("creditsButton")->text(), "Credits");
        EXPECT_EQ(dialog.findChild<QPushButton*>("copyVersionButton")->text(), "Copy to clipboard");
    });
}

} // namespace

#include "about_dialog_test.moc"
