// maxhost_bake PACKAGE OUTDIR [--graph LABEL]... [--set IDENTIFIER=VALUE]...
// maxhost_bake PACKAGE --list
// maxhost_bake --help
//
// Drives the staged plug-in as the host does, the way a user would bake a
// package's images: it loads the plug-in through its entry functions, makes
// one graph texture map per graph (every graph of the package, or those
// named), sets its package path, selects the graph and sets the inputs it
// has through the graph texture map's script interface (a colour with alpha
// through its parameter), running the tasks the plug-in posts to the main
// thread. It then saves the scene, resets, loads the scene into fresh
// objects (whose load renders synchronously) and bakes each graph's outputs
// as ".PNG" into first/<graph>; then saves, resets and loads once more and
// bakes into reloaded/<graph>; the output cache the plug-in wrote is copied
// into cache. All three are made in a fresh folder inside OUTDIR and replace
// OUTDIR/first, OUTDIR/reloaded and OUTDIR/cache only when every graph's
// every image was written (each file is new and reads back as a PNG): a run
// that fails leaves an earlier bake as it was. One progress line per step;
// the counts are of the files written.
//
// The package, the options and the output folder are checked before the
// plug-in loads: a missing or damaged package, an unknown graph or input, a
// bad value, or an output folder that is a file or read-only prints one line
// naming it and what would be right, and exits with 2; nothing is written
// or removed. A value outside its input's clamped range is clamped as the
// plug-in's widgets clamp it, with one warning line. Paths and names are
// UTF-8 and reach the host as UTF-16. The host's folders, and the run-time
// folder of the windowing library when the environment gives none, live in
// a temporary folder removed at the end.
#include "bake_options.h"
#include "plugin_module.h"
#include "scene_file.h"

#include "framework/model/input_desc_base.h"
#include "framework/model/input_desc_numerical.h"
#include "framework/model/input_desc_string.h"
#include "framework/model/package_desc.h"
#include "framework/model/package_graph_desc.h"

#include <IMultipleOutputChannels.h>
#include <host_controls.h>
#include <ifnpub.h>
#include <iparamb2.h>
#include <maxapi.h>
#include <stdmat.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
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

// A warning line, once: an input that several graphs have is warned about
// once.
void warn(const std::string& line)
{
    static std::set<std::string> given;
    if (given.insert(line).second) {
        std::fprintf(stderr, "maxhost_bake: warning: %s\n", line.c_str());
        std::fflush(stderr);
    }
}

// "1 graph", "2 graphs".
std::string counted(std::size_t count, const std::string& one, const std::string& many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Host texts (UTF-16) of the program's texts (UTF-8: command line, paths),
// and back, as the host converts them.
MSTR hostText(const std::string& text)
{
    if (text.empty()) {
        return MSTR();
    }
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(std::max(size, 0)), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
    return MSTR(wide);
}

std::string narrow(const MSTR& text)
{
    if (text.Length() == 0) {
        return std::string();
    }
    const MCHAR* wide = text.data();
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, text.Length(), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, text.Length(), out.data(), size, nullptr, nullptr);
    return out;
}

std::string textOf(const Korvane::Text& text) { return std::string(text.data(), text.size()); }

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
// script value it hands over, or (a colour with alpha) the colour that its
// parameter takes.
struct InputSetting {
    std::string identifier; // as scripts name it, without "$"
    const MCHAR* setter = nullptr;
    FPValue value;
    std::optional<AColor> colourParam;
};

struct GraphPlan {
    std::string label;
    std::size_t imageOutputs = 0;
    std::vector<InputSetting> inputs;
};

std::string scriptName(const Korvane::InputDescBase& input)
{
    std::string identifier = textOf(input.identifier);
    return !identifier.empty() && identifier[0] == '$' ? identifier.substr(1) : identifier;
}

// A number as the command line writes it: the shortest text that reads back.
template <class T> std::string numberText(T value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

template <class T> std::string numbersText(const std::vector<T>& values)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i == 0 ? "" : ",") + numberText(values[i]);
    }
    return out;
}

// The components of a number or a vector of numbers.
template <class T> std::vector<T> componentsOf(const T& value) { return {value}; }
template <class T> std::vector<T> componentsOf(const Korvane::Math::Vector2<T>& v) { return {v[0], v[1]}; }
template <class T> std::vector<T> componentsOf(const Korvane::Math::Vector3<T>& v) { return {v[0], v[1], v[2]}; }
template <class T> std::vector<T> componentsOf(const Korvane::Math::Vector4<T>& v) { return {v[0], v[1], v[2], v[3]}; }

