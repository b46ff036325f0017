/*
 * Gives editor tests a running plug-in, graph nodes to open and packages to load into them. Nodes
 * come from the host after the plug-in has started; a package built here is written to disk and
 * reaches a node through its path parameter, and the helpers then find the node's current graph
 * and its level input. Posted work runs only when the tasks are pumped, so a test changes
 * something, pumps, and compares the engine's start count before and after. The plug-in is shared
 * by the whole process and shut down by a global test environment.
 */
#include "editor_fixture.h"
#include "plugin_shutdown.h"

#include "platform/engine/stand_in_controls.h"
#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/qntar_writer.h"

#include "framework/model/input_instance_numerical.h"

#include <host_controls.h>
#include <maxapi.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <fstream>

namespace EditorTest {

using namespace PluginTest;

namespace {
constexpr Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);
constexpr ParamID kPackagePathParam = 2;

// An image output, type below zero, carries a format attribute where a value output carries its
// type number. The channels part is left out altogether when no usage is given.
std::string OutputXml(const OutputSpec& output, std::size_t uid)
{
    std::string xml = "<output uid=\"" + std::to_string(uid) + "\" identifier=\"" + output.identifier + "\"";
    xml += output.type >= 0 ? " type=\"" + std::to_string(output.type) + "\">" : std::string(" format=\"0\">");
    xml += "<outputgui label=\"" + output.label + "\">";
    if (!output.usage.empty()) {
        xml += "<channels><channel names=\"" + output.usage + "\"/></channels>";
    }
    return xml + "</outputgui></output>";
}
} // namespace

// Builds the engine graph and its XML description side by side; the two must agree on ids. The
// assembly id is 0x1234 in one and 4660, the same number in decimal, in the other, and the level
// input has uid 5 in both. Output uids run on across graphs: with two outputs in the first graph
// they are 100 and 101, and the second graph starts at 102.
std::vector<std::uint8_t> GraphsPackage(const std::vector<GraphSpec>& graphs)
{
    TestKit::EngineGraphWriter g(0x1234);
    g.floatInput(5, 0.5f);
    const std::uint32_t base = g.uniform(true, 5, 4);
    std::string xml = "<qntdescription asmuid=\"4660\"><graphs>";
    std::size_t uid = 100;
    for (const GraphSpec& graph : graphs) {
        xml += "<graph label=\"" + graph.label + "\" pkgurl=\"pkg://" + graph.label + "\"><outputs>";
        // Both inputs alter every output of their graph, so a change of
        // either renders again.
        std::string altered;
        for (const OutputSpec& output : graph.outputs) {
            // Value outputs appear in the description only; the engine graph gets the image
            // outputs, all fed by the one shared uniform node.
            if (output.type < 0) {
                g.imageOutput(static_cast<std::uint32_t>(uid), base, 0, 0);
            }
            altered += (altered.empty() ? "" : ",") + std::to_string(uid);
            xml += OutputXml(output, uid++);
        }
        xml += "</outputs><inputs>"
               "<input identifier=\"level\" uid=\"5\" type=\"0\" default=\"0.5\" alteroutputs=\"" + altered + "\"/>"
               "<input identifier=\"$outputsize\" uid=\"6\" type=\"8\" default=\"9,9\" alteroutputs=\"" + altered + "\"/>"
               "</inputs>" +
               graph.presets + "</graph>";
    }
    xml += "</graphs></qntdescription>";
    return TestKit::QntarWriter()
        .file("assemblies/content/0000/p.qntasm", g.build())
        .file("assemblies/content/0000/p.xml", std::string_view(xml))
        .build(TestKit::QntarWriter::Compression::Store);
}

// Replaces an existing file; the folder must already exist, since opening a stream does not create
// it.
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ProcessPlugin& Started()
{
    return StartPluginOnce("[Quintaria Renderer Settings]\nEngine=CPU\nGlobalX=512\nGlobalY=512\nLockResolution=0\n");
}

namespace {
// Registered during static initialisation, because googletest wants environments added before the
// tests run; it also takes ownership of the object. Started is passed as a function, not called
// here.
const ::testing::Environment* const theShutDown = ::testing::AddGlobalTestEnvironment(new ShutDownPlugin(&Started));
} // namespace

BitmapTex* CreateNode()
{
    Started();
    return CreateTexmap(kGraphNodeClass);
}

// The node's own operations, through its header; its type information stays
// inside the plug-in.
__attribute__((no_sanitize("vptr"))) GraphNode* AsGraphNode(BitmapTex* node) { return static_cast<GraphNode*>(node); }

