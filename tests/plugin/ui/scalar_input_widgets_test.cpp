// The float, integer and boolean input widgets bound to a graph texture
// map's input and run-time block: what binding shows, edits by slider keys
// and typed text, script values, refreshes from the block and from
// controllers, type mismatches, and the reset button.
#include "input_widget_fixture.h"

#include "plugin/ui/bool_input_widget.h"
#include "plugin/ui/float_slider_widget.h"
#include "plugin/ui/int_slider_widget.h"

#include "framework/model/input_instance_numerical.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <cmath>
#include <limits>

namespace {

using namespace Zel::Max::UI::Widgets;
using WidgetTest::InputWidgetFixture;

// The cast is unchecked, so T must be the type the input was declared with: float for "rough", int
// for the integer inputs and also for toggles, which hold 0 or 1.
template <class T>
T Value(Korvane::InputInstanceBase* input)
{
    return static_cast<Korvane::InputInstanceNumerical<T>*>(input)->value();
}

// Writes the input alone. Neither the parameter block nor a widget hears of it, so a test that
// wants them equal sets the block as well.
template <class T>
void SetInput(Korvane::InputInstanceBase* input, T value)
{
    static_cast<Korvane::InputInstanceNumerical<T>*>(input)->setValue(value);
}

class FloatWidgetTest : public InputWidgetFixture {
protected:
    // "rough": range 0..1, default 0.5, holding 0.123 in input and block.
    void Make(bool clamp)
    {
        // Inputs and their clamp flag have to be set up before Load, which takes the graph
        // instance and builds the block from them.
        graph_.number<float>("rough", NodeTest::kSlider, 0.5f, 0.0f, 1.0f).clamp = clamp;
        graph_.number<float>("$time", NodeTest::kSlider, 0.0f, 0.0f, 10.0f);
        Load(graph_);
        // 0.123 has more digits than the two decimals the spin box shows, so a rounded 0.12
        // written back by the widget can be told from the original.
        SetInput(Input("rough"), 0.123f);
        block_->SetValue(Param("rough"), 0, 0.123f);
        // Armed before the widget is bound, so that a render caused by the binding itself would be
        // noticed.
        ArmRenderCheck();
        widget_ = Bind<FloatSliderWidget>("rough");
        // Slider and spin box both carry the input's identifier as object name; the type given to
        // findChild tells them apart.
        slider_ = widget_->findChild<QSlider*>("rough");
        spin_ = widget_->findChild<QDoubleSpinBox*>("rough");
        ASSERT_NE(slider_, nullptr);
        ASSERT_NE(spin_, nullptr);
        // The key presses the tests send need an active window for the focus to work.
        ShowActive(*widget_);
    }
    // Selecting all first makes the typed text replace the old number instead of joining it, and
    // Return commits it. If the box refuses the characters, the old text stays and is what gets
    // committed.
    void Type(const char* text)
    {
        spin_->setFocus();
        spin_->selectAll();
        QTest::keyClicks(spin_, text);
        QTest::keyClick(spin_, Qt::Key_Return);
    }
    float Block() { return block_->GetFloat(Param("rough"), 0); }

