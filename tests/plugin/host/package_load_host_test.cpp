// Package loading as the host drives it: parameter 2 of "params" set as the
// Load button's file dialog does, on a node made by the host's
// CreateInstance, with packages written by the test kit.
#include "plugin_shutdown.h"
#include "staged_plugin.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/math_vector.h"
#include "framework/model/output_instance.h"
#include "framework/model/package_desc.h"
#include "plugin/nodes/graph_node.h"
#include "tests/plugin/package_fixture.h"

#include <hold.h>
#include <maxapi.h>
#include <maxscript.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace PluginTest;
using Zel::Max::Nodes::GraphNode;
using PackageTest::PackageBytes;
using PackageTest::WriteBytes;

// Must match the class ID the plug-in registers for its graph node, because CreateNode finds the
// class by this value alone.
constexpr Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);
constexpr ParamID kPackagePathParam = 2;

// The two default sizes differ on purpose: the first test reads them back from "$outputsize" as 10
// and 8, so swapped axes would show. Changing either number here means changing those expectations
// too.
ProcessPlugin& Started() { return StartPluginOnce("[Quintaria Renderer Settings]\nGlobalX=1024\nGlobalY=256\n"); }

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment, so nothing here may delete it.
const ::testing::Environment* const theShutDown = ::testing::AddGlobalTestEnvironment(new ShutDownPlugin(&Started));

// Starts the plug-in before asking for its class, so a test may call this first. The caller ends
// the node with DeleteMe, as each test does in its last line.
BitmapTex* CreateNode()
{
    Started();
    return CreateTexmap(kGraphNodeClass);
}

// The node's own operations, through its header; its type information
// stays inside the plug-in.
__attribute__((no_sanitize("vptr"))) GraphNode* AsGraphNode(BitmapTex* node) { return static_cast<GraphNode*>(node); }

// Sets parameter 2 as the file dialog does; reads it back.
void SetPackagePath(BitmapTex* node, const std::filesystem::path& path)
{
    // The cast is unchecked: it relies on reference 1 of the node being the parameter block that
    // holds the path.
    auto* params = static_cast<IParamBlock2*>(node->GetReference(1));
    const std::u16string text = HostForm(path);
    params->SetValue(kPackagePathParam, 0, text.c_str());
}
// Passes the text on as it is, without HostForm, so that a test can set a relative or an empty
// path.
void SetPackagePathText(BitmapTex* node, const std::u16string& text)
{
    static_cast<IParamBlock2*>(node->GetReference(1))->SetValue(kPackagePathParam, 0, text.c_str());
}
std::u16string ReadPackagePath(BitmapTex* node)
{
    auto* params = static_cast<IParamBlock2*>(node->GetReference(1));
    // Starts as null so that a parameter without a string comes back as empty text; callers cannot
    // tell null from an empty path.
    const MCHAR* text = nullptr;
    Interval valid = FOREVER;
    params->GetValue(kPackagePathParam, 0, text, valid);
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// Returns a copy, so a value taken before a load can be compared with the one after it.
__attribute__((no_sanitize("vptr"))) std::u16string Guid(BitmapTex* node)
{
    return AsGraphNode(node)->GetUniqueIDText().str();
}
// Reads the first graph instance only and keeps its output order, which the tests compare as well.
// A node without graphs gives an empty list.
__attribute__((no_sanitize("vptr"))) std::vector<std::string> OutputIds(BitmapTex* node)
{
    std::vector<std::string> ids;
    const auto& graphs = AsGraphNode(node)->GetGraphInstances();
    if (!graphs.empty()) {
        for (const Korvane::OutputInstance* output : graphs.front()->outputs()) {
            ids.emplace_back(output->desc()->identifier.c_str());
        }
    }
    return ids;
}
// Searches the first graph instance for an exact identifier, including a leading "$". Gives null
// when there is no graph or no match, so callers check before use.
__attribute__((no_sanitize("vptr"))) Korvane::InputInstanceBase* Input(BitmapTex* node, const char* id)
{
    const auto& graphs = AsGraphNode(node)->GetGraphInstances();
    if (!graphs.empty()) {
        for (Korvane::InputInstanceBase* input : graphs.front()->inputs()) {
            if (std::string(input->desc()->identifier.c_str()) == id) {
                return input;
            }
        }
    }
    return nullptr;
}

// Reads the string literals of a script line `#(...)` back: the reader of
// MAXScript's two escapes.
std::vector<std::string> ReadStringLiterals(const std::string& text)
{
    std::vector<std::string> out;
    // Everything outside quotes is skipped, so commas and brackets between literals do not matter.
    // The inner loop stops on the closing quote and this loop's increment steps past it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') {
            continue;
        }
        std::string literal;
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            // The character after a backslash is taken as it stands, so an escaped quote does not
            // end the literal and two backslashes give one. An escaped n would read as the letter
            // n, not as a line break.
            if (text[i] == '\\' && i + 1 < text.size()) {
                ++i;
            }
            literal += text[i];
        }
        out.push_back(literal);
    }
    return out;
}

