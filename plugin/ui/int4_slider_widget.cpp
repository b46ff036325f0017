/*
 * Sets up the four-component integer widget by handing its names, types and slots to the shared
 * template.
 */
#include "plugin/ui/int4_slider_widget.h"

namespace Zel::Max::UI::Widgets {

namespace {

constexpr VectorWidgetNames kNames { "SliderInt4", 370, 79, TYPE_POINT4, TYPE_POINT4_BR,
    u"Mismatch Type - Expected ParamType2::TYPE_POINT4_BRorParamType2::TYPE_POINT4", true };

} // namespace

Int4SliderWidget::Int4SliderWidget()
    : IntVectorSliderWidget<4>(kNames)
{
    // Keep both arrays in component order, X, Y, Z, W: the fourth entries are the W slots, which
    // pass index 3 to the template.
    ConnectSlots(this, &QSpinBox::valueChanged,
        std::array { &Int4SliderWidget::SliderChangedX, &Int4SliderWidget::SliderChangedY,
            &Int4SliderWidget::SliderChangedZ, &Int4SliderWidget::SliderChangedW },
        std::array { &Int4SliderWidget::SpinChangedX, &Int4SliderWidget::SpinChangedY, &Int4SliderWidget::SpinChangedZ,
            &Int4SliderWidget::SpinChangedW },
        &Int4SliderWidget::ResetDefault);
}

} // namespace Zel::Max::UI::Widgets
