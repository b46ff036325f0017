// The input/output layout table of one build: for each graph recorded with a
// layout key, the binary index of each of its nodes and, for each of its
// inputs, either the engine slot it reads at run time or the constant value
// folded into the code with the nodes that embed it. The engine pairs the
// tables of two builds to carry its cached node results across a rebuild.
//
// Byte form, all u32 little-endian: a row count, then per row ordered by
// (assembly uid, caller tag): the 16 key bytes, the node words, one packed
// word per input entry, a count of extra words and the extra words (each
// constant's value words followed by its consumers).
//
// A packed entry is ((min(consumers, 4095) << 4 | value words) << 16) |
// (slot & 0xFFFF): high half 0 is a live input with its slot (0xFFFF none);
// otherwise a constant, whose consumers are listed only below 4095.
#pragma once

#include "linker/base/linker_allocator.h"
#include "linker/emit/layout_key.h"

#include <cstdint>
#include <span>

class BinaryEmitter;
struct FixedInputValue;
struct InputSlot;
struct NodeRecord;

// One input of a recorded graph.
struct LayoutEntry {
    // Engine slot of a live input; only the low 16 bits are written.
    std::int32_t slot = -1;
    // A constant's value words, then its consumer node indices when listed.
    LinkerVector<std::uint32_t> words;
    std::uint64_t valueWordCount = 0; // at most 4
    std::uint64_t consumerCount = 0;

    // The entry's word in the table.
    std::uint32_t packed() const;
};

class LayoutTable {
public:
    static constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;
    // A consumer count at or above this is written as this and not listed.
    static constexpr std::uint64_t kUnlistedConsumers = 4095;
    static constexpr std::uint64_t kMaxValueWords = 4;

    // One row per key: node words 0xFFFFFFFF, default entries. The key list
    // is the emitter's and must outlive the table.
    explicit LayoutTable(const LinkerVector<LayoutKey>& keys);

    // Positions outside the row's counts, or rows without a key, are ignored.
    void setNode(std::uint32_t row, std::uint32_t column, std::uint32_t index);
    void setInputSlot(std::uint32_t row, std::uint32_t column, std::int32_t slot);
    // count value words (at most 4 are kept); the consumers are listed when
    // there are 1 to 4094 of them.
    void setInputConstant(std::uint32_t row, std::uint32_t column, const std::uint32_t* valueWords, std::uint64_t count,
        std::span<const std::uint32_t> consumers);

    // Appends the table's bytes.
    void write(LinkerString& out) const;

    std::uint64_t rowCount() const { return rows_.size(); }
    std::uint32_t nodeWord(std::uint32_t row, std::uint32_t column) const;
    // Null outside the row's input count.
    const LayoutEntry* entry(std::uint32_t row, std::uint32_t column) const;

private:
    struct Row {
        LinkerVector<std::uint32_t> nodes;
        LinkerVector<LayoutEntry> entries;
    };

    LayoutEntry* mutableEntry(std::uint32_t row, std::uint32_t column);
    void writeRow(std::uint64_t row, LinkerString& out) const;

    const LinkerVector<LayoutKey>& keys_;
    LinkerVector<Row> rows_;
};

// Fills the table from the emitter's records after finalize. An input of a
// recorded graph becomes a constant when it was given a fixed value and was
// not merged into another input (value words of its type, its consumer
// list); every other input of a recorded graph gets its engine slot (a
// merged input carries the slot of the input it was merged into). Every kept
// node of a recorded graph gets its final binary index. fixedInputs may be
// null for none.
void fillLayoutTable(LayoutTable& table, const LinkerMap<std::uint32_t, InputSlot>& inputs,
    const LinkerMap<std::uint32_t, FixedInputValue>* fixedInputs, const LinkerVector<NodeRecord>& nodes);

// After finalize: appends the layout table of the emitter's graphs that were
// recorded with a layout key; false, appending nothing, when there is none.
bool appendLayoutTable(const BinaryEmitter& emitter, LinkerString& out);

// Appends one little-endian u32 to a byte stream.
void appendLayoutWord(LinkerString& out, std::uint32_t word);
