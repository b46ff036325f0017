// The graph texture map's editor through the host driver when values reach
// the inputs without a widget, and when what the widgets point at goes
// while the editor is open. Values brought in by a preset chosen in the
// preset panel, a reload, a reset, a graph chosen again or a clone are in
// the run-time block as well, so that the host's next time change (which
// reads the block into the inputs) keeps them; the engine's call log shows
// the renders each change asks for. A node deleted under its open editor,
// and a package switched by script under it, leave nothing that reaches
// freed memory (the suite runs under AddressSanitizer).
#include "editor_widgets.h"
#include "engine_watch.h"
#include "input_package.h"
#include "material_editor.h"
#include "node_access.h"
#include "plugin_shutdown.h"
#include "staged_plugin.h"

#include "framework/model/input_instance_numerical.h"
#include "tests/plugin/package_fixture.h"

#include <host_controls.h>
#include <iparamb2.h>
#include <maxapi.h>
#include <rollup_stack.h>
#include <win32_test_controls.h>

#include <QDoubleSpinBox>
#include <QListWidget>
#include <QSlider>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace PluginTest;

constexpr Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);

// Function ids of IQuintariaTexMap.
constexpr FunctionID kSetPackageAndGraphNames = 4;
constexpr FunctionID kReloadQuintaria = 5;
constexpr FunctionID kResetInputsToDefault = 6;
constexpr FunctionID kSetInputInt = 11;
constexpr FunctionID kSetInputFloat = 12;

// Controls of the package browser page.
constexpr int kGraphList = 1005;
constexpr int kResetButton = 1028;

// A level set in the editor before the change: one whose shortest decimal
// text has more digits than a float's six.
constexpr float kEditedLevel = 85.0f / 255.0f;

// A time the host moves to, away from 0 where the node rendered last.
constexpr TimeValue kLaterTime = 160;

ProcessPlugin& Started() { return StartPluginOnce("[Quintaria Renderer Settings]\nGlobalX=16\nGlobalY=16\nEngine=CPU\n"); }

const ::testing::Environment* const theShutDown = ::testing::AddGlobalTestEnvironment(new ShutDownPlugin(&Started));

// Graphs Wood and Stone, each with a float "level" (default 0.5) and an
// integer "count" (default 3), and the preset "Grain" setting them to 0.25
// and 7.
std::vector<std::uint8_t> WoodPackage()
{
    std::vector<GraphSpec> graphs(2);
    graphs[1].label = "Stone";
    graphs[1].pkgurl = "pkg://stone";
    for (GraphSpec& graph : graphs) {
        graph.inputs = InputXml("level", 5, 0, "0.5") + InputXml("count", 20, 4, "3");
        graph.presets = "<qntpresets><qntpreset pkgurl=\"" + graph.pkgurl +
                        "\" label=\"Grain\">"
                        "<presetinput identifier=\"level\" uid=\"5\" type=\"0\" value=\"0.25\"/>"
                        "<presetinput identifier=\"count\" uid=\"20\" type=\"4\" value=\"7\"/>"
                        "</qntpreset></qntpresets>";
    }
    return InputPackage(graphs);
}

// A graph Marble with a float "grain" (default 0.2).
std::vector<std::uint8_t> MarblePackage()
{
    GraphSpec marble;
    marble.label = "Marble";
    marble.pkgurl = "pkg://marble";
    marble.inputs = InputXml("grain", 5, 0, "0.2");
    return InputPackage({marble});
}

template <class T>
T InputValue(BitmapTex* node, const char* identifier)
{
    const auto* input = dynamic_cast<const Korvane::InputInstanceNumerical<T>*>(InputOf(node, identifier));
    EXPECT_NE(input, nullptr) << identifier;
    return input != nullptr ? input->value() : T(-1);
}

