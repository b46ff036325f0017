// Graph states made, shared and forgotten by the renderer's graph state
// map, their slot tables and their bindings.
#include "framework/model/link_data.h"
#include "framework/model/package_desc.h"
#include "framework/render/graph_state_map.h"
#include "tests/framework/model/model_fixture.h"
#include "tests/kit/assembly_writer.h"

#include <gtest/gtest.h>

namespace Korvane::Details {
namespace {

TEST(SlotTable, StoresIntoTheLowestFreeSlot)
{
    SlotTable<int> table;
    const auto ref = [](int value) { return std::make_shared<int>(value); };
    EXPECT_EQ(table.store(ref(0)), 0u);
    EXPECT_EQ(table.store(ref(1)), 1u);
    EXPECT_EQ(table.store(ref(2)), 2u);
    // With no gap left, the first free slot equals the size.
    EXPECT_EQ(table.firstFree(), 3u);
    table.release(2);
    table.release(0);
    // Slot 0 is the lowest of the two gaps, 0 and 2. Once it is refilled, the search has to step
    // over slot 1 to reach 2.
    EXPECT_EQ(table.firstFree(), 0u);
    EXPECT_EQ(table.store(ref(10)), 0u);
    EXPECT_EQ(table.firstFree(), 2u); // slot 1 is taken, slot 2 free
    EXPECT_EQ(table.store(ref(12)), 2u);
    EXPECT_EQ(table.firstFree(), 3u);
    EXPECT_EQ(table.store(ref(13)), 3u);
    EXPECT_EQ(*table.at(0), 10);
    // Reading outside the table gives null and does not grow it, so the size below stays at the
    // four slots 0 to 3.
    EXPECT_EQ(table.at(9), nullptr);
    table.release(9); // outside: nothing happens
    EXPECT_EQ(table.size(), 4u);
}

class StateMaps : public ::testing::Test {
protected:
    // Each call makes another instance of the same described graph. Later instances get higher
    // uids, which the snapshot test checks before relying on it.
    std::shared_ptr<GraphInstance> makeGraph()
    {
        return GraphInstance::create(package->graphDescs()[0]);
    }

