// What every input widget shares: rounding a controller's float for an
// integer slider, slider positions for any float, the three helper widgets
// (wheel only with focus, host shortcuts off while typing), and the
// parameter block's controllers by index, for integers and booleans too.
#include "plugin/ui/base_input_controller.h"
#include "plugin/ui/combo_box_edit_widget.h"
#include "plugin/ui/slider_edit_widget.h"
#include "plugin/ui/text_input_widget.h"

#include "../../platform/maxsdk/qt_test_app.h"

#include <host_controls.h>
#include <iparamb2.h>
#include <maxapi.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using Zel::Max::UI::Widgets::BaseInputController;

TEST(RoundToSliderInt, RoundsHalvesUpAndClampsToTheSlider)
{
    struct Case {
        float x;
        int low, high;
        // 2147483647.0f is stored as 2147483648, because a float has 24 significant bits. The
        // exact comparison below therefore matches the upper end whether the result is an int or a
        // float.
        float expected;
    };
    const Case cases[] = {
        {2.5f, -100, 100, 3.0f},    {2.49995f, -100, 100, 3.0f}, {2.4999f, -100, 100, 2.0f},
        {2.49f, -100, 100, 2.0f},   {-0.5f, -100, 100, 0.0f},    {-2.5f, -100, 100, -2.0f},
        {-2.6f, -100, 100, -3.0f},  {7.0f, -100, 100, 7.0f},     {150.2f, -100, 100, 100.0f},
        {-150.2f, -100, 100, -100.0f}, {50.0f, 0, 10, 10.0f},
        // Beyond the 32-bit range: the nearest end, never an overflow.
        {1e20f, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 2147483647.0f},
        {-1e20f, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), -2147483648.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BaseInputController::RoundToSliderInt(c.x, c.low, c.high), c.expected) << c.x;
    }
}

// Converting a float outside the int range is undefined in C++, so the range has to be tested
// before the cast. The last four values cover that: too large, too small, infinite and not a
// number.
TEST(TruncToSliderInt, TruncatesTowardsZeroWithinThe32BitRange)
{
    EXPECT_EQ(BaseInputController::TruncToSliderInt(12.3f), 12);
    EXPECT_EQ(BaseInputController::TruncToSliderInt(-12.9f), -12);
    EXPECT_EQ(BaseInputController::TruncToSliderInt(3e9f), std::numeric_limits<int>::max());
    EXPECT_EQ(BaseInputController::TruncToSliderInt(-3e9f), std::numeric_limits<int>::min());
    EXPECT_EQ(BaseInputController::TruncToSliderInt(std::numeric_limits<float>::infinity()),
              std::numeric_limits<int>::max());
    // Comparisons with NaN are false, so it slips through plain range checks and needs its own
    // answer, 0.
    EXPECT_EQ(BaseInputController::TruncToSliderInt(std::numeric_limits<float>::quiet_NaN()), 0);
}

class HelperWidgetTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first QWidget is constructed.
    void SetUp() override { qtTestApp(); }

    // A wheel turn of one notch up over the widget's centre.
    static void Wheel(QWidget& widget)
    {
        QPointF centre(widget.width() / 2.0, widget.height() / 2.0);
        // Qt counts wheel turns in eighths of a degree, so 120 is one 15-degree notch. The pixel
        // delta stays empty, which leaves the angle as the distance to scroll.
        QWheelEvent event(centre, widget.mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Delivery is synchronous, so a test can read the widget's value as soon as Wheel returns.
        QApplication::sendEvent(&widget, &event);
    }
};

// The same notch is sent twice, first with the focus on a neighbour and then after a click, so
// focus is what differs between the two outcomes.
TEST_F(HelperWidgetTest, SliderTakesTheWheelOnlyAfterAClickGaveItFocus)
{
    QWidget window;
    auto* other = new QWidget(&window);
    // The neighbour needs a focus policy to serve as the place where focus rests while the slider
    // is without it.
    other->setFocusPolicy(Qt::StrongFocus);
    auto* slider = new Zel::Max::UI::Widgets::SliderEditWidget(&window);
    slider->setOrientation(Qt::Horizontal);
    slider->setFocusPolicy(Qt::ClickFocus);
    slider->setRange(0, 100);
    // The middle of the range leaves room in both directions, so a wheel step cannot be hidden by
    // the slider's end.
    slider->setValue(50);
    slider->setGeometry(0, 40, 200, 20);
    window.resize(220, 80);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus takes effect in an active window, so the checks below would mean nothing if activation
    // failed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();

    Wheel(*slider);
    EXPECT_EQ(slider->value(), 50);

    // The click lands in the middle of the 200 by 20 slider, where the handle for 50 sits.
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    ASSERT_TRUE(slider->hasFocus());
    // Read after the click, since the click itself may move the slider, depending on the style.
    int clicked = slider->value();
    Wheel(*slider);
    // The size of a wheel step depends on the slider's step and the scroll settings, so just the
    // change is checked.
    EXPECT_NE(slider->value(), clicked);
}

