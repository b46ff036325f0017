// Capturing a graph instance into a preset and applying presets back.
#include "framework/model/preset_record.h"

#include "tests/framework/model/model_fixture.h"

#include "framework/model/input_image.h"
#include "framework/model/input_instance_image.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/input_instance_string.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using Setting = PresetRecord::InputSetting;
using Testing::GraphBuilder;

// A graph with a float, an int2, a text and an image input.
struct PresetGraph {
    GraphBuilder builder;
    std::shared_ptr<GraphInstance> instance;

    // Inputs get the uids 10 to 13 in the order rough, tiles, name, map, and each is added with
    // output 1. The accessors below depend on that order, so a new input belongs at the end, or
    // their indices must change too.
    PresetGraph()
    {
        builder.desc.packageUrl = "pkg://g";
        builder.addOutput(1);
        builder.addNumerical<float>("rough", 10, 0.5f, {1});
        builder.addNumerical<Math::Vector2<int>>("tiles", 11, Math::Vector2<int>{1, 1}, {1});
        builder.addString("name", 12, "default", {1});
        builder.addImage("map", 13, {1});
        instance = GraphInstance::create(builder.finish());
    }

    // The casts are unchecked: an index that no longer matches the type added at that position is
    // undefined behaviour, not a failed test.
    auto& rough() const { return static_cast<InputInstanceNumerical<float>&>(*instance->inputs()[0]); }
    auto& tiles() const { return static_cast<InputInstanceNumerical<Math::Vector2<int>>&>(*instance->inputs()[1]); }
    auto& name() const { return static_cast<InputInstanceString&>(*instance->inputs()[2]); }
    auto& map() const { return static_cast<InputInstanceImage&>(*instance->inputs()[3]); }
};

Setting setting(std::uint32_t uid, const char* identifier, std::int32_t type, const char* value)
{
    Setting s;
    s.uid = uid;
    s.identifier = identifier;
    s.valueType = type;
    s.value = value;
    return s;
}

std::shared_ptr<InputImage> someImage()
{
    Details::EngineImageRecord record{};
    return InputImage::wrap(record);
}

TEST(PresetRecord, CaptureTakesOnlyChangedValues)
{
    PresetGraph graph;
    PresetRecord preset;
    preset.label = "kept";
    // Capturing an untouched graph fills in the package URL and leaves the label alone, but
    // records no input, since the values still equal their defaults.
    preset.capture(*graph.instance);
    EXPECT_EQ(preset.packageUrl, "pkg://g");
    EXPECT_EQ(preset.label, "kept");
    EXPECT_TRUE(preset.inputs.empty());

    graph.tiles().setValue({3, -1});
    graph.name().setText("");
    graph.map().setImage(someImage()); // the default hooks know no file for it
    preset.capture(*graph.instance);
    // Three inputs changed but two settings arrive: the image is left out because there is no file
    // to name for it. The settings follow the order of the graph's inputs.
    ASSERT_EQ(preset.inputs.size(), 2u);
    EXPECT_EQ(preset.inputs[0].uid, 11u);
    EXPECT_EQ(preset.inputs[0].identifier, "tiles");
    EXPECT_EQ(preset.inputs[0].valueType, kInteger2);
    EXPECT_EQ(preset.inputs[0].value, "3,-1");
    EXPECT_EQ(preset.inputs[1].uid, 12u);
    EXPECT_TRUE(preset.inputs[1].value.empty()); // an emptied text is a value
}

TEST(PresetRecord, ModeZeroResetsUntouchedInputsButNotImages)
{
    PresetGraph graph;
    graph.rough().setValue(0.9f);
    graph.tiles().setValue({4, 4});
    graph.name().setText("changed");
    std::shared_ptr<InputImage> image = someImage();
    graph.map().setImage(image);
    // Clears what the setters above marked, so the dirty list checked at the end comes from
    // applyTo alone.
    Testing::clearDirty(*graph.instance);

    PresetRecord preset;
    preset.inputs.push_back(setting(999, "tiles", kInteger2, "2,3")); // found by identifier
    preset.inputs.push_back(setting(10, "rough", kInteger, "1"));     // wrong type: skipped
    // One setting that finds its input is enough for true. The skipped rough setting leaves its
    // input untouched, so mode 0 resets it from 0.9 to the default 0.5 instead of storing 1.
    EXPECT_TRUE(preset.applyTo(*graph.instance, 0));
    EXPECT_EQ(graph.tiles().value(), (Math::Vector2<int>{2, 3}));
    EXPECT_EQ(graph.rough().value(), 0.5f);
    EXPECT_EQ(graph.name().text(), "default");
    EXPECT_EQ(graph.map().image(), image.get());
    // Several inputs changed, yet the output they share is reported once.
    EXPECT_EQ(Testing::takeDirtyUids(*graph.instance), (std::vector<std::uint32_t>{1}));
}

TEST(PresetRecord, OtherModesLeaveUntouchedInputs)
{
    PresetGraph graph;
    graph.rough().setValue(0.9f);
    PresetRecord preset;
    // The identifier is empty, so this setting can be matched by its uid alone.
    preset.inputs.push_back(setting(12, "", kString, "new"));
    EXPECT_TRUE(preset.applyTo(*graph.instance, 1));
    EXPECT_EQ(graph.name().text(), "new");
    EXPECT_EQ(graph.rough().value(), 0.9f);
}

// True means that a setting found an input of its type, not that its value was usable: "abc" for
// rough counts as applied, yet the value stays 0.5 and does not become 0.
TEST(PresetRecord, ApplyCountsWhatFoundItsInput)
{
    struct Case {
        const char* what;
        Setting setting;
        bool applied;
    };
    const Case cases[] = {
        {"unparsable number", setting(10, "", kFloat, "abc"), true},
        {"image without hooks", setting(13, "", kImage, "C:/x.png"), true},
        {"no such input", setting(77, "nothing", kFloat, "1"), false},
        {"no type given", setting(10, "rough", Setting::kNoType, "1"), false},
    };
    for (const Case& c : cases) {
        PresetGraph graph;
        PresetRecord preset;
        preset.inputs.push_back(c.setting);
        EXPECT_EQ(preset.applyTo(*graph.instance, 0), c.applied) << c.what;
        EXPECT_EQ(graph.rough().value(), 0.5f) << c.what;
        EXPECT_EQ(graph.map().image(), nullptr) << c.what;
    }
    PresetGraph graph;
    // With no settings nothing is applied, so the result is false even in mode 0.
    EXPECT_FALSE(PresetRecord().applyTo(*graph.instance, 0));
}

} // namespace
} // namespace Korvane
