// The float, integer and boolean input widgets as the host shows them: the
// staged plug-in loaded through the host driver, a graph texture map whose
// package (written with the test kit) has scalar inputs that the engine
// graph reads, its editor opened by the host driver's material editor. Each
// widget is found in the editor's pages by its label and driven with QTest
// (keys, typed text, clicks, the wheel), by host time changes and by the
// node's script setters; the input, the run-time block, its controllers and
// the stand-in engine's call log are read back after each step.
#include "editor_widgets.h"
#include "engine_watch.h"
#include "material_editor.h"
#include "node_access.h"
#include "plugin_shutdown.h"
#include "staged_plugin.h"

#include "framework/model/input_instance_numerical.h"
#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/qntar_writer.h"
#include "tests/plugin/input_widgets_fixture.h"

#include <control.h>
#include <host_controls.h>
#include <maxapi.h>
#include <ref.h>
#include <rollup_stack.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace PluginTest;
using enum Zel::Max::Commands::IGraphNode::FunctionIds;

constexpr int kIntMax = std::numeric_limits<int>::max();

ProcessPlugin& Started() { return StartPluginOnce("[Quintaria Renderer Settings]\nGlobalX=16\nGlobalY=16\nEngine=CPU\n"); }

const ::testing::Environment* const theShutDown = ::testing::AddGlobalTestEnvironment(new ShutDownPlugin(&Started));

// The graph "Dials": scalar inputs (uids from 10, in this order) that the
// engine graph reads into its one output, so an edit of any of them pushes
// the input and renders again.
std::vector<InputWidgetsTest::InputSpec> ScalarInputs()
{
    const std::vector<std::pair<std::string, std::string>> unit = {{"min", "0"}, {"max", "1"}};
    const std::vector<std::pair<std::string, std::string>> ten = {{"min", "0"}, {"max", "10"}};
    return {
        {0, "level", "0.123", "slider", unit, {}},
        {0, "levelClamped", "0.5", "slider", {{"min", "0"}, {"max", "1"}, {"clamp", "on"}}, {}},
        {0, "$time", "0", "slider", {{"min", "0"}, {"max", "100"}}, {}},
        {4, "count", "500", "slider", {{"min", "0"}, {"max", "1000"}}, {}},
        {4, "small", "2", "slider", ten, {}},
        {4, "smallClamped", "2", "slider", {{"min", "0"}, {"max", "10"}, {"clamp", "on"}}, {}},
        {4, "$randomseed", "0", "slider", ten, {}},
        {4, "on", "0", "togglebutton", {}, {}},
    };
}

std::vector<std::uint8_t> ScalarPackage()
{
    TestKit::EngineGraphWriter assembly(0x4321);
    std::uint32_t uid = 10;
    std::uint32_t node = 0;
    TestKit::XmlElement inputs("inputs");
    for (const InputWidgetsTest::InputSpec& spec : ScalarInputs()) {
        if (spec.type == 0) {
            assembly.floatInput(uid, std::stof(spec.defaultText));
        } else {
            assembly.intInput(uid, std::stoi(spec.defaultText));
        }
        const std::uint32_t reader = assembly.inputReader(uid, true);
        node = uid == 10 ? reader : assembly.combine(node, reader);
        inputs.child(InputWidgetsTest::InputElement(spec, uid++));
    }
    assembly.imageOutput(InputWidgetsTest::kOutputUid, node, 0);
    TestKit::XmlElement outputs("outputs");
    outputs.child(TestKit::XmlElement("output")
                      .attribute("uid", InputWidgetsTest::kOutputUid)
                      .attribute("identifier", "basecolor")
                      .attribute("format", 0));
    TestKit::XmlElement graph("graph");
    graph.attribute("label", "Dials").attribute("pkgurl", "pkg://Dials").child(std::move(outputs)).child(std::move(inputs));
    const std::string xml = TestKit::descriptionXml(0x4321, {graph});
    return TestKit::QntarWriter()
        .file("assemblies/content/0000/d.qntasm", assembly.build())
        .file("assemblies/content/0000/d.xml", std::string_view(xml))
        .build(TestKit::QntarWriter::Compression::Store);
}

