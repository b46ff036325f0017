/*
 * Exercises NodeContext, through which one node of a graph reads and updates a shared
 * EmitterState. Node numbers passed in are relative to the graph's start, and setInputList
 * supplies little-endian 32-bit entries that map texture positions to such numbers. Several tests
 * pin the fallbacks for numbers or positions out of range. Others check what is written back to
 * the emitter: input consumers, slot counters and used slots.
 */
#include "linker/emit/node_context.h"
#include "linker/function/usage_recorder.h"

#include <gtest/gtest.h>

namespace {

// A graph of four nodes starting at global index 2, translating its node 2.
class NodeContextTest : public testing::Test {
protected:
    // context is initialised before this body runs, so it must reach the records through emitter
    // at call time. Distinct headers show which record a lookup returned.
    NodeContextTest()
    {
        emitter.nodes.resize(6);
        for (std::uint32_t i = 0; i < 6; ++i) {
            emitter.nodes[i].header = 100 + i;
        }
    }

    EmitterState emitter;
    NodeContext context{emitter, 2, 2};
};

TEST_F(NodeContextTest, NodeRecordNamesOnlyEarlierNodesOfTheGraph)
{
    EXPECT_EQ(context.nodeRecord(0).header, 102u);
    EXPECT_EQ(context.nodeRecord(1).header, 103u);
    EXPECT_EQ(context.nodeRecord(2).header, 100u) << "the current node itself";
    // In 32 bits, 2 + 0xFFFFFFFF wraps to 1, whose header is 101; getting 100 shows the number is
    // checked, not just added.
    EXPECT_EQ(context.nodeRecord(0xFFFFFFFFu).header, 100u);
    EXPECT_EQ(context.node().header, 104u);
    EXPECT_EQ(context.globalIndex(), 4u);
}

TEST_F(NodeContextTest, NodeRecordForParamReadsTheInputList)
{
    // Ten bytes hold two whole entries, 1 and 0, and half of a third. Entry 1 leads to record 2 +
    // 1, header 103.
    const std::uint8_t list[] = {1, 0, 0, 0, 0, 0, 0, 0, 9, 9};
    context.setInputList(ByteSpan(list, sizeof list), 3);
    EXPECT_EQ(context.nodeRecordForParam(0).header, 103u);
    EXPECT_EQ(context.nodeRecordForParam(1).header, 102u);
    EXPECT_EQ(context.nodeRecordForParam(2).header, 102u) << "two bytes read as entry 0";
    EXPECT_EQ(context.nodeRecordForParam(5).header, 103u) << "beyond the list: the first entry";
}

TEST_F(NodeContextTest, TextureColourAndPixelDepthComeFromTheNamedNode)
{
    emitter.nodes[2].header = 0x00200001u; // colour, float
    emitter.nodes[3].header = 0x00100000u; // one channel, 16-bit
    const std::uint8_t list[] = {0, 0, 0, 0, 1, 0, 0, 0};
    context.setInputList(ByteSpan(list, sizeof list), 2);
    EXPECT_TRUE(context.textureIsColour(0));
    EXPECT_EQ(context.texturePixelDepth(0), 2u);
    EXPECT_FALSE(context.textureIsColour(1));
    EXPECT_EQ(context.texturePixelDepth(1), 1u);
}

TEST_F(NodeContextTest, DenseIndexNumbersPositionsByFirstUse)
{
    // All four entries name node 0, yet positions 3 and 1 get different numbers: numbering goes by
    // position, not by node.
    const std::uint8_t list[16] = {};
    context.setInputList(ByteSpan(list, sizeof list), 4);
    EXPECT_EQ(context.denseIndex(3), 0u);
    EXPECT_EQ(context.denseIndex(1), 1u);
    EXPECT_EQ(context.denseIndex(3), 0u);
    EXPECT_EQ(emitter.scratch.usedSlots, (LinkerVector<std::uint32_t>{3, 1}));
    EXPECT_EQ(context.usedTextureCount(), 2u);
    context.setInputList(ByteSpan(list, sizeof list), 4);
    EXPECT_EQ(context.usedTextureCount(), 0u);
    EXPECT_EQ(context.denseIndex(1), 0u) << "a new list numbers afresh";
}

TEST_F(NodeContextTest, TexturesAreBoundByTheInputListBeforeAnyIsNumbered)
{
    // The third entry is 0, a valid node number, so it counts as bound. The fourth has two bytes
    // and is unbound, although nodeRecordForParam would read it as 0.
    const std::uint8_t list[] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 9, 9};
    context.setInputList(ByteSpan(list, sizeof list), 4);
    EXPECT_TRUE(context.textureIsBound(0));
    EXPECT_FALSE(context.textureIsBound(1)) << "an entry of 0xFFFFFFFF names no node";
    EXPECT_TRUE(context.textureIsBound(2));
    EXPECT_FALSE(context.textureIsBound(3)) << "entry bytes cut short";
    EXPECT_FALSE(context.textureIsBound(4)) << "beyond the list";
    EXPECT_FALSE(context.isGpuPlatform()) << "no link environment";
}

