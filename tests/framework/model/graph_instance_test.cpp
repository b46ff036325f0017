/*
 * Builds small package descriptions with GraphBuilder, turns them into graph instances and checks
 * uids, lookups, outputs added by override and the order of destruction; the last tests look at
 * descriptions alone. An instance points into the description it was created from, so the builder
 * has to outlive the graph. The counters for instance uids and extra output uids are shared by the
 * whole process, so the tests that set them save the old value and put it back.
 */
#include "framework/model/graph_instance.h"

#include "framework/base/global_callbacks.h"
#include "framework/model/graph_state_owner.h"
#include "framework/model/package_desc.h"
#include "tests/framework/model/model_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane {
namespace {

using Testing::GraphBuilder;

// A uid is the counter after its increment, with bit 31 forced on. Counter 0x7FFFFFFE steps to
// 0x7FFFFFFF and gives 0xFFFFFFFF; the next step, 0x80000000, already has the bit; 0xFFFFFFFF
// wraps to 0 and gives 0x80000000. Uids therefore repeat after 0x80000000 instances, and none is
// 0.
TEST(GraphInstance, UidsCountUpWithTheTopBitSet)
{
    GraphBuilder builder;
    builder.addOutput(1);
    const PackageGraphDesc& desc = builder.finish();
    // The cases overwrite this counter, so its old value goes back after the loop.
    const std::uint32_t saved = Details::graphInstanceCounter;
    struct Case {
        std::uint32_t counter;
        std::uint32_t first;
        std::uint32_t second;
    } cases[] = {
        {0, 0x80000001u, 0x80000002u},          // the first instance of a process
        {0x7FFFFFFEu, 0xFFFFFFFFu, 0x80000000u}, // the counter reaches the top bit
        {0xFFFFFFFFu, 0x80000000u, 0x80000001u}, // and wraps
    };
    for (const Case& c : cases) {
        Details::graphInstanceCounter = c.counter;
        auto first = GraphInstance::create(desc);
        auto second = GraphInstance::create(desc);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->uid(), c.first) << c.counter;
        EXPECT_EQ(second->uid(), c.second) << c.counter;
    }
    Details::graphInstanceCounter = saved;
}

TEST(GraphInstance, OutputsAreSplitIntoImageAndOtherOutputsInOrder)
{
    GraphBuilder builder;
    builder.addOutput(10, kFloat);
    builder.addOutput(11, kImage);
    builder.addOutput(12, kImage);
    builder.addNumerical<int>("a", 1, 0);
    builder.addString("s", 2, "");
    auto graph = GraphInstance::create(builder.finish());
    ASSERT_TRUE(graph);
    ASSERT_EQ(graph->outputs().size(), 3u);
    EXPECT_EQ(graph->imageOutputs(), (Vector<OutputInstance*>{graph->outputs()[1], graph->outputs()[2]}));
    EXPECT_EQ(graph->otherOutputs(), (Vector<OutputInstance*>{graph->outputs()[0]}));
    ASSERT_EQ(graph->inputs().size(), 2u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The output instance refers to its description inside builder.desc by address, so that
        // container must not be reallocated or destroyed while the graph lives.
        EXPECT_EQ(graph->outputs()[i]->desc(), &builder.desc.outputs[i]);
        EXPECT_EQ(graph->outputs()[i]->parent(), graph.get());
        EXPECT_FALSE(graph->outputs()[i]->isExtra());
    }
    EXPECT_EQ(graph->inputs()[1]->desc(), builder.desc.inputs[1]);
    EXPECT_EQ(graph->inputs()[0]->parent(), graph.get());
}

TEST(GraphInstance, LookupsFindTheFirstOfEqualUidsAndMissAbsentOnes)
{
    GraphBuilder builder;
    builder.addOutput(7);
    builder.addOutput(5);
    builder.addOutput(5);
    builder.addNumerical<float>("x", 9, 0.f);
    builder.addNumerical<float>("y", 3, 0.f);
    const PackageGraphDesc& desc = builder.finish();
    // Uid 5 stands at positions 1 and 2, and the first one wins. The uids are not in ascending
    // order, so a lookup cannot rely on sorting.
    EXPECT_EQ(desc.outputPosition(5), 1u);
    EXPECT_EQ(desc.outputPosition(7), 0u);
    EXPECT_EQ(desc.outputPosition(6), 3u); // absent: the number of outputs
    EXPECT_EQ(desc.inputPosition(3), 1u);
    EXPECT_EQ(desc.inputPosition(4), 2u);

    auto graph = GraphInstance::create(desc);
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->outputByUid(5), graph->outputs()[1]);
    EXPECT_EQ(graph->inputByUid(9), graph->inputs()[0]);
    EXPECT_EQ(graph->inputByUid(4), nullptr);
    OutputInstance* extra = graph->addOverriddenOutput(OutputOverride(), desc.outputs[0]);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(graph->outputByUid(6), nullptr);
    EXPECT_EQ(graph->outputByUid(extra->desc()->uid), nullptr); // extra outputs are not looked up
}

