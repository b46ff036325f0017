/*
 * Sets up the three-component integer widget by handing its names, types and slots to the shared
 * template.
 */
#include "plugin/ui/int3_slider_widget.h"

namespace Zel::Max::UI::Widgets {

namespace {

constexpr VectorWidgetNames kNames { "SliderInt3", 370, 79, TYPE_POINT3, TYPE_POINT3_BR,
    u"Mismatch Type - Expected ParamType2::TYPE_POINT3_BRorParamType::TYPE_POINT3", true };

} // namespace

Int3SliderWidget::Int3SliderWidget()
    : IntVectorSliderWidget<3>(kNames)
{
    // Keep both arrays in component order: the third entries are the Z slots, which pass index 2
    // to the template.
    ConnectSlots(this, &QSpinBox::valueChanged,
        std::array {
            &Int3SliderWidget::SliderChangedX, &Int3SliderWidget::SliderChangedY, &Int3SliderWidget::SliderChangedZ },
        std::array {
            &Int3SliderWidget::SpinChangedX, &Int3SliderWidget::SpinChangedY, &Int3SliderWidget::SpinChangedZ },
        &Int3SliderWidget::ResetDefault);
}

} // namespace Zel::Max::UI::Widgets
