// The graph texture map's script interface IQuintariaTexMap as scripts reach
// it: the descriptor the class publishes, and the node's mixin called by id
// with host script values, on nodes that loaded packages through their
// package-path parameter.
#include "plugin_shutdown.h"
#include "script_package.h"
#include "staged_plugin.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "plugin/nodes/graph_node.h"
#include "tests/plugin/package_fixture.h"

#include <ifnpub.h>
#include <maxexceptions.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace PluginTest;
using Zel::Max::Nodes::GraphNode;

// Calls the node's script functions by number, as a script would, and compares results, exception
// texts and side effects. The fixture gives each test a temporary folder and deletes the nodes
// recorded by NewNode; LoadedNode adds a package written into that folder. Call packs the
// arguments and invokes the mixin, which answers in one of three ways: a status, a value in the
// result, or an exception. Where a script call cannot show or set a state, the tests go to the
// node or the framework objects through AsGraphNode.
constexpr Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);
const Interface_ID kTexMapInterface(0x06206eb1, 0x24444de2);

ProcessPlugin& Started() { return StartPluginOnce("[Quintaria Renderer Settings]\nGlobalX=16\nGlobalY=16\n"); }

__attribute__((no_sanitize("vptr"))) GraphNode* AsGraphNode(BitmapTex* node) { return static_cast<GraphNode*>(node); }

__attribute__((no_sanitize("vptr"))) FPInterface* Mixin(BitmapTex* node)
{
    // The cast relies on this id naming a function-published interface. Call uses the result
    // without a check, so the node must be one made from kGraphNodeClass.
    return static_cast<FPInterface*>(node->GetInterface(kTexMapInterface));
}

// Brings host text to single bytes so that it can be compared with plain literals and printed in
// failure messages.
std::string Narrow(const MSTR& text) { return CStr::FromWStr(text).str(); }

FPValue Text(const char16_t* text)
{
    FPValue value;
    // Arguments carry TYPE_TSTR_BR, whereas the string getters answer with TYPE_TSTR_BV; the two
    // tags are not interchangeable in the checks.
    value.Load(TYPE_TSTR_BR, text);
    return value;
}

class TexMapInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        Started();
        // A new folder for each test, so files written by one test are not found by the next.
        root_ = std::make_unique<TempRoot>("texmap_interface");
    }
    void TearDown() override
    {
        // Runs while root_ still exists, since the fixture's members are destroyed only after
        // TearDown. A node that a test has let go by another way must be taken out of nodes_
        // before this loop.
        for (BitmapTex* node : nodes_) {
            node->DeleteMe();
        }
    }

    BitmapTex* NewNode()
    {
        BitmapTex* node = CreateTexmap(kGraphNodeClass);
        // Recorded at once, so the node is also deleted when a later assertion ends the test
        // early.
        nodes_.push_back(node);
        return node;
    }

    // A node holding the script package with graphs Wood and Stone.
    BitmapTex* LoadedNode()
    {
        const std::filesystem::path path = root_->Path() / "script.qntar";
        // The package is written on the first call in a test; another node in the same test loads
        // the same file.
        if (!std::filesystem::exists(path)) {
            PackageTest::WriteBytes(path, ScriptPackage::Bytes({{"Wood", "pkg://wood", ""}, {"Stone", "pkg://stone", ""}}));
        }
        BitmapTex* node = NewNode();
        const std::u16string text = HostForm(path);
        // Setting parameter 2 of the block in slot 1 is what loads the package. Callers read graph
        // names and inputs right afterwards, without pumping tasks or waiting.
        static_cast<IParamBlock2*>(node->GetReference(1))->SetValue(2, 0, text.c_str());
        return node;
    }

    // Invokes one function with the arguments in the order given. Without arguments it still
    // passes an empty parameter list, not a null pointer, which is how the tests reach the
    // too-few-parameters case. Exceptions pass through to the caller.
    FPStatus Call(BitmapTex* node, FunctionID id, FPValue& result, std::vector<FPValue> args = {})
    {
        FPParams params;
        for (const FPValue& arg : args) {
            params.params.append(arg);
        }
        return Mixin(node)->Invoke(id, result, &params);
    }

    std::unique_ptr<TempRoot> root_;
    std::vector<BitmapTex*> nodes_;
};