template <class T>
T BlockValue(BitmapTex* node, const char* identifier, TimeValue t)
{
    T value(-1);
    Interval valid = FOREVER;
    EXPECT_TRUE(BlockOf(node)->GetValue(ParamOf(node, identifier), t, value, valid)) << identifier;
    return value;
}

FPValue Float(float f)
{
    FPValue value;
    value.Load(TYPE_FLOAT, f);
    return value;
}

FPValue Int(int i)
{
    FPValue value;
    value.Load(TYPE_INT, i);
    return value;
}

// The node's main-thread tasks run until none is left and none comes for a
// while (a finished run's task may start the next run).
void Settle()
{
    HostControl::PumpMainThreadTasks(
        [] {
            return HostControl::PendingMainThreadTaskCount() == 0 &&
                   !HostControl::WaitForMainThreadTask(std::chrono::milliseconds(300));
        },
        std::chrono::seconds(20));
}

// How the values reach the inputs of the shown graph.
enum class Change {
    PresetChosenInPanel,    // "Grain" double-clicked in the preset panel
    ReloadedByScript,       // reloadQuintaria
    ResetByScript,          // resetInputsToDefault
    ResetInPackageBrowser,  // the package browser's Reset button
    GraphChosenAgain,       // Stone, then Wood again in the package browser
    Cloned,                 // the node cloned, the clone's editor opened
};

struct ChangeCase {
    const char* name;
    Change change;
    float level;
    int count;
    // Starts of the engine the change asks for: one per change; none for
    // the script's reset, which starts no render.
    std::size_t renders;
};

class InputEditorMends : public ::testing::Test {
protected:
    void SetUp() override
    {
        Started();
        HostControl::SetMainThread();
        GetCOREInterface()->SetTime(0);
        root_ = std::make_unique<TempRoot>("input_editor_mends");
        PackageTest::WriteBytes(root_->Path() / "wood.qntar", WoodPackage());
        PackageTest::WriteBytes(root_->Path() / "marble.qntar", MarblePackage());
        node_ = CreateTexmap(kGraphNodeClass);
        const std::u16string path = HostForm(root_->Path() / "wood.qntar");
        static_cast<IParamBlock2*>(node_->GetReference(1))->SetValue(2, 0, path.c_str());
        ASSERT_NE(BlockOf(node_), nullptr);
        Settle();
        Open(node_);
    }
    void TearDown() override
    {
        editors_.clear();
        Settle();
        for (BitmapTex* node : {clone_, node_}) {
            if (node != nullptr) {
                node->DeleteMe();
            }
        }
        GetCOREInterface()->SetTime(0);
    }

