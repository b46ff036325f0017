// The input widget of an integer4 graph input: four components (X, Y, Z, W), kept by the
// host as a point of floats.
#pragma once

#include "plugin/ui/int_vector_slider_widget.h"

namespace Zel::Max::UI::Widgets {

class Int4SliderWidget : public IntVectorSliderWidget<4> {
    Q_OBJECT

public:
    Int4SliderWidget();

public Q_SLOTS:
    void SliderChangedX(int setValue) { SliderChanged(0, setValue); }
    void SliderChangedY(int setValue) { SliderChanged(1, setValue); }
    void SliderChangedZ(int setValue) { SliderChanged(2, setValue); }
    void SliderChangedW(int setValue) { SliderChanged(3, setValue); }
    void SpinChangedX(int value) { SpinChanged(0, value); }
    void SpinChangedY(int value) { SpinChanged(1, value); }
    void SpinChangedZ(int value) { SpinChanged(2, value); }
    void SpinChangedW(int value) { SpinChanged(3, value); }
    void ResetDefault(int index) { ResetComponent(index); }
};

} // namespace Zel::Max::UI::Widgets
