// Change lists built against a graph state, applied to it, and merged in
// the three modes, with the equality rules that decide what is a change.
#include "framework/model/input_image.h"
#include "framework/model/input_instance_image.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/input_instance_string.h"
#include "framework/render/graph_state.h"
#include "framework/render/input_change_list.h"
#include "tests/framework/model/model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace Korvane::Details {
namespace {

using Float2i = Math::Vector2<int>;

float floatOf(const InputValueState& state)
{
    float value;
    std::memcpy(&value, state.value, 4);
    return value;
}

// Lets NaN and -0.0 be checked exactly: as floats a NaN differs from itself and -0.0 equals 0.0.
std::uint32_t bitsOf(const InputValueState& state)
{
    std::uint32_t bits;
    std::memcpy(&bits, state.value, 4);
    return bits;
}

// A graph with a float input, "$outputsize", an image and a text input, and
// two image outputs; its render state starts from the description.
class ChangeLists : public ::testing::Test {
protected:
    // The order of the calls fixes the positions the tests use: inputs 0 to 3 are the float,
    // "$outputsize", the image and the text, and outputs 0 and 1 have the uids 10 and 11.
    ChangeLists()
    {
        builder.addOutput(10);
        builder.addOutput(11);
        builder.addNumerical<float>("f", 1, 0.0f, {10});
        builder.addNumerical<Float2i>("$outputsize", 2, Float2i{8, 8}, {10});
        builder.addImage("img", 3, {10});
        builder.addString("txt", 4, "", {10});
        graph = GraphInstance::create(builder.finish());
        state = makeShared<GraphState>(*graph);
    }

    // Builds the difference between the graph and the stored state, then stores it, so that the
    // next call reports only what has changed since. The returned list still holds the images and
    // texts its indices refer to.
    InputChangeList buildAndApply()
    {
        InputChangeList list;
        list.build(*state, *graph);
        state->applyChanges(list);
        return list;
    }

    // These accessors cast without a check and depend on the input order set up in the
    // constructor.
    InputInstanceNumerical<float>& number() { return static_cast<InputInstanceNumerical<float>&>(*graph->inputs()[0]); }
    InputInstanceImage& image() { return static_cast<InputInstanceImage&>(*graph->inputs()[2]); }
    InputInstanceString& text() { return static_cast<InputInstanceString&>(*graph->inputs()[3]); }

    std::shared_ptr<InputImage> newImage()
    {
        // Static, so the pixels outlive the call. 2 by 2 pixels of 4 bytes make the 16 bytes
        // passed below.
        static std::uint8_t pixels[16] = {};
        EngineTextureDescription texture{pixels, 2, 2, 0, 0xE4, 0, 0};
        return InputImage::fromTexture(texture, 16);
    }

