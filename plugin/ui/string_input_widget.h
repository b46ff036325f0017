// The input widget of a text graph input: a multi-line text field that
// stores every change of its text in the framework input. It never touches
// the parameter block (text set through the block reaches the input through
// the block's accessor).
#pragma once

#include "plugin/ui/base_input_controller.h"
#include "plugin/ui/text_input_widget.h"

#include <Qt/QMaxParamBlockWidget.h>

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

#include <string>

namespace Zel::Max::UI::Widgets {

class StringInputWidget : public MaxSDK::QMaxParamBlockWidget, public BaseInputController {
    Q_OBJECT

public:
    StringInputWidget();

    void BindInput(Korvane::InputInstanceBase* input) override;
    void SetFromValue(const FPValue& value) override;
    void RefreshFromHost(TimeValue t) override { RefreshFromParamBlock(t); }
    void SetControlsVisible(bool visible) override;

    void AcceptParamBlock(ReferenceMaker*, IParamBlock2*) override { }
    void UpdateParameterUI(TimeValue, ParamID, int) override { }
    void UpdateUI(TimeValue) override { }
    void RefreshFromParamBlock(TimeValue) override { }
    void ParamBlockReleased() override { }
    virtual void WriteToParamBlock() { }

    // The text most recently taken from the field (UTF-8).
    const std::string& LastText() const { return lastText_; }

public Q_SLOTS:
    void StringChanged();
    void ResetDefault();

private:
    QGridLayout* grid_ = nullptr;
    QLabel* label_ = nullptr;
    TextInputWidget* text_ = nullptr;
    QToolButton* reset_ = nullptr;
    std::string lastText_;
};

} // namespace Zel::Max::UI::Widgets
