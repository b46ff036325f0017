// The input widget of a float2 graph input: two components (X, Y).
// Scripts hand it only the by-reference point type.
#pragma once

#include "plugin/ui/float_vector_slider_widget.h"

namespace Zel::Max::UI::Widgets {

class Float2SliderWidget : public FloatVectorSliderWidget<2> {
    Q_OBJECT

public:
    Float2SliderWidget();

public Q_SLOTS:
    void SliderChangedX(int setValue) { SliderChanged(0, setValue); }
    void SliderChangedY(int setValue) { SliderChanged(1, setValue); }
    void SpinChangedX() { SpinChanged(0); }
    void SpinChangedY() { SpinChanged(1); }
    void ResetDefault(int index) { ResetComponent(index); }
};

} // namespace Zel::Max::UI::Widgets
