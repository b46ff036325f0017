// The input widget of an integer graph input whose description lists
// choices: a drop-down list whose items carry the choices' values. It keeps
// the framework input and the list in step and never touches the parameter
// block.
#pragma once

#include "plugin/ui/base_input_controller.h"
#include "plugin/ui/combo_box_edit_widget.h"

#include "plugin/nodes/dynamic_param_mapping.h"

#include <Qt/QMaxParamBlockWidget.h>

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

namespace Zel::Max::UI::Widgets {

class ComboInputWidget : public MaxSDK::QMaxParamBlockWidget, public BaseInputController {
    Q_OBJECT

public:
    ComboInputWidget();

    // The choices, in the description's order; given before binding.
    void SetItems(const ComboItemList& items) { items_ = items; }

    void BindInput(Korvane::InputInstanceBase* input) override;
    void SetFromValue(const FPValue& value) override;
    void RefreshFromHost(TimeValue t) override { RefreshFromParamBlock(t); }
    void SetControlsVisible(bool visible) override;

    void AcceptParamBlock(ReferenceMaker* owner, IParamBlock2* block) override;
    void UpdateParameterUI(TimeValue, ParamID, int) override { }
    void UpdateUI(TimeValue) override { }
    void RefreshFromParamBlock(TimeValue) override { }
    void ParamBlockReleased() override { }
    virtual void WriteToParamBlock(int) { }

public Q_SLOTS:
    void ComboSelectionChanged(int index);
    void ResetDefault();

private:
    QGridLayout* grid_ = nullptr;
    QToolButton* reset_ = nullptr;
    ComboBoxEditWidget* combo_ = nullptr;
    QLabel* label_ = nullptr;
    ComboItemList items_;
};

} // namespace Zel::Max::UI::Widgets