// A new uid is the larger of 0x80000000 and the highest uid of the declared outputs, plus the
// counter after its increment. Largest uid 12 with counter 5 gives 0x80000000 + 6 = 0x80000006.
// Extra outputs do not raise the base: the second one of the first case gets 0x80000002, from
// counter 2.
TEST(GraphInstance, OverriddenOutputsTakeUidsAboveEveryOutputAndTheSeed)
{
    const std::uint32_t saved = Details::extraOutputCounter;
    struct Case {
        std::uint32_t largestUid;
        std::uint32_t counter;
        std::uint32_t first;
        std::uint32_t second;
    } cases[] = {
        {12, 0, 0x80000001u, 0x80000002u},
        {0x90000000u, 0, 0x90000001u, 0x90000002u},
        {12, 5, 0x80000006u, 0x80000007u},
    };
    for (const Case& c : cases) {
        GraphBuilder builder;
        builder.addOutput(3);
        builder.addOutput(c.largestUid);
        auto graph = GraphInstance::create(builder.finish());
        ASSERT_TRUE(graph);
        Details::extraOutputCounter = c.counter;
        OutputInstance* first = graph->addOverriddenOutput(OutputOverride(), builder.desc.outputs[0]);
        OutputInstance* second = graph->addOverriddenOutput(OutputOverride(), builder.desc.outputs[0]);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->desc()->uid, c.first);
        EXPECT_EQ(second->desc()->uid, c.second);
        EXPECT_EQ(Details::extraOutputCounter, c.counter + 2);
        EXPECT_TRUE(first->isExtra());
        EXPECT_EQ(graph->outputs().back(), second);
        EXPECT_EQ(graph->imageOutputs().back(), second);
    }
    Details::extraOutputCounter = saved;
}

