/*
 * Checks the words a LayoutTable writes, first with tables filled cell by cell and then with
 * tables filled by fillLayoutTable from input and node records. A table gets its rows from a list
 * of keys at construction. Setters then address cells by row and position, and write appends the
 * result to a string. The tests compare those bytes with literal words, and some also pass them
 * through the engine's LayoutTableReader, so writer and reader have to agree on the format. Row
 * numbers in the setters follow the order of the key list, while rows in the written table and in
 * the reader's view follow the written order.
 */
#include "linker/binary/layout_table.h"

#include "linker/emit/node_context.h"
#include "linker/workspace/assembly_record.h"
#include "linker/workspace/link_workspace.h"
#include "platform/engine/engine_read_status.h"
#include "platform/engine/layout_table_reader.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace {

using Words = std::vector<std::uint32_t>;

// Packs expected words with appendLayoutWord, so comparisons built on it check the values and
// order of words. The order of bytes within a word is pinned separately, by the literal string in
// WordsAreWrittenLittleEndian.
LinkerString bytesOf(const Words& words)
{
    LinkerString out;
    for (std::uint32_t word : words) {
        appendLayoutWord(out, word);
    }
    return out;
}

// Runs the engine's reader over the bytes without copying them first. A failed read is reported
// with its error name and offset but doesn't stop the test, so callers assert the number of rows
// before they index into the view.
StandInEngine::LayoutTableView readBack(const LinkerString& bytes)
{
    StandInEngine::LayoutTableView view;
    const StandInEngine::ReadStatus status = StandInEngine::LayoutTableReader::read(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), view);
    EXPECT_TRUE(status.ok()) << StandInEngine::readErrorName(status.error) << " at " << status.offset;
    return view;
}

TEST(LayoutTableTest, WordsAreWrittenLittleEndian)
{
    LinkerString out;
    // The lowest byte, 0x50, has to come out first and the highest, 0x43, last.
    appendLayoutWord(out, 0x434D4150u);
    EXPECT_EQ(out, LinkerString("\x50\x41\x4D\x43", 4));
}

// Two graphs added as 0x20 then 0x10: the table lists 0x10 first.
TEST(LayoutTableTest, HandFilledTableHasTheGoldenWords)
{
    // The third and fourth numbers of a key size its row: { 0x20, 7, 3, 3 } has three node words
    // and three inputs, { 0x10, 9, 1, 2 } has one node word and two inputs.
    const LinkerVector<LayoutKey> keys = { { 0x20, 7, 3, 3 }, { 0x10, 9, 1, 2 } };
    LayoutTable table(keys);
    // Row 0 is the key 0x20, the first in the list, though it is written second. Node 1 of this
    // row is never set and comes out as 0xFFFFFFFF.
    table.setNode(0, 0, 5);
    table.setNode(0, 2, 6);
    table.setInputSlot(0, 0, 17);
    const std::uint32_t pair[] = { 0x3F800000u, 0x40000000u };
    const std::uint32_t embedders[] = { 5, 6 };
    // Packs to 0x0022FFFF: 0xFFFF in the low 16 bits for no slot, 2 value words in the next four
    // bits, 2 consumers in the top twelve. The words themselves follow at the end of the row,
    // values before consumers.
    table.setInputConstant(0, 1, pair, 2, embedders);
    table.setNode(1, 0, 0);
    const std::uint32_t one[] = { 7 };
    table.setInputConstant(1, 0, one, 1, {});
    table.setInputSlot(1, 1, 0x12345); // only the low 16 bits are written

    LinkerString bytes;
    table.write(bytes);
    // The leading 2 is the number of rows. Each row is its four key words, the node words, one
    // packed word per input, the count of extra words and then those words. For 0x20 that count is
    // 4: two values and two consumers.
    const Words expected = { 2,
        // Row of 0x10: key, node word, a constant read by no node, a slot; the value.
        0x10, 9, 1, 2, 0, 0x0001FFFFu, 0x00002345u, 1, 7,
        // Row of 0x20: key, node words, a slot, a constant with two consumers,
        // an input left at its default (no slot).
        0x20, 7, 3, 3, 5, 0xFFFFFFFFu, 6, 0x00000011u, 0x0022FFFFu, 0x0000FFFFu, 4, 0x3F800000u, 0x40000000u, 5, 6 };
    EXPECT_EQ(bytes, bytesOf(expected));

    // rows[1] is the graph 0x20 here, as the view keeps the written order. Its last input has
    // 0xFFFF in the low half, which the reader must turn into kNoSlot.
    const StandInEngine::LayoutTableView view = readBack(bytes);
    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(view.rows[1].entries[1].values, (std::vector<std::uint32_t> { 0x3F800000u, 0x40000000u }));
    EXPECT_EQ(view.rows[1].entries[1].consumers, (std::vector<std::uint32_t> { 5, 6 }));
    EXPECT_EQ(view.rows[1].entries[2].slot(), StandInEngine::kNoSlot);
}

