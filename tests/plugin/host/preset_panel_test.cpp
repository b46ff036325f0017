// The preset panel as the material editor shows it for a graph texture map
// with a package: its list kept in step with the node's presets, its buttons
// and dialogs answered as a user answers them, its tasks pumped on the
// host's main thread.
#include "editor_fixture.h"
#include "node_access.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "tests/plugin/host/ui_test_support.h"

#include <host_controls.h>
#include <win32_test_controls.h>

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <fstream>
#include <sstream>

namespace {

using namespace EditorTest;
using PluginTest::AnswerModal;
using PluginTest::TempRoot;

// Presets B, A and C embedded in the package, each setting "level".
const char* const kEmbedded = "<qntpresets>"
                              "<qntpreset label=\"B\"><presetinput uid=\"5\" value=\"0.2\"/></qntpreset>"
                              "<qntpreset label=\"A\"><presetinput uid=\"5\" value=\"0.1\"/></qntpreset>"
                              "<qntpreset label=\"C\"><presetinput uid=\"5\" value=\"0.3\"/></qntpreset>"
                              "</qntpresets>";

std::vector<QString> Names(const QListWidget* list)
{
    std::vector<QString> names;
    for (int i = 0; i < list->count(); ++i) {
        names.push_back(list->item(i)->text());
    }
    return names;
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Answers the next modal input dialog with `text` (OK), or cancels it.
void AnswerName(const QString& text, bool ok = true)
{
    AnswerModal([text, ok](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Select Preset Name");
        EXPECT_EQ(dialog->labelText(), "New Preset Name:");
        EXPECT_EQ(dialog->textValue(), "Preset");
        dialog->setTextValue(text);
        ok ? dialog->accept() : dialog->reject();
    });
}

// Answers the next modal file dialog with `path`, or cancels it.
void AnswerFile(const std::filesystem::path& path)
{
    AnswerModal([path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->nameFilters(), QStringList {"Quintaria Preset (*.qntprs)"});
        if (path.empty()) {
            dialog->reject();
            return;
        }
        // The name goes into the dialog's file name field as typed: the
        // dialog's selectFile leaves the field alone once the field has the
        // focus, which depends on when the window was activated.
        dialog->setDirectory(QString::fromStdString(path.parent_path().string()));
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(path.filename().string()));
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Answers the next message box with its only button; its title and text.
void AnswerMessage(QString& title, QString& text)
{
    AnswerModal([&title, &text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
}

class PresetPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::make_unique<TempRoot>("preset_panel");
        node_ = CreateNode();
        const auto path = root_->Path() / "wood.qntar";
        WriteFile(path, GraphsPackage({{"Wood", {{"a", "A", "baseColor"}}, kEmbedded}}));
        SetPackagePath(node_, path);
        PumpTasks();
        Open();
    }
    void TearDown() override
    {
        editor_.reset();
        PumpTasks();
        if (node_ != nullptr) {
            node_->DeleteMe();
        }
    }
    void Open()
    {
        editor_.reset();
        editor_ = std::make_unique<OpenEditor>(node_);
        const int page = editor_->FindPage(u"Quintaria Presets");
        ASSERT_GE(page, 0);
        EXPECT_EQ(editor_->Stack().PageAt(page).flags & APPENDROLL_CLOSED, APPENDROLL_CLOSED);
        panel_ = editor_->Stack().PageAt(page).widget;
        ASSERT_NE(panel_, nullptr);
        list_ = panel_->findChild<QListWidget*>("listWidget");
        editor_->Stack().Container()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor_->Stack().Container()));
    }
    // Presses a button as a user does; the dialogs it opens are answered
    // beforehand; the tasks it posts run afterwards.
    void Press(const char* name)
    {
        auto* button = panel_->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        PumpTasks();
    }
    void Create(const QString& name)
    {
        AnswerName(name);
        Press("pushButton_3");
    }
    void Select(std::initializer_list<int> rows)
    {
        list_->clearSelection();
        for (int row : rows) {
            list_->item(row)->setSelected(true);
        }
    }
    std::filesystem::path File(const char* name) const { return root_->Path() / name; }
    long FileCount() const
    {
        return std::distance(std::filesystem::directory_iterator(root_->Path()), std::filesystem::directory_iterator());
    }
    // A double-click on the item with that text, as a user makes it.
    void DoubleClick(const QString& name)
    {
        const QList<QListWidgetItem*> found = list_->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        const QPoint centre = list_->visualItemRect(found.front()).center();
        // Press and release, then the second press that the system
        // reports as a double-click, then its release.
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseRelease(list_->viewport(), Qt::LeftButton, {}, centre);
        PumpTasks();
    }
    const MSTR& CurrentPreset() { return AsGraphNode(node_)->GetParamManager().GetSelection().currentPreset; }

    std::unique_ptr<TempRoot> root_;
    BitmapTex* node_ = nullptr;
    std::unique_ptr<OpenEditor> editor_;
    QWidget* panel_ = nullptr;
    QListWidget* list_ = nullptr;
};

TEST_F(PresetPanel, FilledInKeyOrderAndCreatedNamesMadeUnique)
{
    EXPECT_EQ(Names(list_), (std::vector<QString> {"A", "B", "C"}));
    EXPECT_EQ(list_->selectionMode(), QAbstractItemView::ExtendedSelection);
    for (int i = 0; i < 3; ++i) {
        Create("Wood");
    }
    EXPECT_EQ(Names(list_), (std::vector<QString> {"A", "B", "C", "Wood", "Wood(1)", "Wood(2)"}));
    EXPECT_EQ(AsGraphNode(node_)->GetParamManager().GetSelection().currentPreset.str(), u"Wood(2)");
    // An empty name and a cancelled dialog do nothing.
    Create("");
    AnswerName("Oak", false);
    Press("pushButton_3");
    EXPECT_EQ(list_->count(), 6);
    // A panel opened again lists the node's presets in key order.
    editor_.reset();
    Open();
    EXPECT_EQ(Names(list_), (std::vector<QString> {"A", "B", "C", "Wood", "Wood(1)", "Wood(2)"}));
}

TEST_F(PresetPanel, ExportWritesTheSelectedPresetsAndWantsASelection)
{
    QString title, text;
    list_->clearSelection();
    AnswerMessage(title, text);
    Press("Export Presets Button");
    EXPECT_EQ(title, "Quintaria Export Preset");
    EXPECT_EQ(text, "There are currently no selected presets.");
    EXPECT_EQ(FileCount(), 1); // the package alone

    Select({0, 2});
    AnswerFile(File("out.qntprs"));
    Press("Export Presets Button");
    const std::string written = ReadText(File("out.qntprs"));
    EXPECT_NE(written.find("label=\"A\""), std::string::npos) << written;
    EXPECT_NE(written.find("label=\"C\""), std::string::npos) << written;
    EXPECT_EQ(written.find("label=\"B\""), std::string::npos) << written;

    // A cancelled file dialog writes nothing.
    AnswerFile({});
    Press("Export Presets Button");
    EXPECT_EQ(FileCount(), 2);
}

TEST_F(PresetPanel, ImportAddsThePresetsOfAFileAndWarnsWhenItHasNone)
{
    const auto empty = File("empty.qntprs");
    std::ofstream(empty) << "<qntpresets formatversion=\"1.1\" count=\"0\" ></qntpresets>\n";
    QString title, text;
    AnswerFile(empty);
    AnswerMessage(title, text);
    Press("Import Presets Button");
    EXPECT_EQ(title, "Warning: Import Quintaria Preset");
    EXPECT_EQ(text, "The specified preset file contains no presets.");
    EXPECT_EQ(list_->count(), 3);

    const auto file = File("two.qntprs");
    std::ofstream(file) << "<qntpresets formatversion=\"1.1\" count=\"2\" >"
                           "<qntpreset pkgurl=\"pkg://Wood\" label=\"A\" ></qntpreset>"
                           "<qntpreset pkgurl=\"pkg://Wood\" label=\"Oak\" ></qntpreset></qntpresets>\n";
    AnswerFile(file);
    Press("Import Presets Button");
    EXPECT_EQ(Names(list_), (std::vector<QString> {"A", "B", "C", "A(1)", "Oak"}));
}

TEST_F(PresetPanel, RemoveAllEmptiesTheListAtOnceAndRemoveSelectedOnlyTheSelectedCurrentItem)
{
    // The current item without a selection is not removed.
    list_->setCurrentRow(1);
    list_->clearSelection();
    Press("pushButton_5");
    EXPECT_EQ(list_->count(), 3);
    // With several selected, only the current one goes.
    list_->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    list_->item(2)->setSelected(true);
    Press("pushButton_5");
    EXPECT_EQ(Names(list_), (std::vector<QString> {"A", "C"}));
    editor_.reset();
    Open();
    EXPECT_EQ(Names(list_), (std::vector<QString> {"A", "C"}));

    auto* removeAll = panel_->findChild<QPushButton*>("pushButton_4");
    QTest::mouseClick(removeAll, Qt::LeftButton);
    EXPECT_EQ(list_->count(), 0); // before the task ran
    PumpTasks();
    editor_.reset();
    Open();
    EXPECT_EQ(list_->count(), 0);
}

// A script removing one preset while the editor is open: the panel's list
// follows at once; a name the graph has no preset of changes nothing.
TEST_F(PresetPanel, AScriptRemovingOnePresetRemovesItFromTheOpenPanel)
{
    const std::pair<const char16_t*, std::vector<QString>> removals[] = {
        {u"B", {"A", "C"}}, {u"Oak", {"A", "C"}}, {u"A", {"C"}}, {u"C", {}}};
    for (const auto& [name, left] : removals) {
        SCOPED_TRACE(QString::fromStdU16String(name).toStdString());
        FPValue result;
        ASSERT_EQ(PluginTest::CallTexMap(node_, 31, result, {PluginTest::ScriptText(name)}), FPS_OK);
        EXPECT_EQ(Names(list_), left);
        PumpTasks();
        EXPECT_EQ(Names(list_), left);
    }
    editor_.reset();
    Open();
    EXPECT_TRUE(Names(list_).empty());
}

TEST_F(PresetPanel, ADoubleClickAppliesThePresetAndRendersAndSaveStoresTheCurrentValues)
{
    PumpTasks();
    const std::uint64_t starts = EngineStarts();
    DoubleClick("B");
    EXPECT_EQ(CurrentPreset().str(), u"B");
    EXPECT_FLOAT_EQ(Level(node_), 0.2f);
    EXPECT_TRUE(HostControl::PumpMainThreadTasks([&] { return EngineStarts() > starts; }, std::chrono::seconds(5)));

    // Save stores the values now set into the current preset B; the list
    // does not change.
    SetLevel(node_, 0.7f);
    Press("pushButton_2");
    EXPECT_EQ(Names(list_), (std::vector<QString> {"A", "B", "C"}));
    DoubleClick("A");
    EXPECT_FLOAT_EQ(Level(node_), 0.1f);
    DoubleClick("B");
    EXPECT_FLOAT_EQ(Level(node_), 0.7f);
    EXPECT_EQ(CurrentPreset().str(), u"B");
}

TEST_F(PresetPanel, ANonAsciiNameSurvivesCreateApplyExportAndRemove)
{
    const QString name = QString::fromUtf8("Eiche \xc3\xa4\xc3\x9f \xe6\x9c\xa8");
    SetLevel(node_, 0.4f);
    Create(name);
    EXPECT_EQ(Names(list_), (std::vector<QString> {"A", "B", "C", name}));
    // The node keeps the name one byte per character.
    const std::string utf8 = name.toStdString();
    ASSERT_EQ(CurrentPreset().Length(), static_cast<int>(utf8.size()));

    DoubleClick("A");
    DoubleClick(name);
    EXPECT_FLOAT_EQ(Level(node_), 0.4f);

    Select({3});
    AnswerFile(File("one.qntprs"));
    Press("Export Presets Button");
    const std::string written = ReadText(File("one.qntprs"));
    EXPECT_NE(written.find("label=\"" + utf8 + "\""), std::string::npos) << written;

    list_->setCurrentRow(3, QItemSelectionModel::ClearAndSelect);
    Press("pushButton_5");
    EXPECT_EQ(Names(list_), (std::vector<QString> {"A", "B", "C"}));
    editor_.reset();
    Open();
    EXPECT_EQ(Names(list_), (std::vector<QString> {"A", "B", "C"}));
}

TEST_F(PresetPanel, ButtonsPressedAfterTheNodeWasDeletedDoNothing)
{
    // A task posted while the node lived runs after it is gone.
    AnswerName("Late");
    QTest::mouseClick(panel_->findChild<QPushButton*>("pushButton_3"), Qt::LeftButton);
    ASSERT_GT(HostControl::PendingMainThreadTaskCount(), 0);
    node_->DeleteMe();
    node_ = nullptr;
    PumpTasks();
    EXPECT_EQ(Names(list_), (std::vector<QString> {"A", "B", "C"}));

    // Every button of the panel left open on the deleted node.
    AnswerName("Later");
    Press("pushButton_3");
    Press("pushButton_2");
    DoubleClick("B");
    Select({0});
    AnswerFile(File("gone.qntprs"));
    Press("Export Presets Button");
    const auto file = File("oak.qntprs");
    std::ofstream(file) << "<qntpresets formatversion=\"1.1\" count=\"1\" >"
                           "<qntpreset pkgurl=\"pkg://Wood\" label=\"Oak\" ></qntpreset></qntpresets>\n";
    AnswerFile(file);
    Press("Import Presets Button");
    EXPECT_EQ(list_->count(), 3);
    list_->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    Press("pushButton_5");
    EXPECT_EQ(Names(list_), (std::vector<QString> {"A", "C"}));
    Press("pushButton_4");
    EXPECT_EQ(list_->count(), 0);
    EXPECT_FALSE(std::filesystem::exists(File("gone.qntprs")));
}

TEST_F(PresetPanel, TheListFollowsAGraphChosenInTheBrowserAndAReloadedPackage)
{
    auto presets = [](std::initializer_list<const char*> labels) {
        std::string xml = "<qntpresets>";
        for (const char* label : labels) {
            xml += std::string("<qntpreset label=\"") + label + "\"><presetinput uid=\"5\" value=\"0.6\"/></qntpreset>";
        }
        return xml + "</qntpresets>";
    };
    // A package loaded with the package browser's Load button: its first
    // graph's presets.
    const int page = editor_->FindPage(u"Quintaria Package Browser");
    ASSERT_GE(page, 0);
    HWND browser = editor_->Stack().PageAt(page).dialog;
    const auto path = File("two.qntar");
    WriteFile(path, GraphsPackage({{"Pine", {{"p", "P", "baseColor"}}, presets({"P1"})},
                                   {"Wood", {{"a", "A", "baseColor"}}, kEmbedded}}));
    HostControl::SetFileOpenAnswer(MSTR(PluginTest::HostForm(path)));
    SendMessageW(GetDlgItem(browser, 1003), BM_CLICK, 0, 0);
    PumpTasks();
    EXPECT_EQ(Names(list_), (std::vector<QString> {"P1"}));

    // The graph chosen in the package browser.
    HWND graphs = GetDlgItem(browser, 1005);
    ASSERT_EQ(SendMessageW(graphs, CB_GETCOUNT, 0, 0), 2);
    win32test::ChooseComboEntry(graphs, 1); // sorted: Pine, Wood
    PumpTasks();
    EXPECT_EQ(Names(list_), (std::vector<QString> {"A", "B", "C"}));

    // The package file changed on disk and reloaded: the first graph again,
    // with the presets the file embeds now.
    const auto time = std::filesystem::last_write_time(path);
    WriteFile(path, GraphsPackage({{"Pine", {{"p", "P", "baseColor"}}, presets({"P2", "P1"})},
                                   {"Wood", {{"a", "A", "baseColor"}}, kEmbedded}}));
    std::filesystem::last_write_time(path, time + std::chrono::seconds(10));
    SendMessageW(GetDlgItem(browser, 1002), BM_CLICK, 0, 0);
    PumpTasks();
    EXPECT_EQ(Names(list_), (std::vector<QString> {"P1", "P2"}));
}

TEST_F(PresetPanel, ScreenshotOfThePanel)
{
    Create("Wood");
    panel_->resize(407, 224);
    PluginTest::GrabAndCheck(*panel_, "preset_panel.png",
                             {"Create Preset", "Import Preset", "Save Preset", "Export Selected Presets",
                              "Remove All Presets", "Remove Selected Preset"});
}

} // namespace