// The parameters of a block that changed (a value set, or a key of its
// controller), as the block's dependents hear of them.
class BlockWrites : public MaxSDK::SingleWeakRefMaker {
public:
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, bool) override
    {
        if (message == REFMSG_CHANGE && target == GetRef()) {
            written.push_back(static_cast<IParamBlock2*>(target)->LastNotifyParamID());
        }
        return REF_SUCCEED;
    }
    std::vector<ParamID> written;
};

class ScalarEditorHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        Started();
        HostControl::SetMainThread();
        ScriptEngineControl::Reset();
        GetCOREInterface()->SetTime(0);
        root_ = std::make_unique<TempRoot>("scalar_editor_host");
        node_ = NodeWithPackage(root_->Path() / "dials.qntar", ScalarPackage());
        ASSERT_NE(BlockOf(node_), nullptr);
        EngineWatch::RunTasks();
        // The first load started the engine.
        engine_ = EngineWatch();
        ASSERT_TRUE(engine_.Loaded());

        // From here on every block write and engine call counts.
        writes_.SetRef(BlockOf(node_));
        engine_.Mark();
        editor_ = std::make_unique<MaxHost::MaterialEditor>(*node_);
        ASSERT_NE(editor_->Dialog(), nullptr);
        // Shown and active, so that clicks give focus.
        QWidget* pages = editor_->Stack().Container();
        pages->show();
        QApplication::setActiveWindow(pages);
        ASSERT_TRUE(QTest::qWaitForWindowActive(pages));
    }
    void TearDown() override
    {
        editor_.reset();
        EngineWatch::RunTasks();
        writes_.SetRef(nullptr);
        node_->DeleteMe();
        GetCOREInterface()->SetTime(0);
    }

    // The widget of an input, found by the label it shows.
    QWidget* Widget(const std::string& identifier) const
    {
        const char* label = identifier == "$randomseed" ? "Random Seed" : identifier == "$time" ? "Time" : nullptr;
        return WidgetLabelled(editor_->Stack().Container(),
                              label != nullptr ? QString(label) : QString::fromStdString("Label of " + identifier));
    }
    template <class T>
    T* Control(const std::string& identifier) const
    {
        QWidget* widget = Widget(identifier);
        return widget != nullptr ? widget->findChild<T*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    }
    // What the widget's controls show: slider position and spin-box text,
    // or the check box's state.
    std::string Shown(const std::string& identifier) const
    {
        if (auto* box = Control<QCheckBox>(identifier)) {
            return box->isChecked() ? "checked" : "unchecked";
        }
        auto* slider = Control<QSlider>(identifier);
        auto* spin = Control<QAbstractSpinBox>(identifier);
        return slider != nullptr && spin != nullptr ? std::to_string(slider->value()) + " " + spin->text().toStdString()
                                                    : std::string("no controls");
    }
    // The slider's range as "min..max".
    std::string Range(const std::string& identifier) const
    {
        auto* slider = Control<QSlider>(identifier);
        return slider != nullptr ? std::to_string(slider->minimum()) + ".." + std::to_string(slider->maximum()) : "";
    }

    // The input's value, and the parameter's at time t (float and integer
    // values are both exact as doubles).
    double InputValue(const std::string& identifier) const
    {
        Korvane::InputInstanceBase* input = InputOf(node_, identifier.c_str());
        if (auto* number = dynamic_cast<Korvane::InputInstanceNumerical<float>*>(input)) {
            return number->value();
        }
        auto* integer = dynamic_cast<Korvane::InputInstanceNumerical<int>*>(input);
        return integer != nullptr ? integer->value() : std::nan("");
    }
    double BlockValue(const std::string& identifier, TimeValue t = 0) const
    {
        const ParamID id = ParamOf(node_, identifier.c_str());
        Interval valid = FOREVER;
        if (BlockOf(node_)->GetParameterType(id) == TYPE_FLOAT) {
            float value = 0.0f;
            BlockOf(node_)->GetValue(id, t, value, valid);
            return value;
        }
        int value = 0;
        BlockOf(node_)->GetValue(id, t, value, valid);
        return value;
    }
    // Input, controls and parameter together.
    std::string State(const std::string& identifier) const
    {
        return std::to_string(InputValue(identifier)) + " | " + Shown(identifier) + " | " +
               std::to_string(BlockValue(identifier));
    }

    // A keyed controller on the input's parameter, taking the value at time
    // 0 as its first key.
    ::Control* Animate(const std::string& identifier)
    {
        const ParamID id = ParamOf(node_, identifier.c_str());
        ::Control* control = NewDefaultController(BlockOf(node_)->GetAnimParamControlType(id));
        EXPECT_NE(control, nullptr);
        BlockOf(node_)->SetControllerByID(id, 0, control);
        return control;
    }
    static float KeyAt(::Control* control, TimeValue t)
    {
        float value = 0.0f;
        Interval valid = FOREVER;
        control->GetValue(t, &value, valid);
        return value;
    }

    // A turn of the wheel by one notch over the widget's centre.
    static void Wheel(QWidget* widget)
    {
        const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
        QWheelEvent turn(centre, widget->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &turn);
    }

    std::unique_ptr<TempRoot> root_;
    BitmapTex* node_ = nullptr;
    EngineWatch engine_;
    BlockWrites writes_;
    std::unique_ptr<MaxHost::MaterialEditor> editor_;
};

