// The colour, choice, text and vector input widgets as the host shows them:
// the staged plug-in loaded through the host driver, a graph texture map
// whose package (written with the test kit) has an input of every such
// kind, its editor opened into an offscreen rollup stack. Each widget is
// found in the editor's pages, driven with QTest as a user drives it and
// with the node's script functions through their dispatcher; the inputs
// (read back through the script getters), the run-time parameter block and
// the stand-in engine's log are checked after each step. The pages are
// grabbed to build/ui-screenshots/.
#include "editor_widgets.h"
#include "plugin_shutdown.h"
#include "staged_plugin.h"
#include "ui_test_support.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/input_instance_string.h"
#include "framework/model/output_instance.h"
#include "plugin/nodes/graph_node.h"
#include "tests/kit/stand_in_module.h"
#include "tests/plugin/input_widgets_fixture.h"
#include "tests/plugin/package_fixture.h"

#include <Qt/QMaxColorSwatch.h>
#include <control.h>
#include <host_controls.h>
#include <ifnpub.h>
#include <maxapi.h>
#include <maxscript.h>
#include <rollup_stack.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace PluginTest;
using enum Zel::Max::Commands::IGraphNode::FunctionIds;

ProcessPlugin& Started() { return StartPluginOnce("[Quintaria Renderer Settings]\nGlobalX=16\nGlobalY=16\nEngine=CPU\n"); }

const ::testing::Environment* const theShutDown = ::testing::AddGlobalTestEnvironment(new ShutDownPlugin(&Started));

__attribute__((no_sanitize("vptr"))) FPInterface* Mixin(BitmapTex* node)
{
    return static_cast<FPInterface*>(node->GetInterface(kTexMapInterface));
}
IParamBlock2* Block(BitmapTex* node) { return BlockOf(node); }

// The input's parameter id: input k of the fixture's graph has id k.
ParamID IdOf(const std::string& identifier)
{
    const auto inputs = InputWidgetsTest::Inputs();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].identifier == identifier) {
            return static_cast<ParamID>(i);
        }
    }
    ADD_FAILURE() << "no input " << identifier;
    return -1;
}

template <std::size_t N>
using Floats = std::array<float, N>;

class ValueWidgetsHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        Started();
        HostControl::SetMainThread();
        ScriptEngineControl::Reset();
        GetCOREInterface()->SetTime(0);
        engine_ = &TestKit::StandInModule::cpu();
        root_ = std::make_unique<TempRoot>("value_widgets_host");
        node_ = NodeWithPackage(root_->Path() / "gadgets.qntar", InputWidgetsTest::PackageBytes());
        ASSERT_NE(Block(node_), nullptr);
        Pump();
        Open();
    }
    void TearDown() override
    {
        Close();
        Pump();
        node_->DeleteMe();
        GetCOREInterface()->SetTime(0);
    }

    // The editor as the host opens it, shown and active so that clicks give
    // focus.
    void Open()
    {
        editor_ = std::make_unique<RollupStack>();
        dialog_ = node_->CreateParamDlg(GetCOREInterface()->GetMAXHWnd(), editor_.get());
        ASSERT_NE(dialog_, nullptr);
        QWidget* pages = editor_->Container();
        ASSERT_NE(pages, nullptr);
        pages->show();
        QApplication::setActiveWindow(pages);
        EXPECT_TRUE(QTest::qWaitForWindowActive(pages));
    }
    void Close()
    {
        if (dialog_ != nullptr) {
            dialog_->DeleteThis();
            dialog_ = nullptr;
        }
        editor_.reset();
    }
    // The host's time moves; the open editor hears of it.
    void SetTime(TimeValue t)
    {
        GetCOREInterface()->SetTime(t);
        dialog_->SetTime(t);
    }

    // Gives the colour parameter of `identifier` a controller keyed `first`
    // at time 0 and `last` at 100; the host's time moves to 50.
    ::Control* AnimateColour(const std::string& identifier, AColor first, AColor last)
    {
        ::Control* control = NewDefaultFRGBAController();
        Block(node_)->SetControllerByID(IdOf(identifier), 0, control, false);
        control->SetValue(0, &first);
        control->SetValue(100, &last);
        SetTime(50);
        return control;
    }

    // The input widget of an identifier in the editor's pages: the widget
    // whose own label shows the input's label.
    QWidget* Widget(const std::string& identifier) const
    {
        return WidgetLabelled(editor_->Container(), QString::fromStdString("Label of " + identifier));
    }
    template <class T>
    static QList<T*> Controls(QWidget* widget)
    {
        return widget != nullptr ? widget->findChildren<T*>(QString(), Qt::FindDirectChildrenOnly) : QList<T*>();
    }
    template <class T>
    static T* Control(QWidget* widget, int index = 0)
    {
        return Controls<T>(widget).value(index);
    }

    // A script function of the node called through the dispatcher, the
    // identifier last.
    FPValue Call(FunctionID id, std::vector<FPValue> args, const char16_t* identifier)
    {
        FPParams params;
        for (const FPValue& arg : args) {
            params.params.append(arg);
        }
        FPValue name;
        name.Load(TYPE_TSTR_BR, identifier);
        params.params.append(name);
        FPValue result;
        EXPECT_EQ(Mixin(node_)->Invoke(id, result, &params), FPS_OK);
        return result;
    }
    template <class T>
    void Set(FunctionID id, ParamType2 type, const T& value, const char16_t* identifier)
    {
        FPValue arg;
        arg.Load(type, value);
        Call(id, {arg}, identifier);
    }
    FPValue Get(FunctionID id, const char16_t* identifier) { return Call(id, {}, identifier); }

    template <class P>
    P BlockValue(const std::string& identifier, TimeValue t = 0) const
    {
        P value {};
        Interval valid = FOREVER;
        Block(node_)->GetValue(IdOf(identifier), t, value, valid);
        return value;
    }

    // What the input holds, as text.
    __attribute__((no_sanitize("vptr"))) std::string Held(const std::string& identifier) const
    {
        const Korvane::InputInstanceBase* input = nullptr;
        for (const auto& [candidate, param] : AsGraphNode(node_)->GetParamManager().GetInputParamMap().inputToParam) {
            if (candidate->desc()->identifier.c_str() == identifier) {
                input = candidate;
            }
        }
        if (const auto* string = dynamic_cast<const Korvane::InputInstanceString*>(input)) {
            return std::string(string->text().data(), string->text().size());
        }
        const auto* numerical = dynamic_cast<const Korvane::InputInstanceNumericalBase*>(input);
        return numerical != nullptr ? std::string(numerical->toText().c_str()) : std::string();
    }

    // Runs the main-thread tasks until none is left (bounded).
    static void Pump()
    {
        HostControl::PumpMainThreadTasks([] { return HostControl::PendingMainThreadTaskCount() == 0; },
                                         std::chrono::seconds(30));
    }
    // Engine starts so far.
    std::size_t Starts() const { return engine_->logOf({"Start "}).size(); }
    // The renders asked since `before` was taken have run: the engine
    // started at least once more and its results reached the node.
    bool RenderedSince(std::size_t before)
    {
        const bool started = HostControl::PumpMainThreadTasks([&] { return Starts() > before; }, std::chrono::seconds(30));
        Pump();
        return started;
    }
    bool NoRenderSince(std::size_t before)
    {
        Pump();
        return Starts() == before;
    }

    TestKit::StandInModule* engine_ = nullptr;
    std::unique_ptr<TempRoot> root_;
    BitmapTex* node_ = nullptr;
    std::unique_ptr<RollupStack> editor_;
    ParamDlg* dialog_ = nullptr;
};

