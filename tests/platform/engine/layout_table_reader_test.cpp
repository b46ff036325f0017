/*
 * Builds layout tables in memory with writeLayoutTable, hands them to LayoutTableReader and
 * compares the parsed view, or the reported error and its offset, with what the test expects. A
 * round trip shows what a correct table parses to, and the fault tests then damage words or
 * lengths at fixed positions of the same two-graph table, so they depend on its exact size and row
 * order. Checking has two stages: read judges the bytes alone, and checkAgainstBinary then holds a
 * table that was read against the nodes and slots of a binary.
 */
#include "platform/engine/layout_table_reader.h"

#include "tests/platform/engine/engine_binary_writer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace StandInEngine;
using namespace StandInEngineTest;

LayoutEntryView live(std::uint16_t slot)
{
    return { slot, {}, {} };
}

// Packs the consumer count above a four-bit value count, both above a low half of 0xFFFF that
// stands for no slot. Two values and two consumers give (2 << 4 | 2) << 16 | 0xFFFF, which is
// 0x0022FFFF. With many set the count is 4095 and the list stays empty.
LayoutEntryView constant(std::vector<std::uint32_t> values, std::vector<std::uint32_t> consumers, bool many = false)
{
    const std::uint32_t count = many ? 4095 : static_cast<std::uint32_t>(consumers.size());
    const std::uint32_t packed = ((count << 4 | static_cast<std::uint32_t>(values.size())) << 16) | 0xFFFF;
    // The sizes have to be packed before these moves, because a moved-from vector no longer
    // reliably reports its size.
    return { packed, std::move(values), many ? std::vector<std::uint32_t> {} : std::move(consumers) };
}

// Two graphs: assembly 7 with three nodes (one left out of the binary) and
// four inputs (live at slot 16, a float2 constant read by nodes 0 and 2, a
// live input without slot, a constant read by 4095 nodes or more); assembly
// 9 with one node and one live input at slot 17.
std::vector<LayoutRowView> twoGraphRows()
{
    LayoutRowView first;
    first.key = { 7, 0x51, 3, 4 };
    first.nodeWords = { 0, kNoNode, 2 };
    first.entries
        = { live(16), constant({ 0x3F800000, 0x40000000 }, { 0, 2 }), live(kNoSlot), constant({ 5 }, {}, true) };
    LayoutRowView second;
    second.key = { 9, 0x52, 1, 1 };
    second.nodeWords = { 1 };
    second.entries = { live(17) };
    return { first, second };
}

ReadStatus readTable(const Bytes& bytes, LayoutTableView& view)
{
    return LayoutTableReader::read(std::span<const std::uint8_t>(bytes.data(), bytes.size()), view);
}

TEST(LayoutTableReader, ReadsKeysNodeWordsAndEntries)
{
    LayoutTableView view;
    const Bytes bytes = writeLayoutTable(twoGraphRows());
    const ReadStatus status = readTable(bytes, view);
    ASSERT_TRUE(status.ok()) << readErrorName(status.error) << " at " << status.offset;
    ASSERT_EQ(view.rows.size(), 2u);
    const LayoutRowView& row = view.rows[0];
    EXPECT_EQ(row.key, (LayoutKey { 7, 0x51, 3, 4 }));
    EXPECT_EQ(row.nodeWords, (std::vector<std::uint32_t> { 0, kNoNode, 2 }));
    ASSERT_EQ(row.entries.size(), 4u);
    EXPECT_TRUE(row.entries[0].live());
    EXPECT_EQ(row.entries[0].slot(), 16);
    EXPECT_FALSE(row.entries[1].live());
    EXPECT_EQ(row.entries[1].packed, 0x0022FFFFu);
    EXPECT_EQ(row.entries[1].values, (std::vector<std::uint32_t> { 0x3F800000, 0x40000000 }));
    EXPECT_EQ(row.entries[1].consumers, (std::vector<std::uint32_t> { 0, 2 }));
    EXPECT_TRUE(row.entries[2].live());
    EXPECT_EQ(row.entries[2].slot(), kNoSlot);
    EXPECT_EQ(row.entries[3].consumerCount(), 4095u);
    EXPECT_TRUE(row.entries[3].consumers.empty());
    EXPECT_EQ(row.entries[3].values, std::vector<std::uint32_t> { 5 });
    // Two values and two consumers of entry 1 plus the one value of entry 3. The count of 4095
    // adds no words, because that entry carries no list.
    EXPECT_EQ(row.extraCount, 5u);
    // A row takes 16 + 4 (nodes + inputs + 1 + extra) bytes.
    EXPECT_EQ(view.rows[1].rowAt, 4u + 16 + 4 * (3 + 4 + 1 + 5));
    EXPECT_EQ(view.rows[1].key.assemblyUid, 9u);
}

