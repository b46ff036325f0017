// maxhost_bake PACKAGE OUTDIR [--graph LABEL]... [--set IDENTIFIER=VALUE]...
//
// Drives the staged plug-in as the host does, the way a user would bake a
// package's images: it loads the plug-in through its entry functions, makes
// one graph texture map per graph (every graph of the package, or those
// named), sets its package path, selects the graph and sets the inputs it
// has through the graph texture map's script interface, running the tasks
// the plug-in posts to the main thread. It then saves the scene, resets,
// loads the scene into fresh objects (whose load renders synchronously) and
// bakes each graph's outputs as ".PNG" into OUTDIR/first/<graph>; then saves,
// resets and loads once more and bakes into OUTDIR/reloaded/<graph>. The
// output cache the plug-in wrote is copied into OUTDIR/cache. One progress
// line per step.
//
// The package and the options are checked before the plug-in loads: a
// missing or damaged package, an unknown graph or input or a bad value
// prints one line naming it and exits with 2, and nothing is written. The
// host's folders live in a temporary folder removed at the end.
#include "bake_options.h"
#include "plugin_module.h"
#include "scene_file.h"

#include "framework/model/input_desc_base.h"
#include "framework/model/package_desc.h"

#include <IMultipleOutputChannels.h>
#include <host_controls.h>
#include <ifnpub.h>
#include <iparamb2.h>
#include <maxapi.h>
#include <stdmat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using MaxHost::BakeOptions;

const Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);
const Interface_ID kTexMapInterface(0x06206eb1, 0x24444de2);
constexpr int kParamsBlock = 1;
constexpr ParamID kPackagePathParam = 2;
constexpr auto kTaskTimeout = std::chrono::seconds(60);
constexpr const char* kBakeExtension = ".PNG";

// Framework value types and gui widgets that choose a setter.
constexpr std::int32_t kColorWidget = 3;
constexpr std::int32_t kToggleWidget = 4;
constexpr std::int32_t kEnumWidget = 5;
constexpr std::int32_t kComboWidget = 6;

struct Failure : std::runtime_error {
    Failure(const std::string& line, int code) : std::runtime_error(line), exitCode(code) {}
    int exitCode;
};

[[noreturn]] void refuse(const std::string& line) { throw Failure("maxhost_bake: " + line, 2); }
[[noreturn]] void fail(const std::string& line) { throw Failure("maxhost_bake: " + line, 1); }

