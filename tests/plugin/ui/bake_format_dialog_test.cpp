// The bake format dialog on its own: what Ask answers for the user's
// choices, and its screenshot.
#include "plugin/ui/bake_format_dialog.h"

#include "tests/plugin/host/ui_test_support.h"

#include "host_application.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>
#include <vector>

namespace {

using Zel::Max::UI::Dialogs::BakeFormatDialog;

// Finds the radio button by its object name. A missing button ends only this helper, since ASSERT
// returns from the function it stands in; the caller then goes on to Press.
void Click(QWidget& dialog, const char* radio)
{
    auto* button = dialog.findChild<QRadioButton*>(radio);
    ASSERT_NE(button, nullptr) << radio;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Needs a QDialogButtonBox named "buttonBox" that holds `which`. Pressing it ends the modal
// dialog, so it comes after the radio clicks.
void Press(QWidget& dialog, QDialogButtonBox::StandardButton which)
{
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>("buttonBox")->button(which), Qt::LeftButton);
}

TEST(BakeFormatDialog, AskAnswersTheChosenExtensionOrBmpWhenCancelled)
{
    MaxHost::HostApplication();
    struct Row {
        const char* name;
        std::vector<const char*> clicks;
        QDialogButtonBox::StandardButton button;
        int answer;
        const char* extension;
    };
    // `answer` is what Ask returns, 1 for OK and 0 for Cancel. In the last row PNG is clicked and
    // then cancelled, and the caller still gets ".BMP", not ".PNG".
    const Row rows[] = {
        {"untouched OK", {}, QDialogButtonBox::Ok, 1, ".BMP"},
        {"TIFF then JPEG: the button losing its check changes nothing", {"radioButton_6", "radioButton_2"},
         QDialogButtonBox::Ok, 1, ".JPG"},
        {"each format", {"radioButton"}, QDialogButtonBox::Ok, 1, ".PNG"},
        {"EXR", {"radioButton_4"}, QDialogButtonBox::Ok, 1, ".EXR"},
        {"TGA", {"radioButton_5"}, QDialogButtonBox::Ok, 1, ".TGA"},
        {"TIFF", {"radioButton_6"}, QDialogButtonBox::Ok, 1, ".TIFF"},
        {"BMP again after PNG", {"radioButton", "radioButton_3"}, QDialogButtonBox::Ok, 1, ".BMP"},
        {"Cancel after a choice", {"radioButton"}, QDialogButtonBox::Cancel, 0, ".BMP"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool seen = false;
        // The handler is set up before Ask, which does not return until the dialog is answered. It
        // captures the row and `seen` by reference, so it has to run within this round of the
        // loop.
        PluginTest::AnswerModal([&](QWidget* modal) {
            seen = modal->objectName() == "bakeFormatDlg";
            EXPECT_EQ(modal->windowTitle(), "Quintaria Select a Bake Format");
            // BMP is checked at each opening, so a choice made in an earlier row does not carry
            // over to the next dialog.
            EXPECT_TRUE(modal->findChild<QRadioButton*>("radioButton_3")->isChecked());
            for (const char* radio : row.clicks) {
                Click(*modal, radio);
            }
            Press(*modal, row.button);
        });
        // A start value that is no extension shows that Ask writes the string itself, after Cancel
        // too.
        QString extension = "untouched";
        EXPECT_EQ(BakeFormatDialog::Ask(extension), row.answer);
        // Without this check a handler that was not run would leave its own expectations untested.
        EXPECT_TRUE(seen);
        EXPECT_EQ(extension.toStdString(), row.extension);
    }
}

TEST(BakeFormatDialog, OffersTheSixFormatsInItsOrder)
{
    MaxHost::HostApplication();
    BakeFormatDialog dialog;
    dialog.show();
    // The positions compared below are settled by the layout once the window is shown, so the test
    // waits for that first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    std::vector<QString> texts;
    for (const char* name : {"radioButton_2", "radioButton", "radioButton_3", "radioButton_4", "radioButton_5",
                             "radioButton_6"}) {
        // The names do not follow the visible order: "radioButton_2" is the first entry and
        // "radioButton" the second.
        texts.push_back(dialog.findChild<QRadioButton*>(name)->text());
    }
    EXPECT_EQ(texts, (std::vector<QString> {"JPEG Image File (.jpg)", "PNG Image File (.png)", "BMP Image File (.bmp)",
                                            "EXR Image File (.exr)", "TGA Image File (.tga)",
                                            "TIFF Image File (.tiff)"}));
    // Laid out top to bottom in that order.
    EXPECT_LT(dialog.findChild<QRadioButton*>("radioButton_2")->y(), dialog.findChild<QRadioButton*>("radioButton")->y());
    EXPECT_LT(dialog.findChild<QRadioButton*>("radioButton_5")->y(), dialog.findChild<QRadioButton*>("radioButton_6")->y());
    EXPECT_EQ(dialog.Extension(), ".BMP");
    PluginTest::GrabAndCheck(dialog, "bake_format_dialog.png",
                             {"JPEG Image File (.jpg)", "PNG Image File (.png)", "BMP Image File (.bmp)",
                              "EXR Image File (.exr)", "TGA Image File (.tga)", "TIFF Image File (.tiff)"});
}

} // namespace