// The override reads uid 2 in channel 0 and, through the template, uid 1 in channels 2 and 3.
// Their altering inputs {2, 3} and {3, 1} merge into {1, 2, 3}, sorted and with 3 listed once.
// Output 4 is no source, so its input 8 stays out.
TEST(GraphInstance, OverriddenOutputCollectsTheAlteringInputsOfItsSources)
{
    GraphBuilder builder;
    builder.addOutput(1, kImage, {3, 1});
    builder.addOutput(2, kImage, {2, 3});
    builder.addOutput(4, kImage, {8});
    auto graph = GraphInstance::create(builder.finish());
    ASSERT_TRUE(graph);
    OutputOverride request;
    request.channels[0].sourceUid = 2;
    request.channels[1].sourceUid = 99; // names no output: no source
    request.pixelFormat = 12;
    // Channels 2 and 3 read "this output", that is the template (uid 1).
    GraphOutputDesc unnamed = builder.desc.outputs[0];
    // An empty list in the template is what makes addOverriddenOutput() collect the inputs from
    // the sources.
    unnamed.alteringInputs.clear();
    OutputInstance* extra = graph->addOverriddenOutput(request, unnamed);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->desc()->alteringInputs, (Vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(extra->currentOverride().channels[0].sourceUid, 2u);
    // The uid 99 is not stored: a channel whose source was not found reads 0 afterwards, while
    // channel 2, left at its default, gets the template's uid.
    EXPECT_EQ(extra->currentOverride().channels[1].sourceUid, 0u);
    EXPECT_EQ(extra->currentOverride().channels[2].sourceUid, 1u);
    EXPECT_EQ(extra->currentOverride().pixelFormat, 12);
    EXPECT_TRUE(extra->overrideSet());
    // Channels 2 and 3 both read uid 1, yet the extra output is listed once among its dependants.
    EXPECT_EQ(graph->outputs()[0]->dependants(), (Vector<OutputInstance*>{extra}));
    EXPECT_EQ(graph->outputs()[1]->dependants(), (Vector<OutputInstance*>{extra}));
    EXPECT_TRUE(graph->outputs()[2]->dependants().empty());

    // A template that names its altering inputs keeps them as they are.
    OutputInstance* second = graph->addOverriddenOutput(request, builder.desc.outputs[0]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->desc()->alteringInputs, (Vector<std::uint32_t>{3, 1}));
}

// The sources are taken as the caller named them: an extra output passes on
// its inputs, and a uid that names nothing does not fall back to an output
// whose uid is 0.
TEST(GraphInstance, OverriddenOutputFollowsExtraOutputsAndIgnoresUnknownUids)
{
    GraphBuilder builder;
    // Input 7 gives a wrong fallback away: if an unknown uid were turned into 0 before the sources
    // are looked up, 7 would appear in the lists below.
    builder.addOutput(0, kImage, {7});
    builder.addOutput(5, kImage, {4});
    auto graph = GraphInstance::create(builder.finish());
    ASSERT_TRUE(graph);
    OutputInstance* extra = graph->addOverriddenOutput(OutputOverride(), builder.desc.outputs[1]);
    ASSERT_NE(extra, nullptr);

    GraphOutputDesc unnamed = builder.desc.outputs[1];
    unnamed.alteringInputs.clear();
    OutputOverride request;
    // Channels left at their default would read the template, uid 5, whose input 4 would hide
    // whether the 4 came through the extra output.
    for (ChannelSource& channel : request.channels) {
        channel.sourceUid = ChannelSource::kNone;
    }
    request.channels[0].sourceUid = extra->desc()->uid;
    request.channels[1].sourceUid = 99;
    OutputInstance* derived = graph->addOverriddenOutput(request, unnamed);
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(derived->desc()->alteringInputs, (Vector<std::uint32_t>{4}));

    OutputOverride unknown = request;
    unknown.channels[0].sourceUid = 99;
    OutputInstance* none = graph->addOverriddenOutput(unknown, unnamed);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->desc()->alteringInputs.empty());
}

// Records, in one log, the state maps' forget calls and the framework
// releases of the addresses it watches.
struct DestructionLog : GlobalCallbacks {
    std::vector<std::string> events;
    std::vector<const void*> watched;

    // The address is noted before the call is passed on, so the log keeps the order of the
    // releases. The base class must still get the call, as it does the actual release.
    void release(void* memory) override
    {
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i] == memory) {
                events.push_back("release output " + std::to_string(i));
            }
        }
        GlobalCallbacks::release(memory);
    }
};

struct RecordingMap : Details::GraphStateOwner {
    RecordingMap(std::string name, DestructionLog& log) : name(std::move(name)), log(log) {}
    void forget(std::uint32_t uid) override { log.events.push_back(name + " forgets " + std::to_string(uid)); }
    std::string name;
    DestructionLog& log;
};

TEST(GraphInstance, DestructionForgetsInEveryStateMapBeforeOutputsDie)
{
    GraphBuilder builder;
    builder.addOutput(1);
    builder.addOutput(2, kFloat);
    PackageDesc package;
    builder.desc.parentPackage = &package;
    const PackageGraphDesc& desc = builder.finish();

    DestructionLog log;
    RecordingMap first("first", log);
    RecordingMap second("second", log);
    RecordingMap dropped("dropped", log);
    auto graph = GraphInstance::create(desc);
    ASSERT_TRUE(graph);
    EXPECT_EQ(package.liveGraphInstances(), 1u);
    // Taken as text now, because the graph is gone when the log is compared.
    const std::string uid = std::to_string(graph->uid());
    graph->registerStateMap(&first);
    graph->registerStateMap(&dropped);
    graph->registerStateMap(&second);
    graph->unregisterStateMap(&dropped);
    graph->unregisterStateMap(&dropped); // not registered any more: nothing
    EXPECT_EQ(graph->stateMaps(), (Vector<Details::GraphStateOwner*>{&first, &second}));
    // These addresses are compared in release() and not dereferenced, since the outputs are being
    // destroyed by then.
    for (OutputInstance* output : graph->outputs()) {
        log.watched.push_back(output);
    }

    // Installed around the reset alone, so releases from the setup are not logged. The outputs
    // were allocated under the default callbacks, which is why release() has to hand them to the
    // base class.
    GlobalCallbacks::install(&log);
    graph.reset();
    GlobalCallbacks::install(nullptr);

    // Both forget calls come before the first output is released, in order of registration; the
    // releases follow the order of outputs().
    EXPECT_EQ(log.events, (std::vector<std::string>{
                              "first forgets " + uid,
                              "second forgets " + uid,
                              "release output 0",
                              "release output 1",
                          }));
    EXPECT_EQ(package.liveGraphInstances(), 0u);
}

