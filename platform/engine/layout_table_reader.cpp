/*
 * Parses a layout table into rows and stops at the first fault, reporting its position. read takes
 * the rows in turn from one cursor: readRow reads the key and node words, readEntries reads the
 * packed entries and adds up the extra words they call for, and readExtraWords hands those words
 * out. Size checks come before the reads they cover, which is why many readU32 results are not
 * looked at. checkAgainstBinary is a separate step on a table already read, as it needs the
 * binary's nodes and inputs.
 */
#include "platform/engine/layout_table_reader.h"

#include <algorithm>

namespace StandInEngine {

namespace {

// Key (16 bytes) and the extra-word count (4 bytes): the least a row takes.
constexpr std::uint64_t kMinRowBytes = 20;

bool keyBefore(const LayoutKey& a, const LayoutKey& b)
{
    return a.assemblyUid != b.assemblyUid ? a.assemblyUid < b.assemblyUid : a.callerTag < b.callerTag;
}

// Extra words an entry owns: v value words, then c consumers when c < 4095.
std::uint64_t extraWordsOf(const LayoutEntryView& entry)
{
    if (entry.live()) {
        return 0;
    }
    // With packed = 0x0023FFFF the high half gives 3 value words and 2 consumers, so 5 extra
    // words.
    const std::uint32_t consumers = entry.consumerCount();
    return entry.valueWordCount() + (consumers < 4095 ? consumers : 0);
}

} // namespace

LayoutTableReader::LayoutTableReader(std::span<const std::uint8_t> table)
    : cursor_(table.data(), table.size())
{
}

ReadStatus LayoutTableReader::read(std::span<const std::uint8_t> table, LayoutTableView& view)
{
    // Drops the rows of an earlier read. After a fault in a row, the view holds the rows that came
    // before it.
    view = LayoutTableView {};
    LayoutTableReader reader(table);
    std::uint32_t rowCount = 0;
    if (!reader.cursor_.readU32(rowCount)) {
        return ReadStatus::fail(ReadError::LayoutTruncated, 0);
    }
    // Limits the reservation below to what the bytes can hold: 100 remaining bytes allow at most 5
    // rows.
    if (!reader.cursor_.hasItems(rowCount, kMinRowBytes)) {
        return ReadStatus::fail(ReadError::LayoutTruncated, 0);
    }
    view.rows.reserve(rowCount);
    for (std::uint32_t i = 0; i < rowCount; ++i) {
        LayoutRowView row;
        ReadStatus status = reader.readRow(row);
        if (!status.ok()) {
            return status;
        }
        // Only a smaller key stops the read; neighbouring rows with the same uid and tag are
        // accepted.
        if (!view.rows.empty() && keyBefore(row.key, view.rows.back().key)) {
            return ReadStatus::fail(ReadError::LayoutRowsNotOrdered, row.rowAt);
        }
        view.rows.push_back(std::move(row));
    }
    if (reader.cursor_.remaining() != 0) {
        return ReadStatus::fail(ReadError::LayoutTrailingBytes, reader.cursor_.position());
    }
    return ReadStatus::success();
}

ReadStatus LayoutTableReader::readRow(LayoutRowView& row)
{
    row.rowAt = cursor_.position();
    // Covers the four key words, so the reads below cannot run out of bytes.
    if (!cursor_.has(16)) {
        return ReadStatus::fail(ReadError::LayoutTruncated, row.rowAt);
    }
    cursor_.readU32(row.key.assemblyUid);
    cursor_.readU32(row.key.callerTag);
    cursor_.readU32(row.key.nodeCount);
    cursor_.readU32(row.key.inputCount);
    if (row.key.callerTag == 0) {
        return ReadStatus::fail(ReadError::LayoutKeyTagZero, row.rowAt + 4);
    }
    // Node words, packed entries and the count word, before reserving any.
    const std::uint64_t words = std::uint64_t { row.key.nodeCount } + row.key.inputCount + 1;
    // The sum is 64 bits wide because the two counts could wrap in 32. Its extra 1 covers the
    // count word that is read after the entries.
    if (!cursor_.hasItems(words, 4)) {
        return ReadStatus::fail(ReadError::LayoutRowExceedsBytes, row.rowAt);
    }
    row.nodeWords.resize(row.key.nodeCount);
    for (std::uint32_t& word : row.nodeWords) {
        cursor_.readU32(word);
    }
    std::uint64_t extraNeeded = 0;
    ReadStatus status = readEntries(row, extraNeeded);
    if (!status.ok()) {
        return status;
    }
    const std::uint64_t countAt = cursor_.position();
    cursor_.readU32(row.extraCount);
    // Both must agree exactly, because readExtraWords goes by the entries and not by this count.
    // The size check below would otherwise cover the wrong number of words.
    if (row.extraCount != extraNeeded) {
        return ReadStatus::fail(ReadError::LayoutExtraCountMismatch, countAt);
    }
    if (!cursor_.hasItems(row.extraCount, 4)) {
        return ReadStatus::fail(ReadError::LayoutExtraWordsExceedBytes, countAt);
    }
    return readExtraWords(row);
}

ReadStatus LayoutTableReader::readEntries(LayoutRowView& row, std::uint64_t& extraNeeded)
{
    row.entries.resize(row.key.inputCount);
    for (LayoutEntryView& entry : row.entries) {
        const std::uint64_t at = cursor_.position();
        cursor_.readU32(entry.packed);
        // A constant has no slot and one to four value words.
        if (!entry.live() && (entry.slot() != kNoSlot || entry.valueWordCount() == 0 || entry.valueWordCount() > 4)) {
            return ReadStatus::fail(ReadError::LayoutEntryInvalid, at);
        }
        extraNeeded += extraWordsOf(entry);
    }
    return ReadStatus::success();
}

ReadStatus LayoutTableReader::readExtraWords(LayoutRowView& row)
{
    for (LayoutEntryView& entry : row.entries) {
        if (entry.live()) {
            continue;
        }
        // Values come first, then consumers, entry after entry with nothing in between, so one
        // wrong length would shift the words of later entries.
        entry.values.resize(entry.valueWordCount());
        for (std::uint32_t& word : entry.values) {
            cursor_.readU32(word);
        }
        // At 4095 the list stays empty, so checkAgainstBinary has no consumers to test for such an
        // entry.
        if (entry.consumerCount() < 4095) {
            entry.consumers.resize(entry.consumerCount());
            for (std::uint32_t& node : entry.consumers) {
                cursor_.readU32(node);
            }
        }
    }
    return ReadStatus::success();
}

ReadStatus LayoutTableReader::checkAgainstBinary(const LayoutTableView& table, const EngineBinaryView& binary)
{
    std::vector<std::uint16_t> slots;
    for (const EngineInputRow& input : binary.inputs) {
        slots.push_back(input.slot);
    }
    // The binary search below needs ascending slots, and the order of the input rows is not relied
    // on for that.
    std::sort(slots.begin(), slots.end());
    const std::uint64_t nodeCount = binary.nodes.size();
    for (const LayoutRowView& row : table.rows) {
        for (std::uint32_t word : row.nodeWords) {
            // kNoNode is the largest 32-bit value and would fail the range test, so it is let
            // through first.
            if (word != kNoNode && word >= nodeCount) {
                return ReadStatus::fail(ReadError::LayoutNodeOutOfRange, row.rowAt);
            }
        }
        for (const LayoutEntryView& entry : row.entries) {
            if (entry.live()) {
                if (entry.slot() != kNoSlot && !std::binary_search(slots.begin(), slots.end(), entry.slot())) {
                    return ReadStatus::fail(ReadError::LayoutSlotUnknown, row.rowAt);
                }
                continue;
            }
            for (std::uint32_t node : entry.consumers) {
                if (node >= nodeCount) {
                    return ReadStatus::fail(ReadError::LayoutNodeOutOfRange, row.rowAt);
                }
            }
        }
    }
    return ReadStatus::success();
}

} // namespace StandInEngine