void progress(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Host texts of the program's narrow texts, and back (byte by byte: the
// stand-in host's own conversion).
MSTR hostText(const std::string& text) { return MSTR::FromCStr(CStr(std::string_view(text))); }
std::string narrow(const MSTR& text) { return text.ToCStr().data(); }

// A POSIX path in the host's form (backslashes).
MSTR hostPath(const fs::path& path)
{
    std::string text = path.string();
    for (char& c : text) {
        c = c == '/' ? '\\' : c;
    }
    return hostText(text);
}

// One input set from the command line: the setter that takes it and the
// script value it hands over.
struct InputSetting {
    std::string identifier; // as scripts name it, without "$"
    const MCHAR* setter = nullptr;
    FPValue value;
};

struct GraphPlan {
    std::string label;
    std::vector<InputSetting> inputs;
};

// The script value of `text` for an input of that description, or a refusal
// naming the input.
InputSetting settingFor(const Korvane::InputDescBase& input, const std::string& name, const std::string& text)
{
    InputSetting setting;
    setting.identifier = name;
    const auto bad = [&]() -> Failure { return Failure("maxhost_bake: bad value for " + name + ": \"" + text + "\"", 2); };
    const auto floats = [&](std::size_t n) {
        auto values = MaxHost::ParseFloats(text, n);
        if (!values) {
            throw bad();
        }
        return *values;
    };
    const auto vectorOf = [&](std::size_t n) {
        if (Korvane::kInteger2 <= input.valueType && input.valueType <= Korvane::kInteger4) {
            auto ints = MaxHost::ParseInts(text, n);
            if (!ints) {
                throw bad();
            }
            return std::vector<float>(ints->begin(), ints->end());
        }
        return floats(n);
    };
    switch (input.valueType) {
    case Korvane::kFloat:
        setting.setter = u"setInputFloat";
        setting.value.Load(TYPE_FLOAT, floats(1)[0]);
        break;
    case Korvane::kInteger:
        if (input.widget == kToggleWidget) {
            const auto on = MaxHost::ParseBool(text);
            if (!on) {
                throw bad();
            }
            setting.setter = u"setInputBool";
            setting.value.Load(TYPE_BOOL, *on ? 1 : 0);
        } else {
            const auto number = MaxHost::ParseInts(text, 1);
            if (!number) {
                throw bad();
            }
            const bool choice = input.widget == kComboWidget || input.widget == kEnumWidget;
            setting.setter = choice ? u"setInputComboSelection" : u"setInputInt";
            setting.value.Load(TYPE_INT, (*number)[0]);
        }
        break;
    case Korvane::kFloat2:
    case Korvane::kInteger2: {
        const std::vector<float> v = vectorOf(2);
        setting.setter = u"setInputVec2";
        setting.value.Load(TYPE_POINT2_BR, Point2(v[0], v[1]));
        break;
    }
    case Korvane::kFloat3:
    case Korvane::kFloat4:
        if (input.widget == kColorWidget) {
            const std::vector<float> c = floats(3);
            setting.setter = u"setInputColor";
            setting.value.Load(TYPE_COLOR | TYPE_BV, Color(c[0], c[1], c[2]));
            break;
        }
        [[fallthrough]];
    case Korvane::kInteger3:
    case Korvane::kInteger4: {
        const bool three = input.valueType == Korvane::kFloat3 || input.valueType == Korvane::kInteger3;
        const std::vector<float> v = vectorOf(three ? 3 : 4);
        if (three) {
            setting.setter = u"setInputVec3";
            setting.value.Load(TYPE_POINT3_BR, Point3(v[0], v[1], v[2]));
        } else {
            setting.setter = u"setInputVec4";
            setting.value.Load(TYPE_POINT4_BR, Point4(v[0], v[1], v[2], v[3]));
        }
        break;
    }
    case Korvane::kString:
        setting.setter = u"setInputString";
        setting.value.Load(TYPE_TSTR_BR, hostText(text).data());
        break;
    default: refuse("input " + name + " is an image, which --set cannot set");
    }
    return setting;
}

std::string scriptName(const Korvane::InputDescBase& input)
{
    std::string identifier(input.identifier.data(), input.identifier.size());
    return !identifier.empty() && identifier[0] == '$' ? identifier.substr(1) : identifier;
}

// What to bake: the graphs, each with the settings for the inputs it has.
// Refuses a package that is missing or damaged, an unknown graph, an input
// no chosen graph has and a value its input does not take.
std::vector<GraphPlan> planBake(const BakeOptions& options)
{
    std::error_code ignored;
    if (!fs::is_regular_file(options.package, ignored)) {
        refuse("no package file at " + options.package);
    }
    const std::string absolute = fs::absolute(options.package).string();
    const std::u16string widePath = hostPath(absolute).data();
    const Korvane::PackageDesc package(widePath.c_str(), Korvane::PixelFormatPolicy{});
    if (package.graphDescs().empty()) {
        refuse("the package " + options.package + " is damaged or holds no graph");
    }
    std::vector<const Korvane::PackageGraphDesc*> graphs;
    for (const Korvane::PackageGraphDesc& graph : package.graphDescs()) {
        graphs.push_back(&graph);
    }
    if (!options.graphs.empty()) {
        graphs.clear();
        for (const std::string& label : options.graphs) {
            const Korvane::PackageGraphDesc* found = nullptr;
            for (const Korvane::PackageGraphDesc& graph : package.graphDescs()) {
                if (graph.label == label.c_str()) {
                    found = &graph;
                }
            }
            if (found == nullptr) {
                refuse("the package has no graph " + label);
            }
            graphs.push_back(found);
        }
    }
    std::vector<GraphPlan> plans;
    for (const Korvane::PackageGraphDesc* graph : graphs) {
        GraphPlan& plan = plans.emplace_back();
        plan.label.assign(graph->label.data(), graph->label.size());
    }
    for (const auto& [name, text] : options.inputs) {
        bool known = false;
        for (std::size_t g = 0; g < graphs.size(); ++g) {
            for (const Korvane::InputDescBase* input : graphs[g]->inputs) {
                if (scriptName(*input) == name || std::string(input->identifier.data(), input->identifier.size()) == name) {
                    plans[g].inputs.push_back(settingFor(*input, scriptName(*input), text));
                    known = true;
                }
            }
        }
        if (!known) {
            refuse("no graph to bake has an input " + name);
        }
    }
    return plans;
}

void runTasks()
{
    if (!HostControl::PumpMainThreadTasks([] { return HostControl::PendingMainThreadTaskCount() == 0; }, kTaskTimeout)) {
        fail("the plug-in's main-thread tasks did not finish");
    }
}

FPInterface* texMapInterface(ReferenceTarget* node)
{
    return dynamic_cast<FPInterface*>(node->GetInterface(kTexMapInterface));
}

// Calls a function of the graph texture map's script interface by name;
// its script error ends the program with the error's text.
FPValue callScript(ReferenceTarget* node, const MCHAR* function, std::vector<FPValue> arguments = {})
{
    FPInterface* script = texMapInterface(node);
    const FunctionID id = script != nullptr ? script->FindFn(function) : FP_NO_FUNCTION;
    if (id == FP_NO_FUNCTION) {
        fail("the graph texture map publishes no " + narrow(function));
    }
    FPParams params;
    for (FPValue& argument : arguments) {
        params.params.append(argument);
    }
    FPValue result;
    try {
        script->Invoke(id, result, &params);
    } catch (const MAXException& error) {
        fail(narrow(function) + ": " + narrow(error.message));
    }
    return result;
}

FPValue textValue(const MSTR& text)
{
    FPValue value;
    value.Load(TYPE_TSTR_BR, text.data());
    return value;
}

// Makes the graph texture map of one graph and adds it to the scene's nodes.
void addGraphNode(const GraphPlan& plan, const fs::path& package, std::vector<ReferenceTarget*>& nodes)
{
    auto* node = static_cast<ReferenceTarget*>(
        static_cast<Animatable*>(GetCOREInterface()->CreateInstance(TEXMAP_CLASS_ID, kGraphNodeClass)));
    if (node == nullptr) {
        fail("the plug-in made no graph texture map");
    }
    nodes.push_back(node);
    progress(plan.label + ": graph texture map created");
    IParamBlock2* params = node->GetParamBlock(kParamsBlock);
    if (params == nullptr || !params->SetValue(kPackagePathParam, 0, hostPath(package).data())) {
        fail("the graph texture map took no package path");
    }
    runTasks();
    progress(plan.label + ": package path set");
    const FPValue selected = callScript(node, u"setPackageAndGraphNames", {textValue(hostPath(package)), textValue(hostText(plan.label))});
    if (selected.i == 0) {
        fail(plan.label + ": setPackageAndGraphNames answered false");
    }
    runTasks();
    const std::string current = narrow(*callScript(node, u"getCurrentGraphName").tstr);
    if (current != plan.label) {
        fail(plan.label + ": the graph texture map shows graph \"" + current + "\"");
    }
    progress(plan.label + ": graph selected");
    for (const InputSetting& input : plan.inputs) {
        FPValue value = input.value;
        callScript(node, input.setter, {value, textValue(hostText(input.identifier))});
        runTasks();
        progress(plan.label + ": input " + input.identifier + " set");
    }
}

void resetSceneQuietly(std::vector<ReferenceTarget*>& nodes)
{
    for (ReferenceTarget* node : nodes) {
        node->DeleteMe();
    }
    nodes.clear();
    HostControl::RunPendingMainThreadTasks();
}

// Deletes the nodes of the scene as a reset does, then runs what the
// plug-in posted meanwhile.
void resetScene(std::vector<ReferenceTarget*>& nodes)
{
    resetSceneQuietly(nodes);
    runTasks();
}

// Saves the scene of `nodes`, resets and loads it again; the fresh nodes,
// in the order saved.
std::vector<ReferenceTarget*> roundTrip(std::vector<ReferenceTarget*>& nodes, const fs::path& scene)
{
    if (!MaxHost::SceneFile::Save(hostPath(scene).data(), nodes)) {
        fail("the scene cannot be written to " + scene.string());
    }
    progress("scene saved");
    const std::size_t count = nodes.size();
    resetScene(nodes);
    progress("scene reset");
    std::string error;
    std::vector<ReferenceTarget*> loaded = MaxHost::SceneFile::Load(hostPath(scene).data(), &error);
    if (loaded.size() != count) {
        fail("the scene does not load again: " + error);
    }
    runTasks();
    progress("scene loaded into " + std::to_string(loaded.size()) + " fresh graph texture maps");
    return loaded;
}

void bake(std::vector<ReferenceTarget*>& nodes, const std::vector<GraphPlan>& plans, const fs::path& folder)
{
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // The host names the maps after their graphs: the scene keeps no name.
        auto* map = dynamic_cast<MtlBase*>(nodes[i]);
        if (map != nullptr) {
            map->SetName(hostText(plans[i].label));
        }
        const fs::path target = folder / plans[i].label;
        fs::create_directories(target);
        callScript(nodes[i], u"BakeOutputsOfSelectedGraph", {textValue(hostPath(target)), textValue(hostText(kBakeExtension))});
        std::size_t files = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(target)) {
            files += entry.is_regular_file() ? 1 : 0;
        }
        progress(plans[i].label + ": " + std::to_string(files) + " images baked into " + target.string());
    }
}

