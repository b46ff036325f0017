// The input widget of a boolean parameter (an integer input of value 0 or 1
// shown as a toggle): a check box, a label and a reset button. Its handler
// does not test the updating flag: a refresh that changes the box runs it,
// and then only its parameter write is held back.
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
struct BoolInput;
}

class BoolInputWidget : public MaxSDK::QMaxParamBlockWidget, public BaseInputController {
    Q_OBJECT

public:
    BoolInputWidget();
    ~BoolInputWidget() override;

    // Host widget operations.
    void AcceptParamBlock(ReferenceMaker*, IParamBlock2*) override {}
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
    void BoolValueChanged(bool checked);
    void ResetDefault();

private:
    Korvane::InputInstanceNumerical<int>* IntInput() const;
    void ShowValue(int value);

    std::unique_ptr<Form::BoolInput> form_;
};

} // namespace Zel::Max::UI::Widgets
