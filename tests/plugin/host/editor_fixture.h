// What the editor suites share: the staged plug-in started once per process
// with the CPU engine, graph texture maps made by the host, packages of
// several graphs written by the test kit, the material editor opened on a
// node, and the stand-in engine's start count (each start is one render).
#pragma once

#include "staged_plugin.h"

#include "plugin/nodes/graph_node.h"

#include "framework/model/graph_instance.h"
#include "framework/model/package_graph_desc.h"

#include <rollup_stack.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace EditorTest {

using Zel::Max::Nodes::GraphNode;

struct OutputSpec {
    std::string identifier;
    std::string label;
    std::string usage = {}; // channel usage name; empty: none
    int type = -1;     // -1: an image output, else a value type
};
struct GraphSpec {
    std::string label;
    std::vector<OutputSpec> outputs;
    std::string presets = {}; // XML of embedded presets
};

// A package whose description lists the graphs in this order, each with a
// "level" float input (default 0.5) and "$outputsize" (default 9,9).
std::vector<std::uint8_t> GraphsPackage(const std::vector<GraphSpec>& graphs);
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The plug-in, started once in this process.
PluginTest::ProcessPlugin& Started();
BitmapTex* CreateNode();
GraphNode* AsGraphNode(BitmapTex* node);
// The node's current graph: the one its selection names, else the first
// (read through the header only; null without graphs).
Korvane::GraphInstance* CurrentGraph(BitmapTex* node);
// The current graph's "level" input, and setting it as a widget does
// (its outputs marked dirty).
float Level(BitmapTex* node);
void SetLevel(BitmapTex* node, float value);
// Sets the package path parameter as the Load button's file dialog does.
void SetPackagePath(BitmapTex* node, const std::filesystem::path& path);

// The material editor open on a node: its master dialog in a rollup stack.
class OpenEditor {
public:
    explicit OpenEditor(BitmapTex* node);
    ~OpenEditor();
    RollupStack& Stack() { return *stack_; }
    ParamDlg* Dialog() const { return dialog_; }
    // The page with that title: its index, -1 when none.
    int FindPage(const char16_t* title);
    // Closes the editor (deletes the dialogs and pages) before the node goes.
    void Close();

private:
    std::unique_ptr<RollupStack> stack_;
    ParamDlg* dialog_ = nullptr;
};

// Starts of the stand-in CPU engine so far (each start runs one render).
std::uint64_t EngineStarts();
// Runs posted main-thread tasks until none is pending and the engine has
// been idle for a moment, at most five seconds.
void PumpTasks();

} // namespace EditorTest
