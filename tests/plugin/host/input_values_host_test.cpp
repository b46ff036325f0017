// Values reaching a graph texture map's inputs through the host with the
// editor closed: parameters set on the run-time block, a texture map wired
// to an image input, and a preset file chosen for the import parameter. The
// staged plug-in runs with a default output size of 512 by 1024.
#include "input_package.h"
#include "node_access.h"
#include "plugin_shutdown.h"
#include "staged_plugin.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_image.h"
#include "framework/model/input_instance_image.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/input_instance_string.h"
#include "framework/model/math_vector.h"
#include "framework/model/output_instance.h"
#include "framework/model/preset_xml.h"
#include "plugin/nodes/graph_node.h"
#include "tests/plugin/package_fixture.h"

#include <host_controls.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace PluginTest;
using Zel::Max::Nodes::GraphNode;

// The tests write to the node's parameter blocks as the host would and then look at the
// framework's own input and output objects to see what arrived. Load has to come first, since the
// run-time block and the input-to-parameter map that the helpers search are built from the
// package. Input values change within SetValue itself, while work left for the main thread waits
// until Pump runs it. Node and folder are new for each test; the plug-in is shared.
constexpr Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);


ProcessPlugin& Started() { return StartPluginOnce("[Quintaria Renderer Settings]\nGlobalX=512\nGlobalY=1024\nEngine=CPU\n"); }

const ::testing::Environment* const theShutDown = ::testing::AddGlobalTestEnvironment(new ShutDownPlugin(&Started));

__attribute__((no_sanitize("vptr"))) Korvane::OutputInstance& Output(BitmapTex* node)
{
    // Reached through "level", so the loaded package must declare that input; the lookup is
    // dereferenced without a null check. The generated graph has a single output, so front() is
    // the one meant.
    return *InputOf(node, "level")->parent()->outputs().front();
}
__attribute__((no_sanitize("vptr"))) std::size_t PresetCount(BitmapTex* node)
{
    std::size_t count = 0;
    // Sums over the graphs of the selection, so the count does not tell which graph a preset
    // belongs to.
    for (const auto& [graph, presets] : AsGraphNode(node)->GetParamManager().GetSelection().presets) {
        count += presets.size();
    }
    return count;
}

template <class T>
T Value(BitmapTex* node, const char* id)
{
    // T must be the input's exact value type, as a mismatch makes the cast null before it is
    // dereferenced: float for "level", int for "count", Vector2<int> for "$outputsize".
    return dynamic_cast<Korvane::InputInstanceNumerical<T>*>(InputOf(node, id))->value();
}

class InputValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        Started();
        HostControl::SetMainThread();
        root_ = std::make_unique<TempRoot>("input_values");
        node_ = CreateTexmap(kGraphNodeClass);
    }
    void TearDown() override
    {
        // Tasks still queued are run while the node exists, before it is deleted.
        Pump();
        node_->DeleteMe();
    }
    void Load(const GraphSpec& spec)
    {
        const auto path = root_->Path() / "p.qntar";
        PackageTest::WriteBytes(path, InputPackage({spec}));
        const std::u16string text = HostForm(path);
        static_cast<IParamBlock2*>(node_->GetReference(1))->SetValue(2, 0, text.c_str());
        // A fatal failure here returns from Load alone; the calling test goes on.
        ASSERT_NE(BlockOf(node_), nullptr);
    }
    // Runs the main-thread tasks until none is left (bounded).
    static void Pump()
    {
        HostControl::PumpMainThreadTasks([] { return HostControl::PendingMainThreadTaskCount() == 0; },
                                         std::chrono::seconds(30));
    }

    std::unique_ptr<TempRoot> root_;
    BitmapTex* node_ = nullptr;
};

TEST_F(InputValues, ParameterEditsReachTheirInputsAndRenderButTheOutputSizeHasItsOwnPanel)
{
    GraphSpec spec;
    spec.inputs = InputXml("level", 5, 0, "0.5") + InputXml("count", 34, 4, "1") + InputXml("name", 40, 6, "abc") +
                  InputXml("$outputsize", 42, 8, "9,9");
    Load(spec);
    IParamBlock2* block = BlockOf(node_);
    // The package says 9,9, yet the input holds {9, 10}: the sizes are base-two logarithms, and
    // the default of 512 by 1024 from the settings is 2^9 by 2^10.
    ASSERT_EQ(Value<Korvane::Math::Vector2<int>>(node_, "$outputsize"), (Korvane::Math::Vector2<int> {9, 10}));

    // Set by hand, so that finding it cleared after the edit shows that a render request took the
    // output.
    Output(node_).setDirty(true);
    block->SetValue(ParamOf(node_, "level"), 0, 0.75f);
    // Checked before Pump: the value is in the input as soon as SetValue returns.
    EXPECT_EQ(Value<float>(node_, "level"), 0.75f);
    // The render request enqueued the graph, which took the dirty output.
    EXPECT_FALSE(Output(node_).dirty());
    Pump();

    block->SetValue(ParamOf(node_, "count"), 0, 5);
    EXPECT_EQ(Value<int>(node_, "count"), 5);
    block->SetValue(ParamOf(node_, "name"), 0, u"xyz");
    EXPECT_EQ(dynamic_cast<Korvane::InputInstanceString*>(InputOf(node_, "name"))->text(), "xyz");

    // A size set on the block stops there. The input keeps {9, 10} and does not become {11, 12}.
    block->SetValue(ParamOf(node_, "$outputsize"), 0, Point2(11.0f, 12.0f));
    EXPECT_EQ(Value<Korvane::Math::Vector2<int>>(node_, "$outputsize"), (Korvane::Math::Vector2<int> {9, 10}));
}

