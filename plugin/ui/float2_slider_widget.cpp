#include "plugin/ui/float2_slider_widget.h"

namespace Zel::Max::UI::Widgets {

namespace {

constexpr VectorWidgetNames kNames { "SliderVec2", 370, 79, TYPE_POINT2_BR, TYPE_POINT2_BR,
    u"Mismatch Type - Expected ParamType2::TYPE_POINT2_BR", false };

} // namespace

Float2SliderWidget::Float2SliderWidget()
    : FloatVectorSliderWidget<2>(kNames)
{
    ConnectSlots(this, &QDoubleSpinBox::editingFinished,
        std::array { &Float2SliderWidget::SliderChangedX, &Float2SliderWidget::SliderChangedY },
        std::array { &Float2SliderWidget::SpinChangedX, &Float2SliderWidget::SpinChangedY },
        &Float2SliderWidget::ResetDefault);
}

} // namespace Zel::Max::UI::Widgets
