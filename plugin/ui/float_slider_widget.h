// The input widget of a float input: a slider in hundredths of the value
// beside a spin box that carries the value itself (two decimals), a label
// and a reset button. With the description's clamp flag a typed value is
// kept inside the description's range; without it the slider's range
// widens to take the value and narrows again with a value inside.
#pragma once

#include "plugin/ui/base_input_controller.h"

#include <Qt/QMaxParamBlockWidget.h>

#include <memory>

namespace Korvane {
template <class T>
class InputInstanceNumerical;
}

namespace Zel::Max::UI::Widgets {

namespace Form {
struct FloatInput;
}

class FloatSliderWidget : public MaxSDK::QMaxParamBlockWidget, public BaseInputController {
    Q_OBJECT

public:
    FloatSliderWidget();
    ~FloatSliderWidget() override;

    // Host widget operations.
    void AcceptParamBlock(ReferenceMaker* owner, IParamBlock2* block) override;
    void UpdateParameterUI(TimeValue, ParamID, int) override {}
    void UpdateUI(TimeValue) override {}
    void RefreshFromParamBlock(TimeValue t) override;
    void ParamBlockReleased() override {}
    virtual void WriteToParamBlock(float value);

    // Controller operations.
    void BindInput(Korvane::InputInstanceBase* input) override;
    void SetFromValue(const FPValue& value) override;
    void RefreshFromHost(TimeValue t) override;
    void SetControlsVisible(bool visible) override;

public slots:
    void SliderChanged(int position);
    void SpinnerChanged();
    void ResetDefault();

private:
    Korvane::InputInstanceNumerical<float>* FloatInput() const;
    // Slider and spin box show v; the updating flag is the caller's.
    void ShowValue(float v);
    void SetSpinValue(double v);

    std::unique_ptr<Form::FloatInput> form_;
    // What the spin box showed after the widget last set it: a spin box
    // confirmed unchanged stands for the input's own value, not for its
    // two-decimal rounding.
    double shownSpinValue_ = 0.0;
};

} // namespace Zel::Max::UI::Widgets