TEST_F(InputValues, ATextureMapWiredToAnImageInputIsRenderedAtTheOutputSizeIntoTheInput)
{
    GraphSpec spec;
    spec.imageOutput = true;
    spec.inputs = InputXml("level", 5, 0, "0.5") + InputXml("picture", 7, 5, "") + InputXml("$outputsize", 42, 8, "9,9");
    Load(spec);
    auto* picture = dynamic_cast<Korvane::InputInstanceImage*>(InputOf(node_, "picture"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->image(), nullptr);

    Output(node_).setDirty(false);
    auto* map = new SolidMap();
    // The cast names the overload for references. The test does not delete the map, which is left
    // to the reference now holding it.
    BlockOf(node_)->SetValue(ParamOf(node_, "picture"), 0, static_cast<ReferenceTarget*>(map));
    ASSERT_NE(picture->image(), nullptr);
    const Korvane::EngineTextureDescription& texture = picture->image()->textureDesc();
    // The image takes the output size, 2^9 by 2^10, and not the 9,9 written in the package.
    EXPECT_EQ(texture.width, 512);
    EXPECT_EQ(texture.height, 1024);
    const auto* pixels = static_cast<const std::uint8_t*>(texture.pixels);
    // Red comes first, and each channel is scaled by 255: 0.2 gives 51, 0.4 gives 102, 0.6 gives
    // 153, and the alpha of 1 gives 255.
    EXPECT_EQ(pixels[0], 51);
    EXPECT_EQ(pixels[1], 102);
    EXPECT_EQ(pixels[2], 153);
    EXPECT_EQ(pixels[3], 255);
    // The output the image feeds was marked and its render requested.
    EXPECT_FALSE(Output(node_).dirty());
    Pump();

    // Emptying the slot leaves the image.
    BlockOf(node_)->SetValue(ParamOf(node_, "picture"), 0, static_cast<ReferenceTarget*>(nullptr));
    EXPECT_NE(picture->image(), nullptr);
}

TEST_F(InputValues, AFileChosenForTheImportParameterImportsItsPresets)
{
    GraphSpec spec;
    spec.inputs = InputXml("level", 5, 0, "0.5");
    Load(spec);
    Korvane::Vector<Korvane::PresetRecord> presets(2);
    presets[0].label = "One";
    presets[1].label = "Two";
    std::ostringstream text;
    Korvane::writePresetListXml(text, presets);
    const auto file = root_->Path() / "two.qntprs";
    // The temporary stream is closed at the end of the statement, so the text is on disk before an
    // import reads it.
    std::ofstream(file) << text.str();
    // Opening the stream and writing nothing leaves an existing file of zero length, a different
    // case from the missing one.
    std::ofstream(root_->Path() / "empty.qntprs");

    auto* presetsBlock = static_cast<IParamBlock2*>(node_->GetReference(GraphNode::kPresetsRef));
    struct Case {
        const char* name;
        ParamID param;
        std::filesystem::path path;
        std::size_t count;
    };
    // The rows share one node and compare the total count, so the row that really imports has to
    // stay last; after it, a row expecting 0 would fail. The first row gives the valid file to
    // parameter 0 to show that only the parameter decides.
    const Case cases[] = {
        {"export parameter", 0, file, 0},
        {"missing file", 1, root_->Path() / "missing.qntprs", 0},
        {"empty file", 1, root_->Path() / "empty.qntprs", 0},
        {"empty text", 1, std::filesystem::path(), 0},
        {"import", 1, file, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty path is passed as empty text without going through HostForm.
        const std::u16string path = c.path.empty() ? std::u16string() : HostForm(c.path);
        presetsBlock->SetValue(c.param, 0, path.c_str());
        EXPECT_EQ(PresetCount(node_), c.count);
    }
}

} // namespace