// What a numerical description says about its values, as texts and numbers.
struct NumberFacts {
    bool found = false;
    bool clamp = false;
    bool hasRange = false;
    std::vector<double> minimum, maximum;
    std::string minimumText, maximumText, defaultText;
    std::vector<std::string> choices; // "0 Square" ...
};

template <class T, class C> bool readFacts(const Korvane::InputDescBase& input, NumberFacts& facts)
{
    const auto* desc = dynamic_cast<const Korvane::InputDescNumerical<T>*>(&input);
    if (desc == nullptr) {
        return false;
    }
    const std::vector<C> minimum = componentsOf(desc->minimum);
    const std::vector<C> maximum = componentsOf(desc->maximum);
    facts.found = true;
    facts.clamp = desc->clamp;
    // A range the input's widget shows or clamps to; an input without a
    // widget has none.
    facts.hasRange = desc->clamp || (minimum != maximum && input.widget != 0);
    facts.minimum.assign(minimum.begin(), minimum.end());
    facts.maximum.assign(maximum.begin(), maximum.end());
    facts.minimumText = numbersText(minimum);
    facts.maximumText = numbersText(maximum);
    facts.defaultText = numbersText(componentsOf(desc->defaultValue));
    for (const auto& item : desc->comboItems) {
        facts.choices.push_back(numbersText(componentsOf(item.value)) + " " + textOf(item.text));
    }
    return true;
}

NumberFacts numberFacts(const Korvane::InputDescBase& input)
{
    using namespace Korvane::Math;
    NumberFacts facts;
    readFacts<float, float>(input, facts) || readFacts<Vector2<float>, float>(input, facts) ||
        readFacts<Vector3<float>, float>(input, facts) || readFacts<Vector4<float>, float>(input, facts) ||
        readFacts<int, int>(input, facts) || readFacts<Vector2<int>, int>(input, facts) ||
        readFacts<Vector3<int>, int>(input, facts) || readFacts<Vector4<int>, int>(input, facts);
    return facts;
}

bool isColour(const Korvane::InputDescBase& input)
{
    return input.widget == kColorWidget && (input.valueType == Korvane::kFloat3 || input.valueType == Korvane::kFloat4);
}

bool isInteger(const Korvane::InputDescBase& input)
{
    return input.valueType == Korvane::kInteger ||
           (Korvane::kInteger2 <= input.valueType && input.valueType <= Korvane::kInteger4);
}

// What a value for the input must be, for the refusal of a bad one.
std::string expectedValue(const Korvane::InputDescBase& input)
{
    if (input.valueType == Korvane::kInteger && input.widget == kToggleWidget) {
        return "1, 0, true or false";
    }
    if (isColour(input)) {
        return input.valueType == Korvane::kFloat4 ? "3 or 4 comma-separated numbers (a colour, alpha last)"
                                                   : "3 comma-separated numbers (a colour)";
    }
    const std::uint32_t count = Korvane::componentCount(static_cast<std::uint32_t>(input.valueType));
    std::string text = count == 1 ? std::string("1 ") + (isInteger(input) ? "whole number" : "number")
                                  : std::to_string(count) + " comma-separated " +
                                        (isInteger(input) ? "whole numbers" : "numbers");
    const NumberFacts facts = numberFacts(input);
    if (facts.hasRange) {
        text += ", from " + facts.minimumText + " to " + facts.maximumText;
    }
    return text;
}

// The values clamped to the input's range when its description clamps, as
// the plug-in's widgets do; one warning line when a value changed.
template <class T> std::vector<T> clampedToRange(const Korvane::InputDescBase& input, const std::string& name,
                                                 const std::string& text, std::vector<T> values)
{
    const NumberFacts facts = numberFacts(input);
    if (!facts.clamp) {
        return values;
    }
    bool changed = false;
    for (std::size_t i = 0; i < values.size() && i < facts.minimum.size(); ++i) {
        const T low = static_cast<T>(facts.minimum[i]);
        const T high = static_cast<T>(facts.maximum[i]);
        const T kept = std::max(std::min(values[i], high), low);
        changed = changed || kept != values[i];
        values[i] = kept;
    }
    if (changed) {
        warn(name + " " + text + " is outside its range " + facts.minimumText + " to " + facts.maximumText +
             "; clamped to " + numbersText(values));
    }
    return values;
}

