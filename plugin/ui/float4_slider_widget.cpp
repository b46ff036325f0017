#include "plugin/ui/float4_slider_widget.h"

namespace Zel::Max::UI::Widgets {

namespace {

constexpr VectorWidgetNames kNames { "SliderVec4", 370, 127, TYPE_POINT4, TYPE_POINT4_BR,
    u"Mismatch Type - Expected ParamType2::TYPE_POINT4_BRorParamType2::TYPE_POINT4", false };

} // namespace

Float4SliderWidget::Float4SliderWidget()
    : FloatVectorSliderWidget<4>(kNames)
{
    ConnectSlots(this, &QDoubleSpinBox::editingFinished,
        std::array { &Float4SliderWidget::SliderChangedX, &Float4SliderWidget::SliderChangedY,
            &Float4SliderWidget::SliderChangedZ, &Float4SliderWidget::SliderChangedW },
        std::array { &Float4SliderWidget::SpinChangedX, &Float4SliderWidget::SpinChangedY,
            &Float4SliderWidget::SpinChangedZ, &Float4SliderWidget::SpinChangedW },
        &Float4SliderWidget::ResetDefault);
}

} // namespace Zel::Max::UI::Widgets
