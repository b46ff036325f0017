// The settings dialog opened from the plug-in's menu, driven with keys and
// clicks on its controls, and what Apply and Cancel leave in the settings.
#include "ui_test_support.h"

#include <iColorMan.h>
#include <win32_test_controls.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTest>

#include <functional>

namespace {

using namespace PluginTest;

// The dialog the settings command opened, shown and laid out, with its
// controls.
struct SettingsForm {
    // Every pointer is borrowed from the dialog's own widget tree, so nothing here is deleted by
    // the tests. They read dialog->isVisible() after Apply or Cancel, which relies on the dialog
    // object outliving the click that closes it.
    QDialog* dialog = nullptr;
    QComboBox* engine = nullptr;
    QComboBox* x = nullptr;
    QComboBox* y = nullptr;
    QCheckBox* lock = nullptr;
    QSlider* memory = nullptr;
    QSlider* cores = nullptr;
    QLabel* notice = nullptr;
    QLabel* memoryValue = nullptr;
    QLabel* coreValue = nullptr;

    // isHidden() gives the label's own state, whereas isVisible() would also be false whenever the
    // dialog around it is not on screen.
    bool NoticeShown() const { return !notice->isHidden(); }
    // The button is looked up by object name at each click, so the string must match the name in
    // the dialog exactly.
    void Click(const char* button) const { QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton); }
    // A key pressed `count` times on a control that has the focus.
    static void Keys(QWidget* control, Qt::Key key, int count = 1)
    {
        // Each keyClick is a press and a release, so a count of 24 gives 24 separate steps and not
        // one long auto-repeat.
        control->setFocus();
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(control, key);
        }
    }
};

// Needs a running plug-in, so callers create a StartedPlugin first. A missing dialog is reported
// with ADD_FAILURE because ASSERT macros work only in functions returning void; the form then
// comes back with null pointers, and callers assert on form.dialog before using it.
SettingsForm OpenSettings()
{
    SettingsForm form;
    EXPECT_EQ(RunCommand(1), TRUE);
    form.dialog = FindTopLevel<QDialog>("SettingsDialog");
    if (form.dialog == nullptr) {
        ADD_FAILURE() << "no settings dialog";
        return form;
    }
    // Waiting for exposure means the controls have their laid-out widths before one is measured,
    // and the window must be active for setFocus() to give a control the focus.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.dialog));
    QApplication::setActiveWindow(form.dialog);
    form.engine = form.dialog->findChild<QComboBox*>("comboBox");
    form.x = form.dialog->findChild<QComboBox*>("importOutputSizeComboX");
    form.y = form.dialog->findChild<QComboBox*>("importOutputSizeComboY");
    form.lock = form.dialog->findChild<QCheckBox*>("lockResCheckbox");
    form.memory = form.dialog->findChild<QSlider*>("memBudgetSlider");
    form.cores = form.dialog->findChild<QSlider*>("cpuCoreSlider");
    form.notice = form.dialog->findChild<QLabel*>("feedbackLabel");
    // The value labels are searched for inside their sliders, without a name, so the sliders must
    // be found first. A further QLabel placed in a slider could be picked up here instead.
    form.memoryValue = form.memory->findChild<QLabel*>();
    form.coreValue = form.cores->findChild<QLabel*>();
    return form;
}

// One value of the settings file as written at shut-down.
std::string Key(const std::string& file, const std::string& key)
{
    // For "GlobalX" in "GlobalX=2048\r\n" the position moves past the equals sign and the text up
    // to the line end, "2048", is returned. With no line end after the value the length becomes
    // huge and substr cuts it at the end of the file. A missing key gives "(absent)", which tells
    // it apart from an empty value.
    std::size_t at = file.find(key + "=");
    if (at == std::string::npos) {
        return "(absent)";
    }
    at += key.size() + 1;
    return file.substr(at, file.find_first_of("\r\n", at) - at);
}

std::vector<QString> Items(const QComboBox* combo)
{
    // The texts stay in list order, so comparing with an expected vector checks order and length
    // as well as content.
    std::vector<QString> items;
    for (int i = 0; i < combo->count(); ++i) {
        items.push_back(combo->itemText(i));
    }
    return items;
}