// Without rows the output is a single zero word, not an empty string.
TEST(LayoutTableTest, TableWithoutRowsIsItsCount)
{
    const LinkerVector<LayoutKey> keys;
    LinkerString bytes;
    LayoutTable(keys).write(bytes);
    EXPECT_EQ(bytes, bytesOf({ 0 }));
}

TEST(LayoutTableTest, PositionsOutsideTheRowsAreIgnored)
{
    // One row with one node and one input, so position 1 and row 1 are each the first index out of
    // range.
    const LinkerVector<LayoutKey> keys = { { 1, 1, 1, 1 } };
    LayoutTable table(keys);
    LinkerString before;
    // Written before and after the rejected calls. The comparison also relies on write leaving the
    // table's cells as they were.
    table.write(before);
    const std::uint32_t value[] = { 3 };
    table.setNode(0, 1, 4);
    table.setNode(1, 0, 4);
    table.setInputSlot(0, 1, 4);
    table.setInputConstant(1, 0, value, 1, {});
    table.setInputConstant(0, 1, value, 1, {});
    LinkerString after;
    table.write(after);
    EXPECT_EQ(after, before);
}

TEST(LayoutTableTest, ValueWordsBeyondFourAreNotKept)
{
    const LinkerVector<LayoutKey> keys = { { 1, 1, 0, 1 } };
    LayoutTable table(keys);
    const std::uint32_t value[] = { 1, 2, 3, 4, 5, 6 };
    // Six words go in and four stay. The count in the packed word must match the stored words, or
    // a reader would take the words after them for the wrong thing.
    table.setInputConstant(0, 0, value, 6, {});
    const LayoutEntry* entry = table.entry(0, 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->valueWordCount, 4u);
    EXPECT_EQ(entry->packed(), 0x0004FFFFu);
    EXPECT_EQ(entry->words.size(), 4u);
}

// Consumers are listed from 1 to 4094; 4095 or more are counted as 4095.
TEST(LayoutTableTest, ConsumerListsStopAt4095)
{
    // packed is the expected input word; listed is how many consumer words follow the value.
    struct Case {
        std::uint32_t consumers;
        std::uint32_t packed;
        std::size_t listed;
    };
    // The consumer count fills the top twelve bits: 4094 is 0xFFE and is still listed, giving
    // 0xFFE1FFFF. 4095 is 0xFFF, the largest count that fits, and stands for that many or more
    // with no list. 5000 would need a thirteenth bit and gets the same 0xFFF.
    const Case cases[] = {
        { 0, 0x0001FFFFu, 0 },
        { 1, 0x0011FFFFu, 1 },
        { 4094, 0xFFE1FFFFu, 4094 },
        { 4095, 0xFFF1FFFFu, 0 },
        { 5000, 0xFFF1FFFFu, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.consumers);
        const LinkerVector<LayoutKey> keys = { { 1, 1, 0, 1 } };
        LayoutTable table(keys);
        Words consumers(c.consumers);
        for (std::uint32_t i = 0; i < c.consumers; ++i) {
            consumers[i] = i;
        }
        const std::uint32_t value[] = { 42 };
        table.setInputConstant(0, 0, value, 1, consumers);
        EXPECT_EQ(table.entry(0, 0)->packed(), c.packed);

        LinkerString bytes;
        table.write(bytes);
        const StandInEngine::LayoutTableView view = readBack(bytes);
        ASSERT_EQ(view.rows.size(), 1u);
        // One value word plus the listed consumers: 4095 words for 4094 consumers, but 1 for 4095
        // consumers.
        EXPECT_EQ(view.rows[0].extraCount, 1 + c.listed);
        EXPECT_EQ(view.rows[0].entries[0].values, (std::vector<std::uint32_t> { 42 }));
        // The reader gives an empty list both for no consumers and for 4095 or more; only the
        // packed word tells the two apart.
        EXPECT_EQ(view.rows[0].entries[0].consumers.size(), c.listed);
    }
}

// The emitter's records after finalize: graph row 0 (uid 0x30, two nodes,
// four inputs) and a graph without a layout row.
class LayoutTableFillTest : public testing::Test {
protected:
    // Sets the fields that decide where an input goes and whether it has a slot. Value words and
    // consumers keep their defaults until a test fills them in.
    static InputSlot input(
        std::uint32_t type, std::uint32_t index, std::int32_t row, std::uint32_t slot, std::uint32_t flags)
    {
        InputSlot input;
        input.type = type;
        input.index = index;
        input.layoutRow = row;
        input.slot = slot;
        input.flags = flags;
        return input;
    }