// A fresh folder for the host's folders, removed with the object.
class HostRoot {
public:
    HostRoot()
    {
        std::string pattern = (fs::temp_directory_path() / "maxhost_bake.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            fail("no temporary folder for the host's folders");
        }
        path_ = pattern;
    }
    ~HostRoot()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

int run(const BakeOptions& options)
{
    std::vector<GraphPlan> plans = planBake(options);
    progress("package " + options.package + ": " + std::to_string(plans.size()) + " graphs to bake");
    const fs::path package = fs::absolute(options.package);
    const fs::path outDir = fs::absolute(options.outDir);

    HostControl::SetMainThread();
    HostRoot root;
    HostControl::SetFolderRoot(hostPath(root.Path()));
    // The plug-in stays loaded until the process ends, as in the host: its
    // static objects are made once per process.
    static auto* loaded = new MaxHost::PluginModule;
    MaxHost::PluginModule& plugin = *loaded;
    if (!plugin.Load(hostPath(QNT_STAGED_PLUGIN).data())) {
        fail("the plug-in " + std::string(QNT_STAGED_PLUGIN) + " does not load: " + plugin.Error());
    }
    if (plugin.Initialize() != TRUE) {
        fail("the plug-in does not start");
    }
    progress("plug-in loaded and started");

    std::vector<ReferenceTarget*> nodes;
    try {
        for (const GraphPlan& plan : plans) {
            addGraphNode(plan, package, nodes);
        }
        const fs::path scene = root.Path() / "scene.max";
        nodes = roundTrip(nodes, scene);
        bake(nodes, plans, outDir / "first");
        nodes = roundTrip(nodes, scene);
        bake(nodes, plans, outDir / "reloaded");
        const fs::path cacheFolder = root.Path() / "images" / "QuintariaCache";
        if (fs::exists(cacheFolder)) {
            fs::copy(cacheFolder, outDir / "cache", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            progress("output cache copied into " + (outDir / "cache").string());
        }
    } catch (...) {
        // The host closes as it does after an error: the scene goes, then
        // the plug-in shuts down.
        resetSceneQuietly(nodes);
        plugin.Shutdown();
        throw;
    }
    resetScene(nodes);
    plugin.Shutdown();
    runTasks();
    progress("done");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::optional<BakeOptions> options = MaxHost::ParseBakeOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    try {
        return run(*options);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return failure.exitCode;
    } catch (const std::exception& other) {
        std::fprintf(stderr, "maxhost_bake: %s\n", other.what());
        return 1;
    }
}