// Matches the selected key against the graph labels, so with equal labels the first one wins. The
// node keeps ownership of the graph returned.
__attribute__((no_sanitize("vptr"))) Korvane::GraphInstance* CurrentGraph(BitmapTex* node)
{
    GraphNode* graphNode = AsGraphNode(node);
    const std::string key = CStr::FromWStr(graphNode->GetParamManager().GetSelection().currentGraphKey).str();
    for (const auto& graph : graphNode->GetGraphInstances()) {
        if (key == graph->desc()->label.c_str()) {
            return graph.get();
        }
    }
    return graphNode->GetGraphInstances().empty() ? nullptr : graphNode->GetGraphInstances().front().get();
}

namespace {
Korvane::InputInstanceNumerical<float>* LevelInput(BitmapTex* node)
{
    Korvane::GraphInstance* graph = CurrentGraph(node);
    // Without a graph the loop runs over an empty list, so the failure below is reported instead
    // of a null pointer being followed.
    for (Korvane::InputInstanceBase* input : graph != nullptr ? graph->inputs() : Korvane::Vector<Korvane::InputInstanceBase*>()) {
        if (std::string_view(input->desc()->identifier.c_str()) == "level") {
            return dynamic_cast<Korvane::InputInstanceNumerical<float>*>(input);
        }
    }
    ADD_FAILURE() << "no level input";
    return nullptr;
}
} // namespace

float Level(BitmapTex* node)
{
    const auto* level = LevelInput(node);
    return level != nullptr ? level->value() : -1.0f;
}

void SetLevel(BitmapTex* node, float value)
{
    if (auto* level = LevelInput(node)) {
        level->setValue(value);
    }
}

// Reference 1 is used as the node's parameter block.
void SetPackagePath(BitmapTex* node, const std::filesystem::path& path)
{
    const std::u16string text = HostForm(path);
    static_cast<IParamBlock2*>(node->GetReference(1))->SetValue(kPackagePathParam, 0, text.c_str());
}

OpenEditor::OpenEditor(BitmapTex* node) : stack_(std::make_unique<RollupStack>())
{
    dialog_ = node->CreateParamDlg(nullptr, stack_.get());
}

OpenEditor::~OpenEditor() { Close(); }

// The dialog goes first, while the stack it was created with still exists. Calling this twice is
// harmless, which the destructor relies on after an explicit Close, but Stack() must not be used
// afterwards.
void OpenEditor::Close()
{
    if (dialog_ != nullptr) {
        dialog_->DeleteThis();
        dialog_ = nullptr;
    }
    stack_.reset();
}

// Returns -1 after Close too, because the stack is then null.
int OpenEditor::FindPage(const char16_t* title)
{
    for (int i = 0; stack_ != nullptr && i < stack_->NumPages(); ++i) {
        if (stack_->PageAt(i).title.str() == title) {
            return i;
        }
    }
    return -1;
}

std::uint64_t EngineStarts()
{
    static const StandInEngine::Controls* controls = [] {
        const std::string path = (StageRoot() / "bin" / "quintaria_sse2_blend.dll").string();
        // RTLD_NOLOAD only finds a library that is already in the process, so this reaches the
        // copy the plug-in uses and never loads one. The lookup runs once and its result is kept,
        // so the first call must come after the engine has been loaded.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        auto* entry = module != nullptr
                          ? reinterpret_cast<const StandInEngine::Controls* (*)()>(dlsym(module, "standInEngineControls"))
                          : nullptr;
        return entry != nullptr ? entry() : nullptr;
    }();
    if (controls == nullptr) {
        ADD_FAILURE() << "the CPU engine is not loaded";
        return 0;
    }
    std::uint64_t starts = 0;
    // Counts over the whole log, so tests compare two readings. The six characters compared
    // include the space after the word.
    for (std::uint64_t i = 0; i < controls->logSize(); ++i) {
        starts += std::strncmp(controls->logLine(i), "Start ", 6) == 0 ? 1 : 0;
    }
    return starts;
}

// The wait happens only when the queue is empty. A task posted 40 ms into the 100 ms wait makes
// the condition false, and pumping goes on.
void PumpTasks()
{
    // Pending tasks may post more (a run's last output starts the next run);
    // stop once a short wait brings nothing new.
    HostControl::PumpMainThreadTasks(
        [] { return HostControl::PendingMainThreadTaskCount() == 0 && !HostControl::WaitForMainThreadTask(std::chrono::milliseconds(100)); },
        std::chrono::seconds(5));
}

} // namespace EditorTest