    Testing::GraphBuilder builder;
    std::shared_ptr<GraphInstance> graph;
    SharedGraphState state;
};

TEST_F(ChangeLists, TheFirstListHoldsOutputSizeAndTheTextAndSetsResetFlags)
{
    // Stored values start from the description: (-1, -1) for "$outputsize".
    EXPECT_EQ(std::memcmp(state->inputValues[1].value, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8), 0);
    EXPECT_EQ(state->inputValues[2].index(), InputValueState::kNoIndex);

    const InputChangeList list = buildAndApply();
    // Only two inputs differ from the stored start: the size is (8, 8) against (-1, -1), and the
    // text has content against no index. The float is 0.0 on both sides and the image is unset on
    // both.
    ASSERT_EQ(list.inputChanges.size(), 2u);
    const InputChange& size = list.inputChanges[0];
    EXPECT_EQ(size.position, 1u);
    EXPECT_EQ(size.after.typeWord, 8u); // "$" inputs are not reset
    int words[2];
    std::memcpy(words, size.after.value, 8);
    EXPECT_EQ(words[0], 8);
    EXPECT_EQ(words[1], 8);

    const InputChange& txt = list.inputChanges[1];
    EXPECT_EQ(txt.position, 3u);
    EXPECT_EQ(txt.after.typeWord, 6u | InputValueState::kReset);
    EXPECT_EQ(txt.before.index(), InputValueState::kNoIndex);
    // The index refers to the list's own text table, so it must be below that table's size before
    // it is used.
    ASSERT_LT(txt.after.index(), list.texts.size());
    EXPECT_EQ(*list.texts[txt.after.index()], CodePoints{0}); // an empty text is a single 0
    EXPECT_TRUE(list.formatChanges.empty());

    // Applied: the next list is empty.
    InputChangeList next;
    next.build(*state, *graph);
    EXPECT_TRUE(next.empty());
}

TEST_F(ChangeLists, NumbersCompareByTheirBytes)
{
    // Takes the first list out of the way, so the loop below sees changes of the float only.
    buildAndApply();
    struct Case {
        float value;
        bool change;
    } cases[] = {
        {-0.0f, true},
        {-0.0f, false},
        {0.0f, true},
        {std::numeric_limits<float>::quiet_NaN(), true},
        {std::numeric_limits<float>::quiet_NaN(), false},
        {2.5f, true},
    };
    // The order of the cases matters, since each is compared with the value the one before left in
    // the state. The second -0.0 and the second NaN repeat the stored bytes and give no change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        number().mutableValue() = c.value; // the setter never stores a NaN
        const InputChangeList list = buildAndApply();
        ASSERT_EQ(list.inputChanges.size(), c.change ? 1u : 0u);
        if (c.change) {
            float expected = c.value;
            std::uint32_t bits;
            std::memcpy(&bits, &expected, 4);
            // Compared as bits because a NaN would fail a float comparison with itself.
            EXPECT_EQ(bitsOf(list.inputChanges[0].after), bits);
            EXPECT_EQ(bitsOf(state->inputValues[0]), bits);
        }
    }
    // Changed and changed back between two lists: no entry.
    number().setValue(1.0f);
    number().setValue(2.5f);
    // The state still holds 2.5 from the last case. The list compares end values, so the detour
    // over 1.0 leaves no trace.
    EXPECT_TRUE(buildAndApply().empty());
}

TEST_F(ChangeLists, AnInputAskedToBeSentAgainIsMarkedUnchangedAndNotStored)
{
    buildAndApply();
    number().setForceResend(true);
    const InputChangeList list = buildAndApply();
    ASSERT_EQ(list.inputChanges.size(), 1u);
    const InputChange& change = list.inputChanges[0];
    // kUnchanged tells the submission that the value is the old one, while kReset still has it
    // sent again with the hints.
    EXPECT_EQ(change.after.typeWord, 0u | InputValueState::kUnchanged | InputValueState::kReset);
    // All 16 bytes of the value are equal, not just the 4 a float uses.
    EXPECT_EQ(std::memcmp(change.after.value, change.before.value, 16), 0);
    EXPECT_EQ(floatOf(state->inputValues[0]), 0.0f);
}

TEST_F(ChangeLists, ImagesGoThroughSlotsAndAClearedImageReleasesItsSlot)
{
    buildAndApply();
    const auto picture = newImage();
    ASSERT_NE(picture, nullptr);
    image().setImage(picture);
    InputChangeList set = buildAndApply();
    ASSERT_EQ(set.inputChanges.size(), 1u);
    // Two index spaces are in play: a change indexes the images of its list, while the stored
    // value indexes the state's imageSlots. Applying the list translates one into the other, so an
    // index is valid only with its own table.
    EXPECT_EQ(set.images[set.inputChanges[0].after.index()], picture);
    EXPECT_EQ(state->inputValues[2].index(), 0u);
    EXPECT_EQ(state->imageSlots.at(0), picture);

    // The same image with new pixels: before and after name the same object.
    { InputImage::PixelLock lock(picture); }
    const InputChangeList again = buildAndApply();
    // The lock alone makes this a change. Comparing image pointers would miss it, as the object is
    // still the same.
    ASSERT_EQ(again.inputChanges.size(), 1u);
    const InputChange& change = again.inputChanges[0];
    EXPECT_EQ(again.images[change.after.index()], again.images[change.before.index()]);
    EXPECT_EQ(state->imageSlots.at(state->inputValues[2].index()), picture);

    image().setImage(nullptr);
    const InputChangeList cleared = buildAndApply();
    ASSERT_EQ(cleared.inputChanges.size(), 1u);
    EXPECT_EQ(cleared.inputChanges[0].after.index(), InputValueState::kNoIndex);
    EXPECT_EQ(state->inputValues[2].index(), InputValueState::kNoIndex);
    // Clearing drops the state's reference and frees slot 0 for the next image.
    EXPECT_EQ(state->imageSlots.at(0), nullptr);
    EXPECT_EQ(state->imageSlots.firstFree(), 0u);
}