TEST_F(NodeContextTest, InputsResolvedAtLinkAreFolded)
{
    InputSlot& fixed = emitter.inputs[7];
    fixed.flags = InputSlot::kResolvedAtLink;
    fixed.value[1] = 42;
    fixed.layoutRow = 0;
    InputSlot& live = emitter.inputs[8];
    live.layoutRow = 0;

    // A folded input returns its value and records global index 4 on both calls; the live input
    // returns null and gains no consumer.
    const std::uint32_t* value = context.useInput(7);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value[1], 42u);
    context.useInput(7);
    EXPECT_EQ(fixed.consumers, (LinkerVector<std::uint32_t>{4, 4})) << "always appended";
    EXPECT_EQ(context.useInput(8), nullptr);
    EXPECT_EQ(context.useInput(99), nullptr);
    EXPECT_TRUE(live.consumers.empty());

    EXPECT_TRUE(context.consumeInput(8));
    EXPECT_FALSE(context.consumeInput(8));
    EXPECT_FALSE(context.consumeInput(99));
    EXPECT_EQ(live.consumers, (LinkerVector<std::uint32_t>{4}));
}

TEST_F(NodeContextTest, RenamedUidsAreRemapped)
{
    EXPECT_EQ(context.remapInputUid(5), 5u);
    const InputRenameMap renames = {{5, 50}};
    // The context holds a pointer, so the map must outlive its use.
    context.inputRenames = &renames;
    EXPECT_EQ(context.remapInputUid(5), 50u);
    EXPECT_EQ(context.remapInputUid(50), 50u);
}

TEST_F(NodeContextTest, SlotCountsOnlyGrow)
{
    struct Case {
        std::int32_t category;
        std::uint16_t value;
        std::uint16_t expected;
    };
    // The rows share one emitter, so order matters: {3, 2} expects 5 because {3, 4} came first. A
    // value needs value + 1 slots; for 0xFFFF that is 0 in 16 bits, and the count stays 5.
    const Case cases[] = {{0, 3, 16}, {0, 20, 21}, {3, 4, 5}, {3, 2, 5}, {3, 0xFFFF, 5}, {2, 0, 1}};
    for (const Case& c : cases) {
        context.raiseSlotCount(c.category, c.value);
        EXPECT_EQ(emitter.slotCounters[c.category], c.expected) << c.category << " " << c.value;
    }
}

TEST_F(NodeContextTest, AllocTempSlotRecordsAndOffsetsByTheSlotBase)
{
    UsageLists usage;
    UsageRecorder recorder{&usage, &context};
    emitter.slotBase = 6;
    // The result is slotBase plus index, 6 + 3 = 9, and the counter rises to 10 to cover it, while
    // the recorded operation keeps index 3.
    EXPECT_EQ(allocTempSlot(recorder, 1, 3), 9u);
    EXPECT_EQ(allocTempSlot(recorder, 0, 1), 7u);
    EXPECT_EQ(emitter.slotCounters[1], 10u);
    ASSERT_EQ(usage.variableOps.size(), 2u);
    EXPECT_EQ(usage.variableOps[0].set, 1);
    EXPECT_EQ(usage.variableOps[0].index, 3u);
    EXPECT_EQ(usage.variableOps[1].set, 0);

    LinkerVector<std::uint32_t> list;
    // The check looks at the last element alone, so the second 4 is dropped but the 4 after 5 is
    // kept.
    for (std::uint32_t value : {4u, 4u, 5u, 4u}) {
        pushBackUnlessLast(list, value);
    }
    EXPECT_EQ(list, (LinkerVector<std::uint32_t>{4, 5, 4}));
}

} // namespace