    // A package of one graph with an image output and a float input.
    std::unique_ptr<PackageDesc> package = [] {
        const TestKit::Bytes assembly = TestKit::simpleGraph({1}, {7});
        // Output uid 1 here has to match the one given to simpleGraph above.
        static constexpr const char* kText =
            "<qntdescription asmuid=\"1\"><graphs><graph><outputs><output uid=\"1\"/></outputs></graph></graphs>"
            "</qntdescription>";
        return std::make_unique<PackageDesc>(assembly.data(), assembly.size(), kText, PixelFormatPolicy{});
    }();
};

TEST_F(StateMaps, OneStatePerInstanceRegisteredOnce)
{
    GraphStateMap map;
    auto graph = makeGraph();
    GraphState& first = map.acquire(*graph);
    GraphState& again = map.acquire(*graph);
    EXPECT_EQ(&first, &again);
    // The instance lists the maps that hold a state for it. The second acquire must not add this
    // map again.
    EXPECT_EQ(graph->stateMaps().size(), 1u);
    // State uids carry the top bit.
    EXPECT_EQ(first.uid & 0x80000000u, 0x80000000u);
    EXPECT_EQ(first.linkData, package->linkData());
    // The lookup takes the uid of the instance, not that of the state.
    EXPECT_EQ(map.findInstance(graph->uid()), graph.get());

    // After a clear the same instance starts over with a new state.
    const std::uint32_t oldUid = first.uid;
    map.clear();
    EXPECT_TRUE(graph->stateMaps().empty());
    EXPECT_EQ(map.findInstance(graph->uid()), nullptr);
    // Clearing does not restart the uid counter, so an old state uid is not handed out again.
    EXPECT_GT(map.acquire(*graph).uid, oldUid);
}

TEST_F(StateMaps, TwoRenderersKeepTheirOwnStatesAndBothForgetADestroyedInstance)
{
    GraphStateMap one, two;
    auto graph = makeGraph();
    // The uids differ although these are the first states of two separate maps, so the counter is
    // shared between maps.
    EXPECT_NE(one.acquire(*graph).uid, two.acquire(*graph).uid);
    EXPECT_EQ(graph->stateMaps().size(), 2u);
    // This drops the last owner. The dying instance goes through its registered maps and makes
    // both forget it.
    graph.reset();
    EXPECT_EQ(one.size(), 0u);
    EXPECT_EQ(two.size(), 0u);
}

TEST_F(StateMaps, SnapshotsFollowCreationAndKeepStatesAliveAfterTheirInstance)
{
    GraphStateMap map;
    Vector<SharedGraphState> empty;
    map.snapshot(empty);
    EXPECT_TRUE(empty.empty());

    auto older = makeGraph();
    auto newer = makeGraph();
    ASSERT_LT(older->uid(), newer->uid());
    // States are made in the opposite order of the instance uids, so a snapshot sorted by instance
    // would fail the checks below.
    const std::uint32_t newerState = map.acquire(*newer).uid; // made first
    const std::uint32_t olderState = map.acquire(*older).uid;
    Vector<SharedGraphState> snapshot;
    map.snapshot(snapshot);
    ASSERT_EQ(snapshot.size(), 2u);
    EXPECT_EQ(snapshot[0]->uid, newerState);
    EXPECT_EQ(snapshot[1]->uid, olderState);

    // A weak pointer watches the link data without keeping it alive.
    std::weak_ptr<LinkData> linkData = package->linkData();
    // Saved before the reset, as the lookup below needs the uid of an instance that no longer
    // exists.
    const std::uint32_t uid = newer->uid();
    newer.reset();
    older.reset();
    package.reset(); // the instances and the package are gone ...
    EXPECT_EQ(map.findInstance(uid), nullptr);
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(snapshot[0]->uid, newerState); // ... the snapshot keeps the state
    EXPECT_FALSE(linkData.expired()); // and the link data
    // The snapshot held the last states and, through them, the link data, so emptying it frees
    // both.
    snapshot.clear();
    EXPECT_TRUE(linkData.expired());
}

TEST(GraphBindings, SortedByInitialUidWithTheTopBitLast)
{
    Testing::GraphBuilder builder;
    // Added as 9, then 3: outputs keeps this order while outputsByUid is sorted, so its first
    // entry points at outputs[1].
    builder.addOutput(9);
    builder.addOutput(3);
    builder.addNumerical<float>("$time", 0x80000001u, 0.0f);
    builder.addNumerical<float>("a", 0x7FFFFFFFu, 0.0f);
    builder.addNumerical<float>("b", 5, 0.0f);
    auto graph = GraphInstance::create(builder.finish());
    GraphBindings bindings(*graph);
    ASSERT_EQ(bindings.inputsByUid.size(), 3u);
    EXPECT_EQ(bindings.inputsByUid[0]->initialUid, 5u);
    EXPECT_EQ(bindings.inputsByUid[1]->initialUid, 0x7FFFFFFFu);
    // The comparison is unsigned. Read as signed, 0x80000001 would be negative and come first.
    EXPECT_EQ(bindings.inputsByUid[2]->initialUid, 0x80000001u);
    EXPECT_EQ(bindings.outputsByUid[0], &bindings.outputs[1]);
    EXPECT_EQ(bindings.outputs[0].describedFormat, 0);
    // -1 means not bound to an engine output yet.
    EXPECT_EQ(bindings.outputs[0].engineIndex, -1);
    EXPECT_EQ(bindings.linked, 0u);

    *bindings.findTranslatedUid(true, 3) = 300;
    *bindings.findTranslatedUid(false, 0x80000001u) = 0x90;
    bindings.outputs[1].engineIndex = 4;
    bindings.outputs[1].requested = 1;
    bindings.markLinked();
    EXPECT_EQ(bindings.findTranslatedUid(true, 300), nullptr); // found by the initial uid only
    // Takes back the linked mark and the requests but keeps the translations: uid 3 still maps to
    // 300.
    bindings.clearRequestMarks();
    EXPECT_EQ(bindings.linked, 0u);
    EXPECT_EQ(bindings.outputs[1].requested, 0u);
    EXPECT_EQ(bindings.outputs[1].translatedUid, 300u);
    // Goes further and restores the initial uids and the unbound index, as needed before a new
    // link.
    bindings.resetTranslations();
    EXPECT_EQ(bindings.outputs[1].translatedUid, 3u);
    EXPECT_EQ(bindings.outputs[1].engineIndex, -1);
    EXPECT_EQ(bindings.inputs[0].translatedUid, 0x80000001u);

    Testing::GraphBuilder emptyBuilder;
    const auto emptyGraph = GraphInstance::create(emptyBuilder.finish());
    // A graph without inputs and outputs gives empty tables.
    GraphBindings none(*emptyGraph);
    EXPECT_TRUE(none.inputsByUid.empty());
    EXPECT_TRUE(none.outputsByUid.empty());
}

} // namespace
} // namespace Korvane::Details