std::string Narrow(const MSTR& text) { return CStr::FromWStr(text).str(); }

// What follows `marker` in the recorded script up to `end`.
std::string ScriptLine(const std::string& script, const std::string& marker, const std::string& end = "\n\tfn ")
{
    // A missing marker gives empty text instead of a failure here; the caller's comparison then
    // fails and prints the script.
    std::size_t at = script.find(marker);
    if (at == std::string::npos) {
        return std::string();
    }
    std::size_t start = at + marker.size();
    // When `end` is not found, stop is npos and the length stays larger than the text, so substr
    // returns all that follows the marker.
    std::size_t stop = script.find(end, start);
    return script.substr(start, stop - start);
}

// Gives each test its own temporary folder and an empty script record, so that counts of script
// runs start from zero. Nodes are made and deleted by the tests themselves.
class PackageLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        Started();
        ScriptEngineControl::Reset();
        root_ = std::make_unique<TempRoot>("package_load");
    }
    std::filesystem::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        std::filesystem::path path = root_->Path() / name;
        WriteBytes(path, bytes);
        return path;
    }
    std::unique_ptr<TempRoot> root_;
};

TEST_F(PackageLoad, ChoosingAFileLoadsItsGraphsAndTheParameterReadsThePathBack)
{
    BitmapTex* node = CreateNode();
    const auto path = Write("wood.qntar", PackageBytes({"A", "B", "C"}));
    // Taken before the load, because loading a package is expected to give the node a new
    // identifier.
    const std::u16string guid = Guid(node);
    SetPackagePath(node, path);
    GraphNode* graphNode = AsGraphNode(node);
    EXPECT_TRUE(graphNode->HasPackage());
    EXPECT_EQ(OutputIds(node), (std::vector<std::string> {"A", "B", "C"}));
    EXPECT_EQ(ReadPackagePath(node), HostForm(path));
    EXPECT_EQ(graphNode->GetPackageName().str(), u"wood.qntar");
    EXPECT_FALSE(graphNode->IsLoading());
    EXPECT_NE(Guid(node), guid);
    // A node without package had no outputs to disconnect.
    EXPECT_TRUE(ScriptEngineControl::ScriptRuns().empty());
    // "$outputsize" takes the default size's logarithms: 1024 by 256.
    auto* size = dynamic_cast<Korvane::InputInstanceNumerical<Korvane::Math::Vector2<int>>*>(Input(node, "$outputsize"));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->value().x, 10);
    EXPECT_EQ(size->value().y, 8);
    // The run-time block holds one parameter per input, named by identifier.
    IParamBlock2* dynamic = graphNode->GetDynamicBlock();
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(dynamic->NumParams(), 2);
    ParamBlockDesc2* desc = dynamic->GetDesc();
    ASSERT_NE(desc->GetParamDef(0).accessor, nullptr);
    EXPECT_EQ(desc->GetParamDef(0).accessor->GetLocalName(node, 0, 0).str(), u"level");
    // The local name drops the "$" of the identifier "$outputsize".
    EXPECT_EQ(desc->GetParamDef(1).accessor->GetLocalName(node, 1, 0).str(), u"outputsize");
    // An ID that no input has must give a null name, not that of another parameter.
    EXPECT_TRUE(desc->GetParamDef(0).accessor->GetLocalName(node, 77, 0).isNull());
    // A load may suspend undo recording while it works, but must leave it resumed; otherwise later
    // edits in the host could not be undone.
    EXPECT_EQ(theHold.IsSuspended(), FALSE);
    node->DeleteMe();
}

