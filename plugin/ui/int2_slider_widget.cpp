/*
 * Sets up the two-component integer widget by handing its names, types and slots to the shared
 * template.
 */
#include "plugin/ui/int2_slider_widget.h"

namespace Zel::Max::UI::Widgets {

namespace {

constexpr VectorWidgetNames kNames { "SliderInt2", 370, 79, TYPE_POINT2, TYPE_POINT2_BR,
    u"Mismatch Type - Expected ParamType2::TYPE_POINT2_BRorParamType2::TYPE_POINT2", true };

} // namespace

Int2SliderWidget::Int2SliderWidget()
    : IntVectorSliderWidget<2>(kNames)
{
    // Slots are listed in component order, matching the index each passes on: X is 0, Y is 1.
    ConnectSlots(this, &QSpinBox::valueChanged,
        std::array { &Int2SliderWidget::SliderChangedX, &Int2SliderWidget::SliderChangedY },
        std::array { &Int2SliderWidget::SpinChangedX, &Int2SliderWidget::SpinChangedY },
        &Int2SliderWidget::ResetDefault);
}

} // namespace Zel::Max::UI::Widgets