TEST_F(ChangeLists, OutputOverridesCompareAsRecords)
{
    buildAndApply();
    OutputOverride resized;
    resized.width = 64;
    graph->outputs()[1]->applyOverride(resized);
    const InputChangeList first = buildAndApply();
    ASSERT_EQ(first.formatChanges.size(), 1u);
    EXPECT_EQ(first.formatChanges[0].position, 1u);
    // The record before carries no override, so the first one is a change whatever its values are.
    EXPECT_EQ(first.formatChanges[0].before.overridden, 0u);
    EXPECT_EQ(first.formatChanges[0].after.overridden, 1u);
    EXPECT_EQ(first.formatChanges[0].after.override.width, 64);
    EXPECT_EQ(state->outputFormats[1].override.width, 64);

    OutputOverride equal = resized;
    equal.channels[2].low = -0.0f; // -0.0 equals 0.0 as a float
    graph->outputs()[1]->applyOverride(equal);
    // Overrides compare their fields as floats, unlike the numeric inputs, which compare bytes.
    // The same -0.0 that counts as a change there is none here.
    EXPECT_TRUE(buildAndApply().formatChanges.empty());

    OutputOverride nan = resized;
    nan.channels[0].high = std::numeric_limits<float>::quiet_NaN(); // a NaN equals nothing
    graph->outputs()[1]->applyOverride(nan);
    EXPECT_EQ(buildAndApply().formatChanges.size(), 1u);
    // The NaN override was applied by the call before and is still reported, because a stored NaN
    // never equals the new one.
    EXPECT_EQ(buildAndApply().formatChanges.size(), 1u);
}

// Hand-made lists of float changes for the merge rules.
InputChange floatChange(std::uint64_t position, float before, float after)
{
    InputChange change;
    change.position = position;
    // Only the first 4 bytes are written, which is all that floatOf reads back.
    std::memcpy(change.before.value, &before, 4);
    std::memcpy(change.after.value, &after, 4);
    return change;
}

InputChangeList listOf(std::initializer_list<InputChange> changes)
{
    InputChangeList list;
    list.inputChanges.assign(changes.begin(), changes.end());
    return list;
}

// The defaulted comparison treats the values as floats, so an entry with a NaN never matches and
// -0.0 passes for 0.0. Those cases are checked separately below.
struct Entry {
    std::uint64_t position;
    float before, after;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> entriesOf(const InputChangeList& list)
{
    std::vector<Entry> entries;
    for (const InputChange& change : list.inputChanges) {
        entries.push_back({change.position, floatOf(change.before), floatOf(change.after)});
    }
    return entries;
}

// Mode 1 appends the incoming step: 1 to 2 and then 2 to 3 becomes 1 to 3, and a step back to the
// start removes the entry. Mode 2 leads from the incoming end value to the target's: the same pair
// becomes 3 to 2, and a position only the incoming list has is reversed. Mode 0 lets the target's
// entry win and only fills in missing positions.
TEST(InputChangeListMerge, ModesAsATable)
{
    constexpr float a = 1, b = 2, c = 3, d = 4, e = 5;
    struct Case {
        const char* what;
        InputChangeList target;
        InputChangeList incoming;
        std::uint32_t mode;
        std::vector<Entry> expected;
    } cases[] = {
        {"mode 1 drops a round trip", listOf({floatChange(5, a, b)}), listOf({floatChange(5, b, a)}), 1, {}},
        {"mode 1 chains", listOf({floatChange(5, a, b)}), listOf({floatChange(5, b, c)}), 1, {{5, a, c}}},
        {"mode 2 starts from the incoming value", listOf({floatChange(5, a, b)}), listOf({floatChange(5, b, c)}), 2,
         {{5, c, b}}},
        {"mode 2 reverses a new position", listOf({}), listOf({floatChange(7, d, e)}), 2, {{7, e, d}}},
        {"mode 0 keeps its own entry", listOf({floatChange(5, a, b)}), listOf({floatChange(5, c, d)}), 0,
         {{5, a, b}}},
        {"mode 0 fills gaps", listOf({floatChange(5, a, b)}), listOf({floatChange(2, c, d), floatChange(9, d, e)}), 0,
         {{2, c, d}, {5, a, b}, {9, d, e}}},
        {"mode 1 copies into an empty target", listOf({}), listOf({floatChange(3, a, b)}), 1, {{3, a, b}}},
        {"positions below, between and above stay sorted",
         listOf({floatChange(4, a, b), floatChange(8, a, b)}),
         listOf({floatChange(1, c, d), floatChange(6, c, d), floatChange(8, b, e), floatChange(12, c, d)}), 1,
         {{1, c, d}, {4, a, b}, {6, c, d}, {8, a, e}, {12, c, d}}},
    };
    // Not const, because merge() works in place on the target. Within the loop, c is the case and
    // hides the float c.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.target.merge(c.incoming, c.mode);
        EXPECT_EQ(entriesOf(c.target), c.expected);
    }
    // An empty incoming list leaves the target as it is in all three modes.
    for (std::uint32_t mode : {0u, 1u, 2u}) {
        InputChangeList target = listOf({floatChange(5, a, b)});
        target.merge(InputChangeList(), mode);
        EXPECT_EQ(entriesOf(target), (std::vector<Entry>{{5, a, b}})) << mode;
    }
}