TEST_F(ValueWidgetsHost, EveryInputKindShowsTheWidgetTheChoiceTableGivesAndEachIsGrabbed)
{
    struct Row {
        const char* identifier;
        const char* widget;
        const char* screenshot;
    };
    const Row rows[] = {
        {"choice", "ComboInputWidget", "combo"},
        {"choiceOff", "ComboInputWidget", nullptr},
        {"caption", "StringInputWidget", "string"},
        {"tint", "ColorInputWidget", "color4"},
        {"tint3", "ColorInputWidget", "color3"},
        {"tintInt", "ColorInputWidget", nullptr},
        {"offset", "Float2SliderWidget", "float2"},
        {"scale", "Float3SliderWidget", "float3"},
        {"weights", "Float4SliderWidget", "float4"},
        {"weightsClamped", "Float4SliderWidget", nullptr},
        {"cells", "Int2SliderWidget", "int2"},
        {"steps", "Int3SliderWidget", "int3"},
        {"stepsClamped", "Int3SliderWidget", nullptr},
        {"corners", "Int4SliderWidget", "int4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier);
        QWidget* widget = Widget(row.identifier);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(std::string(widget->metaObject()->className()), std::string("Zel::Max::UI::Widgets::") + row.widget);
        if (row.screenshot != nullptr) {
            GrabAndCheck(*widget, std::string("host_input_widget_") + row.screenshot + ".png",
                         {QString("Label of ") + row.identifier});
        }
    }
    // The group's page with all of them.
    for (int i = 0; i < editor_->NumPages(); ++i) {
        if (editor_->PageAt(i).title == MSTR(u"Gadgets")) {
            GrabAndCheck(*editor_->PageAt(i).widget, "host_value_widgets_page.png",
                         {"Label of choice", "Label of choiceOff", "Label of tint", "Label of tint3",
                          "Label of tintInt", "Label of offset", "Label of scale", "Label of weights",
                          "Label of weightsClamped", "Label of cells", "Label of steps", "Label of stepsClamped",
                          "Label of corners", "Label of caption"});
        }
    }
}

TEST_F(ValueWidgetsHost, ChoiceBindsKeysAndScriptValuesWithoutTouchingTheBlock)
{
    auto* combo = Control<QComboBox>(Widget("choice"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), QStringLiteral("One"));
    EXPECT_EQ(Get(kGetInputComboSelection, u"choice").i, 1);
    // A value no item has: no selection, the input keeps 7.
    EXPECT_EQ(Control<QComboBox>(Widget("choiceOff"))->currentIndex(), -1);
    EXPECT_EQ(Get(kGetInputComboSelection, u"choiceOff").i, 7);
    const int blockBefore = BlockValue<int>("choice");

    std::size_t starts = Starts();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Zero"));
    EXPECT_EQ(Get(kGetInputComboSelection, u"choice").i, 0);
    EXPECT_TRUE(RenderedSince(starts));
    EXPECT_EQ(BlockValue<int>("choice"), blockBefore);

    // A script value outside the items is reported once and changes nothing.
    starts = Starts();
    Set(kSetInputComboSelection, TYPE_INT, 5, u"choice");
    EXPECT_EQ(ScriptEngineControl::ListenerOutput().str(),
              u"Attempted to set combobox property: choice to a value out of its range.\n");
    EXPECT_EQ(Get(kGetInputComboSelection, u"choice").i, 0);
    EXPECT_EQ(combo->currentIndex(), 0);

    // Reset: back to the default item.
    QTest::mouseClick(Control<QToolButton>(Widget("choice")), Qt::LeftButton);
    EXPECT_EQ(combo->currentText(), QStringLiteral("One"));
    EXPECT_EQ(Get(kGetInputComboSelection, u"choice").i, 1);
    EXPECT_EQ(BlockValue<int>("choice"), blockBefore);
}

TEST_F(ValueWidgetsHost, TypedTextAndScriptTextReachTheInputWithHostShortcutsOffWhileTyping)
{
    auto* field = Control<QTextEdit>(Widget("caption"));
    ASSERT_NE(field, nullptr);
    std::vector<std::u16string> stored;
    QObject::connect(field, &QTextEdit::textChanged,
                     [&] { stored.push_back(Get(kGetInputString, u"caption").tstr->str()); });
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    EXPECT_FALSE(HostControl::AcceleratorsEnabled());
    std::size_t starts = Starts();
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_TRUE(RenderedSince(starts));
    starts = Starts();
    QTest::keyClick(field, Qt::Key_B);
    EXPECT_TRUE(RenderedSince(starts));
    EXPECT_EQ(stored, (std::vector<std::u16string> {u"a", u"ab"}));
    field->clearFocus();
    EXPECT_TRUE(HostControl::AcceleratorsEnabled());

    Set(kSetInputString, TYPE_TSTR_BR, u"caf\u00e9", u"caption");
    EXPECT_EQ(field->toPlainText(), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(Get(kGetInputString, u"caption").tstr->str(), u"caf\u00e9");
}

TEST_F(ValueWidgetsHost, ColourFromTheSwatchFromAScriptAndFromAnAnimatedParameter)
{
    auto* swatch = Widget("tint")->findChild<MaxSDK::QMaxColorSwatch*>();
    ASSERT_NE(swatch, nullptr);
    // A click answered by the host's picker: the input takes the colour
    // with alpha 1, the block the swatch's colour, and a render runs.
    HostControl::SetColorPickerAnswer(AColor(0.9f, 0.8f, 0.7f, 0.3f));
    std::size_t starts = Starts();
    QTest::mouseClick(swatch, Qt::LeftButton);
    const FPValue tint = Get(kGetInputVec4, u"tint");
    ASSERT_NE(tint.p4, nullptr);
    EXPECT_EQ(*tint.p4, Point4(0.9f, 0.8f, 0.7f, 1.0f));
    EXPECT_EQ(BlockValue<AColor>("tint"), swatch->value());
    EXPECT_TRUE(RenderedSince(starts));

    // setInputColor from a script with the editor open: input, swatch and
    // block.
    auto* swatch3 = Widget("tint3")->findChild<MaxSDK::QMaxColorSwatch*>();
    Set(kSetInputColor, TYPE_COLOR, Color(0.6f, 0.4f, 0.2f), u"tint3");
    EXPECT_EQ(*Get(kGetInputColor, u"tint3").clr, Color(0.6f, 0.4f, 0.2f));
    EXPECT_EQ(swatch3->value(), AColor(0.6f, 0.4f, 0.2f, 1.0f));
    EXPECT_EQ(BlockValue<AColor>("tint3"), AColor(0.6f, 0.4f, 0.2f, 1.0f));

    // An animated colour: the editor's time between the keys shows and
    // applies the interpolated colour and writes nothing.
    ::Control* control = AnimateColour("tint3", AColor(0.0f, 0.0f, 0.0f, 1.0f), AColor(1.0f, 0.5f, 0.25f, 1.0f));
    EXPECT_EQ(swatch3->value(), AColor(0.5f, 0.25f, 0.125f, 1.0f));
    EXPECT_EQ(*Get(kGetInputColor, u"tint3").clr, Color(0.5f, 0.25f, 0.125f));
    EXPECT_EQ(control->NumKeys(), 2);
}

// A four-component colour keeps its alpha wherever the block's colour
// reaches the input with the editor open: a host time change between keys
// and a reset (whose write comes back as a refresh).
TEST_F(ValueWidgetsHost, AFourComponentColourKeepsTheBlocksAlphaOnATimeChangeAndAReset)
{
    auto* swatch = Widget("tint")->findChild<MaxSDK::QMaxColorSwatch*>();
    ASSERT_NE(swatch, nullptr);
    ::Control* control = AnimateColour("tint", AColor(0.0f, 0.0f, 0.0f, 0.5f), AColor(1.0f, 0.5f, 0.25f, 0.5f));
    EXPECT_EQ(*Get(kGetInputVec4, u"tint").p4, Point4(0.5f, 0.25f, 0.125f, 0.5f));
    EXPECT_EQ(swatch->value(), AColor(0.5f, 0.25f, 0.125f, 0.5f));
    EXPECT_EQ(control->NumKeys(), 2);

    // Without a controller: the reset writes the default, alpha 0.5, to the
    // block, and input and swatch hold the same.
    Block(node_)->SetControllerByID(IdOf("tint"), 0, nullptr, false);
    SetTime(0);
    QTest::mouseClick(Control<QToolButton>(Widget("tint")), Qt::LeftButton);
    EXPECT_EQ(BlockValue<AColor>("tint"), AColor(0.25f, 0.5f, 0.75f, 0.5f));
    EXPECT_EQ(*Get(kGetInputVec4, u"tint").p4, Point4(0.25f, 0.5f, 0.75f, 0.5f));
    EXPECT_EQ(swatch->value(), AColor(0.25f, 0.5f, 0.75f, 0.5f));
}

// A number beyond single precision typed into a component's spin box keeps
// the largest finite float of that sign, in the input and the block.
TEST_F(ValueWidgetsHost, AVectorComponentTypedBeyondSinglePrecisionKeepsTheLargestFiniteFloat)
{
    constexpr float kLargest = std::numeric_limits<float>::max();
    const QString beyond = QStringLiteral("1") + QString(39, '0');
    struct Row {
        const char* identifier;
        int component;
        QString typed;
        float expected;
        // The component as the input and as the block hold it.
        std::function<float()> input;
        std::function<float()> block;
    };
    const Row rows[] = {
        {"offset", 0, beyond, kLargest, [&] { return Get(kGetInputVec2, u"offset").p2->x; },
         [&] { return BlockValue<Point2>("offset").x; }},
        {"scale", 1, "-" + beyond, -kLargest, [&] { return Get(kGetInputVec3, u"scale").p->y; },
         [&] { return BlockValue<Point3>("scale").y; }},
        {"weights", 3, beyond, kLargest, [&] { return Get(kGetInputVec4, u"weights").p4->w; },
         [&] { return BlockValue<Point4>("weights").w; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.identifier);
        Enter(Controls<QDoubleSpinBox>(Widget(row.identifier)).value(row.component), row.typed);
        const float input = row.input();
        const float block = row.block();
        EXPECT_EQ(input, row.expected);
        EXPECT_EQ(block, row.expected);
    }
}

TEST_F(ValueWidgetsHost, FloatVectorsBindSlideTypeResetAndTakeScriptAndAnimatedValues)
{
    QWidget* scale = Widget("scale");
    const auto scaleSliders = Controls<QSlider>(scale);
    const auto scaleSpins = Controls<QDoubleSpinBox>(scale);
    ASSERT_EQ(scaleSliders.size(), 3);
    ASSERT_EQ(scaleSpins.size(), 3);
    const int positions[] = {12, 50, 100};
    const char* texts[] = {"0.12", "0.50", "2.00"};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(scaleSliders[c]->value(), positions[c]);
        EXPECT_EQ(scaleSpins[c]->text(), QLatin1String(texts[c]));
    }
    EXPECT_EQ(*Get(kGetInputVec3, u"scale").p, Point3(0.123f, 0.5f, 2.0f));

    // The float2 X slider moved by three page steps to 30 stores 30 × 0.01.
    QWidget* offset = Widget("offset");
    auto* x = Control<QSlider>(offset);
    std::size_t starts = Starts();
    x->setFocus();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(x, Qt::Key_PageUp);
    }
    EXPECT_EQ(x->value(), 30);
    EXPECT_EQ(Get(kGetInputVec2, u"offset").p2->x, 30 * 0.01f);
    EXPECT_EQ(BlockValue<Point2>("offset").x, 30 * 0.01f);
    EXPECT_TRUE(RenderedSince(starts));

    // "3" in W widens only W; "0.5" brings it back.
    QWidget* weights = Widget("weights");
    const auto sliders = Controls<QSlider>(weights);
    const auto spins = Controls<QDoubleSpinBox>(weights);
    Enter(spins[3], QStringLiteral("3"));
    EXPECT_EQ(sliders[3]->maximum(), 300);
    EXPECT_EQ(sliders[2]->maximum(), 100);
    EXPECT_EQ(Get(kGetInputVec4, u"weights").p4->w, 3.0f);
    Enter(spins[3], QStringLiteral("0.5"));
    EXPECT_EQ(sliders[3]->maximum(), 100);
    // Clamp on: "-1" in Z gives 0.
    Enter(Controls<QDoubleSpinBox>(Widget("weightsClamped"))[2], QStringLiteral("-1"));
    EXPECT_EQ(*Get(kGetInputVec4, u"weightsClamped").p4, Point4(0.5f, 0.5f, 0.0f, 0.5f));
    EXPECT_EQ(BlockValue<Point4>("weightsClamped"), Point4(0.5f, 0.5f, 0.0f, 0.5f));

    // Reset of Y keeps X as the input holds it, not as its spin box shows it.
    Set(kSetInputVec2, TYPE_POINT2_BR, Point2(0.456f, 0.7f), u"offset");
    QTest::mouseClick(Controls<QToolButton>(offset).value(1), Qt::LeftButton);
    EXPECT_EQ(*Get(kGetInputVec2, u"offset").p2, Point2(0.456f, 0.0f));
    EXPECT_EQ(BlockValue<Point2>("offset"), Point2(0.456f, 0.0f));

    // setInputVec4 with the editor open.
    Set(kSetInputVec4, TYPE_POINT4_BR, Point4(0.1f, 0.25f, 0.5f, 0.75f), u"weights");
    EXPECT_EQ(*Get(kGetInputVec4, u"weights").p4, Point4(0.1f, 0.25f, 0.5f, 0.75f));
    EXPECT_EQ(BlockValue<Point4>("weights"), Point4(0.1f, 0.25f, 0.5f, 0.75f));
    const char* weightTexts[] = {"0.10", "0.25", "0.50", "0.75"};
    const float weightValues[] = {0.1f, 0.25f, 0.5f, 0.75f};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(spins[c]->text(), QLatin1String(weightTexts[c]));
        EXPECT_EQ(sliders[c]->value(), static_cast<int>(weightValues[c] * 100.0f));
    }

    // Between two keys: the interpolated value, in two decimals and
    // truncated hundredths, and nothing written.
    ::Control* control = NewDefaultPoint3Controller();
    Block(node_)->SetControllerByID(IdOf("scale"), 0, control, false);
    Point3 first(0.0f, 0.0f, 0.0f);
    Point3 last(0.5f, 0.3f, 0.9f);
    control->SetValue(0, &first);
    control->SetValue(100, &last);
    SetTime(50);
    Point3 expected {};
    Interval valid = FOREVER;
    control->GetValue(50, &expected, valid);
    EXPECT_EQ(*Get(kGetInputVec3, u"scale").p, expected);
    EXPECT_EQ(scaleSpins[0]->text(), QStringLiteral("0.25"));
    EXPECT_EQ(scaleSliders[2]->value(), static_cast<int>(expected.z * 100.0f));
    EXPECT_EQ(control->NumKeys(), 2);
}

