// The bridge between the framework inputs of a graph texture map's current
// graph, its run-time parameter block, its input widgets and scripts. Every
// graph texture map holds one as a plain member for its whole life.
#pragma once

#include "plugin/nodes/dynamic_param_mapping.h"
#include "plugin/nodes/graph_node_selection.h"

#include <Path.h>
#include <bitmap.h>
#include <ifnpub.h>
#include <iparamb2.h>

#include <map>
#include <memory>
#include <string_view>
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
    // The master dialog the node's registered input rollup dialogs were added
    // to: a master that goes deletes the dialogs it holds, which then leave
    // the node, so it is alive while the node has one. Another editor may
    // have made a newer master meanwhile.
    IAutoMParamDlg* GetRollupsMaster() const { return rollupsMaster_; }

    // The node's dialog in the material editor (the class descriptor's
    // automatic dialog), remembered with the editor's window and interface.
    ParamDlg* CreateParamDlg(HWND editorWindow, IMtlParams* editorParams);
    // One rollup dialog per input group of the current graph, replacing the
    // ones built before, then the UV generator's rollups after them. Nothing
    // without a run-time block, a current graph, an editor, or while the
    // node's dialog is not the class descriptor's master dialog.
    void BuildRollups();
    // The UV generator's dialog the last build made (any node's); null
    // before the first.
    static ParamDlg* GetUVGenDialog();

    // The input whose mapped id is id, by a walk over the input map; null
    // when none.
    Korvane::InputInstanceBase* FindInputByParamID(ParamID id) const;
    // The parameter id of the input; -1 when it has none.
    ParamID GetParamIDOfInput(const Korvane::InputInstanceBase* input) const;
    // The choices of a combo box parameter; null when it has none.
    const ComboItemList* FindComboItems(ParamID id) const;

    // The host type of parameter id in the node's run-time descriptor;
    // TYPE_UNSPECIFIED when it has none.
    ParamType2 GetParamType(ParamID id) const;

    // The live input widgets, in creation order; a widget adds itself once
    // bound and removes itself when destroyed.
    void AddInputWidget(UI::Widgets::BaseInputController* widget) { widgets_.push_back(widget); }
    // Removes the first occurrence; nothing when absent.
    void RemoveInputWidget(UI::Widgets::BaseInputController* widget);
    const std::vector<UI::Widgets::BaseInputController*>& GetInputWidgets() const { return widgets_; }
    // The "$outputsize" panel while its rollup exists.
    void SetOutputSettingsWidget(UI::Widgets::OutputSettingsWidget* widget) { outputSettingsWidget_ = widget; }
    void ClearOutputSettingsWidget() { outputSettingsWidget_ = nullptr; }
    UI::Widgets::OutputSettingsWidget* GetOutputSettingsWidget() const { return outputSettingsWidget_; }
    // Every widget re-reads its parameter at t.
    void NotifyInputWidgets(TimeValue t);
    // Shows each widget's controls by its input's visibility condition, and
    // each rollup when any input of its group is visible.
    void RefreshInputWidgets();

    // A script value for the input named (the names "randomseed",
    // "outputsize" and "time" stand for "$randomseed", "$outputsize" and
    // "$time"): through the input's widget when it has one; otherwise the
    // value goes into the input (by-reference forms read as the plain ones)
    // and, for the inputs a widget writes to its parameter, into the
    // parameter at the current time as well; then a render is queued and
    // the dependents are told.
    void SetInputByScriptName(const MSTR& name, const FPValue& value);
    // After the parameter of that input name changed: its widget re-reads
    // it at t; without a widget the parameter's value at t goes into the
    // input and a render is queued.
    void RefreshInputByScriptName(const MSTR& name, TimeValue t);
    // The current graph's input values into the run-time block at the host's
    // current time, with undo suspended, as the widgets write them (numbers,
    // booleans, points and colours, not the output size or a choice; through
    // a parameter's controller when it has one). For values that reached the
    // inputs without a widget (a preset, a reset, a block rebuilt from the
    // description's defaults): the host's next read of the block into the
    // inputs then keeps them.
    void WriteInputsToParamBlock();
    // Stores a script value in the input when its type is the input's host
    // type (or a colour for a float3 or float4 input), marking the altered
    // outputs dirty when the value changes. Nothing renders.
    static void ApplyFPValueToInput(Korvane::InputInstanceBase* input, const FPValue& value);
    // The bitmap's pixels (the high byte of each 16-bit channel) become the
    // image of the image input of parameter id.
    void SetImageInputFromBitmap(Bitmap* bitmap, ParamID id);
    // The output size from a script, in pixels (powers of two); throws
    // MAXException for a size that is not one.
    void SetOutputSize(int width, int height);

    // Presets of the current graph: label to preset, under the graph's
    // package url in the selection.
    using PresetMap = std::map<MSTR, Korvane::PresetRecord>;
    // The current graph's presets; null without a current graph or before
    // presets were first stored for it.
    PresetMap* GetCurrentGraphPresets();
    // The label when the map lacks it, else the first of "label(1)",
    // "label(2)", ... that it lacks.
    static MSTR MakeUniquePresetLabel(const MSTR& label, const PresetMap& presets);
    // Captures the current graph's values under a unique label, which
    // becomes the current preset.
    void CreatePreset(const MSTR& label);
    // Makes the label current; a preset of that label is applied, and the
    // block and rollups are rebuilt and a render queued in any case (with a
    // current graph that has presets).
    void SelectPreset(const MSTR& label);
    // The current preset takes the current graph's values.
    void UpdateSelectedPreset();
    void RemovePreset(const MSTR& label);
    // Empties the current graph's presets; other graphs keep theirs.
    void RemoveAllPresets();
    // Empties the presets of the current graph (its package url's entry),
    // which stays present.
    void ClearPresets();
    // Adds every preset of the file to the current graph under unique
    // labels (only those of the graph's package url, in any letter case,
    // when onlyThisPackage); neither applied nor made current.
    void ImportPresets(const MaxSDK::Util::Path& path, bool onlyThisPackage);
    // Removes the current graph's presets that the file brings again (same
    // package url and label), so that an import replaces them.
    void RemovePresetsInFile(const MaxSDK::Util::Path& path);
    // Writes the current graph's presets of those labels, in that order, to
    // the file; labels without a preset are skipped.
    void ExportPresets(const MaxSDK::Util::Path& path, const std::vector<MSTR>& labels);

