// The preset panel of a graph texture map: the preset names of the node's
// current graph and the buttons that create, import, save, export and
// remove presets; a double-click applies one. The node's parameter manager
// owns the presets and keeps the list in step through AddPresetName,
// ClearPresetNames and RemovePresetName.
//
// The panel names its node by anim handle and looks it up at each use, so a
// panel that outlives its node does nothing. Work that changes the node is
// posted to the host's main thread; each task finds the node again by the
// handle of the node that owned the current graph when the button was
// pressed, and does nothing when it is gone.
//
// Names cross between the list and the node one byte per character: the
// bytes of an item's UTF-8 text become one wide character each (as the node
// widens framework text), and a wide name's low bytes are read as UTF-8.
#pragma once

#include <Animatable.h>
#include <Qt/QMaxParamBlockWidget.h>
#include <strclass.h>

#include <functional>
#include <memory>

class QListWidgetItem;

namespace Zel::Max::Nodes {
class GraphNode;
class GraphNodeParamManager;
} // namespace Zel::Max::Nodes

namespace Zel::Max::UI::Widgets {

namespace Form {
struct Presets;
}

class PresetManagerWidget : public MaxSDK::QMaxParamBlockWidget {
    Q_OBJECT

public:
    PresetManagerWidget();
    ~PresetManagerWidget() override;

    // Takes the owner (a graph texture map) and its "Presets" block, and
    // appends the names of the current graph's presets in key order.
    void AcceptParamBlock(ReferenceMaker* owner, IParamBlock2* block) override;
    void UpdateParameterUI(TimeValue, ParamID, int) override {}
    void UpdateUI(TimeValue) override {}
    void RefreshFromParamBlock(TimeValue) override {}
    void ParamBlockReleased() override {}

    void AddPresetName(const MSTR& name);
    void ClearPresetNames();
    // Deletes the first item whose text is exactly the name.
    void RemovePresetName(const MSTR& name);

public slots:
    void on_ExportPresetsButton_clicked();
    void on_ImportPresetsButton_clicked();
    void RemoveSelectedPresetPressed();
    void RemoveAllPresetPressed();
    void CreatePresetPressed();
    void ApplySelectedPresetPressed();
    void SelectionDoubleClicked(QListWidgetItem* item);

private:
    // Posts `work` with the handle of the node owning the current graph; the
    // task calls it with that node's parameter manager while it exists.
    void PostToNode(std::function<void(Nodes::GraphNodeParamManager&)> work) const;

    std::unique_ptr<Form::Presets> form_;
    // The node, by handle (0 before AcceptParamBlock).
    AnimHandle node_ = 0;
    IParamBlock2* block_ = nullptr;
};

// The panel showing the node's "Presets" block while its rollup is open;
// null otherwise. The node's preset code keeps the panel's list in step
// through it.
PresetManagerWidget* FindPresetManagerWidget(Nodes::GraphNode& node);

} // namespace Zel::Max::UI::Widgets