TEST(LayoutTableReader, AcceptsAnEmptyTableAndEqualKeysInEitherOrder)
{
    LayoutTableView view;
    EXPECT_TRUE(readTable(writeLayoutTable({}), view).ok());
    EXPECT_TRUE(view.rows.empty());

    // Keys that agree in uid and tag are not an order fault, although their counts differ (3 and 4
    // against 1 and 1), so both orders of the rows must be accepted.
    std::vector<LayoutRowView> rows = twoGraphRows();
    rows[1].key.assemblyUid = 7;
    rows[1].key.callerTag = 0x51; // same uid and tag, other counts
    EXPECT_TRUE(readTable(writeLayoutTable(rows), view).ok());
    std::swap(rows[0], rows[1]);
    EXPECT_TRUE(readTable(writeLayoutTable(rows), view).ok());
}

// mutate damages a freshly written table and returns the offset where the fault must be reported,
// which is not always the word it changed.
struct TableFault {
    const char* name;
    ReadError expected;
    std::function<std::uint64_t(Bytes&)> mutate;
};

void putU32(Bytes& bytes, std::uint64_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Positions in the two-row table: row 0's key at 4, its node words at 20,
// its entries at 32, its count word at 48, its extra words at 52; row 1 at
// 72, and the table ends at 100.
TEST(LayoutTableReader, RejectsEachStructuralFaultWhereItLies)
{
    const TableFault faults[] = {
        { "two bytes", ReadError::LayoutTruncated,
            [](Bytes& b) {
                b.resize(2);
                return 0;
            } },
        { "row count beyond the bytes", ReadError::LayoutTruncated,
            [](Bytes& b) {
                // 0x10000000 rows of 16 key bytes are 2^32 bytes, which is 0 in 32-bit arithmetic,
                // so this also tests that the bound is computed wider.
                putU32(b, 0, 0x10000000);
                return 0;
            } },
        { "key cut short", ReadError::LayoutTruncated,
            [](Bytes& b) {
                // The table claims a third row but gets only 8 bytes for its 16-byte key, so the
                // fault lies at the old end, 100.
                putU32(b, 0, 3);
                b.resize(b.size() + 8);
                return 100;
            } },
        { "node count beyond the bytes", ReadError::LayoutRowExceedsBytes,
            [](Bytes& b) {
                // Four times this count does not fit in 32 bits. A row that is too large is
                // reported at its start, 4, not at the count field at 12.
                putU32(b, 12, 0x7FFFFFFF);
                return 4;
            } },
        { "input count beyond the bytes", ReadError::LayoutRowExceedsBytes,
            [](Bytes& b) {
                // Adding 1 for the count word wraps this to 0 in 32 bits, which would make the row
                // look small enough to fit.
                putU32(b, 16, 0xFFFFFFFF);
                return 4;
            } },
        { "extra count one short", ReadError::LayoutExtraCountMismatch,
            [](Bytes& b) {
                putU32(b, 48, 4);
                return 48;
            } },
        { "extra words cut off", ReadError::LayoutExtraWordsExceedBytes,
            [](Bytes& b) {
                // Row 0 keeps 2 of its 5 extra words, those at 52 and 56. The row count drops to 1
                // so that the cut row is the last one claimed.
                b.resize(60);
                putU32(b, 0, 1);
                return 48;
            } },
        { "rows out of order", ReadError::LayoutRowsNotOrdered,
            [](Bytes& b) {
                putU32(b, 72, 6);
                return 72;
            } },
        { "equal uid, lower tag after higher", ReadError::LayoutRowsNotOrdered,
            [](Bytes& b) {
                putU32(b, 72, 7);
                putU32(b, 76, 0x50);
                return 72;
            } },
        { "caller tag 0", ReadError::LayoutKeyTagZero,
            [](Bytes& b) {
                // Uid 9 still sorts after 7, so the row order stays valid and the zero tag is the
                // one fault.
                putU32(b, 76, 0);
                return 76;
            } },
        { "constant with a slot", ReadError::LayoutEntryInvalid,
            [](Bytes& b) {
                putU32(b, 36, 0x00220010);
                return 36;
            } },
        { "constant without value words", ReadError::LayoutEntryInvalid,
            [](Bytes& b) {
                putU32(b, 36, 0x0020FFFF);
                return 36;
            } },
        { "constant of five value words", ReadError::LayoutEntryInvalid,
            [](Bytes& b) {
                // The entry now claims five values and two consumers, so the extra count of 5 no
                // longer matches either. The bad entry must be what is reported.
                putU32(b, 36, 0x0025FFFF);
                return 36;
            } },
        { "bytes after the last row", ReadError::LayoutTrailingBytes,
            [](Bytes& b) {
                const std::uint64_t end = b.size();
                b.resize(end + 4);
                return end;
            } },
    };
    for (const TableFault& fault : faults) {
        Bytes bytes = writeLayoutTable(twoGraphRows());
        // The offsets in the faults hold for this size only. A change to twoGraphRows has to be
        // carried over to them.
        ASSERT_EQ(bytes.size(), 100u);
        const std::uint64_t at = fault.mutate(bytes);
        LayoutTableView view;
        const ReadStatus status = readTable(bytes, view);
        EXPECT_EQ(status.error, fault.expected)
            << fault.name << ": got " << readErrorName(status.error) << " at " << status.offset;
        EXPECT_EQ(status.offset, at) << fault.name;
    }
}

TEST(LayoutTableReader, EveryTruncationIsRejected)
{
    const Bytes bytes = writeLayoutTable(twoGraphRows());
    LayoutTableView view;
    // Runs over lengths 0 to 99; the full 100 bytes are left out because that table is valid.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        Bytes cut(bytes.begin(), bytes.begin() + length);
        EXPECT_FALSE(readTable(cut, view).ok()) << "length " << length;
    }
}

