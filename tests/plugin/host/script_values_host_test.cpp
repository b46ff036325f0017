// Values set with the material editor closed, through the host driver: the
// graph texture map's script setters called by id, and parameters set on
// its run-time block. Each value reaches the framework input, the parameter
// and the stand-in engine (its log shows the push), and the image the node
// shows next is drawn from it.
#include "engine_watch.h"
#include "node_access.h"
#include "plugin_shutdown.h"
#include "script_package.h"
#include "staged_plugin.h"
#include "values_package.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_base.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/input_instance_string.h"
#include "framework/model/math_vector.h"
#include "tests/plugin/package_fixture.h"

#include <control.h>
#include <host_controls.h>
#include <ifnpub.h>
#include <maxapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace PluginTest;

constexpr Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);

// The fixture's SetUp and the shutdown environment below both go through this one function, so
// whichever calls it first, the plugin gets the same settings text.
ProcessPlugin& Started() { return StartPluginOnce("[Quintaria Renderer Settings]\nGlobalX=16\nGlobalY=16\nEngine=CPU\n"); }

// Registered while the program's statics are initialised, before the tests run, because GoogleTest
// tears global environments down after the last test. GoogleTest owns the object and deletes it.
// Only the address of Started is passed; the plugin is not started here.
const ::testing::Environment* const theShutDown = ::testing::AddGlobalTestEnvironment(new ShutDownPlugin(&Started));

// The tag and the C++ type of v have to agree, since T is deduced from the argument and nothing
// here converts it: a TYPE_FLOAT row passes 0.75f, not 0.75.
template <class T>
FPValue Value(ParamType2 type, const T& v)
{
    FPValue value;
    value.Load(type, v);
    return value;
}

class ScriptValues : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but GoogleTest still runs TearDown, which
    // therefore has to cope with an empty node list.
    void SetUp() override
    {
        Started();
        HostControl::SetMainThread();
        root_ = std::make_unique<TempRoot>("script_values");
        engine_ = EngineWatch();
        ASSERT_TRUE(engine_.Loaded());
    }
    // Queued tasks run while the nodes still exist, then the nodes go, then the tasks their
    // deletion may have queued run. The time is reset here as well because a failed assertion can
    // leave a test early with the time still at 20.
    void TearDown() override
    {
        EngineWatch::RunTasks();
        GetCOREInterface()->SetTime(0);
        for (BitmapTex* node : nodes_) {
            node->DeleteMe();
        }
        EngineWatch::RunTasks();
    }

    // A node that loaded the values package through its package-path
    // parameter and shows its first image.
    BitmapTex* LoadedNode(const std::vector<std::string>& graphs = {"Wood"})
    {
        const auto path = root_->Path() / "values.qntar";
        // Written once per test: a second call in the same test loads the file the first call
        // wrote, and its graphs argument then has no effect.
        if (!std::filesystem::exists(path)) {
            PackageTest::WriteBytes(path, ValuesPackage(graphs));
        }
        BitmapTex* node = CreateTexmap(kGraphNodeClass);
        // Recorded before the package is loaded, so TearDown deletes the node whatever happens
        // next.
        nodes_.push_back(node);
        const std::u16string text = HostForm(path);
        // Reference 1 is the node's parameter block and parameter 2 its package path. Setting it
        // is all that starts the load; the task run below carries it through before the node is
        // handed back.
        static_cast<IParamBlock2*>(node->GetReference(1))->SetValue(2, 0, text.c_str());
        EngineWatch::RunTasks();
        return node;
    }

    // Calls a setter and waits for the image it asks for.
    void SetAndRender(BitmapTex* node, FunctionID setter, const FPValue& value, const char16_t* identifier)
    {
        // Marked before the call, so that the push lines and the image looked at afterwards belong
        // to this setter and not to an earlier one.
        engine_.Mark();
        FPValue none;
        // The value comes first and the input's identifier second. A fatal assertion ends only
        // this helper, so the caller still goes on to its own checks.
        ASSERT_EQ(CallTexMap(node, setter, none, {value, ScriptText(identifier)}), FPS_OK);
        ASSERT_TRUE(engine_.AwaitRender()) << "no image came back";
    }
    static std::vector<BMM_Color_64> Shown(BitmapTex* node) { return Pixels(node->GetBitmap(0)); }

    std::unique_ptr<TempRoot> root_;
    // Raw pointers, released through DeleteMe in TearDown rather than by the vector.
    std::vector<BitmapTex*> nodes_;
    EngineWatch engine_;
};

