// The input widget of a float3 graph input: three components (X, Y, Z).
// Its spin-box slots are named SpinnerChanged.
#pragma once

#include "plugin/ui/float_vector_slider_widget.h"

namespace Zel::Max::UI::Widgets {

class Float3SliderWidget : public FloatVectorSliderWidget<3> {
    Q_OBJECT

public:
    Float3SliderWidget();

public Q_SLOTS:
    void SliderChangedX(int setValue) { SliderChanged(0, setValue); }
    void SliderChangedY(int setValue) { SliderChanged(1, setValue); }
    void SliderChangedZ(int setValue) { SliderChanged(2, setValue); }
    void SpinnerChangedX() { SpinChanged(0); }
    void SpinnerChangedY() { SpinChanged(1); }
    void SpinnerChangedZ() { SpinChanged(2); }
    void ResetDefault(int index) { ResetComponent(index); }
};

} // namespace Zel::Max::UI::Widgets
