/*
 * Checks the input side of a graph instance: setting, reading from text and restoring numerical,
 * string and image inputs. Two kinds of change are followed separately. A setter marks the outputs
 * its input alters, and those depending on them, as dirty; consumeChange() tells whether the input
 * itself changed, by comparing bytes for numbers and by a remembered change for text and images.
 * InputFixture builds one graph with all three kinds of input and clears the dirty marks before a
 * test starts.
 */
#include "framework/model/input_image.h"
#include "framework/model/input_instance_image.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/input_instance_string.h"
#include "tests/framework/model/model_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace Korvane {
namespace {

using Math::Vector2;
using Math::Vector3;
using Math::Vector4;
using Testing::GraphBuilder;
using Testing::takeDirtyUids;
using Uids = std::vector<std::uint32_t>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Outputs 1 and 2 are images, 3 a float; output 1 has a dependant (an
// overridden output reading its channel 0). "i" alters 1, "v" alters 2 and
// 3, "s" alters 3, "img" alters 2.
class InputFixture : public ::testing::Test {
public:
    void SetUp() override { rebuild(); }

    void rebuild()
    {
        // The graph points into the old description, so it has to go before the builder is
        // replaced.
        graph.reset();
        builder = GraphBuilder();
        builder.addOutput(1);
        builder.addOutput(2);
        builder.addOutput(3, kFloat);
        builder.addNumerical<int>("i", 10, 4, {1});
        builder.addNumerical<Vector2<float>>("v", 11, {1.f, 2.f}, {2, 3});
        builder.addString("s", 12, "abc", {3});
        builder.addImage("img", 13, {2});
        graph = GraphInstance::create(builder.finish());
        ASSERT_TRUE(graph);
        OutputOverride readsOne;
        readsOne.channels[0].sourceUid = 1;
        // The channels left alone read the template, which is output 1 too, so the dependant
        // follows output 1 and no other.
        dependant = graph->addOverriddenOutput(readsOne, builder.desc.outputs[0]);
        ASSERT_NE(dependant, nullptr);
        Testing::clearDirty(*graph);
    }

    // The casts in these accessors are unchecked and rely on the order of the add calls in
    // rebuild(); a new input has to go after the existing ones.
    InputInstanceNumerical<int>& integer() { return static_cast<InputInstanceNumerical<int>&>(*graph->inputs()[0]); }
    InputInstanceNumerical<Vector2<float>>& float2() { return static_cast<InputInstanceNumerical<Vector2<float>>&>(*graph->inputs()[1]); }
    InputInstanceString& text() { return static_cast<InputInstanceString&>(*graph->inputs()[2]); }
    InputInstanceImage& image() { return static_cast<InputInstanceImage&>(*graph->inputs()[3]); }

    std::shared_ptr<InputImage> makeImage()
    {
        EngineTextureDescription texture{nullptr, 4, 4, 0, 0xE4, 1, 0};
        return InputImage::fromTexture(texture, 0);
    }

    // Declared before graph, because members are destroyed in reverse order and the graph points
    // into this description.
    GraphBuilder builder;
    std::shared_ptr<GraphInstance> graph;
    OutputInstance* dependant = nullptr;
};

// A setter compares first and marks nothing for an equal value. A NaN component on either side
// counts as no difference: {NaN, 2} is not stored over {1, 2}, and {5, 2} does not replace {NaN,
// 2}. restoreDefault() does replace a NaN. The result of fromText() says that the text could be
// read, even if the value stayed the same, while setText() returns whether the text changed.
TEST_F(InputFixture, SettersMarkTheAlteredOutputsOnlyWhenTheValueChanges)
{
    // The real uid comes from a process-wide counter and changes with each rebuild, so the table
    // uses this placeholder.
    constexpr std::uint32_t dep = 99; // stands for the dependant's uid
    struct Case {
        const char* what;
        std::function<void(InputFixture&)> change;
        Uids dirty;
        std::function<bool(InputFixture&)> holds;
    } cases[] = {
        {"int to its value", [](auto& f) { f.integer().setValue(4); }, {}, [](auto& f) { return f.integer().value() == 4; }},
        {"int to another value", [](auto& f) { f.integer().setValue(5); }, {1, dep}, [](auto& f) { return f.integer().value() == 5; }},
        {"float2 (1,2) to (1,3)", [](auto& f) { f.float2().setValue({1.f, 3.f}); }, {2, 3},
            [](auto& f) { return f.float2().value() == Vector2<float>{1.f, 3.f}; }},
        {"float2 (1,2) to (NaN,2)", [](auto& f) { f.float2().setValue({kNaN, 2.f}); }, {},
            [](auto& f) { return f.float2().value() == Vector2<float>{1.f, 2.f}; }},
        {"a NaN value is not replaced",
            [](auto& f) {
                // Writing through mutableValue() marks no output, so the empty list expected here
                // speaks for setValue() alone.
                f.float2().mutableValue().x = kNaN;
                f.float2().setValue({5.f, 2.f});
            },
            {}, [](auto& f) { return std::isnan(f.float2().value().x); }},
        {"text to its value", [](auto& f) { EXPECT_FALSE(f.text().setText("abc")); }, {}, [](auto& f) { return f.text().text() == "abc"; }},
        {"text to another value", [](auto& f) { EXPECT_TRUE(f.text().setText("abd")); }, {3}, [](auto& f) { return f.text().text() == "abd"; }},
        {"int from equal text", [](auto& f) { EXPECT_TRUE(f.integer().fromText("4")); }, {}, [](auto& f) { return f.integer().value() == 4; }},
        {"int from other text", [](auto& f) { EXPECT_TRUE(f.integer().fromText("12abc")); }, {1, dep}, [](auto& f) { return f.integer().value() == 12; }},
        {"restore an untouched default", [](auto& f) { f.integer().restoreDefault(); }, {}, [](auto& f) { return f.integer().value() == 4; }},
        {"restore a changed default",
            [](auto& f) {
                f.integer().mutableValue() = 9;
                f.integer().restoreDefault();
            },
            {1, dep}, [](auto& f) { return f.integer().value() == 4; }},
        {"restore a NaN float2",
            [](auto& f) {
                f.float2().mutableValue().y = kNaN;
                f.float2().restoreDefault();
            },
            {2, 3}, [](auto& f) { return f.float2().value() == Vector2<float>{1.f, 2.f}; }},
        {"restore a changed text",
            [](auto& f) {
                f.text().setText("x");
                // Takes away the mark set by setText(), so that a mark on output 3 must come from
                // restoreDefault().
                Testing::clearDirty(*f.graph);
                f.text().restoreDefault();
            },
            {3}, [](auto& f) { return f.text().text() == "abc"; }},
        {"restore an image input without image", [](auto& f) { f.image().restoreDefault(); }, {}, [](auto& f) { return f.image().image() == nullptr; }},
    };
    for (const Case& c : cases) {
        rebuild();
        c.change(*this);
        Uids dirty = takeDirtyUids(*graph);
        std::replace(dirty.begin(), dirty.end(), dependant->desc()->uid, dep);
        EXPECT_EQ(dirty, c.dirty) << c.what;
        EXPECT_TRUE(c.holds(*this)) << c.what;
    }
}

// Reading needs as many numbers as the input has components, so "7" fails for a float2, and a
// failed read changes neither the value nor the dirty marks. Numbers beyond that are ignored:
// "0.5,-3,9" gives {0.5, -3}.
TEST_F(InputFixture, FromTextRejectsWhatDoesNotReadAndKeepsTheValue)
{
    EXPECT_FALSE(integer().fromText(""));
    EXPECT_FALSE(integer().fromText("abc"));
    EXPECT_EQ(integer().value(), 4);
    EXPECT_FALSE(float2().fromText("7"));
    EXPECT_EQ(float2().value(), (Vector2<float>{1.f, 2.f}));
    EXPECT_EQ(takeDirtyUids(*graph), Uids{});
    EXPECT_TRUE(float2().fromText("0.5,-3,9"));
    EXPECT_EQ(float2().value(), (Vector2<float>{0.5f, -3.f}));
    EXPECT_EQ(float2().toText(), "0.5,-3");
    EXPECT_EQ(integer().toText(), "4");
}

TEST(NumericalInput, Float3AndInteger3TextAndRawForms)
{
    GraphBuilder builder;
    builder.addOutput(1);
    builder.addNumerical<Vector3<float>>("c", 2, {0.f, 0.f, 0.f}, {1});
    builder.addNumerical<Vector3<int>>("n", 3, {-2, 0, 7});
    builder.addNumerical<Vector4<float>>("q", 4, {1.f, 0.5f, 0.f, 1.f});
    auto graph = GraphInstance::create(builder.finish());
    ASSERT_TRUE(graph);
    auto& c = static_cast<InputInstanceNumericalBase&>(*graph->inputs()[0]);
    auto& n = static_cast<InputInstanceNumericalBase&>(*graph->inputs()[1]);
    auto& q = static_cast<InputInstanceNumericalBase&>(*graph->inputs()[2]);

    EXPECT_FALSE(c.fromText("1,2"));
    EXPECT_TRUE(c.fromText("1,2,3,4"));
    EXPECT_EQ(c.toText(), "1,2,3");
    EXPECT_EQ(n.toText(), "-2,0,7");
    EXPECT_EQ(q.toText(), "1,0.5,0,1");
    EXPECT_EQ(n.rawSize(), 12u);
    EXPECT_EQ(q.rawSize(), 16u);
    const Vector<std::uint8_t> bytes = n.rawBytes();
    ASSERT_EQ(bytes.size(), 12u);
    std::int32_t first;
    // The raw form starts with the first component in the machine's own byte order, so 4 bytes
    // copied back give the -2.
    std::memcpy(&first, bytes.data(), 4);
    EXPECT_EQ(first, -2);
    EXPECT_EQ(graph->inputs()[0]->componentCount(), 3u);
}

// A number keeps no record of a change: its bytes are compared with those the caller passes in.
// The value 0.5 reports no change against 0.5 however often it is asked, and a change against
// 0.25. Null means there are no previous bytes, which counts as a change.
TEST(NumericalInput, ConsumeChangeComparesWithThePreviousBytes)
{
    GraphBuilder builder;
    builder.addNumerical<float>("f", 1, 0.5f);
    auto graph = GraphInstance::create(builder.finish());
    ASSERT_TRUE(graph);
    auto& f = static_cast<InputInstanceNumerical<float>&>(*graph->inputs()[0]);
    const float same = 0.5f;
    const float other = 0.25f;
    EXPECT_FALSE(f.consumeChange(&same));
    EXPECT_FALSE(f.consumeChange(&same)); // no flag is kept
    EXPECT_TRUE(f.consumeChange(&other));
    EXPECT_TRUE(f.consumeChange(nullptr));
}

// Here NaN equals nothing, not even itself, so it counts as a difference; setValue() decides the
// other way round.
TEST(NumericalInput, DiffersFromDefaultTreatsNaNAsDifferent)
{
    GraphBuilder builder;
    builder.addNumerical<float>("f", 1, kNaN);
    builder.addNumerical<float>("g", 2, 1.f);
    auto graph = GraphInstance::create(builder.finish());
    ASSERT_TRUE(graph);
    EXPECT_TRUE(graph->inputs()[0]->differsFromDefault()); // NaN against its NaN default
    EXPECT_FALSE(graph->inputs()[1]->differsFromDefault());
    static_cast<InputInstanceNumerical<float>&>(*graph->inputs()[1]).mutableValue() = kNaN;
    EXPECT_TRUE(graph->inputs()[1]->differsFromDefault());
}

// A text input starts out as changed, so its default text is reported once too. consumeChange()
// clears that state, and setting the equal text "abc" does not bring it back.
TEST_F(InputFixture, AFreshTextInputReportsOneChangeThenNone)
{
    EXPECT_TRUE(text().consumeChange(nullptr));
    EXPECT_FALSE(text().consumeChange(nullptr));
    EXPECT_FALSE(text().differsFromDefault());
    text().setText("abc");
    EXPECT_FALSE(text().consumeChange(nullptr));
    text().setText("");
    EXPECT_TRUE(text().differsFromDefault());
    EXPECT_TRUE(text().consumeChange(nullptr));
    EXPECT_FALSE(text().consumeChange(nullptr));
}

TEST_F(InputFixture, ImageInputReportsChangesOfTheImageAndOfItsPixels)
{
    // Without an image there is nothing to report, unlike the first call on a text input.
    EXPECT_FALSE(image().consumeChange(nullptr));
    EXPECT_FALSE(image().differsFromDefault());
    std::shared_ptr<InputImage> picture = makeImage();
    ASSERT_TRUE(picture);

    image().setImage(picture);
    EXPECT_EQ(takeDirtyUids(*graph), Uids{2});
    EXPECT_EQ(image().image(), picture.get());
    EXPECT_TRUE(image().differsFromDefault());
    EXPECT_TRUE(image().consumeChange(nullptr));
    // The call before took both reasons together, the new image and the mark the picture carries
    // from its creation.
    EXPECT_FALSE(image().consumeChange(nullptr));

    image().setImage(picture); // the same image again
    EXPECT_EQ(takeDirtyUids(*graph), Uids{});
    EXPECT_FALSE(image().consumeChange(nullptr));

    { InputImage::PixelLock rewrite(picture); }
    // The input was not told about this lock; it finds the change through the image's own flag.
    EXPECT_TRUE(image().consumeChange(nullptr));
    EXPECT_FALSE(image().consumeChange(nullptr));

    // Another image whose pixel change was already taken elsewhere: the
    // replacement itself is the change.
    std::shared_ptr<InputImage> seen = makeImage();
    ASSERT_TRUE(seen);
    // Clears the mark from creation, so that the pixels of this image have nothing to report.
    ASSERT_TRUE(seen->takeChanged());
    image().setImage(seen);
    EXPECT_EQ(takeDirtyUids(*graph), Uids{2});
    EXPECT_TRUE(image().consumeChange(nullptr));
    EXPECT_FALSE(image().consumeChange(nullptr));
    image().setImage(picture);
    EXPECT_TRUE(image().consumeChange(nullptr));
    takeDirtyUids(*graph);

    image().restoreDefault();
    EXPECT_EQ(takeDirtyUids(*graph), Uids{2});
    EXPECT_EQ(image().image(), nullptr);
    // The input has given up its reference, so the local one is the last.
    EXPECT_EQ(picture.use_count(), 1);
    // Losing the image is a change as well.
    EXPECT_TRUE(image().consumeChange(nullptr));
}

TEST(InputDescriptions, ComponentCounts)
{
    // The index is the type code: 0 to 3 give 1 to 4 components, 4 gives 1, and 8 to 10 give 2 to
    // 4. The remaining codes give 0, and so does a code far past the table.
    const std::uint32_t expected[] = {1, 2, 3, 4, 1, 0, 0, 0, 2, 3, 4, 0, 0};
    for (std::uint32_t code = 0; code < std::size(expected); ++code) {
        EXPECT_EQ(componentCount(code), expected[code]) << code;
    }
    EXPECT_EQ(componentCount(0xFFFFFFFFu), 0u);

    GraphBuilder builder;
    builder.addImage("img", 1);
    builder.addString("s", 2, "");
    auto graph = GraphInstance::create(builder.finish());
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->inputs()[0]->componentCount(), 1u);
    EXPECT_EQ(graph->inputs()[1]->componentCount(), 1u);
}

// A description answers true for its own kind alone. defaultRaw() gives an address for the number
// and null for the image, so a caller has to check it before reading.
TEST(InputDescriptions, KindsAnswerForThemselves)
{
    GraphBuilder builder;
    builder.addNumerical<int>("$outputsize", 1, 0);
    builder.addImage("img", 2);
    builder.addString("s", 3, "x");
    auto graph = GraphInstance::create(builder.finish());
    ASSERT_TRUE(graph);
    const Vector<InputDescBase*>& inputs = builder.desc.inputs;
    EXPECT_TRUE(inputs[0]->holdsNumber() && !inputs[0]->holdsImage() && !inputs[0]->holdsText());
    EXPECT_TRUE(!inputs[1]->holdsNumber() && inputs[1]->holdsImage() && !inputs[1]->holdsText());
    EXPECT_TRUE(!inputs[2]->holdsNumber() && !inputs[2]->holdsImage() && inputs[2]->holdsText());
    EXPECT_NE(inputs[0]->defaultRaw(), nullptr);
    EXPECT_EQ(inputs[1]->defaultRaw(), nullptr);
    EXPECT_EQ(inputs[0]->valueType, kInteger);
    EXPECT_EQ(inputs[1]->valueType, kImage);
    EXPECT_EQ(inputs[2]->valueType, kString);
    EXPECT_TRUE(graph->inputs()[0]->dollarIdentifier());
    EXPECT_FALSE(graph->inputs()[1]->dollarIdentifier());
    EXPECT_FALSE(graph->inputs()[0]->forceResend());
    EXPECT_EQ(inputs[0]->firstChannelName(), "UNKNOWN");
    EXPECT_TRUE(graph->inputs()[0]->evalVisibility()); // empty expression
    // Made outside any graph, the description takes its value type from the template argument and
    // starts with a zero maximum and no clamping.
    auto empty = Details::makeNumericalDesc<Vector4<int>>();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->valueType, kInteger4);
    EXPECT_EQ(empty->maximum, (Vector4<int>{}));
    EXPECT_FALSE(empty->clamp);
}

} // namespace
} // namespace Korvane