TEST(InputChangeListMerge, MinusZeroDiffersAndEqualNaNBitsMatchInMode1)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    InputChangeList zero = listOf({floatChange(0, 0.0f, 1.0f)});
    // The round trip is judged by bytes: 0.0 and -0.0 differ in the sign bit, so 0.0 to 1.0 to
    // -0.0 stays an entry.
    zero.merge(listOf({floatChange(0, 1.0f, -0.0f)}), 1);
    ASSERT_EQ(zero.inputChanges.size(), 1u); // -0.0 is not back to 0.0
    InputChangeList same = listOf({floatChange(0, nan, 1.0f)});
    same.merge(listOf({floatChange(0, 1.0f, nan)}), 1);
    // Both NaNs come from the same constant and have equal bits, so the entry is dropped although
    // a NaN does not equal itself as a float.
    EXPECT_TRUE(same.inputChanges.empty());
}

TEST(InputChangeListMerge, ImagesAreReferencedThroughTheTargetsOwnTable)
{
    std::uint8_t pixels[16] = {};
    const auto first = InputImage::fromTexture({pixels, 2, 2, 0, 0xE4, 0, 0}, 16);
    // Same pixels but a separate object, so the checks below tell the two images apart by pointer.
    const auto second = InputImage::fromTexture({pixels, 2, 2, 0, 0xE4, 0, 0}, 16);
    // The indices passed here count within the image table of the list the change is put into.
    const auto imageChange = [](std::uint64_t position, std::uint64_t before, std::uint64_t after) {
        InputChange change;
        change.position = position;
        change.before.typeWord = change.after.typeWord = 5;
        change.before.setIndex(before);
        change.after.setIndex(after);
        return change;
    };
    InputChangeList target;
    target.images = {first};
    target.inputChanges = {imageChange(1, InputValueState::kNoIndex, 0)};
    InputChangeList incoming;
    // The order is deliberate: index 0 means second here but first in the target, so an index
    // copied without translation would name the wrong image.
    incoming.images = {second, first};
    incoming.inputChanges = {imageChange(1, 1, InputValueState::kNoIndex), imageChange(2, 0, 1)};

    // A copy, because the mode 2 merge further down needs the target as it was.
    InputChangeList roundTrip = target;
    roundTrip.merge(incoming, 1); // position 1 goes from none back to none
    ASSERT_EQ(roundTrip.inputChanges.size(), 1u);
    // This is position 2, from second to first. Its indices 0 and 1 must be rewritten for the
    // target's table, to which second has to be added.
    const InputChange& adopted = roundTrip.inputChanges[0];
    EXPECT_EQ(roundTrip.images[adopted.before.index()], second);
    EXPECT_EQ(roundTrip.images[adopted.after.index()], first);

    target.merge(incoming, 2);
    ASSERT_EQ(target.inputChanges.size(), 2u);
    // Mode 2 takes the incoming end value, no image, as the start and keeps the target's own end
    // value, first.
    EXPECT_EQ(target.inputChanges[0].before.index(), InputValueState::kNoIndex);
    EXPECT_EQ(target.images[target.inputChanges[0].after.index()], first);
}

} // namespace
} // namespace Korvane::Details
