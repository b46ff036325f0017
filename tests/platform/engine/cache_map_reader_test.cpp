/*
 * Writes cache maps with a test writer, reads them back through CacheMapReader and checks the
 * parsed view or the error with its offset. A map is a 16-byte header, an optional diff against a
 * previous map and a layout table. The fault tests all start from one valid blob and damage it at
 * fixed byte positions, so they depend on the exact sizes that sampleDiff and oneRowTable produce.
 * Changing either one shifts the offsets used further down.
 */
#include "platform/engine/cache_map_reader.h"

#include "tests/platform/engine/engine_binary_writer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace StandInEngine;
using namespace StandInEngineTest;

// The smallest table the tests need: one row with two node words and one entry.
Bytes oneRowTable()
{
    LayoutRowView row;
    row.key = { 7, 0x51, 2, 1 };
    row.nodeWords = { 0, 1 };
    row.entries = { { 16, {}, {} } };
    return writeLayoutTable({ row });
}

// Blob positions: header 0-15, counts 16-35, node pairs 36-51, slot pairs
// 52-67, changed 68-75, became-constant 76-103 (records at 76 and 92),
// became-live 104-119, table from 120.
CacheMapDiff sampleDiff()
{
    // In a record's first word the low 16 bits are the slot, the next four the number of value
    // words and the top twelve the number of consumers. So 0x00210010 is slot 0x10 with one value
    // and two consumers, 16 bytes in all. A consumer count of 0xFFF, as in 0xFFF20011, comes with
    // no consumer list.
    CacheMapDiff diff;
    diff.nodePairs = { { 0, 1 }, { 2, 0 } };
    diff.slotPairs = { { 16, 18 }, { 0xFFFF, 0xFFFF } };
    diff.changed = { 0, 2 };
    diff.becameConstant = { { 0x00210010, { 5 }, { 0, 2 } }, { 0xFFF20011, { 1, 2 }, {} } };
    diff.becameLive = { { 0x00030014, { 7, 8, 9 } } };
    return diff;
}

// Returns the status instead of asserting on it, so the same call serves valid and damaged blobs.
ReadStatus readMap(const Bytes& bytes, CacheMapView& view)
{
    return CacheMapReader::read(std::span<const std::uint8_t>(bytes.data(), bytes.size()), view);
}

// Without a previous map the diff has length 0 and even its counts are absent, so the table
// follows the header directly.
TEST(CacheMapReader, AMapWithoutPreviousIsHeaderAndTable)
{
    const Bytes table = oneRowTable();
    const Bytes blob = writeCacheMap({}, false, table);
    // The bytes are compared one by one to pin down their order in the blob, independently of how
    // the reader loads the word.
    EXPECT_EQ(blob[0], 0x50);
    EXPECT_EQ(blob[1], 0x41);
    EXPECT_EQ(blob[2], 0x4D);
    EXPECT_EQ(blob[3], 0x43);
    CacheMapView view;
    const ReadStatus status = readMap(blob, view);
    ASSERT_TRUE(status.ok()) << readErrorName(status.error) << " at " << status.offset;
    EXPECT_FALSE(view.hasDiff);
    EXPECT_EQ(view.diffLength, 0u);
    EXPECT_EQ(view.tableLength, table.size());
    ASSERT_EQ(view.table.rows.size(), 1u);
    EXPECT_EQ(view.table.rows[0].nodeWords, (std::vector<std::uint32_t> { 0, 1 }));
}

