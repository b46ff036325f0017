// The bridge between the framework inputs of a graph texture map's current
// graph, its run-time parameter block, its input widgets and scripts. Every
// graph texture map holds one as a plain member for its whole life.
#pragma once

#include "plugin/nodes/dynamic_param_mapping.h"
#include "plugin/nodes/graph_node_selection.h"

#include <iparamb2.h>

#include <map>
#include <memory>
#include <vector>

namespace Korvane {
class InputImage;
class InputInstanceBase;
} // namespace Korvane

namespace Zel::Max::UI::Widgets {
class BaseInputController;
class OutputSettingsWidget;
} // namespace Zel::Max::UI::Widgets

namespace Zel::Max::Nodes {

class GraphNode;

class GraphNodeParamManager {
public:
    GraphNodeParamManager() = default;
    GraphNodeParamManager(const GraphNodeParamManager&) = delete;
    GraphNodeParamManager& operator=(const GraphNodeParamManager&) = delete;

    GraphNode* GetGraphNode() const { return graphNode_; }
    // Set once by the owner while it is constructed.
    void SetGraphNode(GraphNode* node) { graphNode_ = node; }

    GraphNodeSelection& GetSelection() { return selection_; }
    const GraphNodeSelection& GetSelection() const { return selection_; }
    DynamicParamMapping& GetInputParamMap() { return mapping_; }
    const DynamicParamMapping& GetInputParamMap() const { return mapping_; }
    // Parameter id to its names (the accessors' computed names).
    const std::map<ParamID, std::unique_ptr<ParamNamePair>>& GetParamRecords() const { return mapping_.paramNames; }

    // The material editor's dialog of the node, made when the editor last
    // opened it; kept (not owned) after the editor closes.
    ParamDlg* GetMainDialog() const { return mainDialog_; }

    // The input whose mapped id is id, by a walk over the input map; null
    // when none.
    Korvane::InputInstanceBase* FindInputByParamID(ParamID id) const;
    // The parameter id of the input; -1 when it has none.
    ParamID GetParamIDOfInput(const Korvane::InputInstanceBase* input) const;
    // The choices of a combo box parameter; null when it has none.
    const ComboItemList* FindComboItems(ParamID id) const;

    // The live input widgets, in creation order; a widget adds itself once
    // bound and removes itself when destroyed.
    void AddInputWidget(UI::Widgets::BaseInputController* widget) { widgets_.push_back(widget); }
    // Removes the first occurrence; nothing when absent.
    void RemoveInputWidget(UI::Widgets::BaseInputController* widget);
    const std::vector<UI::Widgets::BaseInputController*>& GetInputWidgets() const { return widgets_; }
    // Shows or hides each bound widget's controls by its input's visibility
    // condition.
    void RefreshInputWidgets();

    // Empties the presets of the current graph (its package url's entry),
    // which stays present.
    void ClearPresets();

private:
    GraphNode* graphNode_ = nullptr;
    // The editor's dialog, window and interface the node was last opened in.
    ParamDlg* mainDialog_ = nullptr;
    // Kept for the editor's dialogs, which are not built yet.
    [[maybe_unused]] HWND editorWindow_ = nullptr;
    [[maybe_unused]] IMtlParams* editorParams_ = nullptr;
    DynamicParamMapping mapping_;
    GraphNodeSelection selection_;
    // Live input widgets in creation order (not owned).
    std::vector<UI::Widgets::BaseInputController*> widgets_;
    // The last image made for each image-input parameter.
    std::map<ParamID, std::shared_ptr<Korvane::InputImage>> imageInputs_;
    [[maybe_unused]] UI::Widgets::OutputSettingsWidget* outputSettingsWidget_ = nullptr;
};

} // namespace Zel::Max::Nodes