    FloatSliderWidget* widget_ = nullptr;
    QSlider* slider_ = nullptr;
    QDoubleSpinBox* spin_ = nullptr;
};

// 0.123 * 100 is 12.3, which the slider cuts to 12 and the spin box shows as 0.12. Input and block
// must keep the exact 0.123, or opening a rollup would change the graph.
TEST_F(FloatWidgetTest, BindingShowsHundredthsAndTwoDecimalsWritingAndRenderingNothing)
{
    Make(false);
    EXPECT_EQ(widget_->objectName(), "DynamicParamRollup");
    EXPECT_EQ(widget_->findChild<QLabel*>("label")->text(), "Label of rough");
    EXPECT_EQ(slider_->value(), 12);
    EXPECT_EQ(slider_->minimum(), 0);
    EXPECT_EQ(slider_->maximum(), 100);
    EXPECT_EQ(spin_->text(), "0.12");
    EXPECT_EQ(Value<float>(Input("rough")), 0.123f);
    EXPECT_EQ(Block(), 0.123f);
    EXPECT_FALSE(Rendered());
    // Bound after the render check so that it cannot influence it. "$time" gets a fixed label in
    // place of one from the graph.
    EXPECT_EQ(Bind<FloatSliderWidget>("$time")->findChild<QLabel*>("label")->text(), "Time");
}

TEST_F(FloatWidgetTest, SliderKeysSetThePositionTimesOneHundredthInInputAndBlockAndRender)
{
    Make(false);
    slider_->setFocus();
    // 25 presses of one step each, from 12 to 37.
    for (int i = 12; i < 37; ++i) {
        QTest::keyClick(slider_, Qt::Key_Right);
    }
    EXPECT_EQ(slider_->value(), 37);
    // The expected number is calculated as the widget does it, position times 0.01f. The literal
    // 0.37f or a division by 100 could differ in the last bit and fail the exact comparison.
    EXPECT_EQ(Value<float>(Input("rough")), 37 * 0.01f);
    EXPECT_EQ(Block(), 37 * 0.01f);
    EXPECT_EQ(spin_->text(), "0.37");
    EXPECT_TRUE(Rendered());
}

// Without clamp the range 0..1 is a starting range for the slider and no limit: 5 needs position
// 500, so the maximum grows from 100 to 500. A value back inside the range restores 0..100.
TEST_F(FloatWidgetTest, TypedValuesWidenTheSliderWithoutClampAndNarrowItAgain)
{
    Make(false);
    Type("5");
    EXPECT_EQ(slider_->maximum(), 500);
    EXPECT_EQ(slider_->value(), 500);
    EXPECT_EQ(Value<float>(Input("rough")), 5.0f);
    EXPECT_EQ(Block(), 5.0f);
    Type("0.5");
    EXPECT_EQ(slider_->maximum(), 100);
    EXPECT_EQ(slider_->minimum(), 0);
    EXPECT_EQ(slider_->value(), 50);
    EXPECT_EQ(Value<float>(Input("rough")), 0.5f);
}

// The same 5 with clamp on stops at the input's maximum 1, in the spin box, input and block alike,
// and the slider keeps its end at 100.
TEST_F(FloatWidgetTest, TypedValuesAreClampedWithClampOn)
{
    Make(true);
    Type("5");
    EXPECT_EQ(spin_->value(), 1.0);
    EXPECT_EQ(Value<float>(Input("rough")), 1.0f);
    EXPECT_EQ(Block(), 1.0f);
    EXPECT_EQ(slider_->value(), 100);
}

// The spin box shows 0.12 for 0.123: confirming it unedited (tabbing
// through, or typing what it refuses) keeps the input's own value.
TEST_F(FloatWidgetTest, ConfirmingTheSpinBoxUneditedKeepsTheInputsValue)
{
    Make(false);
    spin_->setFocus();
    // Tab takes the focus away, which makes the spin box report that editing has finished although
    // nothing was typed.
    QTest::keyClick(spin_, Qt::Key_Tab);
    EXPECT_EQ(Value<float>(Input("rough")), 0.123f);
    EXPECT_EQ(Block(), 0.123f);

    // The box refuses letters, so Return confirms the shown 0.12. Storing that would lose the
    // third decimal of 0.123.
    Type("abc");
    EXPECT_EQ(Value<float>(Input("rough")), 0.123f);
    EXPECT_EQ(Block(), 0.123f);
    EXPECT_EQ(slider_->value(), 12);
}

TEST_F(FloatWidgetTest, AHugeTypedNumberStaysFiniteAndTheSliderStopsAtItsEnd)
{
    Make(false);
    // Larger than the biggest float, about 3.4e38. It has to be limited before it is narrowed from
    // double, or infinity would reach the input and the block.
    Type("1000000000000000000000000000000000000000");
    float v = Value<float>(Input("rough"));
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(v, std::numeric_limits<float>::max());
    EXPECT_TRUE(std::isfinite(Block()));
    // A hundred times the largest float is far beyond the int range, so the position stops at the
    // largest int.
    EXPECT_EQ(slider_->value(), std::numeric_limits<int>::max());
    EXPECT_EQ(slider_->maximum(), std::numeric_limits<int>::max());
}

TEST_F(FloatWidgetTest, ScriptValuesAndResetWriteInputControlsAndBlock)
{
    Make(false);
    FPValue value;
    // The by-reference type is accepted as well as plain TYPE_FLOAT, and the value goes the same
    // way as an edit: input, controls and block.
    value.Load(TYPE_FLOAT_BR, 0.75f);
    widget_->SetFromValue(value);
    EXPECT_EQ(Value<float>(Input("rough")), 0.75f);
    EXPECT_EQ(slider_->value(), 75);
    EXPECT_EQ(Block(), 0.75f);

    // Reset goes to the declared default 0.5, not to the 0.123 held when the widget was bound.
    QTest::mouseClick(widget_->findChild<QToolButton*>("toolButton"), Qt::LeftButton);
    EXPECT_EQ(Value<float>(Input("rough")), 0.5f);
    EXPECT_EQ(slider_->value(), 50);
    EXPECT_EQ(spin_->value(), 0.5);
    EXPECT_EQ(Block(), 0.5f);
}

// Road 2 at the host's time: a keyed float parameter read between keys.
TEST_F(FloatWidgetTest, ARefreshReadsTheControllerAtTheTimeAndWritesNothingBack)
{
    Make(false);
    Control* control = NewDefaultController(block_->GetAnimParamControlType(Param("rough")));
    // The parameter keeps its 0.123 at time 0 when the controller takes over, which is the first
    // end of the interpolation below.
    block_->SetControllerByID(Param("rough"), 0, control);
    GetCOREInterface()->SetTime(100);
    slider_->setValue(80); // an edit at time 100 sets a key there
    EXPECT_EQ(control->NumKeys(), 2);
    // The time passed in counts, not the host's, which is still 100. Halfway between 0.123 and 0.8
    // lies 0.4615, so the slider truncates 46.15 to 46. Writing that back at 50 would add a third
    // key.
    widget_->RefreshFromHost(50);
    EXPECT_FLOAT_EQ(Value<float>(Input("rough")), (0.123f + 0.8f) / 2);
    EXPECT_EQ(slider_->value(), BaseInputController::TruncToSliderInt(Value<float>(Input("rough")) * 100.0f));
    EXPECT_EQ(control->NumKeys(), 2);
}

// The three inputs are declared before the one call to Load, so they share a block and a test
// binds those it needs.
class IntWidgetTest : public InputWidgetFixture {
protected:
    void SetUp() override
    {
        InputWidgetFixture::SetUp();
        graph_.number<int>("count", NodeTest::kSlider, 2, 0, 1000);
        graph_.number<int>("small", NodeTest::kSlider, 2, 0, 10);
        graph_.number<int>("$randomseed", NodeTest::kSlider, 0, 0, 10);
        Load(graph_);
        // Set on the input after the block was built, so the 500 the widget shows on binding comes
        // from the input and not from the block.
        SetInput(Input("count"), 500);
    }
};

TEST_F(IntWidgetTest, BindingShowsTheValueInSliderAndSpinBox)
{
    auto* widget = Bind<IntSliderWidget>("count");
    EXPECT_EQ(widget->findChild<QSlider*>("count")->value(), 500);
    EXPECT_EQ(widget->findChild<QSpinBox*>("count")->value(), 500);
    EXPECT_EQ(Value<int>(Input("count")), 500);
    EXPECT_EQ(Bind<IntSliderWidget>("$randomseed")->findChild<QLabel*>("label")->text(), "Random Seed");
}

// "small" starts with a slider of 0..10 and grows to 40 with the value. The seed may be any number
// from 0 up to the largest int, whatever range the graph declares.
TEST_F(IntWidgetTest, TypedValuesWidenTheSliderExceptForTheRandomSeed)
{
    auto* widget = Bind<IntSliderWidget>("small");
    auto* spin = widget->findChild<QSpinBox*>("small");
    auto* slider = widget->findChild<QSlider*>("small");
    // Setting the value from code emits the same change signal as an edit, so no focus or Return
    // key is needed.
    spin->setValue(40);
    EXPECT_EQ(slider->maximum(), 40);
    EXPECT_EQ(slider->value(), 40);
    EXPECT_EQ(Value<int>(Input("small")), 40);
    EXPECT_EQ(block_->GetInt(Param("small"), 0), 40);

    auto* seed = Bind<IntSliderWidget>("$randomseed");
    auto* seedSpin = seed->findChild<QSpinBox*>("$randomseed");
    auto* seedSlider = seed->findChild<QSlider*>("$randomseed");
    // Checked before the value is set: a spin box limited to the declared 10 would cut the number
    // down to 10 without a word.
    EXPECT_EQ(seedSpin->maximum(), 2147483647);
    seedSpin->setValue(2147483647);
    EXPECT_EQ(Value<int>(Input("$randomseed")), 2147483647);
    EXPECT_EQ(seedSlider->maximum(), 2147483647);
    EXPECT_EQ(seedSlider->minimum(), 0);
}

TEST_F(IntWidgetTest, ScriptValuesSetInputControlsAndBlock)
{
    auto* widget = Bind<IntSliderWidget>("count");
    FPValue value;
    value.Load(TYPE_INT_BR, 321);
    // 321 lies inside the range 0..1000, so it arrives unchanged in all four places.
    widget->SetFromValue(value);
    EXPECT_EQ(Value<int>(Input("count")), 321);
    EXPECT_EQ(widget->findChild<QSlider*>("count")->value(), 321);
    EXPECT_EQ(widget->findChild<QSpinBox*>("count")->value(), 321);
    EXPECT_EQ(block_->GetInt(Param("count"), 0), 321);
}

// A controller's 50 on a slider of 0..10: the input takes 50, only the
// slider stops at 10; an edit sets a key at the host's current time.
TEST_F(IntWidgetTest, AControllerValueReachesTheInputUnclampedAndEditsKeyTheCurrentTime)
{
    auto* widget = Bind<IntSliderWidget>("small");
    Control* control = NewDefaultController(block_->GetAnimParamControlType(Param("small")));
    block_->SetControllerByID(Param("small"), 0, control);
    float fifty = 50.0f;
    // Goes straight to the controller, past block and widget, so the widget learns of it through
    // the refresh alone.
    control->SetValue(0, &fifty);
    widget->RefreshFromHost(0);
    EXPECT_EQ(Value<int>(Input("small")), 50);
    // A refresh does not widen the slider as a typed value does. The input can therefore hold 50
    // while the slider stands at 10.
    EXPECT_EQ(widget->findChild<QSlider*>("small")->value(), 10);

    GetCOREInterface()->SetTime(160);
    // The edit at 160 adds a second key beside the 50 at time 0, and the controller is asked
    // directly to prove that the 4 landed there.
    widget->findChild<QSpinBox*>("small")->setValue(4);
    EXPECT_EQ(control->NumKeys(), 2);
    // GetValue narrows the interval it is given to the span in which the value holds, so it starts
    // out as wide as possible.
    Interval valid = FOREVER;
    float at160 = 0;
    control->GetValue(160, &at160, valid);
    EXPECT_EQ(at160, 4.0f);
    widget->RefreshFromHost(80);
    // 80 is halfway between the keys, so the value is (50 + 4) / 2 = 27.
    EXPECT_EQ(Value<int>(Input("small")), 27);
}

// A toggle is an integer input limited to 0 and 1, here with default 0, so input and block are
// read as int.
class BoolWidgetTest : public InputWidgetFixture {
protected:
    void SetUp() override
    {
        InputWidgetFixture::SetUp();
        graph_.number<int>("on", NodeTest::kToggle, 0, 0, 1);
        Load(graph_);
        widget_ = Bind<BoolInputWidget>("on");
        box_ = widget_->findChild<QCheckBox*>("on");
        ASSERT_NE(box_, nullptr);
        ShowActive(*widget_);
    }
    BoolInputWidget* widget_ = nullptr;
    QCheckBox* box_ = nullptr;
};

TEST_F(BoolWidgetTest, ClicksSetInputAndBlockAndResetRestoresTheDefault)
{
    // Armed once the widget is bound and shown, so that a render seen below comes from the click.
    ArmRenderCheck();
    QTest::mouseClick(box_, Qt::LeftButton);
    EXPECT_TRUE(box_->isChecked());
    EXPECT_EQ(Value<int>(Input("on")), 1);
    EXPECT_EQ(block_->GetInt(Param("on"), 0), 1);
    EXPECT_TRUE(Rendered());

    QTest::mouseClick(widget_->findChild<QToolButton*>("toolButton"), Qt::LeftButton);
    EXPECT_FALSE(box_->isChecked());
    EXPECT_EQ(Value<int>(Input("on")), 0);
    EXPECT_EQ(block_->GetInt(Param("on"), 0), 0);
}

// A refresh that checks the box runs the box's handler, whose write the
// updating flag holds back: the controller keeps its keys.
TEST_F(BoolWidgetTest, AControllerRefreshChecksTheBoxAndTheHandlerInsideWritesNothing)
{
    Control* control = NewDefaultController(block_->GetAnimParamControlType(Param("on")));
    block_->SetControllerByID(Param("on"), 0, control);
    float one = 1.0f;
    // The key at 100 joins one at 0 that holds the old value 0, so the parameter rises from off to
    // on between them.
    control->SetValue(100, &one);
    ASSERT_EQ(control->NumKeys(), 2);
    // At 60 the controller is between its keys and gives a fraction. It has to arrive as a full 1;
    // cut off like a slider position it would be 0 and leave the box empty.
    widget_->RefreshFromHost(60);
    EXPECT_TRUE(box_->isChecked());
    EXPECT_EQ(Value<int>(Input("on")), 1);
    EXPECT_EQ(control->NumKeys(), 2);
    // Refreshing at 0 shows that the box follows the controller back down too.
    widget_->RefreshFromHost(0);
    EXPECT_FALSE(box_->isChecked());
}

// A value of the wrong type is reported once to the script's output and
// changes nothing.
TEST_F(InputWidgetFixture, ScriptValuesOfTheWrongTypeAreReportedOnceAndIgnored)
{
    graph_.number<float>("rough", NodeTest::kSlider, 0.5f, 0.0f, 1.0f);
    graph_.number<int>("count", NodeTest::kSlider, 2, 0, 9);
    // The default is 1 so that the 0 loaded below would be visible if it were taken. The same
    // holds for 0 against 0.5 and for 7 against 2.
    graph_.number<int>("on", NodeTest::kToggle, 1, 0, 1);
    Load(graph_);
    struct Case {
        BaseInputController* widget;
        const char* identifier;
        ParamType2 wrongType;
        const char16_t* text;
    };
    // The boolean widget refuses even the by-reference boolean type, while the float and integer
    // widgets take theirs.
    const Case cases[] = {
        {Bind<FloatSliderWidget>("rough"), "rough", TYPE_INT,
         u"Mismatch Type - Expected ParamType::TYPE_FLOATorParamType2::TYPE_FLOAT_BR"},
        {Bind<IntSliderWidget>("count"), "count", TYPE_FLOAT,
         u"Mismatch Type - Expected ParamType::TYPE_INTorParamType2::TYPE_INT_BR"},
        {Bind<BoolInputWidget>("on"), "on", TYPE_BOOL_BR, u"Mismatch Type - Expected ParamType::TYPE_BOOL"},
    };
    for (const Case& c : cases) {
        // The listener's text accumulates over the cases, so occurrences are counted before and
        // after, and the difference has to be one.
        MSTR before = ScriptEngineControl::ListenerOutput();
        // Raw bytes let one comparison serve float and integer inputs alike.
        auto input = static_cast<Korvane::InputInstanceNumericalBase*>(Input(c.identifier))->rawBytes();
        // Read both as float and as int because the parameter's type changes from case to case.
        // Just equality before and after matters, so a conversion in either read does no harm.
        float block = block_->GetFloat(Param(c.identifier), 0);
        int blockInt = block_->GetInt(Param(c.identifier), 0);
        FPValue value;
        // The literal's type has to go with the type tag: a float for TYPE_FLOAT, an integer for
        // the other two.
        if (c.wrongType == TYPE_FLOAT) {
            value.Load(c.wrongType, 7.0f);
        } else {
            value.Load(c.wrongType, 0);
        }
        c.widget->SetFromValue(value);
        MSTR after = ScriptEngineControl::ListenerOutput();
        EXPECT_EQ(Count(after, MSTR(c.text)) - Count(before, MSTR(c.text)), 1) << c.identifier;
        EXPECT_EQ(static_cast<Korvane::InputInstanceNumericalBase*>(Input(c.identifier))->rawBytes(), input);
        EXPECT_EQ(block_->GetFloat(Param(c.identifier), 0), block);
        EXPECT_EQ(block_->GetInt(Param(c.identifier), 0), blockInt);
    }
}

} // namespace
