/*
 * A symbol table collects the slots a program uses, in four rows, and a list of symbols. Marking a
 * slot hands out ids in order of first use; finalize then removes, renumbers and sorts, after
 * which symbols can be looked up by uid; write turns the result into 4-byte records and fix-ups.
 * The tests follow these steps, mostly one at a time, so that the ids can be checked before and
 * after finalize. The writing tests go through a real image buffer and compare exact bytes.
 */
#include "linker/function/symbol_table.h"

#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SymbolTable, FirstUseGivesTheNextIdLaterUsesOrFlags)
{
    SymbolTable table;
    // The arguments are row, slot, component count, type code and flag, and the result is the
    // slot's flags after the call.
    EXPECT_EQ(table.markSlotUsed(1, 5, 3, 1, SlotWord::kRead), SlotWord::kRead);
    const SlotRow& row = table.rows[1];
    // The row grows to slot + 1 entries. Those skipped on the way, such as slot 0, have kNoId and
    // do not count as used.
    ASSERT_EQ(row.slots.size(), 6u);
    EXPECT_EQ(row.count, 1u);
    EXPECT_EQ(row.slots[5].id, 0u);
    EXPECT_EQ(row.slots[5].components, 3);
    EXPECT_EQ(row.slots[5].typeCode, 1);
    EXPECT_EQ(row.slots[0].id, SlotWord::kNoId);
    EXPECT_FALSE(row.isSlotUsed(0));

    // A second use keeps the id and what the first use stored.
    EXPECT_EQ(table.markSlotUsed(1, 5, 4, 2, SlotWord::kWritten), SlotWord::kRead | SlotWord::kWritten);
    EXPECT_EQ(row.slots[5].id, 0u);
    EXPECT_EQ(row.slots[5].components, 3);
    EXPECT_EQ(row.count, 1u);

    table.markSlotUsed(1, 2, 1, 1, SlotWord::kRead);
    EXPECT_EQ(row.slots[2].id, 1u);
    EXPECT_EQ(row.count, 2u);

    // A slot that only carries the global mark is not in use yet.
    SlotRow globals;
    globals.slots.resize(1);
    globals.slots[0].flags = SlotWord::kGlobal;
    globals.markSlotUsed(0, 1, 1, SlotWord::kRead);
    EXPECT_EQ(globals.slots[0].id, 0u);
    EXPECT_EQ(globals.count, 1u);

    // Row 4 is past the last row: nothing is marked and the flags returned are 0.
    EXPECT_EQ(table.markSlotUsed(4, 0, 1, 1, SlotWord::kRead), 0);
}

TEST(SymbolTable, FinalizeDropsTheTextureCoordinateSlot)
{
    struct Case {
        std::vector<std::uint32_t> slotsInUseOrder;
        std::uint32_t count;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ids; // slot, id
    };
    // Ids are first given in use order, so {8, 9, 2} starts as 8:0, 9:1, 2:2. Dropping slot 8
    // leaves a gap, and the rest are numbered again by slot: 2:0, 9:1. Without slot 8 no gap
    // arises and the first ids stay.
    const Case cases[] = {
        {{3, 8}, 1, {{3, 0}}},
        {{8, 3}, 1, {{3, 0}}},             // renumbered after the drop
        {{8, 9, 2}, 2, {{2, 0}, {9, 1}}},  // slot order, not first-use order
        {{8}, 0, {}},
        {{4, 2}, 2, {{4, 0}, {2, 1}}},     // no slot 8: ids stay as handed out
    };
    for (const Case& c : cases) {
        SymbolTable table;
        for (std::uint32_t slot : c.slotsInUseOrder) {
            table.markSlotUsed(0, slot, 2, 1, SlotWord::kRead);
        }
        std::uint32_t counter = 0;
        table.finalize(counter);
        const SlotRow& row = table.rows[0];
        EXPECT_EQ(row.count, c.count);
        // In the last case the row ends at slot 4, so this also asks about a slot past the end,
        // which counts as not used.
        EXPECT_FALSE(row.isSlotUsed(8));
        for (auto [slot, id] : c.ids) {
            EXPECT_EQ(row.slots[slot].id, id) << "slot " << slot;
        }
    }
}