// Inputs are held through base pointers, so a copy has to clone each one with its concrete type.
// Construction and assignment are both checked, as either could share the pointers by mistake.
TEST(PackageGraphDesc, CopiesOwnTheirInputDescriptions)
{
    auto source = std::make_unique<GraphBuilder>();
    source->addOutput(1);
    auto& number = source->addNumerical<Math::Vector3<float>>("c", 4, {1.f, 2.f, 3.f}, {1});
    number.comboItems.push_back({{0.f, 1.f, 0.f}, Text("green")});
    source->addImage("img", 5).defaultColor = {0.5f, 0.5f, 0.5f, 1.f};
    source->addString("s", 6, "hello");
    source->desc.label = "Graph";
    const PackageGraphDesc& desc = source->finish();

    PackageGraphDesc copy(desc);
    PackageGraphDesc assigned;
    assigned = desc;
    // Destroys the originals, so a copy that had merely taken over their pointers would now refer
    // to dead objects.
    source.reset();

    for (const PackageGraphDesc* graph : {&copy, &assigned}) {
        ASSERT_EQ(graph->inputs.size(), 3u);
        EXPECT_EQ(graph->label, "Graph");
        auto* c = dynamic_cast<const InputDescNumerical<Math::Vector3<float>>*>(graph->inputs[0]);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->identifier, "c");
        EXPECT_EQ(c->defaultValue, (Math::Vector3<float>{1.f, 2.f, 3.f}));
        ASSERT_EQ(c->comboItems.size(), 1u);
        EXPECT_EQ(c->comboItems[0].text, "green");
        EXPECT_EQ(c->alteredOutputs, (Vector<std::uint32_t>{1}));
        auto* image = dynamic_cast<const InputDescImage*>(graph->inputs[1]);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->defaultColor, (Math::Vector4<float>{0.5f, 0.5f, 0.5f, 1.f}));
        EXPECT_TRUE(image->isColor());
        auto* text = dynamic_cast<const InputDescString*>(graph->inputs[2]);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->defaultText, "hello");
        EXPECT_EQ(graph->inputPosition(6), 2u);
    }
    EXPECT_NE(copy.inputs[0], assigned.inputs[0]);
}

// The fresh codes are indexes into the name tables, 8 for UNSPECIFIED and 3 for UNDEFINED, so
// reordering a table means changing the default too.
TEST(PackageGraphDesc, FreshValuesAndNameTables)
{
    PackageGraphDesc desc;
    EXPECT_EQ(desc.graphType, 8);
    EXPECT_EQ(desc.materialModel, 3);
    EXPECT_STREQ(graphTypeNames()[desc.graphType], "UNSPECIFIED");
    EXPECT_STREQ(graphTypeNames()[6], "light");
    EXPECT_STREQ(graphTypeNames()[9], "UNKNOWN");
    EXPECT_STREQ(materialModelNames()[desc.materialModel], "UNDEFINED");
    EXPECT_STREQ(materialModelNames()[2], "velmora_standard_material_v4_0");
    EXPECT_EQ(desc.physicalSize, (Math::Vector3<float>{}));
    // No outputs exist, so 0 is the size and means absent, not position 0.
    EXPECT_EQ(desc.outputPosition(0), 0u);
}

// Without channel usages the code falls back to 74 and the name to UNKNOWN; otherwise the first
// entry of each list counts.
TEST(GraphOutputDesc, FirstChannelUsageAndName)
{
    GraphOutputDesc output;
    EXPECT_EQ(output.firstChannelUsage(), 74);
    EXPECT_EQ(output.firstChannelName(), "UNKNOWN");
    output.channelUsageCodes = {1, 8};
    output.channelUsageNames = {Text("BaseColor"), Text("normal")};
    EXPECT_EQ(output.firstChannelUsage(), 1);
    EXPECT_EQ(output.firstChannelName(), "BaseColor");
}

} // namespace
} // namespace Korvane
