// The input widget of a float3 or float4 graph input shown as a colour (and
// of other colour parameters): the host's colour swatch. Every change of the
// swatch goes through the graph texture map's own script function
// setInputColor, which comes back to this widget's SetFromValue through the
// parameter manager; the swatch's colour then goes to the parameter block.
// A three-component input shows alpha 1; a four-component input takes the
// parameter block's colour with its alpha on a refresh.
#pragma once

#include "plugin/ui/base_input_controller.h"

#include <Qt/QMaxColorSwatch.h>
#include <Qt/QMaxParamBlockWidget.h>

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

namespace Zel::Max::UI::Widgets {

class ColorInputWidget : public MaxSDK::QMaxParamBlockWidget, public BaseInputController {
    Q_OBJECT

public:
    ColorInputWidget();
    ~ColorInputWidget() override;

    void BindInput(Korvane::InputInstanceBase* input) override;
    void SetFromValue(const FPValue& value) override;
    void RefreshFromHost(TimeValue t) override { RefreshFromParamBlock(t); }
    void SetControlsVisible(bool visible) override;

    void AcceptParamBlock(ReferenceMaker* owner, IParamBlock2* block) override;
    void UpdateParameterUI(TimeValue, ParamID, int) override { }
    void UpdateUI(TimeValue) override { }
    void RefreshFromParamBlock(TimeValue t) override;
    void ParamBlockReleased() override { }
    virtual void WriteToParamBlock(const AColor& color);

public Q_SLOTS:
    void ColorChanged();
    void ResetDefault();

private:
    // Calls the owner's script function setInputColor (interface
    // IQuintariaTexMap) with the colour, alpha dropped, and the input's
    // identifier; false without an owner or that interface.
    bool CallSetInputColor(const AColor& color);

    QGridLayout* grid_ = nullptr;
    QLabel* label_ = nullptr;
    QToolButton* reset_ = nullptr;
    // Made without a parent; the grid takes it at binding.
    MaxSDK::QMaxColorSwatch* swatch_ = nullptr;
};

} // namespace Zel::Max::UI::Widgets