TEST_F(ValueWidgetsHost, IntegerVectorsBindTypeResetRoundAndKeepTheBlocksValue)
{
    // (5, 12, -3) in 0..10: sliders in range, spin boxes by the clamp flag,
    // the input unchanged.
    const std::pair<const char*, std::array<int, 3>> binds[] = {{"steps", {5, 12, -3}}, {"stepsClamped", {5, 10, 0}}};
    for (const auto& [identifier, shown] : binds) {
        SCOPED_TRACE(identifier);
        QWidget* widget = Widget(identifier);
        const auto sliders = Controls<QSlider>(widget);
        const auto spins = Controls<QSpinBox>(widget);
        ASSERT_EQ(spins.size(), 3);
        const int positions[] = {5, 10, 0};
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(sliders[c]->value(), positions[c]);
            EXPECT_EQ(spins[c]->value(), shown[static_cast<std::size_t>(c)]);
        }
        const std::u16string wide(identifier, identifier + std::strlen(identifier));
        EXPECT_EQ(*Get(kGetInputVec3, wide.c_str()).p, Point3(5.0f, 12.0f, -3.0f));
    }

    // "25" typed in Y widens Y and reaches the block as a float.
    QWidget* steps = Widget("steps");
    const auto spins = Controls<QSpinBox>(steps);
    std::size_t starts = Starts();
    Enter(spins[1], QStringLiteral("25"));
    EXPECT_EQ(Controls<QSlider>(steps)[1]->maximum(), 25);
    EXPECT_EQ(*Get(kGetInputVec3, u"steps").p, Point3(5.0f, 25.0f, -3.0f));
    EXPECT_EQ(BlockValue<Point3>("steps"), Point3(5.0f, 25.0f, -3.0f));
    EXPECT_TRUE(RenderedSince(starts));

    // Reset of Z of (1, 2, 3): the others from the input.
    Set(kSetInputVec3, TYPE_POINT3_BR, Point3(1.0f, 2.0f, 3.0f), u"steps");
    QTest::mouseClick(Controls<QToolButton>(steps).value(2), Qt::LeftButton);
    EXPECT_EQ(*Get(kGetInputVec3, u"steps").p, Point3(1.0f, 2.0f, -3.0f));
    EXPECT_EQ(BlockValue<Point3>("steps"), Point3(1.0f, 2.0f, -3.0f));
    EXPECT_EQ(spins[2]->value(), -3);

    // setInputVec2 truncates towards zero.
    QWidget* cells = Widget("cells");
    Set(kSetInputVec2, TYPE_POINT2_BR, Point2(2.9f, -2.9f), u"cells");
    EXPECT_EQ(*Get(kGetInputVec2, u"cells").p2, Point2(2.0f, -2.0f));
    EXPECT_EQ(BlockValue<Point2>("cells"), Point2(2.0f, -2.0f));
    EXPECT_EQ(Control<QSpinBox>(cells, 1)->value(), -2);
    EXPECT_EQ(Control<QSlider>(cells, 1)->value(), -2);

    // An animated X rounds: 2.5 shows 3, 2.4999 shows 2.
    ::Control* control = NewDefaultPoint2Controller();
    Block(node_)->SetControllerByID(IdOf("cells"), 0, control, false);
    for (const auto& [key, shown] : {std::pair {2.5f, 3}, std::pair {2.4999f, 2}}) {
        Point2 value(key, 0.0f);
        control->SetValue(0, &value);
        SetTime(0);
        EXPECT_EQ(Control<QSpinBox>(cells)->value(), shown) << key;
        EXPECT_EQ(Get(kGetInputVec2, u"cells").p2->x, static_cast<float>(shown)) << key;
    }

    // The block's X of 50 where the slider reaches 10: input 50, slider 10.
    QWidget* corners = Widget("corners");
    Block(node_)->SetValue(IdOf("corners"), 0, Point4(50.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(*Get(kGetInputVec4, u"corners").p4, Point4(50.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(Control<QSlider>(corners)->value(), 10);
    EXPECT_EQ(Control<QSpinBox>(corners)->value(), 50);
    EXPECT_EQ(BlockValue<Point4>("corners"), Point4(50.0f, 0.0f, 0.0f, 0.0f));
}

TEST_F(ValueWidgetsHost, AScriptValueOfAnotherTypeIsReportedOnceAndChangesNothing)
{
    // The wrong setter for each widget kind, as a script may call it.
    ExpectMismatchesReported(
        node_,
        {
            {u"tint", kSetInputFloat, u"Mismatch Type - Expected TYPE_COLOR or TYPE_FRGBA"},
            {u"choice", kSetInputFloat, u"Mismatch Type - Expected ParamType::TYPE_INTorParamType2::TYPE_INT_BR"},
            {u"caption", kSetInputInt, u"Mismatch Type - Expected ParamType2::TYPE_TSTR_BR"},
            {u"offset", kSetInputVec3, u"Mismatch Type - Expected ParamType2::TYPE_POINT2_BR"},
            {u"scale", kSetInputVec2, u"Mismatch Type - Expected ParamType2::TYPE_POINT3_BRorParamType::TYPE_POINT3"},
            {u"weights", kSetInputVec3, u"Mismatch Type - Expected ParamType2::TYPE_POINT4_BRorParamType2::TYPE_POINT4"},
            {u"cells", kSetInputVec4, u"Mismatch Type - Expected ParamType2::TYPE_POINT2_BRorParamType2::TYPE_POINT2"},
            {u"steps", kSetInputColor, u"Mismatch Type - Expected ParamType2::TYPE_POINT3_BRorParamType::TYPE_POINT3"},
            {u"corners", kSetInputVec2, u"Mismatch Type - Expected ParamType2::TYPE_POINT4_BRorParamType2::TYPE_POINT4"},
        },
        [this](const std::string& identifier) { return Held(identifier); });
}

} // namespace
