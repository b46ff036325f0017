/*
 * Collects the slots and graph inputs a program uses, then serializes them as four-byte entries.
 * Marking a slot hands out ids in order of first use, and an id is the entry's position in its
 * row's table. finalize changes the counts, the ids and the order of the list, so it must run
 * before find, writtenSize and write. write relies on the ids of a row running from 0 to count - 1
 * without gaps.
 */
#include "linker/function/symbol_table.h"

#include "linker/image/image_cursor.h"

#include <algorithm>

namespace {

// Value stored in every entry of a row table before the used slots fill it.
constexpr std::uint32_t kUnusedEntry = 0xBADF00D7u;

// The row's fix-up kind on the slot number; 0 for row 0, whose entries carry
// the slot number itself.
constexpr std::int32_t kRowFixupKind[] = {0, 4, 5};
constexpr std::int32_t kSymbolFixupKind = 3;

// Type code 1 with 3 components gives 0x0103.
std::uint16_t typeWord(std::uint32_t typeCode, std::uint32_t components)
{
    return static_cast<std::uint16_t>(typeCode << 8 | components);
}

void writeRow(ImageCursor& cursor, const SlotRow& row, std::int32_t fixupKind)
{
    if (row.count == 0) {
        return;
    }
    const std::uint64_t start = cursor.position();
    // The whole table is filled first because the slots are visited in slot order while their ids
    // may jump back and forth.
    for (std::uint32_t i = 0; i < row.count; ++i) {
        cursor.put(kUnusedEntry);
    }
    for (std::uint32_t slot = 0; slot < row.slots.size(); ++slot) {
        const SlotWord& word = row.slots[slot];
        // An id outside the table would write past the room made for it.
        if (!isSlotWordUsed(word) || word.id >= row.count) {
            continue;
        }
        cursor.setPosition(start + 4 * std::uint64_t{word.id});
        if (fixupKind == 0) {
            cursor.put(static_cast<std::uint16_t>(slot));
        } else {
            // The slot number travels as the fix-up's target, so the field itself stays zero until
            // the category's base is known.
            cursor.addFixup(fixupKind, slot);
            cursor.put(std::uint16_t{0});
        }
        cursor.put(typeWord(word.typeCode, word.components));
    }
    // The last entry written need not be the table's last, so the cursor is moved to the end for
    // whatever follows.
    cursor.setPosition(start + 4 * std::uint64_t{row.count});
}

} // namespace

std::uint16_t SlotRow::markSlotUsed(std::uint32_t slot, std::uint8_t components, std::uint8_t typeCode,
                                    std::uint16_t flags)
{
    if (slot >= slots.size()) {
        slots.resize(std::size_t{slot} + 1);
    }
    SlotWord& word = slots[slot];
    // The first use decides components and type code; later calls only add flags. The flags need a
    // bit other than kGlobal, or the slot still counts as unused.
    if (!isSlotWordUsed(word)) {
        word.id = count++;
        word.components = components;
        word.typeCode = typeCode;
    }
    word.flags |= flags;
    return word.flags;
}

bool SlotRow::isSlotUsed(std::uint32_t slot) const
{
    return count != 0 && slot < slots.size() && isSlotWordUsed(slots[slot]);
}

// Leaves a gap in the ids, so renumber must follow if slots remain: dropping id 1 of 0, 1, 2 makes
// count 2, and writeRow would then skip id 2.
void SlotRow::dropSlot(std::uint32_t slot)
{
    if (isSlotUsed(slot)) {
        --count;
        slots[slot].flags = 0;
    }
}

void SlotRow::renumber()
{
    std::uint32_t next = 0;
    for (SlotWord& word : slots) {
        if (isSlotWordUsed(word)) {
            word.id = next++;
        }
    }
}

void SlotRow::globalize(std::uint32_t& counter)
{
    std::uint32_t next = 0;
    for (SlotWord& word : slots) {
        // Tested first, so a slot both read and written becomes global. With counter at 10 and
        // slots 0 read, 1 written, 2 read, the ids become 0, 10, 1, count falls to 2 and counter
        // ends at 11.
        if ((word.flags & SlotWord::kWritten) != 0) {
            word.id = counter++;
            --count;
            word.flags = SlotWord::kGlobal;
        } else if (isSlotWordUsed(word)) {
            // Slots already made global keep their numbers.
            word.id = next++;
        }
    }
}

std::uint16_t SymbolTable::markSlotUsed(std::uint32_t row, std::uint32_t slot, std::uint8_t components,
                                        std::uint8_t typeCode, std::uint16_t flags)
{
    if (row >= kRowCount) {
        return 0;
    }
    return rows[row].markSlotUsed(slot, components, typeCode, flags);
}

void SymbolTable::finalize(std::uint32_t& counter)
{
    // The stable order lets the entry added first survive among equal uids, with its components
    // and type code.
    std::stable_sort(list.begin(), list.end(), [](const Symbol& a, const Symbol& b) { return a.uid < b.uid; });
    list.erase(std::unique(list.begin(), list.end(), [](const Symbol& a, const Symbol& b) { return a.uid == b.uid; }),
               list.end());

    constexpr std::uint32_t kTextureCoordinateSlot = 8;
    SlotRow& inputs = rows[0];
    if (inputs.isSlotUsed(kTextureCoordinateSlot)) {
        inputs.dropSlot(kTextureCoordinateSlot);
        if (inputs.count != 0) {
            inputs.renumber();
        }
    }
    rows[2].globalize(counter);
}

void SymbolTable::addEngineValue(std::uint32_t uid, std::uint16_t components, std::uint16_t typeCode)
{
    list.push_back(Symbol{uid, components, typeCode});
}

SymbolLookup SymbolTable::find(std::uint32_t uid)
{
    // Needs the list sorted by uid, so inputs appended after finalize may be missed. The returned
    // pointer lasts only until the list changes.
    auto it = std::lower_bound(list.begin(), list.end(), uid, [](const Symbol& s, std::uint32_t u) { return s.uid < u; });
    if (it == list.end() || it->uid != uid) {
        return {nullptr, 0xFFFFFFFFu};
    }
    return {&*it, static_cast<std::uint32_t>(it - list.begin())};
}

SlotWord* SymbolTable::tableForKind(std::uint32_t kind, std::uint32_t slot)
{
    SlotRow& row = rows[kind == 8 ? 2 : 3];
    return slot < row.slots.size() ? &row.slots[slot] : nullptr;
}

void SymbolTable::write(ImageCursor& cursor) const
{
    writeRow(cursor, rows[0], kRowFixupKind[0]);
    for (const Symbol& symbol : list) {
        cursor.addFixup(kSymbolFixupKind, symbol.uid);
        cursor.put(std::uint16_t{0});
        cursor.put(typeWord(symbol.typeCode, symbol.components));
    }
    writeRow(cursor, rows[1], kRowFixupKind[1]);
    writeRow(cursor, rows[2], kRowFixupKind[2]);
}

std::uint64_t SymbolTable::writtenSize() const
{
    // Row 3 is left out, as in write; both must change together.
    return 4 * (std::uint64_t{rows[0].count} + list.size() + rows[1].count + rows[2].count);
}

void resetSlotRow(SlotRow& row)
{
    // count is also the next id, so it restarts along with the slots.
    row.count = 0;
    row.slots.clear();
}

void resetSymbolTable(SymbolTable& table)
{
    for (SlotRow& row : table.rows) {
        resetSlotRow(row);
    }
    table.list.clear();
}
