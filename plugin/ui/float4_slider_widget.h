// The input widget of a float4 graph input: four components (X, Y, Z, W).
#pragma once

#include "plugin/ui/float_vector_slider_widget.h"

namespace Zel::Max::UI::Widgets {

class Float4SliderWidget : public FloatVectorSliderWidget<4> {
    Q_OBJECT

public:
    Float4SliderWidget();

public Q_SLOTS:
    void ResetDefault(int index) { ResetComponent(index); }
    void SliderChangedX(int setValue) { SliderChanged(0, setValue); }
    void SliderChangedY(int setValue) { SliderChanged(1, setValue); }
    void SliderChangedZ(int setValue) { SliderChanged(2, setValue); }
    void SliderChangedW(int setValue) { SliderChanged(3, setValue); }
    void SpinChangedX() { SpinChanged(0); }
    void SpinChangedY() { SpinChanged(1); }
    void SpinChangedZ() { SpinChanged(2); }
    void SpinChangedW() { SpinChanged(3); }
};

} // namespace Zel::Max::UI::Widgets