TEST_F(TexMapInterface, TheDescriptorIsPublishedAsItsTableGivesIt)
{
    struct Row {
        FunctionID id;
        const char16_t* name;
        ParamType2 result;
        std::vector<std::pair<const char16_t*, ParamType2>> args;
    };
    const std::u16string id = u"inputIdentifier";
    // The table is compared by position, so order matters as well as content. Id 8 is absent: from
    // there on position and id differ, rows[8] holding id 9. The types are written as numbers, so
    // the comparison does not follow a changed constant in a header.
    const std::vector<Row> rows = {
        {0, u"selectGraph", 46, {}},
        {1, u"getSourceFilePath", 8249, {}},
        {2, u"getCurrentPackageName", 8249, {}},
        {3, u"getCurrentGraphName", 8249, {}},
        {4, u"setPackageAndGraphNames", 4, {{u"packageName", 4153}, {u"graphName", 4153}}},
        {5, u"reloadQuintaria", 46, {}},
        {6, u"resetInputsToDefault", 46, {}},
        {7, u"getOutputsNamesFromCurrentGraph", 10297, {}},
        {9, u"getPresetIdentifiers", 10297, {}},
        {10, u"setInputColor", 46, {{u"newValue", 8194}, {u"inputIdentifier", 4153}}},
        {11, u"setInputInt", 46, {{u"newValue", 1}, {u"inputIdentifier", 4153}}},
        {12, u"setInputFloat", 46, {{u"newValue", 0}, {u"inputIdentifier", 4153}}},
        {13, u"setInputBool", 46, {{u"newValue", 4}, {u"inputIdentifier", 4153}}},
        {14, u"setInputComboSelection", 46, {{u"newValue", 1}, {u"inputIdentifier", 4153}}},
        {15, u"setInputVec2", 46, {{u"newValue", 4126}, {u"inputIdentifier", 4153}}},
        {16, u"setInputVec3", 46, {{u"newValue", 4099}, {u"inputIdentifier", 4153}}},
        {17, u"setInputVec4", 46, {{u"newValue", 4118}, {u"inputIdentifier", 4153}}},
        {18, u"setInputString", 46, {{u"newValue", 4153}, {u"inputIdentifier", 4153}}},
        {19, u"getInputColor", 8194, {{u"inputIdentifier", 4153}}},
        {20, u"getInputInt", 1, {{u"inputIdentifier", 4153}}},
        {21, u"getInputFloat", 0, {{u"inputIdentifier", 4153}}},
        {22, u"getInputBool", 4, {{u"inputIdentifier", 4153}}},
        {23, u"getInputComboSelection", 1, {{u"inputIdentifier", 4153}}},
        {24, u"getInputVec2", 8222, {{u"inputIdentifier", 4153}}},
        {25, u"getInputVec3", 3, {{u"inputIdentifier", 4153}}},
        {26, u"getInputVec4", 22, {{u"inputIdentifier", 4153}}},
        {27, u"getInputString", 8249, {{u"inputIdentifier", 4153}}},
        {28, u"ApplyValuesToSelectedPreset", 46, {}},
        {29, u"CreatePreset", 46, {{u"PresetName", 4153}}},
        {30, u"RemoveAllPresets", 46, {}},
        {31, u"RemoveOnePreset", 46, {{u"PresetNameToRemove", 4153}}},
        {32, u"ImportPreset", 46, {{u"PresetFilePath", 4153}}},
        {33, u"ImportConnectorPreset", 46, {{u"PresetFilePath", 4153}}},
        {34, u"ExportPreset", 46, {{u"PresetFilePath", 4153}}},
        {35, u"exportPresetList", 46, {{u"PresetFilePath", 4153}, {u"PresetList", 6201}}},
        {36, u"BakeOutputsOfSelectedGraph", 46, {{u"imageOutputFilePath", 4153}, {u"imageTypeExtention", 4153}}},
        {37, u"getMaterialDependentCount", 1, {}},
        {38, u"setUsePhysicalSize", 4, {{u"value", 4}}},
        {39, u"usePhysicalSize", 4, {}},
        {40, u"getCurrentGraphPhysicalSize", 3, {}},
        {41, u"getUniqueID", 8249, {}},
    };
    ClassDesc* classDesc = Started().plugin.FindClass(kGraphNodeClass);
    ASSERT_NE(classDesc, nullptr);
    FPInterface* published = classDesc->GetInterface(kTexMapInterface);
    ASSERT_NE(published, nullptr);
    FPInterfaceDesc* desc = published->GetDesc();
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->ID, kTexMapInterface);
    EXPECT_EQ(desc->internal_name.str(), u"IQuintariaTexMap");
    EXPECT_EQ(desc->description, 0);
    EXPECT_EQ(desc->cd, classDesc);
    EXPECT_EQ(desc->flags, FP_MIXIN);
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(desc->functions.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const FPFunctionDef& fn = desc->functions[i];
        SCOPED_TRACE(Narrow(MSTR(row.name)));
        EXPECT_EQ(fn.ID, row.id);
        EXPECT_EQ(fn.internal_name.str(), row.name);
        EXPECT_EQ(fn.description, 0);
        EXPECT_EQ(fn.result_type, row.result);
        // Ends the test before the inner loop could read past the shorter argument list.
        ASSERT_EQ(fn.params.size(), row.args.size());
        for (std::size_t k = 0; k < row.args.size(); ++k) {
            EXPECT_EQ(fn.params[k].internal_name.str(), row.args[k].first);
            EXPECT_EQ(fn.params[k].type, row.args[k].second);
            EXPECT_EQ(fn.params[k].description, 0);
            EXPECT_EQ(fn.params[k].flags, FPP_IN_PARAM);
        }
    }
    // A node answers the id with its mixin, which names the same descriptor.
    BitmapTex* node = NewNode();
    FPInterface* mixin = Mixin(node);
    ASSERT_NE(mixin, nullptr);
    // Compared as pointers: node and class share one descriptor object, not two with equal
    // content.
    EXPECT_EQ(mixin->GetDesc(), desc);
    EXPECT_EQ(static_cast<FPMixinInterface*>(mixin)->GetDescByID(kTexMapInterface), desc);
}