TEST_F(ScalarEditorHost, BindingShowsTheValuesWritingAndRenderingNothing)
{
    struct Row {
        const char* identifier;
        double value;
        const char* shown;
        const char* range;
    };
    const Row rows[] = {
        // 0.123 shows 12 hundredths and two decimals; the input keeps it.
        {"level", 0.123f, "12 0.12", "0..100"},
        {"$time", 0.0f, "0 0.00", "0..10000"},
        {"count", 500, "500 500", "0..1000"},
        {"$randomseed", 0, "0 0", "0..2147483647"},
        {"on", 0, "unchecked", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier);
        EXPECT_EQ(InputValue(row.identifier), row.value);
        EXPECT_EQ(Shown(row.identifier), row.shown);
        EXPECT_EQ(Range(row.identifier), row.range);
    }
    // The spin box limits the value by the clamp flag, the seed's up to the
    // 32-bit maximum.
    EXPECT_EQ(Control<QSpinBox>("small")->maximum(), kIntMax);
    EXPECT_EQ(Control<QSpinBox>("smallClamped")->maximum(), 10);
    EXPECT_EQ(Control<QSpinBox>("$randomseed")->maximum(), kIntMax);

    EngineWatch::RunTasks();
    EXPECT_TRUE(writes_.written.empty());
    EXPECT_TRUE(engine_.LinesStartingWith("Start ").empty());
}

// Road 1: a user's edit reaches input and block and renders.
TEST_F(ScalarEditorHost, EditsByKeysAndClicksReachInputAndBlockAndRender)
{
    struct Row {
        const char* identifier;
        std::function<void()> edit;
        double value;
        const char* shown;
    };
    const Row rows[] = {
        {"level",
         [&] {
             QSlider* slider = Control<QSlider>("level");
             slider->setFocus();
             for (int i = 12; i < 37; ++i) {
                 QTest::keyClick(slider, Qt::Key_Right);
             }
         },
         37 * 0.01f, "37 0.37"},
        {"count", [&] { Enter(Control<QSpinBox>("count"), "321"); }, 321, "321 321"},
        {"on", [&] { QTest::mouseClick(Control<QCheckBox>("on"), Qt::LeftButton); }, 1, "checked"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier);
        engine_.Mark();
        row.edit();
        EXPECT_EQ(InputValue(row.identifier), row.value);
        EXPECT_EQ(BlockValue(row.identifier), row.value);
        EXPECT_EQ(Shown(row.identifier), row.shown);
        EXPECT_TRUE(engine_.AwaitRender());
    }
}

