// The table of slots and graph inputs a generated program reads and writes:
// one row of slot words per slot category 0 to 3, and the list of graph
// inputs (symbols) read at run time. Filled by the code generators while
// they lower a graph, finalized and written by the shader writers.
//
// The code generators' side knows the rows as variable spaces addressed by
// IR kinds 5, 7, 8 and 9, the ids as indices and the symbol list as the
// engine-value list.
#pragma once

#include "linker/function/program_vector.h"

#include <cstdint>

class ImageCursor;

struct SlotWord {
    static constexpr std::uint16_t kRead = 1;
    static constexpr std::uint16_t kWritten = 2;
    // Given a number of the whole binary; such a slot left its row's table.
    static constexpr std::uint16_t kGlobal = 4;
    static constexpr std::uint32_t kNoId = 0xFFFFFFFFu;

    std::uint16_t flags = 0;
    std::uint8_t components = 0;
    std::uint8_t typeCode = 0;
    // Position in the row's serialized table (the code generators' index).
    std::uint32_t id = kNoId;
};

static_assert(sizeof(SlotWord) == 8);

// Used: any flag other than kGlobal.
constexpr bool isSlotWordUsed(const SlotWord& word) { return (word.flags & 0xFFFBu) != 0; }

struct SlotRow {
    // Used slots; also the next id handed out.
    std::uint32_t count = 0;
    // Indexed by slot number.
    ProgramVector<SlotWord> slots;

    // Grows the row to hold slot; on the slot's first use gives it the next
    // id and stores components and type code; ORs flags in. Returns the
    // slot's flags afterwards.
    std::uint16_t markSlotUsed(std::uint32_t slot, std::uint8_t components, std::uint8_t typeCode,
                               std::uint16_t flags);
    bool isSlotUsed(std::uint32_t slot) const;
    // Takes a used slot out of the row: count - 1, flags 0.
    void dropSlot(std::uint32_t slot);
    // Every written slot gets the next number of counter and leaves the row
    // (flags become kGlobal); the other used slots are renumbered from 0 in
    // slot order.
    void globalize(std::uint32_t& counter);
    // Used slots get ids 0, 1, 2, ... in slot order.
    void renumber();
};

// A graph input the program reads at run time (the code generators' engine
// value).
struct Symbol {
    std::uint32_t uid = 0;
    std::uint16_t components = 0;
    std::uint16_t typeCode = 0;
};

static_assert(sizeof(Symbol) == 8);

struct SymbolLookup {
    Symbol* symbol;
    std::uint32_t index;
};

struct SymbolTable {
    static constexpr std::uint32_t kRowCount = 4;

    // One per slot category 0 to 3.
    SlotRow rows[kRowCount];
    // The graph inputs read; sorted and unique after finalize.
    ProgramVector<Symbol> list;

    // Row r's markSlotUsed; a row beyond 3 is left alone and gives 0.
    std::uint16_t markSlotUsed(std::uint32_t row, std::uint32_t slot, std::uint8_t components,
                               std::uint8_t typeCode, std::uint16_t flags);
    // Sorts the symbols by uid dropping repeats; takes slot 8 (the texture
    // coordinate) out of row 0 and renumbers the rest; makes the written
    // slots of row 2 numbers of the whole binary, drawn from counter.
    void finalize(std::uint32_t& counter);
    // Appends a graph input read at run time (engine-value list entry).
    void addEngineValue(std::uint32_t uid, std::uint16_t components, std::uint16_t typeCode);
    // Binary search of the sorted list; {null, 0xFFFFFFFF} when absent.
    SymbolLookup find(std::uint32_t uid);
    // Slot word of row 2 for IR kind 8, of row 3 for any other kind; null for
    // a slot beyond the row.
    SlotWord* tableForKind(std::uint32_t kind, std::uint32_t slot);
    // Writes the serialized table at the cursor, which has room for it:
    // row 0's table, the symbols (each with a kind-3 fix-up on its uid), then
    // the tables of rows 1 and 2 (kind-4 and kind-5 fix-ups on the slot
    // numbers). Row 3 is not written; the table holds no counts.
    void write(ImageCursor& cursor) const;
    // Bytes write appends: one word per used slot of rows 0 to 2 and per
    // symbol.
    std::uint64_t writtenSize() const;
};

void resetSlotRow(SlotRow& row);
void resetSymbolTable(SymbolTable& table);
