// The output settings panel as the material editor shows it for a graph
// texture map with a package: its size lists, the lock, sizes set by
// scripts and presets, and the bake of every output.
#include "editor_fixture.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/math_vector.h"
#include "tests/plugin/host/ui_test_support.h"

#include <host_controls.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>

namespace {

using namespace EditorTest;
using PluginTest::AnswerModal;
using PluginTest::TempRoot;
using OutputSize = Korvane::InputInstanceNumerical<Korvane::Math::Vector2<int>>;

// The fixture gives each test a node with a two-output package, and Open brings up the editor and
// collects the panel's controls. Tests then change the size from either side, through the model
// with SetSize or through the widgets with simulated clicks and keys, and compare the other side.
// Sizes in the model are base-two logarithms, while the lists show pixels. Renders start from
// queued main-thread tasks, so a test that counts them has to pump. Modal dialogs block the click
// that opens them, so their answers are arranged beforehand.
const GraphSpec kTwoOutputs {"Wood", {{"a", "A", "baseColor"}, {"b", "B", "normal"}}};

__attribute__((no_sanitize("vptr"))) OutputSize* SizeInput(BitmapTex* node)
{
    Korvane::GraphInstance* graph = CurrentGraph(node);
    // Without a current graph the loop runs over an empty list and the result is null, as it is
    // when no input has that identifier.
    for (Korvane::InputInstanceBase* input : graph != nullptr ? graph->inputs() : Korvane::Vector<Korvane::InputInstanceBase*>()) {
        if (std::string(input->desc()->identifier.c_str()) == "$outputsize") {
            return dynamic_cast<OutputSize*>(input);
        }
    }
    return nullptr;
}

std::pair<int, int> Size(BitmapTex* node)
{
    const OutputSize* size = SizeInput(node);
    // The pair of -99 stands for "no size input"; no test sets it, so a failed lookup shows up as
    // a plain mismatch.
    return size != nullptr ? std::pair {size->value().x, size->value().y} : std::pair {-99, -99};
}

std::vector<QString> Items(const QComboBox* combo)
{
    std::vector<QString> items;
    for (int i = 0; i < combo->count(); ++i) {
        items.push_back(combo->itemText(i));
    }
    return items;
}

// The panel of an open editor, shown, with its controls.
struct Panel {
    // The controls belong to the open editor, so these pointers last until it is closed or Open is
    // called again. All stay null when the page is not found.
    QWidget* widget = nullptr;
    QComboBox* width = nullptr;
    QComboBox* height = nullptr;
    QCheckBox* lock = nullptr;
    QPushButton* bake = nullptr;
};

class OutputSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::make_unique<TempRoot>("output_settings");
        node_ = CreateNode();
        const auto path = root_->Path() / "wood.qntar";
        WriteFile(path, GraphsPackage({kTwoOutputs}));
        SetPackagePath(node_, path);
        // Runs what setting the path has queued, so the test starts with that work done.
        PumpTasks();
    }
    void TearDown() override
    {
        // The editor goes first because it shows the node, then queued tasks run while the node
        // still exists, and only then is the node deleted.
        editor_.reset();
        PumpTasks();
        if (node_ != nullptr) {
            node_->DeleteMe();
        }
    }
    // Opens (or opens again) the editor on the node and finds the panel.
    Panel Open()
    {
        // Closed before the new one is built; assigning alone would create the second editor while
        // the first was still open on the node.
        editor_.reset();
        editor_ = std::make_unique<OpenEditor>(node_);
        Panel panel;
        const int page = editor_->FindPage(u"Quintaria Output Settings");
        if (page < 0) {
            // A fatal assertion needs a function returning void, so this records the failure and
            // returns a panel of null pointers, which callers check before use.
            ADD_FAILURE() << "no output settings page";
            return panel;
        }
        panel.widget = editor_->Stack().PageAt(page).widget;
        panel.width = panel.widget->findChild<QComboBox*>("widthCombo");
        panel.height = panel.widget->findChild<QComboBox*>("heightCombo");
        panel.lock = panel.widget->findChild<QCheckBox*>("ratioCheckbox");
        panel.bake = panel.widget->findChild<QPushButton*>("bakeButton");
        // The simulated clicks, focus and keys need a window that is really shown, hence the wait
        // for it to be exposed.
        editor_->Stack().Container()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor_->Stack().Container()));
        return panel;
    }
    // Writes to the model directly, past the panel, so an open panel is not what made the change.
    // SizeInput must not be null here.
    void SetSize(int x, int y) { SizeInput(node_)->setValue(Korvane::Math::Vector2<int> {x, y}); }

    std::unique_ptr<TempRoot> root_;
    BitmapTex* node_ = nullptr;
    std::unique_ptr<OpenEditor> editor_;
};