// A binary with nodes 0-2 and input rows at slots 16 and 17.
EngineBinaryView binaryWithThreeNodes()
{
    EngineBinaryView binary;
    binary.nodes.resize(3);
    binary.inputs.resize(2);
    binary.inputs[0].slot = 16;
    binary.inputs[1].slot = 17;
    return binary;
}

TEST(LayoutTableReader, ChecksNodesAndSlotsAgainstTheBinary)
{
    // The unchanged case shows that kNoNode, a live entry with kNoSlot and the constant with 4095
    // consumers pass the check. Faults are reported at the start of their row, 4 or 72.
    const EngineBinaryView binary = binaryWithThreeNodes();
    const struct {
        const char* name;
        std::function<void(std::vector<LayoutRowView>&)> change;
        ReadError expected;
        std::uint64_t at;
    } cases[] = {
        { "as written", [](std::vector<LayoutRowView>&) {}, ReadError::None, 0 },
        { "node word 3 of 3", [](std::vector<LayoutRowView>& r) { r[1].nodeWords[0] = 3; },
            ReadError::LayoutNodeOutOfRange, 72 },
        { "constant read by node 5", [](std::vector<LayoutRowView>& r) { r[0].entries[1].consumers[1] = 5; },
            ReadError::LayoutNodeOutOfRange, 4 },
        { "live slot 18 without an input row", [](std::vector<LayoutRowView>& r) { r[1].entries[0].packed = 18; },
            ReadError::LayoutSlotUnknown, 72 },
    };
    for (const auto& c : cases) {
        std::vector<LayoutRowView> rows = twoGraphRows();
        c.change(rows);
        LayoutTableView table;
        // The changed rows must still read without error, since only the binary can tell that a
        // node number or slot does not exist.
        ASSERT_TRUE(readTable(writeLayoutTable(rows), table).ok()) << c.name;
        const ReadStatus status = LayoutTableReader::checkAgainstBinary(table, binary);
        EXPECT_EQ(status.error, c.expected) << c.name;
        EXPECT_EQ(status.offset, c.at) << c.name;
    }
}

} // namespace
