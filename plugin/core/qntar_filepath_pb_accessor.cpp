/*
 * Connects the package path parameter to the graph node: reading it returns the node's path, and
 * setting it loads a package. Set first reads the file into a temporary node, and only if that
 * succeeds does it touch the real one. For a different package it then renews the node's ID and
 * runs a script for the outputs that disappear, before LoadPackage replaces the graph. The
 * temporary node must outlive both steps and is deleted at the end.
 */
#include "plugin/core/qntar_filepath_pb_accessor.h"

#include "framework/model/graph_instance.h"
#include "framework/model/output_instance.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/install_info.h"
#include "plugin/core/plugin_files.h"
#include "plugin/nodes/graph_node.h"

#include <hold.h>
#include <maxscript.h>

#include <set>
#include <string>

namespace Zel::Max::Attributes {

namespace {

QntarFilepathPBAccessor theQntarFilepathPBAccessor;

constexpr ParamID kPackagePathParam = 2;

// Gives null for a null owner and for one that is not a graph node, so callers need a single test.
Nodes::GraphNode* AsGraphNode(ReferenceMaker* owner)
{
    return owner != nullptr ? dynamic_cast<Nodes::GraphNode*>(owner) : nullptr;
}

// The identifier as the inside of a script string literal.
std::string EscapeIdentifier(const Korvane::Text& identifier)
{
    std::string out;
    for (char c : std::string_view(identifier.data(), identifier.size())) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

} // namespace

QntarFilepathPBAccessor* GetQntarFilepathPBAccessor() { return &theQntarFilepathPBAccessor; }

void QntarFilepathPBAccessor::Get(PB2Value& value, ReferenceMaker* owner, ParamID id, int, TimeValue, Interval&)
{
    if (id != kPackagePathParam) {
        return;
    }
    if (Nodes::GraphNode* node = AsGraphNode(owner)) {
        value.ReplaceString(node->GetPackagePath().GetCStr());
    }
}

void QntarFilepathPBAccessor::Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int, TimeValue)
{
    Nodes::GraphNode* node = AsGraphNode(owner);
    if (id != kPackagePathParam || node == nullptr || value.s == nullptr) {
        return;
    }
    const MaxSDK::Util::Path path(value.s);
    if (path.IsEmpty()) {
        return;
    }
    // The absolute form serves the existence test and the comparison below; the node is given the
    // path as it was set.
    MaxSDK::Util::Path absolute(path);
    absolute.ConvertToAbsolute();
    if (!absolute.Exists()) {
        return;
    }

    // The temporary node only reads the package and makes its graph
    // instances: the real node renders once, under its own GUID.
    ClassDesc2* classDesc = GetGraphNodeClassDesc();
    // Undo recording is suspended while the temporary node is made, and again while it is deleted,
    // so neither enters the undo history. Each Suspend needs its Resume.
    theHold.Suspend();
    // A void pointer carries no type, so it is read as Animatable and then taken down base by
    // base, which lets the compiler adjust the address.
    auto* temporary = static_cast<Nodes::GraphNode*>(
        static_cast<BitmapTex*>(static_cast<Texmap*>(static_cast<Animatable*>(classDesc->Create(FALSE)))));
    theHold.Resume();
    if (temporary == nullptr) {
        return;
    }
    temporary->SetPackageName(path);
    const bool read = temporary->ReadPackage(path);

    if (read) {
        node->MarkLoading();
        // Setting the same file again, in either its given or its absolute form, counts as
        // unchanged: the node keeps its ID and no script runs, but the package is still loaded
        // again.
        const bool changed = !(path.GetString() == node->GetPackagePath().GetString()) &&
                             !(absolute.GetString() == node->GetPackagePath().GetString());
        if (changed) {
            node->RegenerateUniqueID();
            // Has to run after the new ID is made, because the script is given that ID, and before
            // LoadPackage, because the node's current graph must still be the old one.
            RunDisconnectOutputsScript(this, node, temporary);
        }
        node->SetPackageName(path);
        // Cleared so that the graph key chosen in the previous package is not carried into the new
        // one.
        node->GetParamManager().GetSelection().currentGraphKey = MSTR();
        node->LoadPackage(path, false, false, nullptr, temporary);
        node->SetMapName(node->GetPackageName().data(), false);
    }
    // A package that cannot be read changes nothing of the node.

    theHold.Suspend();
    temporary->DeleteMe();
    theHold.Resume();
}

void RunDisconnectOutputsScript(QntarFilepathPBAccessor*, Nodes::GraphNode* node, Nodes::GraphNode* temporary)
{
    // Collects the new package's output identifiers, then lists the old outputs missing from them.
    // With old outputs "color", "normal" and "height" and new ones "color" and "normal", the list
    // is "height". Matching is exact, including case. If the temporary node has no current graph,
    // every old output is listed.
    std::set<std::string> kept;
    if (const Korvane::GraphInstance* graph = std::as_const(*temporary).GetCurrentGraphInstance()) {
        for (const Korvane::OutputInstance* output : graph->outputs()) {
            const Korvane::Text& id = output->desc()->identifier;
            kept.emplace(id.data(), id.size());
        }
    }
    std::string names;
    if (const Korvane::GraphInstance* graph = std::as_const(*node).GetCurrentGraphInstance()) {
        for (const Korvane::OutputInstance* output : graph->outputs()) {
            const Korvane::Text& id = output->desc()->identifier;
            if (kept.count(std::string(id.data(), id.size())) != 0) {
                continue;
            }
            if (!names.empty()) {
                names += ',';
            }
            // Each name becomes a quoted, escaped literal, so two names read "height","ao" in the
            // script.
            names += '"' + EscapeIdentifier(id) + '"';
        }
    }
    if (names.empty()) {
        return;
    }
    const MSTR namesText = WStr::FromCStr(CStr(names.c_str()));
    const MSTR idText = MSTR(u"\"") + node->GetUniqueIDText() + MSTR(u"\"");

    MaxSDK::Util::Path scriptPath(InstallRoot());
    scriptPath.Append(MaxSDK::Util::Path(u"scripts\\QuintariaDisconnectOutputs.ms"));
    MSTR script = ReadTextFile(scriptPath.GetString());
    // Both replacements bring their own quotes, so the template must hold the bare placeholders.
    script.Replace(u"@QUINTARIA2_NODE_UNIQUE_ID_PLACEHOLDER@", idText.data());
    script.Replace(u"@OUTPUTNAMES_PLACEHOLDER@", namesText.data());

    FPValue result;
    ExecuteMAXScriptScript(script.data(), MAXScript::ScriptSource::Dynamic, FALSE, &result, TRUE);
}

} // namespace Zel::Max::Attributes
