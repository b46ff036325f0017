// The graph texture map's parameter manager called directly, on nodes made
// by the class descriptor with packages of chosen inputs: script values
// with the editor closed, the output size, images from bitmaps, presets.
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/render_service.h"
#include "plugin/core/renderer_settings.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/ui/base_input_controller.h"
#include "tests/plugin/host/input_package.h"
#include "tests/plugin/package_fixture.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_image.h"
#include "framework/model/input_instance_image.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/input_instance_string.h"
#include "framework/model/math_vector.h"
#include "framework/model/output_instance.h"
#include "framework/model/preset_xml.h"

#include <host_controls.h>
#include <maxapi.h>
#include <maxexceptions.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Zel::Max;
using Korvane::Math::Vector2;
using Korvane::Math::Vector3;
using Korvane::Math::Vector4;
using Nodes::GraphNode;
using Nodes::GraphNodeParamManager;
using PluginTest::GraphSpec;
using PluginTest::InputXml;
using PluginTest::SolidMap;

// T has to be the input's exact value type, as the tests reach this class by dynamic_cast.
template <class T>
using Numerical = Korvane::InputInstanceNumerical<T>;

// One input of each kind the script setters reach.
std::string AllKindsInputs()
{
    // The arguments are identifier, uid, type code, default value and widget. The codes used here
    // are 0 to 3 for one to four floats, 4 for an integer, 6 for text and 8 to 10 for two to four
    // integers. The output size is kept as powers of two, so 9,9 stands for 512 by 512.
    return InputXml("level", 5, 0, "0.5", "slider") + InputXml("f2", 30, 1, "0,0") + InputXml("f3", 31, 2, "0,0,0") +
           InputXml("f4", 32, 3, "0,0,0,0") + InputXml("colour3", 33, 2, "0,0,0", "color") +
           InputXml("count", 34, 4, "1") + InputXml("toggle", 35, 4, "0", "togglebutton") +
           InputXml("choice", 36, 4, "0", "combobox") + InputXml("i2", 37, 8, "0,0") + InputXml("i3", 38, 9, "0,0,0") +
           InputXml("i4", 39, 10, "0,0,0,0") + InputXml("name", 40, 6, "abc") + InputXml("$randomseed", 41, 4, "0") +
           InputXml("$outputsize", 42, 8, "9,9");
}

// Gives each test one graph node and a directory for the packages and preset files it writes. It
// also offers a way to tell from outside whether a render was queued: the dirty flag of the
// graph's first output.
class ParamManager : public ::testing::Test {
public:
    void SetUp() override
    {
        HostControl::SetMainThread();
        // The process id keeps test processes that run at the same time out of each other's files.
        // Within one process TearDown removes the directory before the next test makes it again.
        root_ = std::filesystem::temp_directory_path() / ("param_manager_" + std::to_string(getpid()));
        std::filesystem::create_directories(root_);
        node_ = NewNode();
    }
    void TearDown() override
    {
        // The time belongs to the host and not to the node, so a test that moved it must not pass
        // it on to the next.
        GetCOREInterface()->SetTime(0);
        // The order matters: first the nodes go, then the render service, and then the tasks still
        // waiting for the main thread are run. A task may queue another, so this repeats until a
        // pass runs none. The files are removed last.
        for (GraphNode* node : nodes_) {
            node->DeleteMe();
        }
        DestroyRenderService();
        while (HostControl::RunPendingMainThreadTasks() > 0) {
        }
        std::filesystem::remove_all(root_);
    }
    GraphNode* NewNode()
    {
        // Create returns a void pointer to the object as an Animatable, so it is cast to that type
        // first and only then down to GraphNode.
        auto* node = static_cast<GraphNode*>(static_cast<Animatable*>(Attributes::GetGraphNodeClassDesc()->Create(FALSE)));
        // TearDown deletes the nodes listed here, so a test must not delete one itself.
        nodes_.push_back(node);
        return node;
    }
    MaxSDK::Util::Path WriteFile(const std::string& name, const std::string& text)
    {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is handed out. Binary mode keeps the text byte for byte.
        std::ofstream(root_ / name, std::ios::binary) << text;
        return MaxSDK::Util::Path(MSTR((root_ / name).u16string()));
    }
    void Load(GraphNode* node, const std::vector<GraphSpec>& graphs)
    {
        // The counter gives each load its own file, so a second package does not overwrite one
        // loaded earlier in the same test.
        const std::string name = "p" + std::to_string(++count_) + ".qntar";
        PackageTest::WriteBytes(root_ / name, PluginTest::InputPackage(graphs));
        // A failed ASSERT leaves this helper but not the test that called it, which then goes on
        // without a loaded package.
        ASSERT_TRUE(node->LoadPackage(MaxSDK::Util::Path(MSTR((root_ / name).u16string())), false, false, nullptr,
                                      nullptr));
    }
    void LoadAllKinds()
    {
        GraphSpec spec;
        spec.inputs = AllKindsInputs();
        Load(node_, {spec});
    }
    template <class T>
    Numerical<T>* Input(const char* id)
    {
        // Null when the identifier is unknown or the input holds another type than T; most callers
        // use the result unchecked. The identifier is the engine's own, with the dollar sign for
        // the special inputs.
        return dynamic_cast<Numerical<T>*>(node_->FindInputByIdentifier(id));
    }
    GraphNodeParamManager& Manager() { return node_->GetParamManager(); }
    ParamID IdOf(const char* id) { return Manager().GetParamIDOfInput(node_->FindInputByIdentifier(id)); }
    // The output the inputs alter: dirty after a change.
    Korvane::OutputInstance& Output() { return *node_->GetCurrentGraphInstance()->outputs().front(); }
    // A new render service, and the output left dirty: a render request
    // then enqueues the graph at once, which takes the dirty flag.
    void FreshRenderService()
    {
        DestroyRenderService();
        // The flag is set after the old service has gone, so what clears it next is the request
        // under test.
        Output().setDirty(true);
    }
    // Tells something only after FreshRenderService. Without it a flag that was never set would
    // also read as a started render.
    bool RenderStarted() { return !Output().dirty(); }