TEST_F(ScalarEditorHost, TypedFloatsWidenOrClampTheSliderAndUneditedOrRefusedTextKeepsTheValue)
{
    const QString tab;
    struct Row {
        const char* identifier;
        QString typed; // empty: tabbed through
        double value;
        const char* shown;
        const char* range;
    };
    const Row rows[] = {
        // Unedited: the input keeps 0.123, not the 0.12 the box shows.
        {"level", tab, 0.123f, "12 0.12", "0..100"},
        // Letters are refused: nothing changes.
        {"level", "abc", 0.123f, "12 0.12", "0..100"},
        // Clamp off: the slider widens to the value and narrows again.
        {"level", "5", 5.0f, "500 5.00", "0..500"},
        {"level", "0.5", 0.5f, "50 0.50", "0..100"},
        // Clamp on: the box shows the end, the input and block hold it.
        {"levelClamped", "5", 1.0f, "100 1.00", "0..100"},
        // Beyond single precision: the largest finite float.
        {"level", QString(40, '9'), std::numeric_limits<float>::max(), nullptr, "0..2147483647"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier + (" " + row.typed.toStdString()));
        auto* spin = Control<QDoubleSpinBox>(row.identifier);
        ASSERT_NE(spin, nullptr);
        if (row.typed.isEmpty()) {
            spin->setFocus();
            QTest::keyClick(spin, Qt::Key_Tab);
        } else {
            Enter(spin, row.typed);
        }
        EXPECT_EQ(InputValue(row.identifier), row.value);
        EXPECT_EQ(BlockValue(row.identifier), row.value);
        if (row.shown != nullptr) {
            EXPECT_EQ(Shown(row.identifier), row.shown);
        }
        EXPECT_EQ(Range(row.identifier), row.range);
    }
    EXPECT_EQ(Control<QSlider>("level")->value(), kIntMax);
}

TEST_F(ScalarEditorHost, TypedIntegersWidenTheSliderUnlessClampedOrTheSeed)
{
    struct Row {
        const char* identifier;
        const char* typed;
        int value;
        const char* range;
    };
    const Row rows[] = {
        {"small", "25", 25, "0..25"},
        {"small", "-5", -5, "-5..10"},
        // The spin box refuses the "5" of "25": 2 stays.
        {"smallClamped", "25", 2, "0..10"},
        // The seed goes up to the 32-bit maximum; its slider already does.
        {"$randomseed", "2147483647", kIntMax, "0..2147483647"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.identifier) + " " + row.typed);
        Enter(Control<QSpinBox>(row.identifier), row.typed);
        EXPECT_EQ(InputValue(row.identifier), row.value);
        EXPECT_EQ(BlockValue(row.identifier), row.value);
        EXPECT_EQ(Shown(row.identifier), std::to_string(row.value) + " " + std::to_string(row.value));
        EXPECT_EQ(Range(row.identifier), row.range);
    }
}