TEST_F(TexMapInterface, GettersReadTheCurrentGraphsInputsAndRefuseOthersWithTheirTexts)
{
    BitmapTex* node = LoadedNode();
    struct Row {
        FunctionID id;
        const char* name;
        const char16_t* wrongType;
    };
    // The name is the one the exception text uses, which differs from the published one: id 23 is
    // published as getInputComboSelection but reports iGetInputComboboxSelectedIndex. The last
    // column is an input that exists in the graph but that this getter refuses.
    const Row rows[] = {
        {19, "iGetInputColor", u"level"},  {20, "iGetInputInt", u"level"},
        {21, "iGetInputFloat", u"count"},  {22, "iGetInputBool", u"tint"},
        {23, "iGetInputComboboxSelectedIndex", u"name"}, {24, "iGetInputVec2", u"cells"},
        {25, "iGetInputVec3", u"offset"},  {26, "iGetInputVec4", u"tint"},
        {27, "iGetInputString", u"level"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Two refusals for each getter, an unknown identifier and an input of the wrong type,
        // which makes 18 calls for the 9 rows.
        for (const auto& [identifier, reason] :
             {std::pair<const char16_t*, std::string> {u"missing", "No input could be found using the given identifier"},
              std::pair<const char16_t*, std::string> {row.wrongType,
                                                        "Requested input type does not match the requested input"}}) {
            FPValue result;
            try {
                Call(node, row.id, result, {Text(identifier)});
                // Reached only when the call returned normally, which would otherwise pass
                // unnoticed.
                ADD_FAILURE() << "no exception";
            } catch (const MAXException& e) {
                EXPECT_EQ(Narrow(e.message), std::string("Function: ") + row.name + " - " + reason);
                EXPECT_EQ(e.error_code, 0);
            }
        }
    }

    FPValue result;
    // The colour getter accepts four components and drops the last, so 0.4 does not appear in the
    // result.
    ASSERT_EQ(Call(node, 19, result, {Text(u"tint4")}), FPS_OK); // float4 (0.1, 0.2, 0.3, 0.4)
    EXPECT_EQ(result.type, TYPE_RGBA_BV);
    EXPECT_EQ(*result.clr, Color(0.1f, 0.2f, 0.3f));
    // Integers are converted without scaling: 1, 2, 3 become 1.0, 2.0, 3.0 and not fractions of
    // 255.
    ASSERT_EQ(Call(node, 19, result, {Text(u"cells")}), FPS_OK); // integer3 (1, 2, 3)
    EXPECT_EQ(*result.clr, Color(1.0f, 2.0f, 3.0f));
    // The same input is refused by the four-component getter above, so the vector getters go by
    // the number of components.
    ASSERT_EQ(Call(node, 25, result, {Text(u"tint")}), FPS_OK);
    EXPECT_EQ(result.type, TYPE_POINT3);
    EXPECT_EQ(*result.p, Point3(0.1f, 0.2f, 0.3f));
    // Integer pairs and quadruples are accepted by the float vector getters too, here 4 and 5 as
    // 4.0 and 5.0.
    ASSERT_EQ(Call(node, 24, result, {Text(u"cells2")}), FPS_OK);
    EXPECT_EQ(result.type, TYPE_POINT2_BV);
    EXPECT_EQ(*result.p2, Point2(4.0f, 5.0f));
    ASSERT_EQ(Call(node, 26, result, {Text(u"cells4")}), FPS_OK);
    EXPECT_EQ(*result.p4, Point4(6.0f, 7.0f, 8.0f, 9.0f));
    ASSERT_EQ(Call(node, 21, result, {Text(u"level")}), FPS_OK);
    EXPECT_EQ(result.type, TYPE_FLOAT);
    EXPECT_EQ(result.f, 0.5f);
    ASSERT_EQ(Call(node, 23, result, {Text(u"choice")}), FPS_OK);
    EXPECT_EQ(result.i, 1);
    ASSERT_EQ(Call(node, 27, result, {Text(u"name")}), FPS_OK);
    EXPECT_EQ(result.type, TYPE_TSTR_BV);
    EXPECT_EQ(result.tstr->str(), u"oak");
    // An identifier beyond ASCII is matched on the low bytes of its
    // characters: U+016C U+0165 ... reads "level".
    ASSERT_EQ(Call(node, 21, result, {Text(u"\u016c\u0165\u0176\u0165\u016c")}), FPS_OK);
    EXPECT_EQ(result.f, 0.5f);

    // A boolean is any nonzero integer.
    Korvane::InputInstanceNumerical<int>* flag = nullptr;
    // The package has just been loaded, so its first graph is the current one that the getter will
    // read. The value is set on the framework's input itself, which lets the test store integers
    // such as -7.
    for (Korvane::InputInstanceBase* input : AsGraphNode(node)->GetGraphInstances().front()->inputs()) {
        if (std::string(input->desc()->identifier.c_str()) == "flag") {
            // Gives null for an input of another numerical type, which the assertion below reports
            // before the pointer is used.
            flag = dynamic_cast<Korvane::InputInstanceNumerical<int>*>(input);
        }
    }
    ASSERT_NE(flag, nullptr);
    for (const auto& [value, expected] : {std::pair {0, FALSE}, std::pair {1, TRUE}, std::pair {-7, TRUE}, std::pair {2, TRUE}}) {
        flag->setValue(value);
        ASSERT_EQ(Call(node, 22, result, {Text(u"flag")}), FPS_OK);
        EXPECT_EQ(result.type, TYPE_BOOL);
        // The result has to equal TRUE itself, not merely be nonzero: a stored 2 or -7 must not
        // come through as it is.
        EXPECT_EQ(result.i, expected) << value;
    }
}

TEST_F(TexMapInterface, NodeFunctionsAnswerForTheLoadedPackageAndForAnEmptyNode)
{
    // Reading from a node without a package is no error: the name is empty, the size is zero and
    // the preset list has no entries. Baking, in contrast, raises an exception.
    BitmapTex* empty = NewNode();
    FPValue result;
    ASSERT_EQ(Call(empty, 3, result), FPS_OK);
    EXPECT_EQ(result.type, TYPE_TSTR_BV);
    EXPECT_EQ(result.tstr->str(), u"");
    ASSERT_EQ(Call(empty, 40, result), FPS_OK);
    EXPECT_EQ(*result.p, Point3(0, 0, 0));
    ASSERT_EQ(Call(empty, 9, result), FPS_OK);
    EXPECT_TRUE(result.tstr_tab->empty());
    try {
        Call(empty, 36, result, {Text(u"C:\\bake"), Text(u".PNG")});
        ADD_FAILURE() << "no exception";
    } catch (const MAXException& e) {
        EXPECT_EQ(Narrow(e.message), "Function: iBakeSelectedGraphOutputs - Quintaria is not currently loaded. Load a "
                                     "Quintaria to export outputs.");
    }

    BitmapTex* node = LoadedNode();
    ASSERT_EQ(Call(node, 3, result), FPS_OK);
    EXPECT_EQ(result.tstr->str(), u"Wood");
    ASSERT_EQ(Call(node, 2, result), FPS_OK);
    // The package name is the file's leaf name with its extension, while function 1 gives the
    // whole path in the host's form.
    EXPECT_EQ(result.tstr->str(), u"script.qntar");
    ASSERT_EQ(Call(node, 1, result), FPS_OK);
    EXPECT_EQ(result.tstr->str(), HostForm(root_->Path() / "script.qntar"));
    ASSERT_EQ(Call(node, 40, result), FPS_OK);
    EXPECT_EQ(*result.p, Point3(1.5f, 2.0f, 0.25f));
    ASSERT_EQ(Call(node, 41, result), FPS_OK);
    EXPECT_EQ(result.tstr->str(), AsGraphNode(node)->GetUniqueIDText().str());
    // The result also has another type than the preset list of function 9: TYPE_TSTR_TAB here,
    // TYPE_TSTR_TAB_BV there. The list has one entry per input, from "level" at 0 to "$outputsize"
    // at 12.
    ASSERT_EQ(Call(node, 8, result), FPS_OK); // answered though not published
    EXPECT_EQ(result.type, TYPE_TSTR_TAB);
    ASSERT_EQ(result.tstr_tab->size(), 13u);
    EXPECT_EQ((*result.tstr_tab)[0].str(), u"level");
    EXPECT_EQ((*result.tstr_tab)[12].str(), u"$outputsize");

    FPValue on;
    // A script boolean need not be 1: 7 is taken as true, and both the answer and the later
    // reading come back as TRUE.
    on.Load(TYPE_BOOL, 7);
    ASSERT_EQ(Call(node, 38, result, {on}), FPS_OK);
    EXPECT_EQ(result.i, TRUE);
    ASSERT_EQ(Call(node, 39, result), FPS_OK);
    EXPECT_EQ(result.i, TRUE);

    // Ids outside the table.
    for (FunctionID id : {FunctionID(42), FunctionID(-1), FunctionID(1000)}) {
        EXPECT_EQ(Call(node, id, result), FPS_NO_SUCH_FUNCTION) << id;
    }
}

TEST_F(TexMapInterface, TooFewParametersRaiseTheOutOfRangeTextAndChangeNothing)
{
    BitmapTex* node = LoadedNode();
    const std::filesystem::path folder = root_->Path() / "bake";
    // The folder has to exist beforehand, because is_empty on a missing path raises an error of
    // its own.
    std::filesystem::create_directories(folder);
    const std::u16string folderText = HostForm(folder);
    struct Row {
        FunctionID id;
        std::vector<FPValue> args;
    };
    FPValue colour;
    colour.Load(TYPE_RGBA_BV, Color(1, 0, 0));
    // Each row is short by at least one argument. Function 36 takes two and is tried with one and
    // with none; 4, 10 and 35 get their first argument but lack the second.
    const Row rows[] = {
        {36, {Text(folderText.c_str())}}, {36, {}}, {4, {Text(u"x.qntar")}}, {10, {colour}},
        {12, {}}, {21, {}}, {29, {}}, {35, {Text(u"x.qntprs")}}, {38, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        FPValue result;
        try {
            Call(node, row.id, result, row.args);
            ADD_FAILURE() << "no exception";
        } catch (const MaxSDK::Util::OutOfRangeException& e) {
            EXPECT_EQ(Narrow(MSTR(e.GetMessage())), "Argument index out of bounds, passed into a MaxSDK::Array::operator[]");
        }
    }
    // The bake call that was given this folder had its first argument in order, so an empty folder
    // shows that nothing was written before the missing one was noticed.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_FALSE(AsGraphNode(node)->GetUsePhysicalSize());
    EXPECT_FALSE(std::filesystem::exists(root_->Path() / "x.qntprs"));
}

TEST_F(TexMapInterface, SetPackageAndGraphNamesLoadsThePackageAndMakesTheNamedGraphCurrent)
{
    const std::filesystem::path path = root_->Path() / "two.qntar";
    PackageTest::WriteBytes(path, ScriptPackage::Bytes({{"Wood", "pkg://wood", ""}, {"Stone", "pkg://stone", ""}}));
    BitmapTex* node = NewNode();
    const std::u16string text = HostForm(path);
    FPValue result;
    // The node starts without a package: this one call both loads the file and picks the second
    // graph, where loading by parameter leaves the first one current.
    ASSERT_EQ(Call(node, 4, result, {Text(text.c_str()), Text(u"Stone")}), FPS_OK);
    EXPECT_EQ(result.type, TYPE_BOOL);
    EXPECT_EQ(result.i, TRUE);
    ASSERT_EQ(Call(node, 3, result), FPS_OK);
    EXPECT_EQ(result.tstr->str(), u"Stone");
    // The run-time block was built for the chosen graph, with one parameter for each of its 13
    // inputs.
    EXPECT_EQ(AsGraphNode(node)->GetDynamicBlock()->NumParams(), 13);
    // A graph name the package lacks leaves its first graph current.
    BitmapTex* other = NewNode();
    ASSERT_EQ(Call(other, 4, result, {Text(text.c_str()), Text(u"Marble")}), FPS_OK);
    ASSERT_EQ(Call(other, 3, result), FPS_OK);
    EXPECT_EQ(result.tstr->str(), u"Wood");
    // A file that is not there: FALSE, with the leaf name set all the same.
    BitmapTex* failed = NewNode();
    const std::u16string missing = HostForm(root_->Path() / "missing.qntar");
    // The failure is carried in the result value; the call itself still returns FPS_OK, so a
    // caller that looks only at the status misses it.
    ASSERT_EQ(Call(failed, 4, result, {Text(missing.c_str()), Text(u"Wood")}), FPS_OK);
    EXPECT_EQ(result.i, FALSE);
    ASSERT_EQ(Call(failed, 2, result), FPS_OK);
    EXPECT_EQ(result.tstr->str(), u"missing.qntar");
}

std::string ReadText(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, which the searches for a label then
    // report.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(TexMapInterface, PresetsAreCreatedRemovedOneByOneAndExportedInTheOrderAsked)
{
    BitmapTex* node = LoadedNode();
    FPValue result;
    for (const char16_t* name : {u"B", u"A", u"C"}) {
        ASSERT_EQ(Call(node, 29, result, {Text(name)}), FPS_OK);
    }
    ASSERT_EQ(Call(node, 9, result), FPS_OK);
    ASSERT_EQ(result.type, TYPE_TSTR_TAB_BV);
    // Created as B, A, C but listed as A, B, C: the list follows the labels, not the order of
    // creation.
    EXPECT_EQ(*result.tstr_tab, (std::vector<MSTR> {MSTR(u"A"), MSTR(u"B"), MSTR(u"C")}));

    // Removing one leaves the others, and applies nothing.
    FPValue level;
    level.Load(TYPE_FLOAT, 0.75f);
    // Set after the presets were made, so none of them was created with 0.75. Had the removal
    // applied one, the level read back below would differ.
    ASSERT_EQ(Call(node, 12, result, {level, Text(u"level")}), FPS_OK);
    ASSERT_EQ(Call(node, 31, result, {Text(u"B")}), FPS_OK);
    ASSERT_EQ(Call(node, 9, result), FPS_OK);
    EXPECT_EQ(*result.tstr_tab, (std::vector<MSTR> {MSTR(u"A"), MSTR(u"C")}));
    ASSERT_EQ(Call(node, 21, result, {Text(u"level")}), FPS_OK);
    EXPECT_EQ(result.f, 0.75f);

    // The list's order, a label without preset skipped; ExportPreset writes
    // every preset in the order of the map.
    const std::filesystem::path listed = root_->Path() / "listed.qntprs";
    const std::filesystem::path all = root_->Path() / "all.qntprs";
    FPValue names;
    // C, X, A runs against the sorted order A, C of the presets that are left, so the two exported
    // files must differ in order if the list is respected.
    names.Load(TYPE_TSTR_TAB_BR, std::vector<MSTR> {MSTR(u"C"), MSTR(u"X"), MSTR(u"A")});
    const std::u16string listedText = HostForm(listed);
    const std::u16string allText = HostForm(all);
    ASSERT_EQ(Call(node, 35, result, {Text(listedText.c_str()), names}), FPS_OK);
    ASSERT_EQ(Call(node, 34, result, {Text(allText.c_str())}), FPS_OK);
    const std::string listedXml = ReadText(listed);
    const std::string allXml = ReadText(all);
    ASSERT_NE(listedXml.find("label=\"C\""), std::string::npos) << listedXml;
    // Compares the positions of the labels in the text: C comes first in the listed file, while
    // the full export below has A first.
    EXPECT_LT(listedXml.find("label=\"C\""), listedXml.find("label=\"A\""));
    EXPECT_EQ(listedXml.find("label=\"X\""), std::string::npos);
    ASSERT_NE(allXml.find("label=\"A\""), std::string::npos) << allXml;
    EXPECT_LT(allXml.find("label=\"A\""), allXml.find("label=\"C\""));
}

TEST_F(TexMapInterface, AReloadKeepsAFloatToTheLastBit)
{
    BitmapTex* node = LoadedNode();
    FPValue value;
    // 85/255 is one third, which has no finite binary or decimal form. A reload that carried the
    // value through a short text such as 0.333333 would return a different float.
    value.Load(TYPE_FLOAT, 85.0f / 255.0f);
    FPValue result;
    ASSERT_EQ(Call(node, 12, result, {value, Text(u"level")}), FPS_OK);
    ASSERT_EQ(Call(node, 5, result), FPS_OK);
    ASSERT_EQ(Call(node, 21, result, {Text(u"level")}), FPS_OK);
    // An exact comparison; a tolerant one would let a rounding in the last bits pass.
    EXPECT_EQ(result.f, 85.0f / 255.0f);
}

// Stand-ins for the scene objects that use a texture map: a material
// (super class 0xC00) and an intermediate map, each referencing one target.
class Referrer : public ReferenceTarget {
public:
    // The super class is the only thing that tells a material from an intermediate map here, so
    // one class serves for both.
    explicit Referrer(SClass_ID superClass) : superClass_(superClass) {}
    SClass_ID SuperClassID() override { return superClass_; }
    // Two slots, so that one material can reach the node by two paths at once.
    int NumRefs() override { return 2; }
    RefTargetHandle GetReference(int i) override { return i >= 0 && i < 2 ? refs_[i] : nullptr; }
    // Only stores the pointer. The tests connect objects through ReplaceReference, so that the
    // host also records the dependency that the count follows.
    void SetReference(int i, RefTargetHandle target) override
    {
        if (i >= 0 && i < 2) {
            refs_[i] = target;
        }
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override
    {
        // Changes in a target are acknowledged and otherwise ignored; the test looks only at who
        // refers to whom.
        return REF_SUCCEED;
    }

private:
    SClass_ID superClass_;
    RefTargetHandle refs_[2] = {nullptr, nullptr};
};

TEST_F(TexMapInterface, MaterialDependentsCountEachMaterialOnceThroughIntermediateMaps)
{
    BitmapTex* node = NewNode();
    FPValue result;
    ASSERT_EQ(Call(node, 37, result), FPS_OK);
    EXPECT_EQ(result.type, TYPE_INT);
    EXPECT_EQ(result.i, 0);
    // A texture map in the middle must be passed through and not counted itself.
    auto* between = new Referrer(TEXMAP_CLASS_ID);
    auto* first = new Referrer(MATERIAL_CLASS_ID);
    auto* second = new Referrer(MATERIAL_CLASS_ID);
    between->ReplaceReference(0, node);
    first->ReplaceReference(0, between);
    first->ReplaceReference(1, node); // the same material met twice
    second->ReplaceReference(0, between);
    // Three paths lead from materials to the node: first through the map, first directly, and
    // second through the map. Counting paths would give 3; counting materials gives 2.
    ASSERT_EQ(Call(node, 37, result), FPS_OK);
    EXPECT_EQ(result.i, 2);
    // Removes both of the first material's paths together. The map stays, since the second
    // material still refers to it.
    first->DeleteMe();
    ASSERT_EQ(Call(node, 37, result), FPS_OK);
    EXPECT_EQ(result.i, 1);
    // The last material gone, the intermediate map and the node it alone
    // held go as the host deletes what nothing uses.
    nodes_.clear();
    // The list was emptied beforehand because this deletion takes the node with it, and TearDown
    // would otherwise call DeleteMe on an object that is gone.
    second->DeleteMe();
}

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object and tears it down after the last test, so nothing here deletes it. Started is passed as a
// function and is not called at this point.
const ::testing::Environment* const theShutDown = ::testing::AddGlobalTestEnvironment(new ShutDownPlugin(&Started));

} // namespace