// Each row starts the plug-in on its own settings text, acts on the dialog, applies, opens the
// dialog again to check it, and compares the file from shut-down.
TEST(SettingsDialog, OpensOnTheStoredSettingsAndFollowsItsControls)
{
    // Eight powers of two from 32 to 4096. With the GPU engine running the list has nine entries,
    // the last, at index 8, being 8192. Rows capture this vector by reference, which holds because
    // they are run inside this function.
    const std::vector<QString> cpuSizes = {"32", "64", "128", "256", "512", "1024", "2048", "4096"};
    struct Row {
        const char* name;
        bool gpu;
        std::string settings;
        std::function<void(SettingsForm&)> act;   // what the user does, then Apply
        std::function<void(SettingsForm&)> check; // the dialog opened again afterwards
        // Only the keys named here are compared; a row says nothing about the other settings in
        // the file.
        std::map<std::string, std::string> written;
    };
    const Row rows[] = {
        {"GPU running: choosing CPU shows the notice, GPU again hides it", true, "Engine=GPU\r\n",
         [](SettingsForm& f) {
             EXPECT_EQ(f.engine->currentText(), "GPU");
             EXPECT_TRUE(f.engine->isEnabled());
             EXPECT_FALSE(f.NoticeShown());
             EXPECT_EQ(f.x->count(), 9);
             EXPECT_EQ(f.x->itemText(8), "8192");
             // CPU stands before GPU in the list, so Up selects CPU and Down returns to GPU. The
             // notice follows the difference between the selection and the running engine, and so
             // goes away again before Apply.
             SettingsForm::Keys(f.engine, Qt::Key_Up);
             EXPECT_EQ(f.engine->currentText(), "CPU");
             EXPECT_TRUE(f.NoticeShown());
             EXPECT_EQ(f.notice->text(), "Selected Engine Changed: 3ds Max Restart Required");
             SettingsForm::Keys(f.engine, Qt::Key_Down);
             EXPECT_EQ(f.engine->currentText(), "GPU");
             EXPECT_FALSE(f.NoticeShown());
         },
         [](SettingsForm& f) {
             EXPECT_EQ(f.engine->currentText(), "GPU");
             EXPECT_FALSE(f.NoticeShown());
         },
         {{"Engine", "GPU"}}},
        {"no GPU: the engine combo is disabled on CPU, no notice", false, "Engine=GPU\r\n",
         [&](SettingsForm& f) {
             // The file asks for GPU but none is present. The running engine is then CPU, so there
             // is no difference to give notice of, and Apply replaces the stored GPU with CPU.
             EXPECT_FALSE(f.engine->isEnabled());
             EXPECT_EQ(f.engine->currentText(), "CPU");
             EXPECT_FALSE(f.NoticeShown());
             EXPECT_EQ(Items(f.x), cpuSizes);
         },
         [&](SettingsForm& f) {
             EXPECT_FALSE(f.engine->isEnabled());
             EXPECT_EQ(f.engine->currentText(), "CPU");
             EXPECT_EQ(Items(f.x), cpuSizes);
         },
         {{"Engine", "CPU"}}},
        {"CPU running: the lists end at 4096 and a stored 8192 opens as 2048", true,
         "Engine=CPU\r\nGlobalX=8192\r\nGlobalY=64\r\nLockResolution=0\r\n",
         [&](SettingsForm& f) {
             EXPECT_EQ(Items(f.x), cpuSizes);
             EXPECT_EQ(Items(f.y), cpuSizes);
             // 8192 is a valid stored size but is not in the CPU list. The fallback is 2048, not
             // the largest entry 4096, and Apply then writes 2048 to the file.
             EXPECT_EQ(f.x->currentText(), "2048");
             EXPECT_EQ(f.y->currentText(), "64");
             EXPECT_FALSE(f.lock->isChecked());
             EXPECT_FALSE(f.NoticeShown());
         },
         [](SettingsForm& f) {
             EXPECT_EQ(f.x->currentText(), "2048");
             EXPECT_EQ(f.y->currentText(), "64");
             EXPECT_FALSE(f.lock->isChecked());
         },
         {{"GlobalX", "2048"}, {"GlobalY", "64"}, {"LockResolution", "0"}}},
        {"locked 512 by 1024 opens as 1024 twice", false, "GlobalX=512\r\nGlobalY=1024\r\nLockResolution=1\r\n",
         [](SettingsForm& f) {
             EXPECT_TRUE(f.lock->isChecked());
             // The stored 512 by 1024 is brought to a square on opening, before any key is
             // pressed: the width takes the height's 1024, which is also the larger of the two.
             EXPECT_EQ(f.x->currentText(), "1024");
             EXPECT_EQ(f.y->currentText(), "1024");
             // Locked, a new width is the height too.
             SettingsForm::Keys(f.x, Qt::Key_Down);
             EXPECT_EQ(f.y->currentText(), "2048");
         },
         [](SettingsForm& f) {
             EXPECT_TRUE(f.lock->isChecked());
             EXPECT_EQ(f.x->currentText(), "2048");
             EXPECT_EQ(f.y->currentText(), "2048");
         },
         {{"GlobalX", "2048"}, {"GlobalY", "2048"}, {"LockResolution", "1"}}},
        {"checking the lock at 256 by 2048 gives 2048 twice", false,
         "GlobalX=256\r\nGlobalY=2048\r\nLockResolution=0\r\n",
         [](SettingsForm& f) {
             EXPECT_EQ(f.x->currentText(), "256");
             // Space toggles the check box. The width goes from 256 to 2048 at once, and the
             // height stays as it was.
             SettingsForm::Keys(f.lock, Qt::Key_Space);
             EXPECT_TRUE(f.lock->isChecked());
             EXPECT_EQ(f.x->currentText(), "2048");
             EXPECT_EQ(f.y->currentText(), "2048");
         },
         [](SettingsForm& f) {
             EXPECT_TRUE(f.lock->isChecked());
             EXPECT_EQ(f.x->currentText(), "2048");
             EXPECT_EQ(f.y->currentText(), "2048");
         },
         {{"GlobalX", "2048"}, {"GlobalY", "2048"}, {"LockResolution", "1"}}},
        {"one core shows 1 and stays 1", false, "CoreCount=1\r\n",
         [](SettingsForm& f) {
             EXPECT_EQ(f.cores->value(), 1);
             EXPECT_EQ(f.coreValue->text(), "1");
         },
         [](SettingsForm& f) {
             EXPECT_EQ(f.cores->value(), 1);
             EXPECT_EQ(f.coreValue->text(), "1");
         },
         {{"CoreCount", "1"}}},
        {"memory 4096 opens at 2048", false, "Memory=4096\r\nCoreCount=64\r\n",
         [](SettingsForm& f) {
             // Values above the slider range are brought to its top, memory from 4096 to 2048 and
             // cores from 64 to 32. Apply then stores the limited values even though the user
             // moved nothing.
             EXPECT_EQ(f.memory->value(), 2048);
             EXPECT_EQ(f.memoryValue->text(), "2048 MB");
             EXPECT_EQ(f.cores->value(), 32);
         },
         [](SettingsForm& f) {
             EXPECT_EQ(f.memory->value(), 2048);
             EXPECT_EQ(f.cores->value(), 32);
         },
         {{"Memory", "2048"}, {"CoreCount", "32"}}},
        {"the memory slider moved to 1000 shows 1000 MB over its handle", false, "Memory=1024\r\n",
         [](SettingsForm& f) {
             // One arrow key is a step of 1, so 24 presses take 1024 to 1000.
             SettingsForm::Keys(f.memory, Qt::Key_Left, 24);
             EXPECT_EQ(f.memory->value(), 1000);
             EXPECT_EQ(f.memoryValue->text(), "1000 MB");
             // The handle's centre travels over the slider's width less 30 pixels at each end. At
             // a width of 356, say, the span is 296 and the value 1000 lies (1000 - 256) / 1792 of
             // the way, about 123, so the centre is near 153. The tolerance of 1 covers the
             // rounding of the integer divisions.
             int handle = QStyle::sliderPositionFromValue(256, 2048, 1000, f.memory->width() - 60) + 30;
             int label = f.memoryValue->x() + f.memoryValue->width() / 2;
             EXPECT_NEAR(label, handle, 1);
             // A label of no width could still pass the centre check above.
             EXPECT_GT(f.memoryValue->width(), 0);
         },
         [](SettingsForm& f) {
             EXPECT_EQ(f.memory->value(), 1000);
             EXPECT_EQ(f.memoryValue->text(), "1000 MB");
         },
         {{"Memory", "1000"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new plug-in for each row keeps one row's applied settings out of the next. A failed
        // ASSERT in the loop leaves the whole test, so the rows after it do not run.
        StartedPlugin plugin(row.settings, row.gpu);
        SettingsForm form = OpenSettings();
        ASSERT_NE(form.dialog, nullptr);
        row.act(form);
        form.Click("applyButton");
        EXPECT_FALSE(form.dialog->isVisible());
        // The dialog opened again shows what was applied.
        SettingsForm again = OpenSettings();
        ASSERT_NE(again.dialog, nullptr);
        row.check(again);
        // Closing with Cancel keeps this second dialog from saving, so the file shows what the
        // first Apply left.
        again.Click("cancelButton");
        EXPECT_FALSE(again.dialog->isVisible());
        std::string file = plugin.Shutdown();
        for (const auto& [key, value] : row.written) {
            EXPECT_EQ(Key(file, key), value) << key;
        }
    }
}

// Default sizes from the file: powers of two up to the output panel's
// largest, 8192; anything else reads as 512 (and is written back so).
TEST(SettingsDialog, StoredDefaultSizesBeyond8192ReadAs512)
{
    // 1 and 16 are kept although the dialog's lists start at 32. 1000 is refused for not being a
    // power of two, 16384 and above for their size.
    const std::pair<std::string, std::string> sizes[] = {
        {"1", "1"},       {"16", "16"},   {"8192", "8192"},       {"16384", "512"},
        {"65536", "512"}, {"1000", "512"}, {"1073741824", "512"},
    };
    for (const auto& [stored, read] : sizes) {
        SCOPED_TRACE(stored);
        // No dialog is opened, so the result comes from reading and writing the settings alone.
        // The lock is off so that neither size is changed to match the other.
        StartedPlugin plugin("GlobalX=" + stored + "\r\nGlobalY=" + stored + "\r\nLockResolution=0\r\n");
        const std::string file = plugin.Shutdown();
        EXPECT_EQ(Key(file, "GlobalX"), read);
        EXPECT_EQ(Key(file, "GlobalY"), read);
    }
}

TEST(SettingsDialog, CancelLeavesTheSettingsAsTheyWere)
{
    const std::string stored = "Engine=GPU\r\nMemory=768\r\nCoreCount=6\r\nGlobalX=128\r\nGlobalY=256\r\nLockResolution=0\r\n";
    StartedPlugin plugin(stored, true);
    SettingsForm form = OpenSettings();
    ASSERT_NE(form.dialog, nullptr);
    // Five controls are changed, so that Cancel has something to discard.
    SettingsForm::Keys(form.engine, Qt::Key_Up);
    SettingsForm::Keys(form.x, Qt::Key_Down, 2);
    SettingsForm::Keys(form.lock, Qt::Key_Space);
    SettingsForm::Keys(form.memory, Qt::Key_PageUp, 3);
    SettingsForm::Keys(form.cores, Qt::Key_Right, 4);
    // 6 plus four steps is 10, which proves that the keys reached the slider; without it the test
    // could pass with nothing changed.
    EXPECT_EQ(form.cores->value(), 10);
    form.Click("cancelButton");
    EXPECT_FALSE(form.dialog->isVisible());
    std::string file = plugin.Shutdown();
    const std::map<std::string, std::string> kept = {{"Engine", "GPU"},    {"Memory", "768"},   {"CoreCount", "6"},
                                                     {"GlobalX", "128"},   {"GlobalY", "256"},  {"LockResolution", "0"}};
    for (const auto& [key, value] : kept) {
        EXPECT_EQ(Key(file, key), value) << key;
    }
}

TEST(SettingsDialog, CpuAppliedWhileTheGpuEngineRunsLoadsTheCpuEngineAtTheNextStart)
{
    // Goes through the whole load record and keeps the last match, so the latest engine wins. With
    // no match the string is empty, and the searches for a library name in it fail the test.
    auto engineLoaded = [] {
        std::u16string last;
        for (const auto& load : win32test::LibraryLoads()) {
            if (load.path.find(u"../bin/") != std::u16string::npos) {
                last = load.path;
            }
        }
        return last;
    };
    StartedPlugin plugin("Engine=GPU\r\n", true);
    EXPECT_NE(engineLoaded().find(u"quintaria_d3d11_blend.dll"), std::u16string::npos);
    SettingsForm form = OpenSettings();
    ASSERT_NE(form.dialog, nullptr);
    SettingsForm::Keys(form.engine, Qt::Key_Up);
    form.Click("applyButton");
    // The running host keeps the GPU engine: a new dialog still offers 8192.
    SettingsForm again = OpenSettings();
    ASSERT_NE(again.dialog, nullptr);
    EXPECT_EQ(again.x->itemText(again.x->count() - 1), "8192");
    EXPECT_EQ(again.engine->currentText(), "GPU");
    // It opens on the running engine, which it would save; Cancel keeps CPU.
    EXPECT_FALSE(again.NoticeShown());
    again.Click("cancelButton");
    std::string file = plugin.Shutdown();
    EXPECT_EQ(Key(file, "Engine"), "CPU");

    // The GPU is declared present again, so loading the CPU engine can only come from the stored
    // choice. Clearing the record keeps the first start's GPU library from being taken for this
    // one.
    HostControl::SetGpuPresent(true);
    win32test::ClearLibraryLoads();
    // Initialize is called directly because a new StartedPlugin would bring its own settings text,
    // while this start has to read what the shut-down above wrote. It needs its own Shutdown at
    // the end.
    ASSERT_EQ(Plugin().Initialize(), TRUE);
    EXPECT_NE(engineLoaded().find(u"quintaria_sse2_blend.dll"), std::u16string::npos);
    EXPECT_EQ(Plugin().Shutdown(), TRUE);
}

TEST(SettingsDialog, CompatibilityButtonRunsTheRenderCompatibilityScript)
{
    StartedPlugin plugin("Engine=CPU\r\n");
    SettingsForm form = OpenSettings();
    ASSERT_NE(form.dialog, nullptr);
    // Reset comes after the dialog is open, so that only scripts run by the click are counted.
    ScriptEngineControl::Reset();
    form.Click("compatDialog");
    auto runs = ScriptEngineControl::ScriptRuns();
    ASSERT_EQ(runs.size(), 1u);
    std::u16string path = InstallRoot() + u"scripts\\python\\quintaria\\QuintariaDialog.py";
    std::u16string escaped;
    // The path sits inside a quoted MAXScript string, where a backslash begins an escape, so each
    // one is expected doubled.
    for (char16_t c : path) {
        escaped += c == u'\\' ? std::u16string(u"\\\\") : std::u16string(1, c);
    }
    EXPECT_EQ(runs[0].text.str(), u"if (not globalVars.isglobal #_Quintaria_RenderCompatDialog) or "
                                  u"(globalVars.get #_Quintaria_RenderCompatDialog == false) then Python.ExecuteFile(\"" +
                                      escaped + u"\")");
    // Unlike Apply and Cancel, this button leaves the settings dialog open.
    EXPECT_TRUE(form.dialog->isVisible());
}

TEST(SettingsDialog, ScreenshotShowsEveryLabelAndEditor)
{
    StartedPlugin plugin("Engine=GPU\r\nMemory=1024\r\nCoreCount=8\r\n", true);
    // The colours are set before the dialog is opened, so it is created with them in place, and
    // ResetColors at the end keeps them from later tests.
    for (auto [id, colour] : {std::pair {113, RGB(68, 68, 68)}, {112, RGB(40, 40, 40)}, {116, RGB(190, 190, 190)},
                              {32, RGB(30, 30, 30)}}) {
        GetColorManager()->SetColor(id, colour);
    }
    SettingsForm form = OpenSettings();
    ASSERT_NE(form.dialog, nullptr);
    SettingsForm::Keys(form.engine, Qt::Key_Up); // the restart notice shows
    // Lets the event loop run so that the notice is laid out and painted before the grab, which
    // expects its text.
    QTest::qWait(20);
    GrabAndCheck(*form.dialog, "settings_dialog.png",
                 {"Selected Engine Changed: 3ds Max Restart Required", "Selected Engine:",
                  "Default Import Resolution X:", "Default Import Resolution Y:", "Default Lock Resolution Ratio:",
                  "Memory Budget:", "CPU Cores Limit:", "Renderer Compatibility:", "Open Dialog", "Version:", "Apply",
                  "Cancel"});
    // Labels sharing an object name, unnamed ones included, overwrite each other in this map, so
    // only distinct names can be checked. A name that is not found reads as an empty text and
    // fails its comparison.
    std::map<QString, QString> texts;
    for (QLabel* label : form.dialog->findChildren<QLabel*>()) {
        texts[label->objectName()] = label->text();
    }
    EXPECT_EQ(texts["engineLabel"], "Selected Engine:");
    EXPECT_EQ(texts["outputSizeLabel"], "Default Import Resolution X:");
    EXPECT_EQ(texts["outputSizeLabel_2"], "Default Import Resolution Y:");
    EXPECT_EQ(texts["lockResolutionRatio"], "Default Lock Resolution Ratio:");
    EXPECT_EQ(texts["memoryLabel"], "Memory Budget:");
    EXPECT_EQ(texts["coreLabel"], "CPU Cores Limit:");
    EXPECT_EQ(texts["compatLabel"], "Renderer Compatibility:");
    EXPECT_EQ(texts["versionLabel"], "Version:");
    EXPECT_EQ(texts["versionNumber"], "3.1.1");
    EXPECT_EQ(form.dialog->windowTitle(), "Quintaria Settings");
    GetColorManager()->ResetColors();
}

} // namespace