TEST_F(HelperWidgetTest, ComboBoxTakesTheWheelOnlyWithFocus)
{
    QWidget window;
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    auto* combo = new Zel::Max::UI::Widgets::ComboBoxEditWidget(&window);
    combo->addItems({"one", "two", "three"});
    // From the middle entry a step either way changes the index; at the first entry a turn upwards
    // would have no effect even with focus.
    combo->setCurrentIndex(1);
    combo->setGeometry(0, 40, 120, 24);
    window.resize(140, 80);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();

    Wheel(*combo);
    EXPECT_EQ(combo->currentIndex(), 1);

    // Focus is given directly because a mouse click would open the drop-down list.
    combo->setFocus();
    ASSERT_TRUE(combo->hasFocus());
    Wheel(*combo);
    EXPECT_NE(combo->currentIndex(), 1);
}

// The accelerator state belongs to the host and not to the widget, so it is checked before, during
// and after focus. Losing focus has to turn it on again, or the host would stay without shortcuts.
TEST_F(HelperWidgetTest, TextFieldTurnsHostShortcutsOffWhileFocused)
{
    QWidget window;
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    auto* text = new Zel::Max::UI::Widgets::TextInputWidget(&window);
    text->setGeometry(0, 40, 200, 60);
    window.resize(220, 120);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    ASSERT_TRUE(HostControl::AcceleratorsEnabled());

    // A Qt text edit takes its mouse input through the viewport, while the focus ends up on the
    // edit itself.
    QTest::mouseClick(text->viewport(), Qt::LeftButton);
    ASSERT_TRUE(text->hasFocus());
    EXPECT_FALSE(HostControl::AcceleratorsEnabled());
    QTest::keyClicks(text, "m");
    EXPECT_EQ(text->toPlainText(), "m");

    other->setFocus();
    EXPECT_TRUE(HostControl::AcceleratorsEnabled());
}

// Integer and boolean parameters carry float controllers: a key set through
// the block is read back rounded, and the controller is found by index.
TEST(ParamBlockControllers, IntegerAndBooleanParametersTakeFloatControllers)
{
    // The block is built from this description, which therefore has to live until DeleteMe below.
    ParamBlockDesc2 desc(3000, u"tweaks", 0, nullptr, 0, p_end);
    // IDs and indices differ on purpose: ID 7 sits at index 0 and ID 9 at index 1, so mixing them
    // up fails the lookups below.
    ASSERT_TRUE(desc.AddParam(7, u"count", TYPE_INT, P_ANIMATABLE, 0, p_default, 2, p_end));
    ASSERT_TRUE(desc.AddParam(9, u"on", TYPE_BOOL, P_ANIMATABLE, 0, p_default, 1, p_end));
    IParamBlock2* block = CreateParameterBlock2(&desc, nullptr);
    ASSERT_NE(block, nullptr);
    // Null has two causes here: index 0 exists but has no controller yet, while 2 and -1 are
    // outside the two parameters.
    EXPECT_EQ(block->GetControllerByIndex(0), nullptr);
    EXPECT_EQ(block->GetControllerByIndex(2), nullptr);
    EXPECT_EQ(block->GetControllerByIndex(-1), nullptr);

    Control* count = NewDefaultController(block->GetAnimParamControlType(7));
    ASSERT_NE(count, nullptr);
    block->SetControllerByID(7, 0, count);
    EXPECT_EQ(block->GetControllerByIndex(0), count);
    EXPECT_EQ(block->GetInt(7, 0), 2); // frame 0 kept
    // The first key away from frame 0 brings a second one at frame 0 that holds the old value 2,
    // hence two keys. Halfway, at 50, the value is (2 + 12) / 2 = 7.
    block->SetValue(7, 100, 12);
    EXPECT_EQ(count->NumKeys(), 2);
    EXPECT_EQ(block->GetInt(7, 50), 7);
    EXPECT_EQ(block->GetInt(7, 100), 12);

    Control* on = NewDefaultController(block->GetAnimParamControlType(9));
    block->SetControllerByID(9, 0, on);
    EXPECT_EQ(block->GetControllerByIndex(1), on);
    // Switching off at 10 must leave the value at 0 alone, where the default 1 still holds.
    block->SetValue(9, 10, 0);
    EXPECT_EQ(block->GetInt(9, 0), 1);
    EXPECT_EQ(block->GetInt(9, 10), 0);
    block->DeleteMe();
}

} // namespace
