// The rollup of one input group: the group's input widgets stacked in a
// grid, one per row from row 2. The graph texture map's class descriptor
// also makes an empty one as the Qt panel of the run-time input blocks.
#pragma once

#include <Qt/QMaxParamBlockWidget.h>

#include <memory>

namespace Zel::Max::UI::Widgets {

namespace Form {
struct DynamicParamRollup;
}

class GraphInputRollup : public MaxSDK::QMaxParamBlockWidget {
    Q_OBJECT

public:
    GraphInputRollup();
    ~GraphInputRollup() override;

    // The rollup shows its widgets itself: the block operations do nothing.
    void AcceptParamBlock(ReferenceMaker*, IParamBlock2*) override {}
    void UpdateParameterUI(TimeValue, ParamID, int) override {}
    void UpdateUI(TimeValue) override {}
    void RefreshFromParamBlock(TimeValue) override {}
    void ParamBlockReleased() override {}

    // Puts the widget in the next row (spanning two columns); the rollup
    // becomes its parent.
    virtual void AddInputWidget(QWidget* widget);

    int NextRow() const { return nextRow_; }

private:
    std::unique_ptr<Form::DynamicParamRollup> form_;
    int nextRow_ = 2;
};

} // namespace Zel::Max::UI::Widgets