    // The node's editor opened as the host opens it, shown so that clicks
    // land on laid-out widgets.
    MaxHost::MaterialEditor& Open(BitmapTex* node)
    {
        editors_.push_back(std::make_unique<MaxHost::MaterialEditor>(*node));
        MaxHost::MaterialEditor& editor = *editors_.back();
        EXPECT_NE(editor.Dialog(), nullptr);
        if (QWidget* pages = editor.Stack().Container()) {
            pages->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(pages));
        }
        return editor;
    }
    MaxHost::MaterialEditor& Editor() { return *editors_.back(); }

    // The page of the last editor with that title; its index, -1 when none.
    int FindPage(const std::u16string& title)
    {
        const RollupStack& stack = Editor().Stack();
        for (int i = 0; i < stack.NumPages(); ++i) {
            if (stack.PageAt(i).title.str() == title) {
                return i;
            }
        }
        return -1;
    }
    HWND BrowserControl(int id)
    {
        const int page = FindPage(u"Quintaria Package Browser");
        EXPECT_GE(page, 0);
        return page >= 0 ? GetDlgItem(Editor().Stack().PageAt(page).dialog, id) : nullptr;
    }

    FPValue Call(FunctionID id, const std::vector<FPValue>& args = {})
    {
        FPValue result;
        EXPECT_EQ(CallTexMap(node_, id, result, args), FPS_OK);
        return result;
    }

    void DoubleClickPreset(const QString& label)
    {
        const int page = FindPage(u"Quintaria Presets");
        ASSERT_GE(page, 0);
        auto* list = Editor().Stack().PageAt(page).widget->findChild<QListWidget*>(QStringLiteral("listWidget"));
        ASSERT_NE(list, nullptr);
        const QList<QListWidgetItem*> found = list->findItems(label, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        const QPoint centre = list->visualItemRect(found.front()).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, centre);
    }
    void ChooseGraph(const char16_t* label)
    {
        HWND list = BrowserControl(kGraphList);
        const auto index = SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(label));
        ASSERT_GE(index, 0);
        win32test::ChooseComboEntry(list, static_cast<int>(index));
        Settle();
    }

    // Makes the change; the node whose editor then shows the values.
    BitmapTex* Make(Change change)
    {
        switch (change) {
        case Change::PresetChosenInPanel: DoubleClickPreset(QStringLiteral("Grain")); break;
        case Change::ReloadedByScript: Call(kReloadQuintaria); break;
        case Change::ResetByScript: Call(kResetInputsToDefault); break;
        case Change::ResetInPackageBrowser: SendMessageW(BrowserControl(kResetButton), BM_CLICK, 0, 0); break;
        case Change::GraphChosenAgain:
            ChooseGraph(u"Stone");
            ChooseGraph(u"Wood");
            break;
        case Change::Cloned:
            clone_ = static_cast<BitmapTex*>(CloneRefHierarchy(node_));
            Settle();
            Open(clone_);
            return clone_;
        }
        return node_;
    }

    std::unique_ptr<TempRoot> root_;
    BitmapTex* node_ = nullptr;
    BitmapTex* clone_ = nullptr;
    std::vector<std::unique_ptr<MaxHost::MaterialEditor>> editors_;
};

class ValuesReachingTheInputs : public InputEditorMends, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ValuesReachingTheInputs, StayThroughATimeChangeAndRenderOncePerChange)
{
    const ChangeCase& c = GetParam();
    // Edited in the editor by script: through the widgets into inputs and
    // block.
    Call(kSetInputFloat, {Float(kEditedLevel), ScriptText(u"level")});
    Call(kSetInputInt, {Int(9), ScriptText(u"count")});
    Settle();
    ASSERT_EQ(BlockValue<float>(node_, "level", 0), kEditedLevel);

    EngineWatch engine;
    ASSERT_TRUE(engine.Loaded());
    BitmapTex* shown = Make(c.change);
    ASSERT_NE(shown, nullptr);
    HostControl::PumpMainThreadTasks([&] { return engine.LinesStartingWith("Start ").size() >= c.renders; },
                                     std::chrono::seconds(30));
    Settle();
    EXPECT_EQ(engine.LinesStartingWith("Start ").size(), c.renders);
    ASSERT_EQ(InputValue<float>(shown, "level"), c.level);
    ASSERT_EQ(InputValue<int>(shown, "count"), c.count);

    // The host's time moves: the open editor reads the block into the
    // inputs at that time.
    Editor().SetTime(kLaterTime);
    EXPECT_EQ(InputValue<float>(shown, "level"), c.level);
    EXPECT_EQ(InputValue<int>(shown, "count"), c.count);
    EXPECT_EQ(BlockValue<float>(shown, "level", kLaterTime), c.level);
    EXPECT_EQ(BlockValue<int>(shown, "count", kLaterTime), c.count);
}