// The script value of `text` for an input of that description, or a refusal
// naming the input and what it takes.
InputSetting settingFor(const Korvane::InputDescBase& input, const std::string& name, const std::string& text)
{
    InputSetting setting;
    setting.identifier = name;
    const auto bad = [&]() -> Failure {
        return Failure("maxhost_bake: bad value for " + name + ": \"" + text + "\"; it takes " + expectedValue(input), 2);
    };
    const auto floats = [&](std::size_t n) {
        auto values = MaxHost::ParseFloats(text, n);
        if (!values) {
            throw bad();
        }
        return clampedToRange(input, name, text, *values);
    };
    const auto ints = [&](std::size_t n) {
        auto values = MaxHost::ParseInts(text, n);
        if (!values) {
            throw bad();
        }
        return clampedToRange(input, name, text, *values);
    };
    const auto vectorOf = [&](std::size_t n) {
        if (isInteger(input)) {
            const std::vector<int> v = ints(n);
            return std::vector<float>(v.begin(), v.end());
        }
        return floats(n);
    };
    if (isColour(input)) {
        const bool alpha = input.valueType == Korvane::kFloat4 && MaxHost::ParseFloats(text, 4).has_value();
        const std::vector<float> c = floats(alpha ? 4 : 3);
        if (alpha) {
            setting.colourParam = AColor(c[0], c[1], c[2], c[3]);
        } else {
            setting.setter = u"setInputColor";
            setting.value.Load(TYPE_COLOR | TYPE_BV, Color(c[0], c[1], c[2]));
        }
        return setting;
    }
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
            const int number = ints(1)[0];
            const bool choice = input.widget == kComboWidget || input.widget == kEnumWidget;
            setting.setter = choice ? u"setInputComboSelection" : u"setInputInt";
            setting.value.Load(TYPE_INT, number);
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
    case Korvane::kInteger3: {
        const std::vector<float> v = vectorOf(3);
        setting.setter = u"setInputVec3";
        setting.value.Load(TYPE_POINT3_BR, Point3(v[0], v[1], v[2]));
        break;
    }
    case Korvane::kFloat4:
    case Korvane::kInteger4: {
        const std::vector<float> v = vectorOf(4);
        setting.setter = u"setInputVec4";
        setting.value.Load(TYPE_POINT4_BR, Point4(v[0], v[1], v[2], v[3]));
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

// The package's description read from its path, or a refusal.
struct OpenedPackage {
    explicit OpenedPackage(const std::string& path)
        : desc((checkFile(path), hostPath(fs::absolute(path)).data()),
               Korvane::PixelFormatPolicy{})
    {
        if (desc.graphDescs().empty()) {
            refuse("the package " + path + " is damaged or holds no graph");
        }
    }
    static void checkFile(const std::string& path)
    {
        std::error_code ignored;
        if (!fs::is_regular_file(path, ignored)) {
            refuse("no package file at " + path);
        }
    }
    Korvane::PackageDesc desc;
};

std::string graphLabels(const Korvane::PackageDesc& package)
{
    std::string out;
    for (const Korvane::PackageGraphDesc& graph : package.graphDescs()) {
        out += (out.empty() ? "" : ", ") + textOf(graph.label);
    }
    return out;
}

// What to bake: the graphs, each with the settings for the inputs it has.
// Refuses a package that is missing or damaged, an unknown graph, an input
// no chosen graph has and a value its input does not take.
std::vector<GraphPlan> planBake(const BakeOptions& options)
{
    const OpenedPackage opened(options.package);
    const Korvane::PackageDesc& package = opened.desc;
    std::vector<const Korvane::PackageGraphDesc*> graphs;
    for (const Korvane::PackageGraphDesc& graph : package.graphDescs()) {
        graphs.push_back(&graph);
    }
    if (!options.graphs.empty()) {
        graphs.clear();
        for (const std::string& label : options.graphs) {
            const Korvane::PackageGraphDesc* found = nullptr;
            for (const Korvane::PackageGraphDesc& graph : package.graphDescs()) {
                if (textOf(graph.label) == label) {
                    found = &graph;
                }
            }
            if (found == nullptr) {
                refuse("the package has no graph " + label + "; its graphs are " + graphLabels(package));
            }
            graphs.push_back(found);
        }
    }
    std::vector<GraphPlan> plans;
    for (const Korvane::PackageGraphDesc* graph : graphs) {
        GraphPlan& plan = plans.emplace_back();
        plan.label = textOf(graph->label);
        for (const Korvane::GraphOutputDesc& output : graph->outputs) {
            plan.imageOutputs += output.isImage() ? 1 : 0;
        }
    }
    for (const auto& [name, text] : options.inputs) {
        bool known = false;
        for (std::size_t g = 0; g < graphs.size(); ++g) {
            for (const Korvane::InputDescBase* input : graphs[g]->inputs) {
                if (scriptName(*input) == name || textOf(input->identifier) == name) {
                    plans[g].inputs.push_back(settingFor(*input, scriptName(*input), text));
                    known = true;
                }
            }
        }
        if (!known) {
            std::string line = "no graph to bake has an input " + name;
            for (const Korvane::PackageGraphDesc* graph : graphs) {
                std::string names;
                for (const Korvane::InputDescBase* input : graph->inputs) {
                    names += (names.empty() ? "" : ", ") + scriptName(*input);
                }
                line += "; " + textOf(graph->label) + " has " + (names.empty() ? std::string("no inputs") : names);
            }
            refuse(line);
        }
    }
    return plans;
}

// The engine pixel format of an image output in words.
std::string formatName(std::int32_t code)
{
    const std::uint32_t base = static_cast<std::uint32_t>(code) & ~0xA0u;
    const char* depth = nullptr;
    switch (base & ~0x1Cu) {
    case 0: depth = "8-bit"; break;
    case 16: depth = "16-bit"; break;
    case 64: depth = "32-bit float"; break;
    case 80: depth = "16-bit float"; break;
    default: break;
    }
    const std::uint32_t layout = base & 0x0Cu;
    if (depth == nullptr || code < 0) {
        return "engine format " + std::to_string(code);
    }
    return std::string(layout == 8 ? "RGB " : layout == 12 ? "one channel " : "RGBA ") + depth;
}

std::string typeName(const Korvane::InputDescBase& input)
{
    static const char* const kNames[] = {"float", "float2", "float3", "float4", "integer", "image",
                                         "string", "font", "integer2", "integer3", "integer4"};
    std::string name = 0 <= input.valueType && input.valueType <= Korvane::kInteger4 ? kNames[input.valueType]
                                                                                     : "type " + std::to_string(input.valueType);
    if (isColour(input)) {
        name += " colour";
    } else if (input.valueType == Korvane::kInteger && input.widget == kToggleWidget) {
        name += " toggle";
    }
    return name;
}

// --list: every graph, its outputs and its inputs, one line each.
void listPackage(const BakeOptions& options)
{
    const OpenedPackage opened(options.package);
    progress("package " + options.package + ": " + counted(opened.desc.graphDescs().size(), "graph", "graphs"));
    for (const Korvane::PackageGraphDesc& graph : opened.desc.graphDescs()) {
        progress("graph " + textOf(graph.label));
        for (const Korvane::GraphOutputDesc& output : graph.outputs) {
            std::string line = "  output " + textOf(output.identifier) + " (" + textOf(output.label) + "): ";
            if (!output.isImage()) {
                static const char* const kValues[] = {"float", "float2", "float3", "float4", "integer"};
                const bool named = 0 <= output.valueType && output.valueType <= Korvane::kInteger;
                line += std::string("a ") + (named ? kValues[output.valueType] : "other") + " value, not baked";
            } else if (output.relativeSize != 0) {
                line += "2^" + std::to_string(output.width) + " x 2^" + std::to_string(output.height) +
                        " times the output size, " + formatName(output.pixelFormat);
            } else {
                line += std::to_string(1LL << std::clamp(output.width, 0, 30)) + " x " +
                        std::to_string(1LL << std::clamp(output.height, 0, 30)) + ", " + formatName(output.pixelFormat);
            }
            progress(line);
        }
        for (const Korvane::InputDescBase* input : graph.inputs) {
            std::string line = "  input " + scriptName(*input) + ": " + typeName(*input);
            if (input->valueType == Korvane::kString) {
                const auto* text = dynamic_cast<const Korvane::InputDescString*>(input);
                line += text != nullptr ? ", default \"" + textOf(text->defaultText) + "\"" : "";
            } else if (const NumberFacts facts = numberFacts(*input); facts.found) {
                if (!facts.choices.empty()) {
                    std::string choices;
                    for (const std::string& choice : facts.choices) {
                        choices += (choices.empty() ? "" : ", ") + choice;
                    }
                    line += " choice (" + choices + ")";
                }
                line += ", " + counted(Korvane::componentCount(static_cast<std::uint32_t>(input->valueType)), "component",
                                       "components");
                if (facts.hasRange) {
                    line += ", from " + facts.minimumText + " to " + facts.maximumText +
                            (facts.clamp ? " (clamped)" : " (not clamped)");
                }
                line += ", default " + facts.defaultText;
            }
            progress(line);
        }
    }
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

// Sets the colour parameter (with alpha) of the input named `identifier` as
// the host sets a parameter: in the map's parameter block that has it.
void setColourParam(ReferenceTarget* node, const std::string& identifier, const AColor& colour)
{
    const MSTR name = hostText(identifier);
    for (int b = 0; b < node->NumParamBlocks(); ++b) {
        IParamBlock2* block = node->GetParamBlock(b);
        for (int i = 0; block != nullptr && i < block->NumParams(); ++i) {
            const ParamID id = block->IndextoID(i);
            const ParamDef* def = block->GetParamDef(id);
            if (def != nullptr && def->int_name != nullptr && name == MSTR(def->int_name) &&
                block->GetParameterType(id) == TYPE_FRGBA) {
                if (!block->SetValue(id, 0, colour)) {
                    fail("the graph texture map took no colour for " + identifier);
                }
                return;
            }
        }
    }
    fail("the graph texture map has no colour parameter " + identifier);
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
        if (input.colourParam) {
            setColourParam(node, input.identifier, *input.colourParam);
        } else {
            FPValue value = input.value;
            callScript(node, input.setter, {value, textValue(hostText(input.identifier))});
        }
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
    progress("scene loaded into " + counted(loaded.size(), "fresh graph texture map", "fresh graph texture maps"));
    return loaded;
}

// The files of `folder` written by this run: regular files not older than
// `since` whose bytes read back whole and start as a PNG does.
std::size_t countWritten(const fs::path& folder, fs::file_time_type since)
{
    static const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);
    std::size_t written = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (!entry.is_regular_file(ignored) || fs::last_write_time(entry.path(), ignored) < since) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad() || bytes.size() != fs::file_size(entry.path(), ignored) || bytes.compare(0, 8, kPngSignature) != 0) {
            continue;
        }
        ++written;
    }
    return written;
}

