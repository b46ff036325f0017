/*
 * Builds layout tables, turns them into cache map blobs and compares these with literal words and
 * with what the engine-side reader gives back. A blob is a 16-byte header, a diff section and a
 * copy of the table: firstMap makes one with an empty diff, while nextMap is handed an earlier
 * blob and relates its table to the new one. The literal words pin the layout, and readBack shows
 * that the reader accepts it. Later cases alter the earlier blob and check which changes are
 * refused, with the output left as it was.
 */
#include "linker/binary/cache_map_writer.h"

#include "linker/binary/layout_table.h"
#include "linker/linker.h"
#include "platform/engine/cache_map_reader.h"
#include "platform/engine/engine_read_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <span>
#include <vector>

namespace {

using Words = std::vector<std::uint32_t>;

LinkerString bytesOf(const Words& words)
{
    LinkerString out;
    for (std::uint32_t word : words) {
        appendLayoutWord(out, word);
    }
    return out;
}

// Copies with memcpy because the bytes need not be aligned for a 32-bit read. A tail shorter than
// four bytes is dropped: 10 bytes give 2 words.
Words wordsOf(const LinkerString& bytes, std::size_t from = 0)
{
    Words words;
    for (std::size_t at = from; at + 4 <= bytes.size(); at += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes.data() + at, 4);
        words.push_back(word);
    }
    return words;
}