// Reads back each list of sampleDiff, including the split of the packed record words.
TEST(CacheMapReader, ReadsEverySectionOfTheDiff)
{
    const Bytes blob = writeCacheMap(sampleDiff(), true, oneRowTable());
    CacheMapView view;
    const ReadStatus status = readMap(blob, view);
    ASSERT_TRUE(status.ok()) << readErrorName(status.error) << " at " << status.offset;
    EXPECT_TRUE(view.hasDiff);
    // Five count words take 20 bytes, the two pair lists 16 each, the changed list 8,
    // became-constant 28 and became-live 16, which makes 104.
    EXPECT_EQ(view.diffLength, 104u);
    const CacheMapDiff& diff = view.diff;
    ASSERT_EQ(diff.nodePairs.size(), 2u);
    EXPECT_EQ(diff.nodePairs[1].newValue, 2u);
    EXPECT_EQ(diff.nodePairs[1].oldValue, 0u);
    ASSERT_EQ(diff.slotPairs.size(), 2u);
    EXPECT_EQ(diff.slotPairs[1].newValue, 0xFFFFu); // no slot is still a pair
    EXPECT_EQ(diff.changed, (std::vector<std::uint32_t> { 0, 2 }));
    ASSERT_EQ(diff.becameConstant.size(), 2u);
    EXPECT_EQ(diff.becameConstant[0].oldSlot(), 0x10);
    EXPECT_EQ(diff.becameConstant[0].values, std::vector<std::uint32_t> { 5 });
    EXPECT_EQ(diff.becameConstant[0].consumers, (std::vector<std::uint32_t> { 0, 2 }));
    // The count is still reported as 4095 although no consumers are stored, so it must not be used
    // as the length of the list.
    EXPECT_EQ(diff.becameConstant[1].consumerCount(), 4095u);
    EXPECT_EQ(diff.becameConstant[1].values, (std::vector<std::uint32_t> { 1, 2 }));
    EXPECT_TRUE(diff.becameConstant[1].consumers.empty());
    ASSERT_EQ(diff.becameLive.size(), 1u);
    EXPECT_EQ(diff.becameLive[0].newSlot(), 0x14);
    EXPECT_EQ(diff.becameLive[0].values, (std::vector<std::uint32_t> { 7, 8, 9 }));
    EXPECT_EQ(view.table.rows.size(), 1u);
}

// The major version is the upper half of the word and has to be exactly 1; the lower half may be
// anything. That is why 0x00000001 is refused: its major is 0.
TEST(CacheMapReader, AcceptsAnyMinorVersionOfMajorOne)
{
    const struct {
        std::uint32_t version;
        bool accepted;
    } cases[] = { { 0x00010000, true }, { 0x00010005, true }, { 0x0001FFFF, true }, { 0x00020000, false },
        { 0x00000001, false }, { 0xFFFF0001, false } };
    for (const auto& c : cases) {
        CacheMapView view;
        const ReadStatus status = readMap(writeCacheMap({}, false, oneRowTable(), c.version), view);
        EXPECT_EQ(status.ok(), c.accepted) << std::hex << c.version;
        if (!c.accepted) {
            EXPECT_EQ(status.error, ReadError::CacheMapBadVersion);
        }
    }
}