private:
    // The first widget bound to the input of that identifier; null when none.
    UI::Widgets::BaseInputController* FindInputWidget(std::string_view identifier) const;
    static void SetWidgetValue(UI::Widgets::BaseInputController& widget, const FPValue& value);
    static void RefreshWidget(UI::Widgets::BaseInputController& widget, TimeValue t);
    // The input's value into its parameter at t, where a widget of it would
    // write it. The parameter's change does not come back to the input.
    void WriteInputToParamBlock(IParamBlock2& block, const Korvane::InputInstanceBase& input, TimeValue t);

    GraphNode* graphNode_ = nullptr;
    // The editor's dialog, window and interface the node was last opened in.
    ParamDlg* mainDialog_ = nullptr;
    HWND editorWindow_ = nullptr;
    IMtlParams* editorParams_ = nullptr;
    // Holds the registered input rollup dialogs (compared and used only
    // while there are some).
    IAutoMParamDlg* rollupsMaster_ = nullptr;
    DynamicParamMapping mapping_;
    GraphNodeSelection selection_;
    // Live input widgets in creation order (not owned).
    std::vector<UI::Widgets::BaseInputController*> widgets_;
    // The last image made for each image-input parameter.
    std::map<ParamID, std::shared_ptr<Korvane::InputImage>> imageInputs_;
    UI::Widgets::OutputSettingsWidget* outputSettingsWidget_ = nullptr;
    // Set while input values are written into the block: the block's change
    // handling then leaves the inputs alone (they hold those values, and
    // each parameter read back would ask for a render of its own).
    bool writingInputs_ = false;
};

} // namespace Zel::Max::Nodes