TEST_F(PackageLoad, TheSamePathKeepsTheGuidAndAnotherPackageDisconnectsTheOutputsItLacks)
{
    BitmapTex* node = CreateNode();
    const auto first = Write("abc.qntar", PackageBytes({"A", "B", "C"}));
    const auto second = Write("ab.qntar", PackageBytes({"A", "B"}));
    SetPackagePath(node, first);
    const std::u16string guid = Guid(node);
    // Clears the record after the first load, so the runs counted below come from the later path
    // changes alone.
    ScriptEngineControl::Reset();

    SetPackagePath(node, first);
    EXPECT_EQ(Guid(node), guid);
    // A relative path to the stored file counts as the same.
    std::filesystem::current_path(root_->Path());
    // The bare name reaches the stored file only because the working directory was just set to the
    // temporary folder.
    SetPackagePathText(node, u"abc.qntar");
    EXPECT_EQ(Guid(node), guid);
    EXPECT_TRUE(ScriptEngineControl::ScriptRuns().empty());

    SetPackagePath(node, second);
    const std::u16string newGuid = Guid(node);
    EXPECT_NE(newGuid, guid);
    EXPECT_EQ(OutputIds(node), (std::vector<std::string> {"A", "B"}));
    const auto runs = ScriptEngineControl::ScriptRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].source, 2);
    EXPECT_EQ(runs[0].quietErrors, FALSE);
    EXPECT_EQ(runs[0].logQuietErrors, TRUE);
    const std::string script = Narrow(runs[0].text);
    // The script must carry the identifier the node has after the load, not the one it had before.
    EXPECT_NE(script.find("local mapId = \"" + Narrow(MSTR(newGuid)) + "\"\n"), std::string::npos) << script;
    // Of A, B and C the new package lacks only C, so A and B must not be listed.
    EXPECT_NE(script.find("local goneOutputs = #(\"C\")\n"), std::string::npos) << script;

    // Back to three outputs: every old output is still there, no script.
    ScriptEngineControl::Reset();
    SetPackagePath(node, first);
    // Returning to a file loaded earlier still counts as a change of package and gives a fresh
    // identifier.
    EXPECT_NE(Guid(node), newGuid);
    EXPECT_TRUE(ScriptEngineControl::ScriptRuns().empty());
    node->DeleteMe();
}

TEST_F(PackageLoad, HostileIdentifiersOfVanishedOutputsReadBackExactlyFromTheScript)
{
    // Each text strains one way of putting names into a script: a trailing backslash could swallow
    // the closing quote, the @ names could be replaced as template marks, and the last one
    // imitates the end of one literal and the start of the next.
    const std::vector<std::string> hostile = {
        "quo\"te", "back\\slash", "new\nline", "100%", "trail\\", "@OUTPUTNAMES_PLACEHOLDER@",
        "@QUINTARIA2_NODE_UNIQUE_ID_PLACEHOLDER@", "comma,\"),(\"x"};
    // "keep" is in both packages, so exactly the hostile names vanish, in this order.
    std::vector<std::string> all = {"keep"};
    all.insert(all.end(), hostile.begin(), hostile.end());
    // The description is XML: the texts go in as character references.
    std::vector<std::string> escaped;
    for (const std::string& id : all) {
        std::string text;
        for (char c : id) {
            if (c == '"' || c == '<' || c == '&' || c == '\n') {
                // A double quote, for example, becomes a reference to character 34. The line feed
                // needs this too, since XML turns a raw one inside an attribute value into a
                // space.
                text += "&#" + std::to_string(static_cast<int>(c)) + ";";
            } else {
                text += c;
            }
        }
        escaped.push_back(text);
    }
    BitmapTex* node = CreateNode();
    SetPackagePath(node, Write("hostile.qntar", PackageBytes(escaped)));
    // Confirms that the names survived the XML unchanged; otherwise a mismatch further down could
    // not be blamed on the script.
    ASSERT_EQ(OutputIds(node), all);
    ScriptEngineControl::Reset();
    SetPackagePath(node, Write("keep.qntar", PackageBytes({"keep"})));
    const auto runs = ScriptEngineControl::ScriptRuns();
    ASSERT_EQ(runs.size(), 1u);
    const std::string script = Narrow(runs[0].text);
    // Uses the default end marker, because one of the names contains a line break and stopping at
    // the first one would cut the list short.
    const std::string names = ScriptLine(script, "local goneOutputs = #(");
    // Cuts at the last bracket, since a name contains one itself. The literals must equal the
    // original names in number, order and content.
    EXPECT_EQ(ReadStringLiterals(names.substr(0, names.rfind(')'))), hostile) << script;
    EXPECT_EQ(ReadStringLiterals(ScriptLine(script, "local mapId = ", "\n")), std::vector<std::string> {Narrow(MSTR(Guid(node)))});
    node->DeleteMe();
}