// Stores the word with its lowest byte first, as the format does. The checked access at() throws
// if a fault aims past the end of the blob.
void putU32(Bytes& bytes, std::uint64_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Each fault damages one valid blob and returns the offset at which the reader must report it.
// Some change a second field as well, so that an earlier check still passes and the intended one
// is reached.
TEST(CacheMapReader, RejectsEachStructuralFaultWhereItLies)
{
    const struct {
        const char* name;
        ReadError expected;
        std::function<std::uint64_t(Bytes&)> mutate;
    } faults[] = {
        { "fifteen bytes", ReadError::CacheMapTruncated,
            [](Bytes& b) {
                // One byte less than the header.
                b.resize(15);
                return 0;
            } },
        { "magic in the other byte order", ReadError::CacheMapBadMagic,
            [](Bytes& b) {
                putU32(b, 0, 0x50414D43);
                return 0;
            } },
        { "version 2", ReadError::CacheMapBadVersion,
            [](Bytes& b) {
                putU32(b, 4, 0x00020000);
                return 4;
            } },
        { "empty table", ReadError::CacheMapEmptyTable,
            [](Bytes& b) {
                putU32(b, 12, 0);
                return 12;
            } },
        { "a byte after the table", ReadError::CacheMapLengthMismatch,
            [](Bytes& b) {
                b.push_back(0);
                return 8;
            } },
        { "diff length beyond the blob", ReadError::CacheMapLengthMismatch,
            [](Bytes& b) {
                // Added to the 16 bytes of the header this no longer fits in 32 bits, so the case
                // also covers a sum that could wrap.
                putU32(b, 8, 0xFFFFFFF0);
                return 8;
            } },
        { "diff shorter than its counts", ReadError::CacheMapDiffTruncated,
            [](Bytes& b) {
                putU32(b, 8, 8);
                // The table length takes up the rest, 16 + 8 + (size - 24), so the total still
                // matches. Only then does it show that 8 bytes cannot hold the 20 bytes of counts.
                putU32(b, 12, static_cast<std::uint32_t>(b.size() - 24));
                return 16;
            } },
        { "node pair count one too many", ReadError::CacheMapDiffLengthMismatch,
            [](Bytes& b) {
                putU32(b, 16, 3);
                return 16;
            } },
        { "became-constant bytes not whole words", ReadError::CacheMapRecordInvalid,
            [](Bytes& b) {
                putU32(b, 28, 27);
                // 27 + 17 equals the former 28 + 16, so the length of the diff still adds up and
                // only the odd byte count is left to find.
                putU32(b, 32, 17);
                return 28;
            } },
        { "node pairs not ascending", ReadError::CacheMapPairsNotAscending,
            [](Bytes& b) {
                // Position 44 is the new value of the second node pair. Setting it to 0 repeats
                // the first pair, so equal neighbours are refused too.
                putU32(b, 44, 0);
                return 44;
            } },
        { "slot pairs not ascending", ReadError::CacheMapPairsNotAscending,
            [](Bytes& b) {
                putU32(b, 60, 16);
                return 60;
            } },
        { "became-constant record without value words", ReadError::CacheMapRecordInvalid,
            [](Bytes& b) {
                putU32(b, 76, 0x00200010);
                return 76;
            } },
        { "became-constant record running past its list", ReadError::CacheMapRecordInvalid,
            [](Bytes& b) {
                // Two values and five consumers need 32 bytes from position 92, but the list ends
                // at 104. The error is reported there, where the consumers would begin, and not at
                // the start of the record.
                putU32(b, 92, 0x00520011);
                return 104;
            } },
        { "became-live record with a consumer count", ReadError::CacheMapRecordInvalid,
            [](Bytes& b) {
                putU32(b, 104, 0x00130014);
                return 104;
            } },
        { "table row with caller tag 0", ReadError::LayoutKeyTagZero,
            [](Bytes& b) {
                // This is byte 8 of the table, which starts at 120. Faults inside the table are
                // therefore reported by their position in the whole blob.
                putU32(b, 128, 0);
                return 128;
            } },
    };
    for (const auto& fault : faults) {
        // A new blob for each fault, so that the damage does not add up.
        Bytes blob = writeCacheMap(sampleDiff(), true, oneRowTable());
        const std::uint64_t at = fault.mutate(blob);
        CacheMapView view;
        const ReadStatus status = readMap(blob, view);
        EXPECT_EQ(status.error, fault.expected)
            << fault.name << ": got " << readErrorName(status.error) << " at " << status.offset;
        EXPECT_EQ(status.offset, at) << fault.name;
    }
}

// Cuts the blob at every length from 0 to one byte short. Any cut has to fail, because below 16
// bytes the header is incomplete and above that the two stored lengths no longer match the size.
// Which error comes back is left open.
TEST(CacheMapReader, EveryTruncationIsRejected)
{
    const Bytes blob = writeCacheMap(sampleDiff(), true, oneRowTable());
    CacheMapView view;
    for (std::size_t length = 0; length < blob.size(); ++length) {
        Bytes cut(blob.begin(), blob.begin() + length);
        EXPECT_FALSE(readMap(cut, view).ok()) << "length " << length;
    }
}

} // namespace