TEST_F(OutputSettings, ListsEndAt4096WithTheCpuEngineAndShowTheInputsSize)
{
    // x and y are logarithms, width and height the texts expected: 9 shows as 512 and 10 as 1024.
    // 13 would be 8192, which this list lacks, so its last entry, 4096, is shown.
    struct Row {
        int x, y;
        const char* width;
        const char* height;
    };
    // (40, -3) comes from a preset: the width is capped without an
    // overflow, the height is no listed size and the list stays as it was.
    const Row rows[] = {{9, 10, "512", "1024"}, {13, 13, "4096", "4096"}, {40, -3, "4096", "32"}, {5, 12, "32", "4096"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
        // Set before opening, since the test is about what the panel shows when it is built.
        SetSize(row.x, row.y);
        const Panel panel = Open();
        ASSERT_NE(panel.widget, nullptr);
        EXPECT_EQ(Items(panel.width),
                  (std::vector<QString> {"32", "64", "128", "256", "512", "1024", "2048", "4096"}));
        EXPECT_EQ(Items(panel.height), Items(panel.width));
        EXPECT_EQ(panel.width->currentText(), row.width);
        EXPECT_EQ(panel.height->currentText(), row.height);
        // Showing a size changes nothing of it.
        EXPECT_EQ(Size(node_), (std::pair {row.x, row.y}));
        EXPECT_FALSE(panel.lock->isChecked());
        // Each entry carries its logarithm as data: index 3 is 256, which is 2^8.
        EXPECT_EQ(panel.width->itemData(3).toDouble(), 8.0);
    }
}

TEST_F(OutputSettings, TheLockSquaresToTheLargerSideAndAChosenSizeRenders)
{
    SetSize(8, 10);
    const Panel panel = Open();
    ASSERT_NE(panel.widget, nullptr);
    EXPECT_EQ(panel.width->currentText(), "256");
    EXPECT_FALSE(panel.lock->isChecked());
    // The point lies near the left edge, on the box itself. A checkbox can be wider than its box
    // and label, and a click beyond them does nothing.
    QTest::mouseClick(panel.lock, Qt::LeftButton, {}, QPoint(6, panel.lock->height() / 2));
    EXPECT_TRUE(AsGraphNode(node_)->GetLockResolution());
    EXPECT_EQ(panel.width->currentText(), "1024");
    EXPECT_EQ(panel.height->currentText(), "1024");
    // The larger of 8 and 10 wins for both sides, so 256 by 1024 becomes 1024 by 1024.
    EXPECT_EQ(Size(node_), (std::pair {10, 10}));
    // Unchecking changes no size.
    QTest::mouseClick(panel.lock, Qt::LeftButton, {}, QPoint(6, panel.lock->height() / 2));
    EXPECT_FALSE(AsGraphNode(node_)->GetLockResolution());
    EXPECT_EQ(Size(node_), (std::pair {10, 10}));
    EXPECT_EQ(panel.height->currentText(), "1024");

    // Locked again, 2048 chosen with the keyboard in the width list.
    QTest::mouseClick(panel.lock, Qt::LeftButton, {}, QPoint(6, panel.lock->height() / 2));
    // Renders requested by the earlier steps are run off first, so that they are not counted as
    // starts caused by the key press.
    PumpTasks();
    const std::uint64_t starts = EngineStarts();
    panel.width->setFocus();
    // Down moves from 1024 to the next entry, 2048. With the lock on, the height follows and both
    // logarithms become 11.
    QTest::keyClick(panel.width, Qt::Key_Down);
    EXPECT_EQ(panel.width->currentText(), "2048");
    EXPECT_EQ(panel.height->currentText(), "2048");
    EXPECT_EQ(Size(node_), (std::pair {11, 11}));
    // The start happens in a queued task, so the count is awaited for up to five seconds; the
    // check below then tells a start from a timeout.
    HostControl::PumpMainThreadTasks([&] { return EngineStarts() > starts; }, std::chrono::seconds(5));
    EXPECT_GT(EngineStarts(), starts);

    // Unlocked, the height alone.
    QTest::mouseClick(panel.lock, Qt::LeftButton, {}, QPoint(6, panel.lock->height() / 2));
    panel.height->setFocus();
    // Up moves from 2048 back to 1024. With the lock off only y changes, from 11 to 10.
    QTest::keyClick(panel.height, Qt::Key_Up);
    EXPECT_EQ(Size(node_), (std::pair {11, 10}));
    EXPECT_EQ(panel.width->currentText(), "2048");
    EXPECT_EQ(panel.height->currentText(), "1024");
}

TEST_F(OutputSettings, APanelOpenedOnALockedNodeSquaresTheSize)
{
    SetSize(6, 9);
    Panel panel = Open();
    QTest::mouseClick(panel.lock, Qt::LeftButton, {}, QPoint(6, panel.lock->height() / 2));
    // Locking has just squared the size to {9, 9}. Setting {6, 9} again makes the sides unequal
    // while the node stays locked, so the result below comes from opening the panel.
    SetSize(6, 9);
    panel = Open();
    EXPECT_TRUE(panel.lock->isChecked());
    EXPECT_EQ(panel.width->currentText(), "512");
    EXPECT_EQ(panel.height->currentText(), "512");
    EXPECT_EQ(Size(node_), (std::pair {9, 9}));
}

// Answers the folder dialog with `folder` (empty: Cancel), then, when it was
// answered, the format dialog by clicking `formats` and OK (none: Cancel);
// `beforeOk` runs just before OK.
void AnswerBake(const std::filesystem::path& folder, std::vector<const char*> formats,
                std::function<void()> beforeOk = nullptr)
{
    // Only arranges the answer and returns; the dialogs appear later, inside the click on the bake
    // button. The lambdas therefore capture by copy, as the parameters are gone by the time they
    // run.
    AnswerModal([=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Bake Quintaria Outputs");
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        // No answer for a format dialog is arranged on this path, because cancelling the folder
        // dialog ends the bake.
        if (folder.empty()) {
            dialog->reject();
            return;
        }
        dialog->setDirectory(QString::fromStdString(folder.string()));
        // Arranged before the folder is accepted, since the format dialog opens as a consequence
        // of that.
        AnswerModal([=](QWidget* format) {
            ASSERT_EQ(format->objectName(), "bakeFormatDlg");
            auto* buttons = format->findChild<QDialogButtonBox*>("buttonBox");
            if (formats.empty()) {
                buttons->button(QDialogButtonBox::Cancel)->click();
                return;
            }
            for (const char* radio : formats) {
                // The buttons are clicked in the order given and exclude one another, so the last
                // one named decides the format.
                QTest::mouseClick(format->findChild<QRadioButton*>(radio), Qt::LeftButton);
            }
            if (beforeOk) {
                beforeOk();
            }
            buttons->button(QDialogButtonBox::Ok)->click();
        });
        // QFileDialog declares accept as protected, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

TEST_F(OutputSettings, BakeWritesEveryOutputInTheChosenFormat)
{
    // The node's name becomes the first part of the file names, as in M_A.JPG.
    node_->SetName(u"M");
    const Panel panel = Open();
    ASSERT_NE(panel.bake, nullptr);
    const auto folder = root_->Path() / "baked";
    std::filesystem::create_directories(folder);

    // Cancelled at either dialog: nothing is written.
    AnswerBake({}, {});
    QTest::mouseClick(panel.bake, Qt::LeftButton);
    // This time the folder is accepted and the format dialog cancelled.
    AnswerBake(folder, {});
    QTest::mouseClick(panel.bake, Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // TIFF, then JPEG, then OK.
    AnswerBake(folder, {"radioButton_6", "radioButton_2"});
    QTest::mouseClick(panel.bake, Qt::LeftButton);
    // The TIFF button was clicked first, so these names also show that the later choice of JPEG
    // replaced it.
    for (const char* file : {"M_A.JPG", "M_B.JPG"}) {
        const QImage image(QString::fromStdString((folder / file).string()));
        EXPECT_FALSE(image.isNull()) << file;
        // The size of the outputs' node in the package.
        EXPECT_EQ(image.size(), QSize(32, 16)) << file;
    }
    // Those two files and nothing else.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
}

TEST_F(OutputSettings, ABakeIntoAFolderRemovedMeanwhileIsShownAsAWarning)
{
    const Panel panel = Open();
    const auto folder = root_->Path() / "gone";
    std::filesystem::create_directories(folder);
    QString text;
    // The folder passes the first dialog and is removed just before OK, so the bake itself meets
    // the missing path. The message box opens after that OK, so its answer is arranged here too.
    // Capturing by reference works because the click below runs all of this before the locals end.
    AnswerBake(folder, {"radioButton"}, [&] {
        std::filesystem::remove_all(folder);
        AnswerModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
    });
    QTest::mouseClick(panel.bake, Qt::LeftButton);
    EXPECT_EQ(text, "Function: BakeAllQuintariaOutputs - Invalid Filepath passed to BakeAllQuintariaOutputs");
    // The failed bake must not create the folder again.
    EXPECT_FALSE(std::filesystem::exists(folder));
    // The host lives on: the panel still answers.
    EXPECT_EQ(panel.width->count(), 8);
}

TEST_F(OutputSettings, ScreenshotOfThePanel)
{
    SetSize(10, 9);
    const Panel panel = Open();
    ASSERT_NE(panel.widget, nullptr);
    // A fixed size, so the picture does not depend on how wide the editor happens to lay the panel
    // out.
    panel.widget->resize(342, 140);
    PluginTest::GrabAndCheck(*panel.widget, "output_settings_panel.png",
                             {"Lock Ratio", "Width:", "Height:", "Bake Outputs"});
}

} // namespace
