// Reads and checks a layout table (a row count, then per row the 16-byte
// key, the node words, the packed input entries, a count of extra words and
// the extra words). Every count is checked against the bytes that remain
// before anything is reserved; the table must fill the bytes exactly.
#pragma once

#include "platform/engine/engine_binary_view.h"
#include "platform/engine/engine_byte_cursor.h"
#include "platform/engine/engine_read_status.h"
#include "platform/engine/layout_table_view.h"

#include <cstdint>
#include <span>

namespace StandInEngine {

class LayoutTableReader {
public:
    // Fault positions are relative to the start of the given bytes.
    static ReadStatus read(std::span<const std::uint8_t> table, LayoutTableView& view);

    // Checks that the table fits the binary it was written with: node words
    // and constant consumers name nodes of its node table, and live slots
    // are slots of its input rows (or 0xFFFF, no slot). Positions in the
    // result are those of the rows' keys.
    static ReadStatus checkAgainstBinary(const LayoutTableView& table, const EngineBinaryView& binary);

private:
    explicit LayoutTableReader(std::span<const std::uint8_t> table);

    ReadStatus readRow(LayoutRowView& row);
    ReadStatus readEntries(LayoutRowView& row, std::uint64_t& extraNeeded);
    ReadStatus readExtraWords(LayoutRowView& row);

    EngineByteCursor cursor_;
};

} // namespace StandInEngine