const std::uint8_t* dataOf(const LinkerString& bytes)
{
    return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

// Setters in `fill` address a row by its position in `keys`, not by the graph's uid. The expected
// diffs rely on the defaults: an unset node is absent from the binary, an unset input is live
// without a slot (0xFFFF).
LinkerString tableOf(const LinkerVector<LayoutKey>& keys, const std::function<void(LayoutTable&)>& fill)
{
    LayoutTable table(keys);
    fill(table);
    LinkerString bytes;
    table.write(bytes);
    return bytes;
}

// A cache map made without a previous one, as the first build gives.
LinkerString firstMap(const LinkerString& table)
{
    LinkerString blob;
    EXPECT_EQ(writeCacheMap(blob, dataOf(table), table.size(), nullptr), LinkResult::kOk);
    return blob;
}

// A map for `table` made after the build whose map was `previous`.
LinkerString nextMap(const LinkerString& table, const LinkerString& previous)
{
    LinkerString blob;
    EXPECT_EQ(writeCacheMap(blob, dataOf(table), table.size(), previous.data(), previous.size()), LinkResult::kOk);
    return blob;
}

// A failed read is reported, yet the view is still returned, so callers assert on its sizes before
// they index into it.
StandInEngine::CacheMapView readBack(const LinkerString& blob)
{
    StandInEngine::CacheMapView view;
    const StandInEngine::ReadStatus status
        = StandInEngine::CacheMapReader::read(std::span<const std::uint8_t>(dataOf(blob), blob.size()), view);
    EXPECT_TRUE(status.ok()) << StandInEngine::readErrorName(status.error) << " at " << status.offset;
    return view;
}

// The diff section of a blob, after the 16-byte header.
Words diffOf(const LinkerString& blob)
{
    // Word 2 is the diff length in bytes, not words. It is 0 in a first map.
    const Words header = wordsOf(blob.substr(0, 16));
    return wordsOf(blob.substr(16, header.at(2)));
}

const std::uint32_t kOne[] = { 1 };

TEST(CacheMapWriterTest, FirstMapIsTheHeaderAndTheTable)
{
    const LinkerVector<LayoutKey> keys = { { 1, 2, 1, 1 } };
    const LinkerString table = tableOf(keys, [](LayoutTable& t) {
        t.setNode(0, 0, 0);
        t.setInputSlot(0, 0, 16);
    });
    const LinkerString blob = firstMap(table);
    // The length is passed because the literal holds zero bytes, at which a plain C string would
    // end. Words are little-endian: the magic reads as 0x434D4150, then come version 0x00010000
    // (major version in the upper half) and a diff length of 0.
    const LinkerString header("\x50\x41\x4D\x43\x00\x00\x01\x00\x00\x00\x00\x00", 12);
    EXPECT_EQ(blob.substr(0, 12), header);
    EXPECT_EQ(wordsOf(blob.substr(12, 4)), Words { static_cast<std::uint32_t>(table.size()) });
    EXPECT_EQ(blob.substr(16), table);

    const StandInEngine::CacheMapView view = readBack(blob);
    EXPECT_FALSE(view.hasDiff);
    ASSERT_EQ(view.table.rows.size(), 1u);
}

// Old build: graphs 1 (three nodes, five inputs), 2 and 3 (two nodes). New
// build: graph 1 changed, graph 2 gone, graph 3 with three nodes, graph 4 new.
TEST(CacheMapWriterTest, DiffPairsMatchingGraphsOnly)
{
    // The third and fourth numbers of a key are its node and input counts. The new keys come in
    // another order, so pairing must go by key: graph 1 is row 0 here and row 2 there. Graph 3 has
    // two nodes here and three there, so it adds nothing to the diff.
    const LinkerVector<LayoutKey> oldKeys = { { 1, 1, 3, 5 }, { 2, 1, 1, 0 }, { 3, 1, 2, 1 } };
    const LinkerString oldTable = tableOf(oldKeys, [](LayoutTable& t) {
        t.setNode(0, 0, 0);
        t.setNode(0, 1, 1);
        t.setNode(0, 2, 2);
        t.setInputSlot(0, 0, 16);
        const std::uint32_t oldConstant[] = { 1 };
        const std::uint32_t oldConsumers[] = { 1 };
        t.setInputConstant(0, 1, oldConstant, 1, oldConsumers);
        t.setInputSlot(0, 2, 17);
        const std::uint32_t three[] = { 3 };
        const std::uint32_t zero[] = { 0 };
        t.setInputConstant(0, 3, three, 1, zero);
        const std::uint32_t seven[] = { 7 };
        t.setInputConstant(0, 4, seven, 1, zero);
        t.setNode(1, 0, 3);
        t.setNode(2, 0, 4);
        t.setNode(2, 1, 5);
        t.setInputSlot(2, 0, 18);
    });
    const LinkerVector<LayoutKey> newKeys = { { 4, 1, 1, 0 }, { 3, 1, 3, 1 }, { 1, 1, 3, 5 } };
    const LinkerString newTable = tableOf(newKeys, [](LayoutTable& t) {
        t.setNode(0, 0, 0);
        t.setNode(1, 0, 1);
        t.setNode(1, 1, 2);
        t.setNode(1, 2, 3);
        t.setInputSlot(1, 0, 16);
        t.setNode(2, 0, 4);
        t.setNode(2, 2, 5);
        t.setInputSlot(2, 0, 18);
        const std::uint32_t two[] = { 2 };
        const std::uint32_t changedConsumers[] = { 4, 5 };
        t.setInputConstant(2, 1, two, 1, changedConsumers);
        const std::uint32_t nineTen[] = { 9, 10 };
        const std::uint32_t five[] = { 5 };
        t.setInputConstant(2, 2, nineTen, 2, five);
        t.setInputSlot(2, 3, 19);
        const std::uint32_t seven[] = { 7 };
        // Only the consumer changed, from node 0 to node 5; the value is still 7, so input 4
        // appears nowhere in the diff.
        t.setInputConstant(2, 4, seven, 1, five);
    });

    const LinkerString blob = nextMap(newTable, firstMap(oldTable));
    // The first five words are the counts of node pairs, slot pairs and changed nodes, then the
    // byte lengths of the two lists of variable-sized entries. Pairs put the new value first. A
    // packed word has a slot in its low half, then 4 bits for the number of value words and 12
    // bits for the number of consumers: 0x00120011 is slot 17 with 2 values and 1 consumer, 16
    // bytes in all.
    const Words expected = {
        2, 1, 2, 16, 8, 4, 0, 5, 2, // nodes 0 and 2 of graph 1; node 1 is not in the new binary
        18, 16, // input 0 of graph 1 moved from slot 16 to 18
        4, 5, // the nodes embedding input 1, whose value changed
        0x00120011u, 9, 10, 5, // input 2: old slot 17, now the constant {9, 10} read by node 5
        0x00010013u, 3, // input 3: now in slot 19, the old binary embedded 3
    };
    EXPECT_EQ(diffOf(blob), expected);
    EXPECT_EQ(blob.substr(16 + 4 * expected.size()), newTable);

    const StandInEngine::CacheMapView view = readBack(blob);
    ASSERT_TRUE(view.hasDiff);
    ASSERT_EQ(view.diff.becameConstant.size(), 1u);
    EXPECT_EQ(view.diff.becameConstant[0].oldSlot(), 17u);
    EXPECT_EQ(view.diff.becameConstant[0].consumers, Words { 5 });
    ASSERT_EQ(view.diff.becameLive.size(), 1u);
    EXPECT_EQ(view.diff.becameLive[0].newSlot(), 19u);
    EXPECT_EQ(view.diff.becameLive[0].values, Words { 3 });
}

// Both tables hold one graph of two nodes and two inputs.
struct PairCase {
    const char* what;
    std::function<void(LayoutTable&)> fillOld;
    std::function<void(LayoutTable&)> fillNew;
    Words diff;
};

void PrintTo(const PairCase& c, std::ostream* os)
{
    *os << c.what;
}

class CacheMapPairTest : public testing::TestWithParam<PairCase> { };

TEST_P(CacheMapPairTest, DiffOfOneGraph)
{
    SCOPED_TRACE(GetParam().what);
    const LinkerVector<LayoutKey> keys = { { 9, 9, 2, 2 } };
    const LinkerString oldTable = tableOf(keys, GetParam().fillOld);
    const LinkerString newTable = tableOf(keys, GetParam().fillNew);
    const LinkerString blob = nextMap(newTable, firstMap(oldTable));
    EXPECT_EQ(diffOf(blob), GetParam().diff);
    readBack(blob);
}

// Names node 1 as consumer again and again. Repeats are not folded: 4094 consumers give 4094
// changed entries, while 4095, the largest number 12 bits can hold, is already too many.
void bigConstant(LayoutTable& t, std::uint32_t value, std::uint32_t consumers)
{
    Words list(consumers, 1);
    const std::uint32_t words[] = { value };
    t.setInputConstant(0, 1, words, 1, list);
}

// Pairs are unique by their new value. In the first case old nodes 1 and 2 both became node 3, so
// (3, 1) stays and (3, 2) is dropped. In the second, input 0 gives (0xFFFF, 5), and input 1 would
// give (0xFFFF, 0xFFFF), which has the same new slot and is dropped too.
const PairCase kPairCases[] = {
    { "merged nodes keep the pair met first",
        [](LayoutTable& t) {
            t.setNode(0, 0, 1);
            t.setNode(0, 1, 2);
        },
        [](LayoutTable& t) {
            t.setNode(0, 0, 3);
            t.setNode(0, 1, 3);
            t.setInputSlot(0, 0, 20);
            t.setInputSlot(0, 1, 21);
        },
        { 1, 2, 0, 0, 0, 3, 1, 20, 0xFFFF, 21, 0xFFFF } },
    { "a live input without a slot still pairs; slot pairs keep the first met",
        [](LayoutTable& t) { t.setInputSlot(0, 0, 5); }, [](LayoutTable&) {}, { 0, 1, 0, 0, 0, 0xFFFF, 5 } },
    { "an unchanged constant says nothing", [](LayoutTable& t) { t.setInputConstant(0, 0, kOne, 1, {}); },
        [](LayoutTable& t) { t.setInputConstant(0, 0, kOne, 1, {}); }, { 0, 1, 0, 0, 0, 0xFFFF, 0xFFFF } },
    { "a changed constant with 4094 consumers lists them", [](LayoutTable& t) { bigConstant(t, 1, 4094); },
        [](LayoutTable& t) {
            t.setNode(0, 0, 0);
            bigConstant(t, 2, 4094);
        },
        [] {
            // Input 0 is unset on both sides and gives the pair (0xFFFF, 0xFFFF). Node 0 gives
            // none, as the old table leaves it unset.
            Words diff = { 0, 1, 4094, 0, 0, 0xFFFF, 0xFFFF };
            diff.insert(diff.end(), 4094, 1);
            return diff;
        }() },
    { "a changed constant with 4095 consumers drops nodes, changes and new constants",
        [](LayoutTable& t) {
            t.setNode(0, 0, 0);
            t.setInputSlot(0, 0, 30);
            bigConstant(t, 1, 4095);
        },
        [](LayoutTable& t) {
            // Node 0 is in both tables and input 0 went from slot 30 to a constant, so a shorter
            // consumer list would leave a node pair and a new-constant entry. The long list of
            // input 1 wipes both, although it comes after them.
            t.setNode(0, 0, 0);
            t.setInputConstant(0, 0, kOne, 1, {});
            bigConstant(t, 2, 4095);
        },
        { 0, 0, 0, 0, 0 } },
    { "dropped results keep slot pairs and inputs that became live",
        [](LayoutTable& t) {
            t.setNode(0, 0, 0);
            t.setInputConstant(0, 0, kOne, 1, {});
            bigConstant(t, 1, 4095);
        },
        [](LayoutTable& t) {
            t.setNode(0, 0, 0);
            // Input 0 went from the constant 1 to slot 40 (0x28). Its 8-byte entry names no nodes
            // and survives.
            t.setInputSlot(0, 0, 40);
            bigConstant(t, 2, 5000);
        },
        { 0, 0, 0, 0, 8, 0x00010028u, 1 } },
};

INSTANTIATE_TEST_SUITE_P(Cases, CacheMapPairTest, testing::ValuesIn(kPairCases));

TEST(CacheMapWriterTest, GraphsWithOtherCountsNeverPair)
{
    // The same graph with one node more: the old row is passed over and the
    // next old row of equal uid and tag pairs.
    const LinkerVector<LayoutKey> oldKeys = { { 5, 5, 1, 0 }, { 5, 5, 2, 0 } };
    const LinkerString oldTable = tableOf(oldKeys, [](LayoutTable& t) {
        t.setNode(0, 0, 7);
        t.setNode(1, 0, 8);
    });
    const LinkerVector<LayoutKey> newKeys = { { 5, 5, 2, 0 } };
    const LinkerString newTable = tableOf(newKeys, [](LayoutTable& t) { t.setNode(0, 0, 1); });
    // The old row with two nodes pairs, and only its node 0 is set on both sides, which gives (1,
    // 8). The 7 from the one-node row must not show up.
    EXPECT_EQ(diffOf(nextMap(newTable, firstMap(oldTable))), (Words { 1, 0, 0, 0, 0, 1, 8 }));

    const LinkerVector<LayoutKey> otherKeys = { { 5, 5, 3, 0 } };
    const LinkerString otherTable = tableOf(otherKeys, [](LayoutTable& t) { t.setNode(0, 0, 1); });
    // Without a matching row the diff is still written, as five zero words, unlike in a first map.
    EXPECT_EQ(diffOf(nextMap(otherTable, firstMap(oldTable))), (Words { 0, 0, 0, 0, 0 }));
}

TEST(CacheMapWriterTest, HeaderNamesThePreviousTable)
{
    const LinkerVector<LayoutKey> keys = { { 1, 1, 1, 0 } };
    const LinkerString table = tableOf(keys, [](LayoutTable& t) { t.setNode(0, 0, 0); });
    const LinkerString second = nextMap(table, firstMap(table));
    CacheMapWriter writer(dataOf(table), table.size());
    ASSERT_TRUE(readCacheMapHeader(writer, second.data(), second.size()));
    // Both maps hold the same table, so the diff is five words and the node pair (0, 0), 28 bytes.
    // The pointer must land right after them, inside the blob itself.
    EXPECT_EQ(writer.previousTable(), dataOf(second) + 16 + 28);
    EXPECT_EQ(LinkerString(reinterpret_cast<const char*>(writer.previousTable()), table.size()), table);

    // A holder that does not know the length is trusted up to the header's lengths.
    LinkerString third;
    EXPECT_EQ(writeCacheMap(third, dataOf(table), table.size(), second.data()), LinkResult::kOk);
    EXPECT_EQ(third, second);
}

// A valid previous blob, changed in one place.
struct BadPrevious {
    const char* what;
    // Index 0 together with word 0 means no change, so a zeroed magic cannot be written as a case.
    std::size_t wordIndex;
    std::uint32_t word;
    std::size_t keep; // bytes of the blob the holder says it has; 0: all
    std::uint32_t result;
};

void PrintTo(const BadPrevious& c, std::ostream* os)
{
    *os << c.what;
}

class CacheMapPreviousTest : public testing::TestWithParam<BadPrevious> { };

TEST_P(CacheMapPreviousTest, PreviousBlobIsChecked)
{
    const BadPrevious& c = GetParam();
    SCOPED_TRACE(c.what);
    const LinkerVector<LayoutKey> keys = { { 1, 1, 1, 1 } };
    const LinkerString table = tableOf(keys, [](LayoutTable& t) {
        t.setNode(0, 0, 0);
        t.setInputConstant(0, 0, kOne, 1, {});
    });
    LinkerString previous = firstMap(table);
    if (c.wordIndex != 0 || c.word != 0) {
        const LinkerString word = bytesOf({ c.word });
        previous.replace(4 * c.wordIndex, 4, word);
    }
    // The unaltered blob has 52 bytes: the header and a table of 9 words. Keeping 48 cuts off the
    // last word, and a table length of 44 would need 60 bytes. The huge values would vanish in
    // 32-bit arithmetic: 16 + 0xFFFFFFF0 and 4 * 0x40000000 both wrap to 0, so a bounds check done
    // in 32 bits would let them pass.
    const std::size_t length = c.keep == 0 ? previous.size() : c.keep;

    // The writer appends, so on success the map starts after these 9 bytes.
    LinkerString out("untouched");
    EXPECT_EQ(writeCacheMap(out, dataOf(table), table.size(), previous.data(), length), c.result);
    if (c.result == LinkResult::kOk) {
        readBack(out.substr(9));
    } else {
        EXPECT_EQ(out, "untouched") << "nothing is written on failure";
    }
}

// Blob words: 0 magic, 1 version, 2 diff length, 3 table length (36), then
// the table: 4 row count, 5-8 key, 9 node word, 10 packed entry, 11 extra
// count, 12 the value word.
const BadPrevious kBadPrevious[] = {
    { "valid as written", 0, 0, 0, LinkResult::kOk },
    { "minor version ignored", 1, 0x00010005u, 0, LinkResult::kOk },
    { "bad magic", 0, 0x434D4151u, 0, LinkResult::kBadCacheMap },
    { "magic in the other byte order", 0, 0x50414D43u, 0, LinkResult::kBadCacheMap },
    { "major version 2", 1, 0x00020000u, 0, LinkResult::kBadCacheMap },
    { "major version 0", 1, 0x0000FFFFu, 0, LinkResult::kBadCacheMap },
    { "empty table", 3, 0, 0, LinkResult::kBadCacheMap },
    { "shorter than its header", 0, 0, 12, LinkResult::kBadCacheMap },
    { "table longer than the blob", 3, 44, 0, LinkResult::kBadCacheMap },
    { "diff longer than the blob", 2, 0xFFFFFFF0u, 0, LinkResult::kBadCacheMap },
    { "cut inside its table", 0, 0, 48, LinkResult::kBadCacheMap },
    { "more rows than bytes", 4, 2, 0, LinkResult::kBadCacheMap },
    { "row counts past the table", 7, 0x40000000u, 0, LinkResult::kBadCacheMap },
    { "extra count past the table", 11, 0x40000000u, 0, LinkResult::kBadCacheMap },
    { "extra count differs from the entries", 10, 0x0002FFFFu, 0, LinkResult::kBadCacheMap },
    // One extra word either way, but a constant without value words.
    { "constant without value words", 10, 0x0010FFFFu, 0, LinkResult::kBadCacheMap },
};

INSTANTIATE_TEST_SUITE_P(Cases, CacheMapPreviousTest, testing::ValuesIn(kBadPrevious));

// The row count fits the bytes at 20 bytes a row, but the first row is
// longer, so the second row's key would run past the table.
TEST(CacheMapWriterTest, SecondRowKeyPastTheTableIsRefused)
{
    // After the row count 40 bytes remain, just enough for 2 rows of 20. The first row takes a
    // 4-word key, 2 node words and an extra count of 0, 28 bytes, which leaves 12 where the second
    // key needs 16.
    const Words table = { 2, 1, 1, 2, 0, 0, 1, 0, 7, 7, 7 };
    LinkerString previous
        = bytesOf({ kCacheMapMagic, kCacheMapVersion, 0, 4 * static_cast<std::uint32_t>(table.size()) });
    previous += bytesOf(table);
    const LinkerString fresh = bytesOf({ 0 });
    LinkerString out;
    EXPECT_EQ(
        writeCacheMap(out, dataOf(fresh), fresh.size(), previous.data(), previous.size()), LinkResult::kBadCacheMap);
    EXPECT_TRUE(out.empty());
}

// In build 2 the blob handed in has a diff of its own, which the writer must step over to find the
// old table. That build pairs nodes 2 and 3 with 1 and 2, and lists node 2 as changed because the
// constant it embeds went from 1 to 2.
TEST(CacheMapWriterTest, ChainedMapsStayReadable)
{
    const LinkerVector<LayoutKey> keys = { { 1, 1, 2, 1 } };
    LinkerString blob;
    for (std::uint32_t build = 0; build < 3; ++build) {
        const LinkerString table = tableOf(keys, [build](LayoutTable& t) {
            t.setNode(0, 0, build);
            t.setNode(0, 1, build + 1);
            const std::uint32_t value[] = { build };
            const std::uint32_t consumers[] = { build };
            t.setInputConstant(0, 0, value, 1, consumers);
        });
        blob = build == 0 ? firstMap(table) : nextMap(table, blob);
        const StandInEngine::CacheMapView view = readBack(blob);
        EXPECT_EQ(view.hasDiff, build != 0);
        if (build != 0) {
            EXPECT_EQ(view.diff.changed, Words { build });
            ASSERT_EQ(view.diff.nodePairs.size(), 2u);
            EXPECT_EQ(view.diff.nodePairs[0].newValue, build);
            EXPECT_EQ(view.diff.nodePairs[0].oldValue, build - 1);
        }
    }
}

} // namespace