const ChangeCase kChanges[] = {
    {"PresetChosenInPanel", Change::PresetChosenInPanel, 0.25f, 7, 1},
    {"ReloadedByScript", Change::ReloadedByScript, kEditedLevel, 9, 1},
    {"ResetByScript", Change::ResetByScript, 0.5f, 3, 0},
    {"ResetInPackageBrowser", Change::ResetInPackageBrowser, 0.5f, 3, 1},
    {"GraphChosenAgain", Change::GraphChosenAgain, kEditedLevel, 9, 2},
    {"Cloned", Change::Cloned, kEditedLevel, 9, 0},
};
INSTANTIATE_TEST_SUITE_P(Changes, ValuesReachingTheInputs, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// A clone leaves its source whole: the class still describes the source's
// run-time block, and a value set in either block shows in that node's own
// open editor.
TEST_F(InputEditorMends, ACloneAndItsSourceEachKeepAWorkingBlockAndEditor)
{
    clone_ = static_cast<BitmapTex*>(CloneRefHierarchy(node_));
    ASSERT_NE(clone_, nullptr);
    Settle();
    Open(clone_);
    auto* classDesc = static_cast<ClassDesc2*>(Started().plugin.FindClass(kGraphNodeClass));
    ASSERT_NE(classDesc, nullptr);
    ASSERT_NE(BlockOf(clone_), BlockOf(node_));
    const std::pair<BitmapTex*, float> edits[] = {{node_, 0.75f}, {clone_, 0.25f}, {node_, 0.5f}};
    for (const auto& [node, level] : edits) {
        SCOPED_TRACE(node == node_ ? "source" : "clone");
        ParamBlockDesc2* desc = BlockOf(node)->GetDesc();
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(classDesc->GetParamBlockDescByID(desc->ID), desc);
        ASSERT_TRUE(BlockOf(node)->SetValue(ParamOf(node, "level"), 0, level));
        Settle();
        MaxHost::MaterialEditor& editor = *editors_[node == node_ ? 0 : 1];
        QWidget* widget = WidgetLabelled(editor.Stack().Container(), "level");
        ASSERT_NE(widget, nullptr);
        auto* spin = widget->findChild<QDoubleSpinBox*>();
        ASSERT_NE(spin, nullptr);
        EXPECT_NEAR(spin->value(), level, 1e-3);
        EXPECT_EQ(InputValue<float>(node, "level"), level);
    }
}

TEST_F(InputEditorMends, ANodeDeletedWithItsEditorOpenTakesItsPagesAndLeavesTheEditorToTimeChangesAndClosing)
{
    ASSERT_GE(FindPage(u"Wood"), 0);
    node_->DeleteMe();
    node_ = nullptr;
    EXPECT_LT(FindPage(u"Wood"), 0);
    Settle();
    // The host may still tell the editor of a time change or reload it.
    Editor().SetTime(kLaterTime);
    Editor().Dialog()->ReloadDialog();
    Editor().Close();
    // The pages the node left (package browser, presets, coordinates) go
    // with the editor.
    EXPECT_EQ(Editor().Stack().NumPages(), 0);
}

TEST_F(InputEditorMends, APackageSwitchedByScriptUnderTheOpenEditorShowsWidgetsOfTheNewGraphThatEdit)
{
    const std::u16string path = HostForm(root_->Path() / "marble.qntar");
    EXPECT_TRUE(Call(kSetPackageAndGraphNames, {ScriptText(path.c_str()), ScriptText(u"Marble")}).i);
    Settle();
    EXPECT_LT(FindPage(u"Wood"), 0);
    const int page = FindPage(u"Marble");
    ASSERT_GE(page, 0);
    auto* slider = Editor().Stack().PageAt(page).widget->findChild<QSlider*>(QStringLiteral("grain"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 20);

    slider->setFocus();
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(slider, Qt::Key_Right);
    }
    EXPECT_EQ(slider->value(), 25);
    EXPECT_EQ(InputValue<float>(node_, "grain"), 25 * 0.01f);
    EXPECT_EQ(BlockValue<float>(node_, "grain", 0), 25 * 0.01f);
    Settle();
    Editor().SetTime(kLaterTime);
    EXPECT_EQ(InputValue<float>(node_, "grain"), 25 * 0.01f);
    Editor().Close();
}

} // namespace