    // indexInGraph picks the position in the row, and index is the word stored there. A row of -1
    // stands for a graph that has no row.
    static NodeRecord node(std::int32_t row, std::uint32_t indexInGraph, std::uint32_t index)
    {
        NodeRecord node;
        node.layoutRow = row;
        node.indexInGraph = indexInGraph;
        node.index = index;
        return node;
    }

    // The key gives the row three node positions and five input positions, which bound the indices
    // the tests below may check.
    LinkerVector<LayoutKey> keys = { { 0x30, 5, 3, 5 } };
    // Both maps use the same input numbers. The place in the table comes from the record's index
    // field instead, so input 101 with index 1 lands at position 1.
    LinkerMap<std::uint32_t, InputSlot> inputs;
    LinkerMap<std::uint32_t, FixedInputValue> fixed;
    LinkerVector<NodeRecord> nodes;
};

TEST_F(LayoutTableFillTest, InputsBecomeSlotsOrConstants)
{
    inputs[100] = input(ValueType::kFloat, 0, 0, 20, 0);
    InputSlot constant = input(ValueType::kFloat3, 1, 0, 0xFFFFFFFFu, InputSlot::kResolvedAtLink);
    constant.value[0] = 11;
    constant.value[1] = 12;
    constant.value[2] = 13;
    constant.consumers = { 1, 2 };
    inputs[101] = constant;
    // The entry's presence is what makes input 101 a constant. The words 11, 12 and 13 come from
    // the InputSlot, since this fixed value is left at its defaults.
    fixed[101] = FixedInputValue {};
    // Merged into input 100: it carries its slot, even when a fixed value was recorded for it.
    inputs[102] = input(ValueType::kFloat, 2, 0, 20, InputSlot::kResolvedAtLink | InputSlot::kMerged);
    fixed[102] = FixedInputValue {};
    // Wired: resolved at link time without a fixed value, so it has no slot.
    inputs[103] = input(ValueType::kFloat, 3, 0, 0xFFFFFFFFu, InputSlot::kResolvedAtLink);
    // Of a graph without a row.
    inputs[104] = input(ValueType::kFloat, 4, -1, 21, 0);

    LayoutTable table(keys);
    fillLayoutTable(table, inputs, &fixed, nodes);

    EXPECT_EQ(table.entry(0, 0)->packed(), 20u);
    const LayoutEntry* entry = table.entry(0, 1);
    // Three value words for a kFloat3 and two consumers, with 0xFFFF for no slot.
    EXPECT_EQ(entry->packed(), 0x0023FFFFu);
    EXPECT_EQ(entry->words, (LinkerVector<std::uint32_t> { 11, 12, 13, 1, 2 }));
    EXPECT_EQ(table.entry(0, 2)->packed(), 20u);
    EXPECT_EQ(table.entry(0, 3)->packed(), 0xFFFFu);
    EXPECT_EQ(table.entry(0, 4)->packed(), 0xFFFFu) << "left at its default";
}

// The map of fixed values may be null. An input resolved at link time then stays a plain slot, and
// its 0xFFFFFFFF is cut to 0xFFFF.
TEST_F(LayoutTableFillTest, WithoutFixedInputsEveryInputHasItsSlot)
{
    inputs[101] = input(ValueType::kFloat, 1, 0, 0xFFFFFFFFu, InputSlot::kResolvedAtLink);
    LayoutTable table(keys);
    fillLayoutTable(table, inputs, nullptr, nodes);
    EXPECT_EQ(table.entry(0, 1)->packed(), 0xFFFFu);
}

TEST_F(LayoutTableFillTest, KeptNodesOfRecordedGraphsGetTheirBinaryIndex)
{
    nodes.push_back(node(-1, 0, 0)); // a graph without a row
    nodes.push_back(node(0, 0, 1));
    nodes.push_back(node(0, 1, 0xFFFFFFFFu)); // left out of the binary
    nodes.push_back(node(0, 2, 1)); // merged into node 0 of the graph
    nodes.push_back(node(-1, 0xFFFFFFFFu, 2)); // made by a connection

    LayoutTable table(keys);
    fillLayoutTable(table, inputs, &fixed, nodes);
    // Positions 0 and 2 hold the same index because the merged node shares the one that was kept.
    // The node left out keeps its position, marked kNoNode, so later nodes don't move up.
    EXPECT_EQ(table.nodeWord(0, 0), 1u);
    EXPECT_EQ(table.nodeWord(0, 1), LayoutTable::kNoNode);
    EXPECT_EQ(table.nodeWord(0, 2), 1u);
}

} // namespace