// An animated parameter: an edit keys the host's current time, and a time
// between the keys shows the value there without writing anything back.
TEST_F(ScalarEditorHost, EditsKeyTheHostsTimeAndATimeBetweenKeysShowsTheValueThere)
{
    struct Row {
        const char* identifier;
        std::function<void()> edit;
        float keyed;      // at time 160, after the edit
        double between;   // the input at time 80
        const char* shown; // at time 80
    };
    const Row rows[] = {
        // 0.123 at 0, 1 at 160: 0.5615 at 80.
        {"level",
         [&] {
             QSlider* slider = Control<QSlider>("level");
             slider->setFocus();
             QTest::keyClick(slider, Qt::Key_End);
         },
         1.0f, 0.123f + (1.0f - 0.123f) * 0.5f, "56 0.56"},
        // 2 at 0, 7 at 160: 4.5 at 80, shown and applied rounded up.
        {"small", [&] { Enter(Control<QSpinBox>("small"), "7"); }, 7.0f, 5, "5 5"},
        // 0 at 0, 1 at 160: 0.5 at 80 checks the box again; the box's
        // handler, which runs inside that refresh, keys nothing.
        {"on", [&] { QTest::mouseClick(Control<QCheckBox>("on"), Qt::LeftButton); }, 1.0f, 1, "checked"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier);
        ::Control* control = Animate(row.identifier);
        ASSERT_NE(control, nullptr);
        const float first = KeyAt(control, 0);
        editor_->SetTime(160);
        row.edit();
        ASSERT_EQ(control->NumKeys(), 2);
        EXPECT_EQ(KeyAt(control, 160), row.keyed);
        EXPECT_EQ(KeyAt(control, 0), first);
        EXPECT_EQ(InputValue(row.identifier), row.keyed);

        editor_->SetTime(0);
        EXPECT_EQ(InputValue(row.identifier), first);
        editor_->SetTime(80);
        EXPECT_EQ(InputValue(row.identifier), row.between);
        EXPECT_EQ(Shown(row.identifier), row.shown);
        EXPECT_EQ(control->NumKeys(), 2);
        EXPECT_EQ(KeyAt(control, 160), row.keyed);
    }
}

// Opening the editor on an animated boolean that is on at the host's time
// shows it checked and keys nothing: binding is no edit.
TEST_F(ScalarEditorHost, OpeningTheEditorOnACheckedAnimatedBooleanKeysNothing)
{
    ::Control* control = Animate("on");
    ASSERT_NE(control, nullptr);
    float on = 1.0f;
    control->SetValue(100, &on);
    ASSERT_EQ(control->NumKeys(), 2);
    // Half-way the key is 0.5, so the input is on; the editor closes there.
    editor_->SetTime(50);
    ASSERT_EQ(InputValue("on"), 1);
    editor_.reset();
    writes_.written.clear();

    editor_ = std::make_unique<MaxHost::MaterialEditor>(*node_);
    ASSERT_NE(editor_->Dialog(), nullptr);
    EXPECT_EQ(Shown("on"), "checked");
    EXPECT_EQ(InputValue("on"), 1);
    EXPECT_EQ(control->NumKeys(), 2);
    EXPECT_EQ(KeyAt(control, 0), 0.0f);
    EXPECT_EQ(KeyAt(control, 100), 1.0f);
    EXPECT_EQ(writes_.written, std::vector<ParamID>());
}

// A controller's value beyond the slider reaches the input unclamped; only
// the slider stops at its end.
TEST_F(ScalarEditorHost, AnAnimatedIntegerBeyondTheSliderReachesTheInputUnclamped)
{
    ::Control* control = Animate("small");
    ASSERT_NE(control, nullptr);
    float fifty = 50.0f;
    control->SetValue(100, &fifty);
    editor_->SetTime(100);
    EXPECT_EQ(InputValue("small"), 50);
    EXPECT_EQ(Shown("small"), "10 50");
    EXPECT_EQ(control->NumKeys(), 2);
}

// Road 2 without controllers: the host writes the block; each widget shows
// and applies the value, and the handlers its controls set off write
// nothing back (the host's write is the only one).
TEST_F(ScalarEditorHost, AHostWriteOfTheBlockIsShownAndNotWrittenBack)
{
    struct Row {
        const char* identifier;
        double value;
        const char* shown;
    };
    const Row rows[] = {
        {"level", 0.37f, "37 0.37"},
        {"count", 42, "42 42"},
        {"on", 1, "checked"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier);
        const ParamID id = ParamOf(node_, row.identifier);
        writes_.written.clear();
        if (BlockOf(node_)->GetParameterType(id) == TYPE_FLOAT) {
            BlockOf(node_)->SetValue(id, 0, static_cast<float>(row.value));
        } else {
            BlockOf(node_)->SetValue(id, 0, static_cast<int>(row.value));
        }
        EXPECT_EQ(InputValue(row.identifier), row.value);
        EXPECT_EQ(Shown(row.identifier), row.shown);
        EXPECT_EQ(writes_.written, std::vector<ParamID> {id});
    }
}

