// Presets of the graph texture map: named sets of the current graph's input
// values, kept per graph (by its package url) in the node's selection, and
// read from and written to preset files.
#include "plugin/nodes/graph_node_param_manager.h"

#include "framework/base/text_conversion.h"
#include "framework/model/graph_instance.h"
#include "framework/model/package_graph_desc.h"
#include "framework/model/preset_xml.h"
#include "plugin/core/plugin_files.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/ui/preset_manager_widget.h"

#include <QMessageBox>

#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace Zel::Max::Nodes {

namespace {

// Lowers only A to Z, so the bytes of non-ASCII UTF-8 characters pass through unchanged. Import
// and removal compare package urls through it, which makes those matches ignore ASCII case.
std::string LowerCased(const Korvane::Text& text)
{
    std::string lower(text.data(), text.size());
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The presets of a preset file; empty when it cannot be read or holds none.
Korvane::Vector<Korvane::PresetRecord> ReadPresetFile(const MaxSDK::Util::Path& path)
{
    Korvane::Vector<Korvane::PresetRecord> presets;
    AlignedBytes bytes = ReadFileToAlignedBytes(path.GetString(), true);
    if (!bytes.empty()) {
        Korvane::readPresetListXml(presets, reinterpret_cast<const char*>(bytes.data()));
    }
    return presets;
}

// A created preset's label field from its key. Names typed in the preset
// panel reach the node one byte per character, the bytes above 0x7F
// sign-extended to 0xFF80..0xFFFF: those units go back to their bytes, as
// imported labels do, so the field holds the UTF-8 the user typed (encoding
// them again would write three bytes per byte into exported files). Other
// text, as scripts give it, is UTF-8 encoded.
Korvane::Text PresetLabelOf(const MSTR& key)
{
    const std::u16string_view units = key.str();
    std::string label;
    std::size_t run = 0; // start of the units still to encode
    // Runs one step past the last unit so that the final run is encoded too. For the units 'a',
    // 0xFFC3, 0xFFA9 the second step encodes "a" and appends byte C3, the third encodes an empty
    // run and appends A9, and the last flushes nothing, leaving the three bytes of "aé".
    for (std::size_t i = 0; i <= units.size(); ++i) {
        if (i < units.size() && units[i] < 0xFF80) {
            continue;
        }
        const Korvane::Text encoded = Korvane::Details::wideToUtf8(units.substr(run, i - run));
        label.append(encoded.data(), encoded.size());
        if (i < units.size()) {
            label.push_back(static_cast<char>(units[i] & 0xFF));
        }
        run = i + 1;
    }
    return Korvane::Text(label.data(), label.size());
}

// The preset panel's list follows these operations once the panel exists;
// until the node has one, there is nothing to keep in step.
void PanelAddPresetName(GraphNode& node, const MSTR& name)
{
    if (UI::Widgets::PresetManagerWidget* panel = UI::Widgets::FindPresetManagerWidget(node)) {
        panel->AddPresetName(name);
    }
}
void PanelRemovePresetName(GraphNode& node, const MSTR& name)
{
    if (UI::Widgets::PresetManagerWidget* panel = UI::Widgets::FindPresetManagerWidget(node)) {
        panel->RemovePresetName(name);
    }
}
void PanelClearPresetNames(GraphNode& node)
{
    if (UI::Widgets::PresetManagerWidget* panel = UI::Widgets::FindPresetManagerWidget(node)) {
        panel->ClearPresetNames();
    }
}
void PanelWarnNoPresets(GraphNode& node)
{
    if (UI::Widgets::PresetManagerWidget* panel = UI::Widgets::FindPresetManagerWidget(node)) {
        QMessageBox::warning(panel, "Warning: Import Quintaria Preset", "The specified preset file contains no presets.",
                             QMessageBox::Ok);
    }
}

} // namespace

// Looks the graph up without inserting, so asking never leaves an empty set behind. The result is
// null both without a current graph and for a graph that has had no preset stored; callers must
// check it. Once emptied, a set still exists and comes back non-null.
GraphNodeParamManager::PresetMap* GraphNodeParamManager::GetCurrentGraphPresets()
{
    const Korvane::GraphInstance* graph = graphNode_ != nullptr ? graphNode_->GetCurrentGraphInstance() : nullptr;
    if (graph == nullptr || graph->desc() == nullptr) {
        return nullptr;
    }
    auto found = selection_.presets.find(GraphKeyOf(graph->desc()->packageUrl));
    return found != selection_.presets.end() ? &found->second : nullptr;
}

// Returns the label itself when it is free, else the first free numbered form. The suffix goes on
// the original label each time, not on the last candidate: with "Day" and "Day(1)" taken, the
// result is "Day(2)".
MSTR GraphNodeParamManager::MakeUniquePresetLabel(const MSTR& label, const PresetMap& presets)
{
    if (presets.find(label) == presets.end()) {
        return label;
    }
    for (unsigned counter = 1;; ++counter) {
        const std::string suffix = "(" + std::to_string(counter) + ")";
        MSTR candidate = label;
        candidate += CStr(suffix).ToWStr();
        if (presets.find(candidate) == presets.end()) {
            return candidate;
        }
    }
}

// Stores the graph's present input values under a free name and makes that preset the current one.
// The caller's label may thus differ from the stored key, and the selection and the panel are both
// given the key.
void GraphNodeParamManager::CreatePreset(const MSTR& label)
{
    Korvane::GraphInstance* graph = graphNode_ != nullptr ? graphNode_->GetCurrentGraphInstance() : nullptr;
    if (graph == nullptr || graph->desc() == nullptr) {
        return;
    }
    // Indexing creates the graph's set on its first preset, unlike GetCurrentGraphPresets.
    PresetMap& presets = selection_.presets[GraphKeyOf(graph->desc()->packageUrl)];
    const MSTR unique = MakeUniquePresetLabel(label, presets);
    Korvane::PresetRecord preset;
    preset.capture(*graph);
    preset.label = PresetLabelOf(unique);
    presets.emplace(unique, std::move(preset));
    selection_.currentPreset = unique;
    PanelAddPresetName(*graphNode_, unique);
}

void GraphNodeParamManager::SelectPreset(const MSTR& label)
{
    // The choice is remembered before the checks, so it holds even when there is no graph or
    // preset set to apply it to.
    selection_.currentPreset = label;
    Korvane::GraphInstance* graph = graphNode_ != nullptr ? graphNode_->GetCurrentGraphInstance() : nullptr;
    PresetMap* presets = GetCurrentGraphPresets();
    if (graph == nullptr || presets == nullptr) {
        return;
    }
    auto found = presets->find(label);
    if (found != presets->end()) {
        found->second.applyTo(*graph, 0);
    }
    // The graph's inputs have changed underneath the node, so the parameter block is rebuilt and a
    // render is queued. Both also happen when the label is not in the set. The node pointer needs
    // no check here, since a graph was obtained through it.
    graphNode_->RebuildDynamicParamBlock();
    graphNode_->QueueGraphNodeRender();
}

void GraphNodeParamManager::UpdateSelectedPreset()
{
    Korvane::GraphInstance* graph = graphNode_ != nullptr ? graphNode_->GetCurrentGraphInstance() : nullptr;
    PresetMap* presets = GetCurrentGraphPresets();
    if (graph == nullptr || presets == nullptr || selection_.currentPreset.isNull()) {
        return;
    }
    auto found = presets->find(selection_.currentPreset);
    // The remembered name may belong to no preset of this graph, for instance after RemovePreset,
    // which leaves the selection alone.
    if (found == presets->end()) {
        return;
    }
    Korvane::PresetRecord captured;
    captured.capture(*graph);
    // The whole record is replaced below, so the label has to be carried over; the map key stays
    // as it was.
    captured.label = found->second.label;
    found->second = std::move(captured);
}

void GraphNodeParamManager::RemovePreset(const MSTR& label)
{
    if (PresetMap* presets = GetCurrentGraphPresets()) {
        presets->erase(label);
    }
}

void GraphNodeParamManager::RemoveAllPresets()
{
    // Empties the current graph's set only; presets kept for other graphs stay in the selection.
    if (PresetMap* presets = GetCurrentGraphPresets()) {
        presets->clear();
    }
    if (graphNode_ != nullptr) {
        PanelClearPresetNames(*graphNode_);
    }
}

void GraphNodeParamManager::ClearPresets()
{
    if (graphNode_ != nullptr) {
        PanelClearPresetNames(*graphNode_);
    }
    if (PresetMap* presets = GetCurrentGraphPresets()) {
        presets->clear();
    }
    if (graphNode_ != nullptr) {
        PanelClearPresetNames(*graphNode_);
    }
}

void GraphNodeParamManager::ImportPresets(const MaxSDK::Util::Path& path, bool onlyThisPackage)
{
    if (graphNode_ == nullptr) {
        return;
    }
    Korvane::Vector<Korvane::PresetRecord> filePresets = ReadPresetFile(path);
    // The warning is given only for imports that accept every package. One limited to this package
    // ends quietly when the file yields nothing.
    if (!onlyThisPackage && filePresets.empty()) {
        PanelWarnNoPresets(*graphNode_);
    }
    const Korvane::GraphInstance* graph = graphNode_->GetCurrentGraphInstance();
    if (graph == nullptr || graph->desc() == nullptr || filePresets.empty()) {
        return;
    }
    const std::string key = LowerCased(graph->desc()->packageUrl);
    PresetMap& presets = selection_.presets[GraphKeyOf(graph->desc()->packageUrl)];
    for (Korvane::PresetRecord& preset : filePresets) {
        if (onlyThisPackage && LowerCased(preset.packageUrl) != key) {
            continue;
        }
        // Names are checked against the set as it grows, so two presets called "Day" in one file
        // become "Day" and "Day(1)" if neither name was taken.
        const MSTR unique = MakeUniquePresetLabel(GraphKeyOf(preset.label), presets);
        PanelAddPresetName(*graphNode_, unique);
        const std::string narrow = CStr::FromWStr(unique).str();
        // The record takes the unique name as well, so its label agrees with its key when it is
        // exported later.
        preset.label.assign(narrow.data(), narrow.size());
        presets.emplace(unique, std::move(preset));
    }
}

void GraphNodeParamManager::RemovePresetsInFile(const MaxSDK::Util::Path& path)
{
    const Korvane::GraphInstance* graph = graphNode_ != nullptr ? graphNode_->GetCurrentGraphInstance() : nullptr;
    PresetMap* presets = GetCurrentGraphPresets();
    if (graph == nullptr || graph->desc() == nullptr || presets == nullptr) {
        return;
    }
    const std::string key = LowerCased(graph->desc()->packageUrl);
    for (const Korvane::PresetRecord& filePreset : ReadPresetFile(path)) {
        if (LowerCased(filePreset.packageUrl) != key) {
            continue;
        }
        for (auto stored = presets->begin(); stored != presets->end(); ++stored) {
            // Matching is by the record's label, not by the map key: both labels are narrow text,
            // while the key is wide.
            if (stored->second.label == filePreset.label) {
                // The panel is told first because the name it receives lives in the entry about to
                // be erased.
                PanelRemovePresetName(*graphNode_, stored->first);
                presets->erase(stored);
                // Erasing invalidates the iterator, so the search must stop here. Each file preset
                // therefore removes at most one stored preset.
                break;
            }
        }
    }
}

void GraphNodeParamManager::ExportPresets(const MaxSDK::Util::Path& path, const std::vector<MSTR>& labels)
{
    const PresetMap* presets = GetCurrentGraphPresets();
    if (presets == nullptr || path.IsEmpty() || labels.empty()) {
        return;
    }
    Korvane::Vector<Korvane::PresetRecord> chosen;
    // Presets are written in the order of the given labels, not of the map. Null labels and names
    // not in the set are skipped.
    for (const MSTR& label : labels) {
        auto found = label.isNull() ? presets->end() : presets->find(label);
        if (found != presets->end()) {
            chosen.push_back(found->second);
        }
    }
    std::ostringstream text;
    Korvane::writePresetListXml(text, chosen);
    const std::string bytes = text.str();
    // Opening truncates an existing file, so the text is complete before this point. If the file
    // cannot be opened, the export ends without a message.
    FILE* file = _wfopen(path.GetCStr(), u"w");
    if (file == nullptr) {
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void GraphNode::RefreshPresetList()
{
    UI::Widgets::PresetManagerWidget* panel = UI::Widgets::FindPresetManagerWidget(*this);
    const GraphNodeParamManager::PresetMap* presets = paramManager_.GetCurrentGraphPresets();
    if (panel == nullptr || presets == nullptr) {
        return;
    }
    // The list is emptied first, as the loop adds every stored name again and would otherwise
    // double those already shown.
    panel->ClearPresetNames();
    for (const auto& entry : *presets) {
        panel->AddPresetName(entry.first);
    }
}

} // namespace Zel::Max::Nodes