TEST(SymbolTable, FinalizeMakesWrittenSlotsOfRowTwoGlobal)
{
    SymbolTable table;
    table.markSlotUsed(2, 7, 1, 1, SlotWord::kRead);
    table.markSlotUsed(2, 1, 1, 1, SlotWord::kWritten);
    table.markSlotUsed(2, 4, 1, 1, SlotWord::kRead);
    table.markSlotUsed(2, 4, 1, 1, SlotWord::kWritten);
    table.markSlotUsed(2, 3, 1, 1, SlotWord::kRead);
    std::uint32_t counter = 10;
    table.finalize(counter);

    const SlotRow& row = table.rows[2];
    EXPECT_EQ(counter, 12u);
    // Row 2 is left with two parts. Written slots 1 and 4 take global ids 10 and 11 from the
    // counter, in slot order. Slots 3 and 7 were only read and are numbered from 0 again, also in
    // slot order although 7 was marked first. The row's count covers just these two.
    EXPECT_EQ(row.count, 2u);
    EXPECT_EQ(row.slots[1].id, 10u);
    // The written flag has been replaced by the global mark. That is what keeps a second finalize
    // from taking new numbers for the same slots.
    EXPECT_EQ(row.slots[1].flags, SlotWord::kGlobal);
    EXPECT_EQ(row.slots[4].id, 11u);
    EXPECT_EQ(row.slots[3].id, 0u);
    EXPECT_EQ(row.slots[7].id, 1u);

    // Finalizing again hands out nothing and keeps the global numbers.
    table.finalize(counter);
    EXPECT_EQ(counter, 12u);
    EXPECT_EQ(row.slots[1].id, 10u);
    EXPECT_EQ(row.slots[4].id, 11u);
    EXPECT_EQ(row.count, 2u);
}

TEST(SymbolTable, FinalizeSortsSymbolsForFind)
{
    SymbolTable table;
    // The list is out of order and has two uids twice. The large uid has its top bit set, so it
    // sorts last as an unsigned number but would come first as a signed one.
    table.list = {{0x90000000, 1, 1}, {5, 4, 1}, {0x90000000, 2, 2}, {7, 1, 3}, {5, 3, 2}};
    std::uint32_t counter = 0;
    table.finalize(counter);

    ASSERT_EQ(table.list.size(), 3u);
    EXPECT_EQ(table.list[0].uid, 5u);
    // Uid 5 was added with 4 components and later with 3. The order of equal uids has to survive
    // sorting for the first of them to be kept.
    EXPECT_EQ(table.list[0].components, 4); // the first added of equal uids stays
    EXPECT_EQ(table.list[2].uid, 0x90000000u);

    const std::uint32_t present[] = {5, 7, 0x90000000};
    for (std::uint32_t i = 0; i < 3; ++i) {
        SymbolLookup found = table.find(present[i]);
        ASSERT_NE(found.symbol, nullptr);
        EXPECT_EQ(found.symbol->uid, present[i]);
        EXPECT_EQ(found.index, i);
    }
    // These lie below, between and above the uids present, so the search has to end without a
    // match at both ends and in the middle.
    for (std::uint32_t absent : {0u, 6u, 0xFFFFFFFFu}) {
        SymbolLookup missing = table.find(absent);
        EXPECT_EQ(missing.symbol, nullptr);
        EXPECT_EQ(missing.index, 0xFFFFFFFFu);
    }
}

TEST(SymbolTable, TableForKindPicksRowTwoOrThree)
{
    SymbolTable table;
    table.markSlotUsed(2, 1, 1, 1, SlotWord::kRead);
    table.markSlotUsed(3, 3, 2, 2, SlotWord::kRead);
    // Kind 8 selects row 2, and the other kinds tried here select row 3. The result points into
    // the row's own storage, so marking a higher slot afterwards may move it.
    EXPECT_EQ(table.tableForKind(8, 1), &table.rows[2].slots[1]);
    EXPECT_EQ(table.tableForKind(9, 3), &table.rows[3].slots[3]);
    EXPECT_EQ(table.tableForKind(5, 3), &table.rows[3].slots[3]);
    // Slot 2 is one past the end of this row, and slot 4 below is one past the end of row 3; both
    // give null.
    EXPECT_EQ(table.tableForKind(8, 2), nullptr);
    EXPECT_EQ(table.tableForKind(9, 4), nullptr);
}

// The bytes and fix-ups SymbolTable::write produces after two bytes of code.
struct Written {
    std::vector<std::uint8_t> bytes;
    std::vector<ImageFixup> fixups;
};