TEST_F(PackageLoad, AFileThatCannotBeReadChangesNothing)
{
    const std::vector<std::uint8_t> good = PackageBytes({"A", "B"});
    // A directory with a package's extension: the path exists but cannot be read as a file.
    const auto folder = root_->Path() / "folder.qntar";
    std::filesystem::create_directory(folder);
    struct Case {
        const char* name;
        std::filesystem::path path;
    };
    std::vector<Case> cases = {
        {"missing", root_->Path() / "missing.qntar"},
        {"folder", folder},
        {"empty file", Write("empty.qntar", {})},
        {"no graphs", Write("nographs.qntar", TestKit::QntarWriter()
                                                  .file("assemblies/content/0000/p.xml",
                                                        std::string_view("<qntdescription><graphs/></qntdescription>"))
                                                  .build())},
        {"bad description", Write("bad.qntar", TestKit::QntarWriter()
                                                   .file("assemblies/content/0000/p.xml", std::string_view("<qnt"))
                                                   .build())},
    };
    // Truncated copies of a good package, from a single byte up to one byte short of complete.
    for (std::size_t cut : {std::size_t {1}, std::size_t {32}, good.size() / 2, good.size() - 1}) {
        cases.push_back({"cut", Write("cut" + std::to_string(cut) + ".qntar",
                                      std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)))});
    }
    BitmapTex* node = CreateNode();
    const auto stored = Write("good.qntar", good);
    SetPackagePath(node, stored);
    GraphNode* graphNode = AsGraphNode(node);
    // Stored by hand as a witness: a failed load that cleared or rebuilt the selection would lose
    // this preset.
    graphNode->GetParamManager().GetSelection().presets[MSTR(u"pkg://Wood")][MSTR(u"mine")] = Korvane::PresetRecord();
    const std::u16string guid = Guid(node);
    // The package and the block are compared by address, so even a replacement with equal contents
    // counts as a change.
    const Korvane::PackageDesc* package = graphNode->GetPackageDesc();
    IParamBlock2* block = graphNode->GetDynamicBlock();
    ScriptEngineControl::Reset();
    // Runs after every attempt on the same node, so damage left by one case also fails the cases
    // after it.
    auto unchanged = [&](const char* how) {
        SCOPED_TRACE(how);
        EXPECT_EQ(graphNode->GetPackageDesc(), package);
        EXPECT_EQ(graphNode->GetDynamicBlock(), block);
        EXPECT_EQ(Guid(node), guid);
        // The parameter must read back the package still loaded, not the path that was just
        // refused.
        EXPECT_EQ(ReadPackagePath(node), HostForm(stored));
        EXPECT_EQ(OutputIds(node), (std::vector<std::string> {"A", "B"}));
        EXPECT_EQ(graphNode->GetParamManager().GetSelection().presets[MSTR(u"pkg://Wood")].count(MSTR(u"mine")), 1u);
        EXPECT_TRUE(ScriptEngineControl::ScriptRuns().empty());
        EXPECT_FALSE(graphNode->IsLoading());
        EXPECT_EQ(theHold.IsSuspended(), FALSE);
    };
    // Empty text does not unload the package; it is treated like any other path that cannot be
    // loaded.
    SetPackagePathText(node, u"");
    unchanged("empty path");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPackagePath(node, c.path);
        unchanged("parameter");
    }
    node->DeleteMe();
}

} // namespace
