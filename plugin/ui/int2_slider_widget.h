// The input widget of an integer2 graph input: two components (X, Y), kept by the
// host as a point of floats.
#pragma once

#include "plugin/ui/int_vector_slider_widget.h"

namespace Zel::Max::UI::Widgets {

class Int2SliderWidget : public IntVectorSliderWidget<2> {
    Q_OBJECT

public:
    Int2SliderWidget();

public Q_SLOTS:
    void SliderChangedX(int setValue) { SliderChanged(0, setValue); }
    void SliderChangedY(int setValue) { SliderChanged(1, setValue); }
    void SpinChangedX(int value) { SpinChanged(0, value); }
    void SpinChangedY(int value) { SpinChanged(1, value); }
    void ResetDefault(int index) { ResetComponent(index); }
};

} // namespace Zel::Max::UI::Widgets
