// The input widget of an integer input that is not a list of choices: a
// slider and a spin box that both carry the value itself, a label and a
// reset button. With the description's clamp flag the spin box keeps the
// description's range; without it the slider widens to take a typed value.
// "$randomseed" ("Random Seed") takes any value up to 2147483647.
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
struct IntSlider;
}

class IntSliderWidget : public MaxSDK::QMaxParamBlockWidget, public BaseInputController {
    Q_OBJECT

public:
    IntSliderWidget();
    ~IntSliderWidget() override;

    // Host widget operations.
    void AcceptParamBlock(ReferenceMaker* owner, IParamBlock2* block) override;
    void UpdateParameterUI(TimeValue, ParamID, int) override {}
    void UpdateUI(TimeValue) override {}
    void RefreshFromParamBlock(TimeValue t) override;
    void ParamBlockReleased() override {}
    virtual void WriteToParamBlock(int value);

    // Controller operations.
    void BindInput(Korvane::InputInstanceBase* input) override;
    void SetFromValue(const FPValue& value) override;
    void RefreshFromHost(TimeValue t) override;
    void SetControlsVisible(bool visible) override;

public slots:
    void SliderChanged(int position);
    void SpinnerChanged(int value);
    void ResetDefault();

private:
    Korvane::InputInstanceNumerical<int>* IntInput() const;
    // Slider and spin box show v; the updating flag is the caller's.
    void ShowValue(int v);

    std::unique_ptr<Form::IntSlider> form_;
};

} // namespace Zel::Max::UI::Widgets