// One row per setter of the script interface: the value it sets, the
// input's value before, and what the input and its parameter then hold.
struct SetterRow {
    const char* name;
    FunctionID setter;
    // The name a script uses. It differs from the framework's name in the next field for the
    // special input: "randomseed" here, "$randomseed" there.
    const char16_t* identifier;
    const char* input;
    FPValue value;
    // Has to equal the value the package starts with, since the test expects the earlier image
    // back once it is set.
    FPValue original;
    // The input holds the new value.
    std::function<bool(Korvane::InputInstanceBase&)> inputHolds;
    // The parameter holds it (choice and text inputs keep theirs: their
    // widgets never write the parameter).
    std::function<bool(IParamBlock2&, ParamID)> paramHolds;
};

// T must be the input's exact value type: 7 asks for an int input and 0.75f for a float one. An
// input of another type gives false rather than a converted comparison.
template <class T>
bool HoldsValue(Korvane::InputInstanceBase& input, const T& value)
{
    auto* numerical = dynamic_cast<Korvane::InputInstanceNumerical<T>*>(&input);
    return numerical != nullptr && numerical->value() == value;
}

// T selects the GetValue overload. If the block writes nothing, start comes back, so callers pass
// a start that differs from the value they expect, such as -1 where 1 is expected.
template <class T>
T ParamValue(IParamBlock2& block, ParamID id, T start)
{
    Interval valid = FOREVER;
    block.GetValue(id, 0, start, valid);
    return start;
}

std::vector<SetterRow> SetterRows()
{
    using Korvane::Math::Vector2;
    using Korvane::Math::Vector3;
    using Korvane::Math::Vector4;
    // The setInputVec3 row shows how fractions reach an integer input: 4.9, -5.9, 6.0 must become
    // 4, -5, 6 in both the input and the parameter. That is truncation toward zero; rounding would
    // give 5 and -6.
    return {
        {"setInputColor", 10, u"tint", "tint", Value(TYPE_RGBA_BV, Color(0.9f, 0.5f, 0.25f)),
         Value(TYPE_RGBA_BV, Color(0.1f, 0.2f, 0.3f)),
         [](auto& in) { return HoldsValue(in, Vector3<float> {0.9f, 0.5f, 0.25f}); },
         [](auto& b, ParamID id) {
             const AColor c = ParamValue(b, id, AColor(0, 0, 0, 0));
             return c.r == 0.9f && c.g == 0.5f && c.b == 0.25f;
         }},
        {"setInputInt", 11, u"count", "count", Value(TYPE_INT, 7), Value(TYPE_INT, 2),
         [](auto& in) { return HoldsValue(in, 7); }, [](auto& b, ParamID id) { return ParamValue(b, id, 0) == 7; }},
        {"setInputFloat", 12, u"level", "level", Value(TYPE_FLOAT, 0.75f), Value(TYPE_FLOAT, 0.5f),
         [](auto& in) { return HoldsValue(in, 0.75f); },
         [](auto& b, ParamID id) { return ParamValue(b, id, 0.0f) == 0.75f; }},
        {"setInputBool", 13, u"flag", "flag", Value(TYPE_BOOL, 1), Value(TYPE_BOOL, 0),
         [](auto& in) { return HoldsValue(in, 1); }, [](auto& b, ParamID id) { return ParamValue(b, id, 0) == 1; }},
        {"setInputComboSelection", 14, u"choice", "choice", Value(TYPE_INT, 3), Value(TYPE_INT, 1),
         [](auto& in) { return HoldsValue(in, 3); }, [](auto& b, ParamID id) { return ParamValue(b, id, -1) == 1; }},
        {"setInputVec2", 15, u"offset", "offset", Value(TYPE_POINT2_BR, Point2(0.5f, -1.5f)),
         Value(TYPE_POINT2_BR, Point2(0.25f, 0.75f)),
         [](auto& in) { return HoldsValue(in, Vector2<float> {0.5f, -1.5f}); },
         [](auto& b, ParamID id) { return ParamValue(b, id, Point2(0, 0)) == Point2(0.5f, -1.5f); }},
        {"setInputVec3", 16, u"cells", "cells", Value(TYPE_POINT3_BR, Point3(4.9f, -5.9f, 6.0f)),
         Value(TYPE_POINT3_BR, Point3(1, 2, 3)), [](auto& in) { return HoldsValue(in, Vector3<int> {4, -5, 6}); },
         [](auto& b, ParamID id) { return ParamValue(b, id, Point3(0, 0, 0)) == Point3(4, -5, 6); }},
        {"setInputVec4", 17, u"tint4", "tint4", Value(TYPE_POINT4_BR, Point4(1, 2, 3, 4)),
         Value(TYPE_POINT4_BR, Point4(0.1f, 0.2f, 0.3f, 0.4f)),
         [](auto& in) { return HoldsValue(in, Vector4<float> {1, 2, 3, 4}); },
         [](auto& b, ParamID id) { return ParamValue(b, id, Point4(0, 0, 0, 0)) == Point4(1, 2, 3, 4); }},
        {"setInputString", 18, u"name", "name", ScriptText(u"elm"), ScriptText(u"oak"),
         [](auto& in) {
             auto* text = dynamic_cast<Korvane::InputInstanceString*>(&in);
             return text != nullptr && text->text() == "elm";
         },
         [](auto& b, ParamID id) {
             // Starts null so that a read that writes nothing fails the check. The MSTR comparison
             // is by content, as comparing the pointers would say nothing about the text.
             const MCHAR* text = nullptr;
             Interval valid = FOREVER;
             b.GetValue(id, 0, text, valid);
             return text != nullptr && MSTR(text) == MSTR(u"oak");
         }},
        // The special input by its script name.
        {"setInputInt randomseed", 11, u"randomseed", "$randomseed", Value(TYPE_INT, 11), Value(TYPE_INT, 0),
         [](auto& in) { return HoldsValue(in, 11); }, [](auto& b, ParamID id) { return ParamValue(b, id, 0) == 11; }},
    };
}