// Two bytes of code go in ahead of the table, so that an offset counted from the table and one
// counted from the block would differ. The bytes and fix-ups are copied out, because the image and
// the block end with this function.
Written writeTable(const SymbolTable& table)
{
    AlignedBytes storage;
    ImageBuffer image(storage);
    ImageBlock block(4);
    ImageCursor cursor;
    cursor.open(block, image);
    cursor.reserve(256);
    cursor.put(std::uint16_t{0xC0DE});
    table.write(cursor);
    cursor.close();
    const std::uint8_t* p = image.data() + block.start;
    return {{p + 2, p + block.size}, block.fixups};
}

TEST(SymbolTableWrite, GoldenBytesAndFixups)
{
    SymbolTable table;
    // Finalize is not called in this test, so the ids are those of first use. Records are placed
    // by id and not by slot: slot 5 comes before slot 2.
    table.markSlotUsed(0, 5, 4, 1, SlotWord::kRead); // id 0
    table.markSlotUsed(0, 2, 1, 2, SlotWord::kRead); // id 1
    table.markSlotUsed(0, 9, 2, 3, SlotWord::kRead); // id 2, then left unused
    // The slot no longer counts as used, but the row's count is still 3. A record for id 2 is
    // therefore written with no slot to fill it, and the filler bytes show.
    table.rows[0].slots[9].flags = 0;
    table.list = {{0x11223344, 3, 1}};
    table.markSlotUsed(1, 6, 2, 1, SlotWord::kRead);
    table.markSlotUsed(2, 0x0102, 1, 3, SlotWord::kRead);
    table.markSlotUsed(3, 1, 1, 1, SlotWord::kRead); // never written

    const std::vector<std::uint8_t> expected = {
        0x05, 0x00, 0x04, 0x01, // row 0, id 0: slot 5, float x4
        0x02, 0x00, 0x01, 0x02, // id 1: slot 2, integer x1
        0xD7, 0x00, 0xDF, 0xBA, // id 2: nothing filled it
        0x00, 0x00, 0x03, 0x01, // symbol: input slot by fix-up, float x3
        0x00, 0x00, 0x02, 0x01, // row 1, id 0: slot by fix-up, float x2
        0x00, 0x00, 0x01, 0x03, // row 2, id 0: boolean x1
    };
    const Written written = writeTable(table);
    EXPECT_EQ(written.bytes, expected);

    // Offsets count from the block start, two bytes before the table.
    const ImageFixup fixups[] = {{2 + 12, 3, 0x11223344}, {2 + 16, 4, 6}, {2 + 20, 5, 0x0102}};
    ASSERT_EQ(written.fixups.size(), std::size(fixups));
    for (std::size_t i = 0; i < std::size(fixups); ++i) {
        EXPECT_EQ(written.fixups[i].offset, fixups[i].offset) << i;
        EXPECT_EQ(written.fixups[i].kind, fixups[i].kind) << i;
        EXPECT_EQ(written.fixups[i].target, fixups[i].target) << i;
    }
}

TEST(SymbolTableWrite, EmptyRowsWriteNothingButSymbolsAreWritten)
{
    EXPECT_TRUE(writeTable(SymbolTable{}).bytes.empty());

    SymbolTable symbolsOnly;
    symbolsOnly.list = {{1, 1, 1}, {2, 4, 1}};
    const Written written = writeTable(symbolsOnly);
    // The uids 1 and 2 do not appear in the bytes. The first two bytes of each record are left
    // zero, and a fix-up stands for each symbol.
    const std::vector<std::uint8_t> expected = {0, 0, 0x01, 0x01, 0, 0, 0x04, 0x01};
    EXPECT_EQ(written.bytes, expected);
    EXPECT_EQ(written.fixups.size(), 2u);
}

TEST(SymbolTable, ResetEmptiesRowsAndSymbols)
{
    SymbolTable table;
    for (std::uint32_t r = 0; r < 4; ++r) {
        // Each row gets a different slot, so all four have entries of their own to lose and a row
        // missed by the reset would show.
        table.markSlotUsed(r, r + 1, 1, 1, SlotWord::kRead);
    }
    table.list.push_back({3, 1, 1});
    resetSymbolTable(table);
    for (const SlotRow& row : table.rows) {
        EXPECT_EQ(row.count, 0u);
        EXPECT_TRUE(row.slots.empty());
    }
    EXPECT_TRUE(table.list.empty());
}

} // namespace