// Bakes each graph's outputs into folder/<graph>; fails unless every image
// output of every graph was written. The counts, one per graph.
std::vector<std::size_t> bake(std::vector<ReferenceTarget*>& nodes, const std::vector<GraphPlan>& plans,
                              const fs::path& folder, fs::file_time_type since)
{
    std::vector<std::size_t> counts;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // The host names the maps after their graphs: the scene keeps no name.
        auto* map = dynamic_cast<MtlBase*>(nodes[i]);
        if (map != nullptr) {
            map->SetName(hostText(plans[i].label));
        }
        const fs::path target = folder / plans[i].label;
        std::error_code error;
        fs::create_directories(target, error);
        if (error) {
            fail("no folder " + target.string() + ": " + error.message());
        }
        callScript(nodes[i], u"BakeOutputsOfSelectedGraph", {textValue(hostPath(target)), textValue(hostText(kBakeExtension))});
        const std::size_t written = countWritten(target, since);
        if (written < plans[i].imageOutputs) {
            fail(plans[i].label + ": " + std::to_string(written) + " of " +
                 counted(plans[i].imageOutputs, "image", "images") + " written; the earlier bake is kept");
        }
        counts.push_back(written);
    }
    return counts;
}

// A fresh folder removed with the object (with whatever it holds then).
class TemporaryFolder {
public:
    // Made inside `parent`; nothing when it cannot be.
    static std::optional<TemporaryFolder> MakeIn(const fs::path& parent, const std::string& prefix)
    {
        std::string pattern = (parent / (prefix + "XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return std::nullopt;
        }
        return TemporaryFolder(pattern);
    }
    TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(TemporaryFolder&&) = delete;
    ~TemporaryFolder()
    {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    const fs::path& Path() const { return path_; }

private:
    explicit TemporaryFolder(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

// The output folder made when missing and checked: a folder that can be
// written to. Refuses with the one line that says what is wrong.
void prepareOutDir(const fs::path& outDir, const std::string& shown)
{
    std::error_code error;
    const fs::file_status status = fs::status(outDir, error);
    if (fs::exists(status) && !fs::is_directory(status)) {
        refuse("the output folder " + shown + " is a file, not a folder");
    }
    if (!fs::exists(status)) {
        fs::create_directories(outDir, error);
        if (error) {
            refuse("the output folder " + shown + " cannot be made (" + error.message() +
                   "); give a folder that can be written to");
        }
        return;
    }
    // The owner's write bit counts too: a folder made read-only stays so
    // for a user whom the system would let write anyway.
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none || ::access(outDir.c_str(), W_OK) != 0) {
        refuse("the output folder " + shown + " is read-only; give a folder that can be written to");
    }
}

// Puts staging/<name> in the place of outDir/<name>, the earlier one moved
// into staging/earlier-<name> (removed with the staging folder).
void replaceWith(const fs::path& staging, const fs::path& outDir, const char* name)
{
    const fs::path fresh = staging / name;
    const fs::path current = outDir / name;
    std::error_code error;
    if (fs::exists(fs::symlink_status(current, error))) {
        fs::rename(current, staging / (std::string("earlier-") + name), error);
        if (error) {
            fail("the earlier " + current.string() + " cannot be moved aside: " + error.message());
        }
    }
    fs::rename(fresh, current, error);
    if (error) {
        fail("the new " + current.string() + " cannot be put in place: " + error.message());
    }
}

// When the environment names no run-time folder for the windowing library,
// a private one inside `root` (owner only, as the library wants it).
void provideRuntimeFolder(const fs::path& root)
{
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    if (given != nullptr && given[0] != '\0') {
        return;
    }
    const fs::path runtime = root / "runtime";
    if (::mkdir(runtime.c_str(), 0700) == 0) {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
}

int run(const BakeOptions& options)
{
    if (options.list) {
        listPackage(options);
        return 0;
    }
    std::vector<GraphPlan> plans = planBake(options);
    const fs::path package = fs::absolute(options.package);
    const fs::path outDir = fs::absolute(options.outDir);
    prepareOutDir(outDir, options.outDir);
    std::optional<TemporaryFolder> staging = TemporaryFolder::MakeIn(outDir, ".maxhost_bake.");
    if (!staging) {
        refuse("the output folder " + options.outDir + " cannot be written to (" + std::strerror(errno) + ")");
    }
    // Files written from here on are not older than the staging folder.
    std::error_code error;
    const fs::file_time_type since = fs::last_write_time(staging->Path(), error);
    progress("package " + options.package + ": " + counted(plans.size(), "graph", "graphs") + " to bake");

    HostControl::SetMainThread();
    const std::optional<TemporaryFolder> root = TemporaryFolder::MakeIn(fs::temp_directory_path(), "maxhost_bake.");
    if (!root) {
        fail("no temporary folder for the host's folders");
    }
    provideRuntimeFolder(root->Path());
    HostControl::SetFolderRoot(hostPath(root->Path()));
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
    std::vector<std::size_t> first, reloaded;
    bool cacheCopied = false;
    try {
        for (const GraphPlan& plan : plans) {
            addGraphNode(plan, package, nodes);
        }
        const fs::path scene = root->Path() / "scene.max";
        nodes = roundTrip(nodes, scene);
        first = bake(nodes, plans, staging->Path() / "first", since);
        nodes = roundTrip(nodes, scene);
        reloaded = bake(nodes, plans, staging->Path() / "reloaded", since);
        const fs::path cacheFolder = root->Path() / "images" / "QuintariaCache";
        if (fs::exists(cacheFolder)) {
            fs::copy(cacheFolder, staging->Path() / "cache", fs::copy_options::recursive, error);
            if (error) {
                fail("the output cache cannot be copied: " + error.message());
            }
            cacheCopied = true;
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

    replaceWith(staging->Path(), outDir, "first");
    replaceWith(staging->Path(), outDir, "reloaded");
    if (cacheCopied) {
        replaceWith(staging->Path(), outDir, "cache");
    }
    for (const auto& [round, counts] : {std::pair{"first", &first}, std::pair{"reloaded", &reloaded}}) {
        for (std::size_t i = 0; i < plans.size(); ++i) {
            progress(plans[i].label + ": " + counted((*counts)[i], "image", "images") + " baked into " +
                     (fs::path(options.outDir) / round / plans[i].label).string());
        }
    }
    if (cacheCopied) {
        progress("output cache copied into " + (fs::path(options.outDir) / "cache").string());
    }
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
    if (options->help) {
        std::fputs(MaxHost::kBakeHelp, stdout);
        return 0;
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