TEST_F(ScriptValues, EachSetterReachesTheInputTheParameterTheEngineAndTheNextImage)
{
    BitmapTex* node = LoadedNode();
    ASSERT_NE(BlockOf(node), nullptr);
    const std::vector<BMM_Color_64> first = Shown(node);
    ASSERT_FALSE(first.empty());
    for (const SetterRow& row : SetterRows()) {
        SCOPED_TRACE(row.name);
        Korvane::InputInstanceBase* input = InputOf(node, row.input);
        ASSERT_NE(input, nullptr);
        // Taken again for each row, so a row is judged against the image just before it. Each row
        // also puts its value back, which keeps the rows independent of their order.
        const std::vector<BMM_Color_64> before = Shown(node);

        SetAndRender(node, row.setter, row.value, row.identifier);
        EXPECT_TRUE(row.inputHolds(*input));
        EXPECT_TRUE(row.paramHolds(*BlockOf(node), ParamOf(node, row.input)));
        EXPECT_FALSE(engine_.LinesStartingWith("PushSetInput ").empty());
        EXPECT_NE(Shown(node), before);

        // The value set back, the image comes back: it is drawn from the
        // values, not changed at random.
        SetAndRender(node, row.setter, row.original, row.identifier);
        EXPECT_EQ(Shown(node), before);
    }
    EXPECT_EQ(Shown(node), first);
}

TEST_F(ScriptValues, AFloatParameterSetOnTheBlockReachesTheInputAndTheNextImage)
{
    BitmapTex* node = LoadedNode();
    const std::vector<BMM_Color_64> before = Shown(node);
    engine_.Mark();
    // The edit starts from the parameter this time, with no setter involved. The f suffix matters,
    // as the argument's type picks the SetValue overload.
    BlockOf(node)->SetValue(ParamOf(node, "level"), 0, 0.625f);
    ASSERT_TRUE(engine_.AwaitRender());
    EXPECT_TRUE(HoldsValue(*InputOf(node, "level"), 0.625f));
    EXPECT_FALSE(engine_.LinesStartingWith("PushSetInput ").empty());
    EXPECT_NE(Shown(node), before);
    FPValue result;
    // Reads the value back through the script interface too. 0.625 is exact in binary, so plain
    // equality holds.
    ASSERT_EQ(CallTexMap(node, 21, result, {ScriptText(u"level")}), FPS_OK);
    EXPECT_EQ(result.f, 0.625f);
}

TEST_F(ScriptValues, AnOutputSizeParameterEditChangesNoInput)
{
    BitmapTex* node = LoadedNode();
    const Korvane::Math::Vector2<int> size {4, 4};
    ASSERT_TRUE(HoldsValue(*InputOf(node, "$outputsize"), size));
    engine_.Mark();
    BlockOf(node)->SetValue(ParamOf(node, "$outputsize"), 0, Point2(9.0f, 10.0f));
    // No image is expected, so there is nothing to await. Running the tasks gives a queued push
    // the chance to reach the log before it is checked to be empty.
    EngineWatch::RunTasks();
    EXPECT_TRUE(HoldsValue(*InputOf(node, "$outputsize"), size));
    EXPECT_TRUE(engine_.LinesStartingWith("PushSetInput ").empty());
}

