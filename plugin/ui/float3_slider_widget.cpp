#include "plugin/ui/float3_slider_widget.h"

namespace Zel::Max::UI::Widgets {

namespace {

constexpr VectorWidgetNames kNames { "SliderVec3", 370, 103, TYPE_POINT3, TYPE_POINT3_BR,
    u"Mismatch Type - Expected ParamType2::TYPE_POINT3_BRorParamType::TYPE_POINT3", false };

} // namespace

Float3SliderWidget::Float3SliderWidget()
    : FloatVectorSliderWidget<3>(kNames)
{
    ConnectSlots(this, &QDoubleSpinBox::editingFinished,
        std::array { &Float3SliderWidget::SliderChangedX, &Float3SliderWidget::SliderChangedY,
            &Float3SliderWidget::SliderChangedZ },
        std::array { &Float3SliderWidget::SpinnerChangedX, &Float3SliderWidget::SpinnerChangedY,
            &Float3SliderWidget::SpinnerChangedZ },
        &Float3SliderWidget::ResetDefault);
}

} // namespace Zel::Max::UI::Widgets
