// The input widget of an integer3 graph input: three components (X, Y, Z), kept by the
// host as a point of floats.
#pragma once

#include "plugin/ui/int_vector_slider_widget.h"

namespace Zel::Max::UI::Widgets {

class Int3SliderWidget : public IntVectorSliderWidget<3> {
    Q_OBJECT

public:
    Int3SliderWidget();

public Q_SLOTS:
    void SliderChangedX(int setValue) { SliderChanged(0, setValue); }
    void SliderChangedY(int setValue) { SliderChanged(1, setValue); }
    void SliderChangedZ(int setValue) { SliderChanged(2, setValue); }
    void SpinChangedX(int value) { SpinChanged(0, value); }
    void SpinChangedY(int value) { SpinChanged(1, value); }
    void SpinChangedZ(int value) { SpinChanged(2, value); }
    void ResetDefault(int index) { ResetComponent(index); }
};

} // namespace Zel::Max::UI::Widgets