TEST_F(ScriptValues, AKeyedParameterSetByAScriptAtTime20GetsAKeyThere)
{
    BitmapTex* node = LoadedNode();
    const ParamID id = ParamOf(node, "level");
    BlockOf(node)->SetControllerByID(id, 0, NewDefaultFloatController());
    Control* control = BlockOf(node)->GetControllerByID(id);
    ASSERT_NE(control, nullptr);
    // The setter takes no time argument, so the key's time can only come from the current time.
    GetCOREInterface()->SetTime(20);
    SetAndRender(node, 12, Value(TYPE_FLOAT, 0.125f), u"level");
    GetCOREInterface()->SetTime(0);
    EXPECT_TRUE(HoldsValue(*InputOf(node, "level"), 0.125f));
    // At least one key, not exactly one, because a controller may add a key at time 0 beside the
    // one at 20. The value read at 20 below is what settles it.
    ASSERT_GE(control->NumKeys(), 1);
    float at20 = 0.0f;
    Interval valid = FOREVER;
    control->GetValue(20, &at20, valid);
    EXPECT_EQ(at20, 0.125f);
}

// Two texture maps of the script package, one showing each of its graphs
// (both drawn by the one assembly, whose description lists inputs the
// assembly lacks): the output "color" is the float input "level" computed
// into every pixel.
TEST_F(ScriptValues, TwoNodesShowingTheTwoGraphsOfOnePackageEachPushTheirOwnEdits)
{
    const auto path = root_->Path() / "script.qntar";
    PackageTest::WriteBytes(path, ScriptPackage::Bytes({{"Wood", "pkg://wood", ""}, {"Stone", "pkg://stone", ""}}));
    const std::u16string text = HostForm(path);
    std::vector<BitmapTex*> made;
    for (const char16_t* graph : {u"Wood", u"Stone"}) {
        BitmapTex* node = CreateTexmap(kGraphNodeClass);
        nodes_.push_back(node);
        made.push_back(node);
        FPValue result;
        // Loads by path and graph label in one call, so both nodes share a file yet show different
        // graphs. The call's status and its returned result are checked separately.
        ASSERT_EQ(CallTexMap(node, 4, result, {ScriptText(text.c_str()), ScriptText(graph)}), FPS_OK);
        ASSERT_EQ(result.i, TRUE);
        EngineWatch::RunTasks();
    }
    struct Edit {
        int node;
        float level;
    };
    // Node 1 is edited again after node 0, so an edit landing on the wrong node shows up in either
    // direction. The levels differ from the default 0.5 and are exact in binary.
    for (const Edit& edit : {Edit {1, 0.875f}, Edit {0, 0.25f}, Edit {1, 0.125f}}) {
        SCOPED_TRACE(edit.node);
        BitmapTex* node = made[static_cast<std::size_t>(edit.node)];
        // Picks the other of two nodes, 1 - 0 = 1 and 1 - 1 = 0, so it holds only while there are
        // exactly two.
        BitmapTex* other = made[static_cast<std::size_t>(1 - edit.node)];
        const std::vector<BMM_Color_fl> otherBefore = FloatPixels(other->GetBitmap(0));
        SetAndRender(node, 12, Value(TYPE_FLOAT, edit.level), u"level");
        std::size_t pushes = 0;
        for (const std::string& line : engine_.LinesStartingWith("PushSetInput ")) {
            // Only push lines containing this text are counted; the single edit must give exactly
            // one.
            pushes += line.find(" 0x0 ") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(pushes, 1u);
        const std::vector<BMM_Color_fl> shown = FloatPixels(node->GetBitmap(0));
        // Without this an empty image would pass, as the loop below would compare nothing.
        ASSERT_FALSE(shown.empty());
        for (const BMM_Color_fl& pixel : shown) {
            // Exact equality needs float pixels: 0.875 in 8 bits would be 223.125 of 255 and could
            // not be stored.
            EXPECT_EQ(pixel.r, edit.level);
        }
        EXPECT_EQ(FloatPixels(other->GetBitmap(0)), otherBefore);
    }
}

} // namespace