    std::filesystem::path root_;
    // The first entry of nodes_, kept at hand because most tests use a single node.
    GraphNode* node_ = nullptr;
    std::vector<GraphNode*> nodes_;
    int count_ = 0;
};

// The overloads for float and int win over the template on an exact match. A double literal would
// pick the template instead, which is why the float values in the tables carry their f.
FPValue Value(ParamType2 type, float v)
{
    FPValue value;
    value.Load(type, v);
    return value;
}
FPValue Value(ParamType2 type, int v)
{
    FPValue value;
    value.Load(type, v);
    return value;
}
template <class T>
FPValue Value(ParamType2 type, const T& v)
{
    FPValue value;
    value.Load(type, v);
    return value;
}

TEST_F(ParamManager, AValueGoesIntoAnInputOnlyWhenItsTypeIsTheInputsHostTypeOrAColour)
{
    LoadAllKinds();
    struct Case {
        const char* name;
        const char* input;
        FPValue value;
        std::function<bool(ParamManager&)> holds;
    };
    const std::vector<Case> cases = {
        {"float3 from a colour", "f3", Value(TYPE_COLOR, Color(0.1f, 0.2f, 0.3f)),
         [](ParamManager& t) { return t.Input<Vector3<float>>("f3")->value() == Vector3<float> {0.1f, 0.2f, 0.3f}; }},
        {"float4 from a colour", "f4", Value(TYPE_COLOR, Color(0.1f, 0.2f, 0.3f)),
         [](ParamManager& t) {
             // A colour has three components; the fourth of a float4 input is filled with 1.
             return t.Input<Vector4<float>>("f4")->value() == Vector4<float> {0.1f, 0.2f, 0.3f, 1.0f};
         }},
        {"float3 colour input from an FRGBA", "colour3", Value(TYPE_FRGBA, AColor(0.4f, 0.5f, 0.6f, 0.2f)),
         [](ParamManager& t) {
             // Going the other way, the FRGBA's alpha of 0.2 is dropped.
             return t.Input<Vector3<float>>("colour3")->value() == Vector3<float> {0.4f, 0.5f, 0.6f};
         }},
        {"int2 truncated towards zero", "i2", Value(TYPE_POINT2, Point2(2.9f, -2.9f)),
         [](ParamManager& t) { return t.Input<Vector2<int>>("i2")->value() == Vector2<int> {2, -2}; }},
        {"int4 from a point4", "i4", Value(TYPE_POINT4, Point4(1.5f, 2.5f, -3.5f, 4.0f)),
         [](ParamManager& t) { return t.Input<Vector4<int>>("i4")->value() == Vector4<int> {1, 2, -3, 4}; }},
        {"float by reference", "level", Value(TYPE_FLOAT_BR, 0.75f),
         [](ParamManager& t) { return t.Input<float>("level")->value() == 0.75f; }},
        {"text by reference", "name", Value(TYPE_TSTR_BR, u"h\u00e9"),
         [](ParamManager& t) {
             // The script's UTF-16 text is stored as UTF-8, so the single character U+00E9 becomes
             // the two bytes C3 A9.
             return dynamic_cast<Korvane::InputInstanceString*>(t.node_->FindInputByIdentifier("name"))->text() ==
                    "h\xc3\xa9";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first, so that a dirty output afterwards can only come from the value just
        // applied.
        Output().setDirty(false);
        GraphNodeParamManager::ApplyFPValueToInput(node_->FindInputByIdentifier(c.input), c.value);
        EXPECT_TRUE(c.holds(*this));
        EXPECT_TRUE(Output().dirty());
    }

    // An equal value marks nothing dirty; a wrong type changes nothing.
    struct Unchanged {
        const char* name;
        const char* input;
        FPValue value;
    };
    // The first row depends on the loop above, which left level at 0.75. The others are near
    // misses: a colour is taken by a float3 but not by an int3, and an integer is not converted
    // for a float nor a float for an integer.
    const std::vector<Unchanged> unchanged = {
        {"equal float", "level", Value(TYPE_FLOAT, 0.75f)},
        {"integer for a float", "level", Value(TYPE_INT, 3)},
        {"colour for an int3", "i3", Value(TYPE_COLOR, Color(1.0f, 2.0f, 3.0f))},
        {"float for an integer", "count", Value(TYPE_FLOAT, 7.0f)},
        {"point3 for a float2", "f2", Value(TYPE_POINT3, Point3(1.0f, 2.0f, 3.0f))},
    };
    for (const Unchanged& c : unchanged) {
        SCOPED_TRACE(c.name);
        Output().setDirty(false);
        auto* input = dynamic_cast<Korvane::InputInstanceNumericalBase*>(node_->FindInputByIdentifier(c.input));
        // The raw bytes let one comparison serve inputs of different value types.
        const Korvane::Vector<std::uint8_t> before = input->rawBytes();
        GraphNodeParamManager::ApplyFPValueToInput(input, c.value);
        EXPECT_EQ(input->rawBytes(), before);
        EXPECT_FALSE(Output().dirty());
    }
    // There is nothing to compare here; the call only has to return without touching the null
    // input.
    GraphNodeParamManager::ApplyFPValueToInput(nullptr, Value(TYPE_FLOAT, 1.0f));
}

TEST_F(ParamManager, WithTheEditorClosedEachSetterReachesTheInputAndTheParameterAndQueuesARender)
{
    LoadAllKinds();
    IParamBlock2* block = node_->GetDynamicBlock();
    ASSERT_NE(block, nullptr);
    // The name serves both as the trace and as the script name to look up, so it must be spelled
    // as a script would spell it: "randomseed", without the engine's dollar sign.
    struct Case {
        const char* name;
        FPValue value;
        std::function<bool(ParamManager&)> input;
        // Reads the value back from the parameter block, apart from the engine's input. For i3 the
        // parameter must hold 1, -2, 3, truncated like the input, and not the 1.9 and -2.9 that
        // were given. Where the function just returns true the parameter is not checked.
        std::function<bool(ParamManager&, IParamBlock2&)> param;
    };
    // The values as the script interface's setters wrap them.
    const std::vector<Case> cases = {
        {"level", Value(TYPE_FLOAT_BR, 0.25f), [](ParamManager& t) { return t.Input<float>("level")->value() == 0.25f; },
         [](ParamManager& t, IParamBlock2& b) { return b.GetFloat(t.IdOf("level")) == 0.25f; }},
        {"count", Value(TYPE_INT_BR, 7), [](ParamManager& t) { return t.Input<int>("count")->value() == 7; },
         [](ParamManager& t, IParamBlock2& b) { return b.GetInt(t.IdOf("count")) == 7; }},
        {"toggle", Value(TYPE_BOOL, 1), [](ParamManager& t) { return t.Input<int>("toggle")->value() == 1; },
         [](ParamManager& t, IParamBlock2& b) { return b.GetInt(t.IdOf("toggle")) == 1; }},
        {"colour3", Value(TYPE_COLOR, Color(0.1f, 0.2f, 0.3f)),
         [](ParamManager& t) {
             return t.Input<Vector3<float>>("colour3")->value() == Vector3<float> {0.1f, 0.2f, 0.3f};
         },
         [](ParamManager& t, IParamBlock2& b) {
             const Point4 v = b.GetPoint4(t.IdOf("colour3"));
             // A colour input of three floats has a four-component parameter; the fourth component
             // is left out of the comparison.
             return v.x == 0.1f && v.y == 0.2f && v.z == 0.3f;
         }},
        {"f2", Value(TYPE_POINT2_BR, Point2(0.5f, 1.5f)),
         [](ParamManager& t) { return t.Input<Vector2<float>>("f2")->value() == Vector2<float> {0.5f, 1.5f}; },
         [](ParamManager& t, IParamBlock2& b) {
             Point2 v(0, 0);
             Interval valid = FOREVER;
             b.GetValue(t.IdOf("f2"), 0, v, valid);
             return v.x == 0.5f && v.y == 1.5f;
         }},
        {"i3", Value(TYPE_POINT3_BR, Point3(1.9f, -2.9f, 3.0f)),
         [](ParamManager& t) { return t.Input<Vector3<int>>("i3")->value() == Vector3<int> {1, -2, 3}; },
         [](ParamManager& t, IParamBlock2& b) { return b.GetPoint3(t.IdOf("i3")) == Point3(1.0f, -2.0f, 3.0f); }},
        {"f4", Value(TYPE_POINT4_BR, Point4(1, 2, 3, 4)),
         [](ParamManager& t) { return t.Input<Vector4<float>>("f4")->value() == Vector4<float> {1, 2, 3, 4}; },
         [](ParamManager& t, IParamBlock2& b) { return b.GetPoint4(t.IdOf("f4")) == Point4(1, 2, 3, 4); }},
        // A choice and a text reach their inputs; their widgets never write
        // the parameter, so neither does the manager.
        {"choice", Value(TYPE_INT_BR, 2), [](ParamManager& t) { return t.Input<int>("choice")->value() == 2; },
         [](ParamManager& t, IParamBlock2& b) { return b.GetInt(t.IdOf("choice")) == 0; }},
        {"name", Value(TYPE_TSTR_BR, u"new"),
         [](ParamManager& t) {
             return dynamic_cast<Korvane::InputInstanceString*>(t.node_->FindInputByIdentifier("name"))->text() ==
                    "new";
         },
         [](ParamManager&, IParamBlock2&) { return true; }},
        // The special inputs by their script names.
        {"randomseed", Value(TYPE_INT_BR, 11), [](ParamManager& t) { return t.Input<int>("$randomseed")->value() == 11; },
         [](ParamManager& t, IParamBlock2& b) { return b.GetInt(t.IdOf("$randomseed")) == 11; }},
        {"outputsize", Value(TYPE_POINT2_BR, Point2(10, 11)),
         [](ParamManager& t) { return t.Input<Vector2<int>>("$outputsize")->value() == Vector2<int> {10, 11}; },
         [](ParamManager&, IParamBlock2&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Renewed for each case, since the render that the previous case queued has already taken
        // the dirty flag.
        FreshRenderService();
        Manager().SetInputByScriptName(MSTR(CStr(c.name).ToWStr()), c.value);
        EXPECT_TRUE(c.input(*this));
        EXPECT_TRUE(c.param(*this, *block));
        EXPECT_TRUE(RenderStarted());
    }
    // A name that matches nothing changes nothing but still queues a render.
    FreshRenderService();
    Manager().SetInputByScriptName(MSTR(u"nothing"), Value(TYPE_FLOAT, 1.0f));
    EXPECT_TRUE(RenderStarted());
}

TEST_F(ParamManager, AKeyedParameterSetByAScriptGetsAKeyAtTheCurrentTime)
{
    LoadAllKinds();
    IParamBlock2* block = node_->GetDynamicBlock();
    const ParamID id = IdOf("level");
    // The parameter needs a controller before it can hold keys, so one is put on it before the
    // script value is set.
    block->SetControllerByID(id, 0, NewDefaultFloatController());
    Control* control = block->GetControllerByID(id);
    ASSERT_NE(control, nullptr);
    GetCOREInterface()->SetTime(20);
    Manager().SetInputByScriptName(MSTR(u"level"), Value(TYPE_FLOAT_BR, 0.125f));
    // Back at time 0 before the checks, so the value found at 20 comes from what the controller
    // stored there and not from the current time.
    GetCOREInterface()->SetTime(0);
    EXPECT_EQ(Input<float>("level")->value(), 0.125f);
    // Starts at a value other than the expected 0.125, so a GetValue that wrote nothing would be
    // noticed.
    float at20 = 0.0f;
    Interval valid = FOREVER;
    control->GetValue(20, &at20, valid);
    EXPECT_EQ(at20, 0.125f);
    // A lower bound only: the test asks that the value was keyed, not how many keys the controller
    // made to do so.
    EXPECT_GE(control->NumKeys(), 1);
}

TEST_F(ParamManager, TheOutputSizeTakesPowersOfTwoOnly)
{
    LoadAllKinds();
    struct Case {
        int width, height;
        const char16_t* error;
    };
    // In the first row the width is valid and the height is named. Zero and a negative number are
    // no powers of two either, and in those rows the width is named although the height is valid.
    const Case cases[] = {
        {512, 300, u"Invalid height value passed to ouputsize property - Values must be a power of two."},
        {0, 512, u"Invalid width value passed to ouputsize property - Values must be a power of two."},
        {-512, 512, u"Invalid width value passed to ouputsize property - Values must be a power of two."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        try {
            Manager().SetOutputSize(c.width, c.height);
            // Reached only when the call did not throw. It records the failure and lets the
            // remaining rows run.
            ADD_FAILURE() << "no exception";
        } catch (const MAXException& e) {
            EXPECT_EQ(e.message.str(), c.error);
        }
        // A rejected size leaves both components as they were loaded, including the side that was
        // valid.
        EXPECT_EQ(Input<Vector2<int>>("$outputsize")->value(), (Vector2<int> {9, 9}));
    }
    FreshRenderService();
    // Unlocked, the two sides are set separately: 2048 is 2 to the 11th and 32 is 2 to the 5th.
    // With the lock on, both would become 11.
    Manager().GetGraphNode()->SetLockResolution(0);
    Manager().SetOutputSize(2048, 32);
    EXPECT_EQ(Input<Vector2<int>>("$outputsize")->value(), (Vector2<int> {11, 5}));
    EXPECT_TRUE(RenderStarted());
    // Locked, the larger side is taken for both.
    Manager().GetGraphNode()->SetLockResolution(1);
    Manager().SetOutputSize(64, 256);
    // 256 is 2 to the 8th and the larger side, so the 6 that 64 stands for is not stored.
    EXPECT_EQ(Input<Vector2<int>>("$outputsize")->value(), (Vector2<int> {8, 8}));
}

TEST_F(ParamManager, AnImageFromA16BitBitmapTakesTheHighByteOfEachChannel)
{
    GraphSpec spec;
    spec.imageOutput = true;
    spec.inputs = InputXml("level", 5, 0, "0.5") + InputXml("picture", 7, 5, "");
    Load(node_, {spec});
    const ParamID id = IdOf("picture");
    ASSERT_GE(id, 0);
    BitmapInfo info;
    info.SetWidth(2);
    info.SetHeight(1);
    info.SetType(BMM_TRUE_64);
    Bitmap* bitmap = TheManager->Create(&info);
    ASSERT_NE(bitmap, nullptr);
    // The low bytes are chosen to tell truncation from rounding. 0x00FF scaled to 8 bits would
    // round to 1, but its high byte is 0; 0x34CD would round to 0x35, but its high byte is 0x34.
    const BMM_Color_64 pixels[2] = {{0x12AB, 0x34CD, 0x56EF, 0xFFFF}, {0xFF00, 0x00FF, 0x8001, 0xFFFF}};
    bitmap->PutPixels(0, 0, 2, pixels);
    Manager().SetImageInputFromBitmap(bitmap, id);
    // The bitmap is deleted before the image is looked at, so the input's image must own its
    // pixels and not point into the bitmap.
    bitmap->DeleteThis();
    auto* input = dynamic_cast<Korvane::InputInstanceImage*>(node_->FindInputByIdentifier("picture"));
    ASSERT_NE(input->image(), nullptr);
    const Korvane::EngineTextureDescription& texture = input->image()->textureDesc();
    EXPECT_EQ(texture.width, 2);
    EXPECT_EQ(texture.height, 1);
    // Red, green, blue, alpha in memory, the order in which the expected bytes below are listed.
    EXPECT_EQ(texture.channelOrder, 0xE4);
    const std::uint8_t expected[8] = {0x12, 0x34, 0x56, 0xFF, 0xFF, 0x00, 0x80, 0xFF};
    EXPECT_EQ(std::memcmp(texture.pixels, expected, sizeof expected), 0);
}

TEST_F(ParamManager, AWiredTextureMapIsRenderedAtAnOutputSizeKeptWithinTheOfferedSizes)
{
    GraphSpec spec;
    spec.imageOutput = true;
    spec.inputs = InputXml("level", 5, 0, "0.5") + InputXml("picture", 7, 5, "") + InputXml("$outputsize", 42, 8, "9,9");
    Load(node_, {spec});
    // The upper limit depends on the engine in use, so the expectation is taken from the renderer
    // settings and holds for either.
    const int largest = GetRendererSettings()->engineInUse == kEngineGpu ? 8192 : 4096;
    struct Case {
        Vector2<int> size;
        int width, height;
    };
    // A component of 16 would give width 0 in 16 bits, one of 15 gigabytes.
    const Case cases[] = {{{9, 10}, 512, 1024}, {{16, 3}, largest, 32}, {{15, -1}, largest, 32}};
    // The components are powers of two: 9 and 10 give 512 and 1024. 16 and 15 lie above the limit
    // and are brought down to the largest size; 3 would be 8 pixels and -1 less than one, and both
    // are brought up to 32.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // Written straight into the input, which passes by the checks of SetOutputSize. It has to
        // come before the map is wired, because the image is made when the parameter is set.
        Input<Vector2<int>>("$outputsize")->setValue(c.size);
        // A new map for each case makes the parameter change every time, so the picture is
        // rendered again at the new size.
        auto* map = new SolidMap();
        node_->GetDynamicBlock()->SetValue(IdOf("picture"), 0, static_cast<ReferenceTarget*>(map));
        auto* picture = dynamic_cast<Korvane::InputInstanceImage*>(node_->FindInputByIdentifier("picture"));
        ASSERT_NE(picture->image(), nullptr);
        EXPECT_EQ(picture->image()->textureDesc().width, c.width);
        EXPECT_EQ(picture->image()->textureDesc().height, c.height);
    }
}

// An input widget that records what the parameter manager hands it.
class RecordingWidget : public UI::Widgets::BaseInputController {
public:
    RecordingWidget() : BaseInputController(nullptr) {}
    // Keeps the type alone and does not write to the input, which lets a test see whether the
    // manager wrote to it on its own.
    void SetFromValue(const FPValue& value) override { values.push_back(value.type); }
    void RefreshFromHost(TimeValue t) override { refreshes.push_back(t); }
    void SetControlsVisible(bool visible) override { shown = visible; }
    std::vector<ParamType2> values;
    std::vector<TimeValue> refreshes;
    // -1 means that visibility was never set, which neither true nor false can be mistaken for.
    int shown = -1;
};

TEST_F(ParamManager, TheWidgetOfAnInputTakesItsScriptValuesRefreshesAndVisibility)
{
    GraphSpec spec;
    // With level at 0.5 the condition of "shown" holds and that of "hidden" does not. The
    // comparison signs are escaped because the text goes into XML.
    spec.inputs = InputXml("level", 5, 0, "0.5") + InputXml("$randomseed", 41, 4, "0") +
                  InputXml("shown", 50, 0, "0", "", "", "input.level &lt; 1") +
                  InputXml("hidden", 51, 0, "0", "", "", "input.level &gt; 1");
    Load(node_, {spec});
    struct Bound {
        const char* input;
        RecordingWidget widget;
    };
    // The manager is given the addresses of these local widgets, so they must be taken off again
    // before the array goes out of scope.
    Bound widgets[] = {{"$randomseed", {}}, {"shown", {}}, {"hidden", {}}};
    for (Bound& bound : widgets) {
        // Bound before being added, so that the manager can tell which input the widget stands
        // for.
        bound.widget.BindInput(node_->FindInputByIdentifier(bound.input));
        Manager().AddInputWidget(&bound.widget);
    }
    ASSERT_EQ(Manager().GetInputWidgets().size(), 3u);

    // The script name "randomseed" reaches the "$randomseed" widget, which
    // applies the value itself.
    Manager().SetInputByScriptName(MSTR(u"randomseed"), Value(TYPE_INT_BR, 9));
    EXPECT_EQ(widgets[0].widget.values, (std::vector<ParamType2> {TYPE_INT_BR}));
    // Still the loaded 0: with a widget present the manager leaves the input to it, and this one
    // applies nothing.
    EXPECT_EQ(Input<int>("$randomseed")->value(), 0);
    Manager().RefreshInputByScriptName(MSTR(u"randomseed"), 30);
    EXPECT_EQ(widgets[0].widget.refreshes, (std::vector<TimeValue> {30}));
    // The node's Update passes the time on to every widget.
    Interval valid = FOREVER;
    node_->Update(40, valid);
    // Looked at on the second widget, which had no refresh before; the first already holds the 30
    // from above.
    EXPECT_EQ(widgets[1].widget.refreshes, (std::vector<TimeValue> {40}));

    // Visibility is worked out from the inputs' conditions here, giving a definite yes or no to
    // widgets that were at -1 until now.
    Manager().RefreshInputWidgets();
    EXPECT_EQ(widgets[1].widget.shown, 1);
    EXPECT_EQ(widgets[2].widget.shown, 0);
    for (Bound& bound : widgets) {
        Manager().RemoveInputWidget(&bound.widget);
    }
    EXPECT_TRUE(Manager().GetInputWidgets().empty());
}

// Preset labels of the current graph, in map order.
std::vector<std::u16string> Labels(GraphNodeParamManager& manager)
{
    std::vector<std::u16string> labels;
    // No presets for the current graph and an empty set both give an empty list, so a test cannot
    // tell the two apart from the labels. Otherwise they come in the order of the map's keys and
    // not of creation.
    if (const auto* presets = manager.GetCurrentGraphPresets()) {
        for (const auto& [label, preset] : *presets) {
            labels.push_back(label.str());
        }
    }
    return labels;
}

// Builds the file through the engine's own writer, so it has the form the import reads. Only the
// package address and the label are filled in; the rest of the record keeps its defaults, so these
// presets are good for testing names and not values.
std::string PresetFileText(const std::vector<std::pair<std::string, std::string>>& urlAndLabel)
{
    Korvane::Vector<Korvane::PresetRecord> presets;
    for (const auto& [url, label] : urlAndLabel) {
        Korvane::PresetRecord preset;
        preset.packageUrl = Korvane::Text(url.data(), url.size());
        preset.label = Korvane::Text(label.data(), label.size());
        presets.push_back(preset);
    }
    std::ostringstream text;
    Korvane::writePresetListXml(text, presets);
    return text.str();
}

TEST_F(ParamManager, CreatedAndImportedPresetsGetUniqueLabels)
{
    LoadAllKinds();
    // The first keeps the plain label; each later one gets the next number in brackets that is
    // still free.
    for (int i = 0; i < 3; ++i) {
        Manager().CreatePreset(MSTR(u"Wood"));
    }
    EXPECT_EQ(Labels(Manager()), (std::vector<std::u16string> {u"Wood", u"Wood(1)", u"Wood(2)"}));
    EXPECT_EQ(Manager().GetSelection().currentPreset.str(), u"Wood(2)");
    // The record inside carries the new label as well, not just the key it is stored under.
    EXPECT_EQ(Manager().GetCurrentGraphPresets()->at(MSTR(u"Wood(1)")).label, "Wood(1)");

    // Two presets labelled A into a graph that has A; neither becomes current.
    Manager().CreatePreset(MSTR(u"A"));
    const auto file = WriteFile("two.qntprs", PresetFileText({{"pkg://other", "A"}, {"pkg://other", "A"}}));
    // The filter is off, so the foreign package address does not matter. A is taken, so the two
    // arrive as A(1) and A(2): the second must also avoid the name just given to the first.
    Manager().ImportPresets(file, false);
    EXPECT_EQ(Labels(Manager()),
              (std::vector<std::u16string> {u"A", u"A(1)", u"A(2)", u"Wood", u"Wood(1)", u"Wood(2)"}));
    EXPECT_EQ(Manager().GetCurrentGraphPresets()->at(MSTR(u"A(2)")).label, "A(2)");
    EXPECT_EQ(Manager().GetSelection().currentPreset.str(), u"A");

    // Unreadable, empty and preset-less files change nothing.
    const auto before = Labels(Manager());
    // A path with no file, a file of no bytes, a valid list without entries and a list cut off
    // inside a tag. Both the import and the removal have to cope with each of them.
    for (const auto& path : {MaxSDK::Util::Path(MSTR((root_ / "missing.qntprs").u16string())), WriteFile("empty.qntprs", ""),
                             WriteFile("none.qntprs", "<qntpresets formatversion=\"1.1\"/>"),
                             WriteFile("bad.qntprs", "<qntpresets><qntpreset")}) {
        Manager().ImportPresets(path, false);
        Manager().RemovePresetsInFile(path);
        EXPECT_EQ(Labels(Manager()), before);
    }
}

TEST_F(ParamManager, ThePackageFilterIgnoresLetterCaseOnlyAndTheConnectorImportReplaces)
{
    GraphSpec spec;
    spec.pkgurl = "pkg://Metal/Iron";
    spec.inputs = InputXml("level", 5, 0, "0.5");
    Load(node_, {spec});
    // Three near matches of the graph's address. The first differs in letter case alone and is
    // accepted; the second begins with the whole address but goes on with a 2, so comparing
    // beginnings would wrongly let it in.
    const auto file = WriteFile("filter.qntprs", PresetFileText({{"PKG://metal/IRON", "Upper"},
                                                                 {"pkg://metal/iron2", "Other"},
                                                                 {"pkg://Metal/Iron", "Iron"}}));
    Manager().ImportPresets(file, true);
    EXPECT_EQ(Labels(Manager()), (std::vector<std::u16string> {u"Iron", u"Upper"}));

    // The connector import of a file bringing Iron again replaces it.
    Input<float>("level")->setValue(0.75f);
    Manager().CreatePreset(MSTR(u"Mine"));
    const auto again = WriteFile("iron.qntprs", PresetFileText({{"pkg://metal/iron", "Iron"}}));
    // The connector's import is two steps: the presets named in the file are removed, then the
    // file is read. Without the first step the incoming preset would meet its old namesake and be
    // stored as Iron(1). Mine is not in the file and stays.
    Manager().RemovePresetsInFile(again);
    Manager().ImportPresets(again, true);
    EXPECT_EQ(Labels(Manager()), (std::vector<std::u16string> {u"Iron", u"Mine", u"Upper"}));
}

TEST_F(ParamManager, ExportWritesTheListedPresetsInListOrderAndRemovingAllKeepsOtherGraphs)
{
    GraphSpec first;
    first.inputs = InputXml("level", 5, 0, "0.5");
    GraphSpec second = first;
    second.label = "Stone";
    second.pkgurl = "pkg://stone";
    Load(node_, {first, second});
    for (const char16_t* label : {u"A", u"B", u"C"}) {
        Manager().CreatePreset(MSTR(label));
    }
    const MaxSDK::Util::Path out(MSTR((root_ / "out.qntprs").u16string()));
    // An unknown label and an empty one are passed over without ending the export. B is listed
    // before A, so the file must follow the list and not the sorted order of the map.
    Manager().ExportPresets(out, {MSTR(u"B"), MSTR(u"X"), MSTR(), MSTR(u"A")});
    std::ifstream in(root_ / "out.qntprs");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Korvane::Vector<Korvane::PresetRecord> read;
    ASSERT_TRUE(Korvane::readPresetListXml(read, text.c_str()));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].label, "B");
    EXPECT_EQ(read[1].label, "A");
    EXPECT_EQ(read[0].packageUrl, "pkg://wood");

    // The second graph's presets stay when the first graph's all go.
    Manager().GetSelection().currentGraphKey = MSTR(u"Stone");
    Manager().CreatePreset(MSTR(u"S"));
    Manager().GetSelection().currentGraphKey = MSTR(u"Wood");
    Manager().RemoveAllPresets();
    EXPECT_TRUE(Labels(Manager()).empty());
    Manager().GetSelection().currentGraphKey = MSTR(u"Stone");
    EXPECT_EQ(Labels(Manager()), (std::vector<std::u16string> {u"S"}));
}

TEST_F(ParamManager, SelectingAPresetAppliesItAndAMissingLabelStillBecomesCurrentAndRenders)
{
    LoadAllKinds();
    Input<float>("level")->setValue(0.25f);
    Manager().CreatePreset(MSTR(u"Low"));
    Input<float>("level")->setValue(0.75f);
    // Stores the present 0.75 into the current preset, which is Low because it was created last.
    Manager().UpdateSelectedPreset();
    // A third value, so the result tells the outcomes apart: 0.25 would mean the update was lost,
    // 0.5 that the preset was not applied, and 0.75 is right.
    Input<float>("level")->setValue(0.5f);
    FreshRenderService();
    Manager().SelectPreset(MSTR(u"Low"));
    EXPECT_EQ(Input<float>("level")->value(), 0.75f);
    EXPECT_TRUE(RenderStarted());

    FreshRenderService();
    Manager().SelectPreset(MSTR(u"Missing"));
    EXPECT_EQ(Manager().GetSelection().currentPreset.str(), u"Missing");
    EXPECT_TRUE(RenderStarted());
    Manager().RemovePreset(MSTR(u"Low"));
    // No preset has this label although it is the current one, so removing it must pass without
    // effect.
    Manager().RemovePreset(MSTR(u"Missing"));
    EXPECT_TRUE(Labels(Manager()).empty());
}

} // namespace