// Road 3: the script setters, each handing its own value type, with the
// editor open.
TEST_F(ScalarEditorHost, ScriptSettersSetInputControlsAndBlock)
{
    struct Row {
        FunctionID setter;
        const char16_t* name;
        const char* identifier;
        FPValue value;
        double held;
        const char* shown;
    };
    FPValue quarter;
    quarter.Load(TYPE_FLOAT, 0.75f);
    FPValue count;
    count.Load(TYPE_INT, 321);
    FPValue seed;
    seed.Load(TYPE_INT, 12345);
    FPValue on;
    on.Load(TYPE_BOOL, TRUE);
    const Row rows[] = {
        {kSetInputFloat, u"level", "level", quarter, 0.75f, "75 0.75"},
        {kSetInputInt, u"count", "count", count, 321, "321 321"},
        {kSetInputInt, u"randomseed", "$randomseed", seed, 12345, "12345 12345"},
        {kSetInputBool, u"on", "on", on, 1, "checked"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier);
        engine_.Mark();
        FPValue result;
        ASSERT_EQ(CallTexMap(node_, row.setter, result, {row.value, ScriptText(row.name)}), FPS_OK);
        EXPECT_EQ(InputValue(row.identifier), row.held);
        EXPECT_EQ(Shown(row.identifier), row.shown);
        EXPECT_EQ(BlockValue(row.identifier), row.held);
        EXPECT_TRUE(engine_.AwaitRender());
    }
    EXPECT_EQ(ScriptEngineControl::ListenerOutput().Length(), 0);
}

TEST_F(ScalarEditorHost, AScriptValueOfAnotherTypeIsReportedOnceAndChangesNothing)
{
    const char16_t* floatText = u"Mismatch Type - Expected ParamType::TYPE_FLOATorParamType2::TYPE_FLOAT_BR";
    const char16_t* intText = u"Mismatch Type - Expected ParamType::TYPE_INTorParamType2::TYPE_INT_BR";
    const char16_t* boolText = u"Mismatch Type - Expected ParamType::TYPE_BOOL";
    ExpectMismatchesReported(node_,
                             {
                                 {u"level", kSetInputInt, floatText},
                                 {u"level", kSetInputBool, floatText},
                                 {u"count", kSetInputFloat, intText},
                                 {u"randomseed", kSetInputBool, intText},
                                 {u"on", kSetInputInt, boolText},
                                 {u"on", kSetInputFloat, boolText},
                             },
                             [this](const std::string& name) {
                                 return State(name == "randomseed" ? "$randomseed" : name);
                             });
    EXPECT_TRUE(writes_.written.empty());
}

TEST_F(ScalarEditorHost, TheWheelMovesASliderOnlyAfterAClickGaveItFocus)
{
    QSlider* slider = Control<QSlider>("level");
    ASSERT_NE(slider, nullptr);
    Control<QDoubleSpinBox>("level")->setFocus();
    Wheel(slider);
    EXPECT_EQ(slider->value(), 12);
    EXPECT_EQ(InputValue("level"), 0.123f);

    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 2, slider->height() / 2));
    ASSERT_TRUE(slider->hasFocus());
    const int clicked = slider->value();
    Wheel(slider);
    EXPECT_NE(slider->value(), clicked);
    EXPECT_EQ(InputValue("level"), slider->value() * 0.01f);
    EXPECT_EQ(BlockValue("level"), slider->value() * 0.01f);
}

} // namespace
