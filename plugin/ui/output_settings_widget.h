// The output settings panel of a graph texture map: the render size of the
// graph's outputs (its "$outputsize" input, base-2 logarithms of width and
// height) chosen in two lists of powers of two, a check box that keeps the
// size square (the node's lock flag), and a button that bakes every output
// to image files. Scripts that set the size while the panel exists go
// through SetOutputSize, so panel and input stay in step.
#pragma once

#include <Animatable.h>
#include <Qt/QMaxParamBlockWidget.h>

#include <QString>

#include <memory>

namespace Korvane {
class InputInstanceBase;
}

namespace Zel::Max::Nodes {
class GraphNode;
}

namespace Zel::Max::UI::Widgets {

namespace Form {
struct OutputSettings;
}

class OutputSettingsWidget : public MaxSDK::QMaxParamBlockWidget {
    Q_OBJECT

public:
    // The panel of a "$outputsize" input (an integer pair); without a parent.
    explicit OutputSettingsWidget(Korvane::InputInstanceBase* outputSize);
    ~OutputSettingsWidget() override;

    // The panel takes no parameter block and refreshes nothing from one.
    void AcceptParamBlock(ReferenceMaker*, IParamBlock2*) override {}
    void UpdateParameterUI(TimeValue, ParamID, int) override {}
    void UpdateUI(TimeValue) override {}
    void RefreshFromParamBlock(TimeValue) override {}
    void ParamBlockReleased() override {}

    // Script entry: both sizes must be non-zero powers of two (the width is
    // checked first); a refused call throws MAXException and changes
    // nothing. With "Lock Ratio" checked the larger size is taken for both,
    // in the lists and in the input.
    void SetOutputSize(int width, int height);

public slots:
    void WidthComboSelectionChanged(int index);
    void HeightComboSelectionChanged(int index);
    void LockRatioChanged(bool checked);
    void OnBakeOutputs();

private:
    // The node, found again by its handle; null once it is gone.
    Nodes::GraphNode* Node() const;
    // The input while the node holds it in its current graph; else null.
    Korvane::InputInstanceBase* Input() const;
    void FillSizeLists();
    // The input takes (x, y) when it differs; then a render of the node is
    // queued.
    void StoreSize(int x, int y);
    void ComboChosen(bool width, int index);

    std::unique_ptr<Form::OutputSettings> form_;
    Korvane::InputInstanceBase* input_;
    AnimHandle node_ = 0;
};

} // namespace Zel::Max::UI::Widgets
