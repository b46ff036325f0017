/*
 * Decodes a cache map blob in one forward pass and stops at the first violation, returning its
 * error and position. The static read checks the header, then runs a private reader over the diff
 * bytes alone and hands the rest to LayoutTableReader. The diff sections share one cursor, so each
 * must be consumed completely, in order, before the next starts. Lengths are checked before the
 * data they describe is read. After a failure the view may be partly filled, so the status must be
 * tested first.
 */
#include "platform/engine/cache_map_reader.h"

#include "platform/engine/layout_table_reader.h"

namespace StandInEngine {

namespace {

constexpr std::uint64_t kHeaderBytes = 16;
constexpr std::uint64_t kDiffCountBytes = 20; // five u32 counts

// The diff's positions are reported relative to the blob.
ReadStatus inBlob(ReadStatus status, std::uint64_t sectionStart)
{
    // With the diff starting at 16, a fault at diff position 20 is reported as 36.
    if (!status.ok()) {
        status.offset += sectionStart;
    }
    return status;
}

} // namespace

CacheMapReader::CacheMapReader(std::span<const std::uint8_t> diff, CacheMapDiff& view)
    : cursor_(diff.data(), diff.size())
    , diff_(view)
{
}

ReadStatus CacheMapReader::read(std::span<const std::uint8_t> blob, CacheMapView& view)
{
    // Clears results of an earlier read, since the record lists are appended to.
    view = CacheMapView {};
    EngineByteCursor header(blob.data(), blob.size());
    std::uint32_t magic = 0;
    if (!header.has(kHeaderBytes)) {
        return ReadStatus::fail(ReadError::CacheMapTruncated, 0);
    }
    header.readU32(magic);
    header.readU32(view.version);
    header.readU32(view.diffLength);
    header.readU32(view.tableLength);
    if (magic != kCacheMapMagic) {
        return ReadStatus::fail(ReadError::CacheMapBadMagic, 0);
    }
    // Only the major half is checked, as the linker does for a previous map.
    if ((view.version >> 16) != (kCacheMapVersion >> 16)) {
        // Version 0x00010005 passes and 0x00020000 fails. The position is that of the header field
        // at fault, as in the checks below.
        return ReadStatus::fail(ReadError::CacheMapBadVersion, 4);
    }
    if (view.tableLength == 0) {
        return ReadStatus::fail(ReadError::CacheMapEmptyTable, 12);
    }
    // The sum is 64-bit, so two large lengths cannot wrap around to a matching size. Passing it
    // also makes the subspans below valid.
    if (kHeaderBytes + view.diffLength + view.tableLength != blob.size()) {
        return ReadStatus::fail(ReadError::CacheMapLengthMismatch, 8);
    }
    view.hasDiff = view.diffLength != 0;
    if (view.hasDiff) {
        CacheMapReader reader(blob.subspan(kHeaderBytes, view.diffLength), view.diff);
        ReadStatus status = inBlob(reader.readDiff(), kHeaderBytes);
        if (!status.ok()) {
            return status;
        }
    }
    const std::uint64_t tableStart = kHeaderBytes + view.diffLength;
    return inBlob(LayoutTableReader::read(blob.subspan(tableStart), view.table), tableStart);
}

// Five counts (node pairs, slot pairs, changed words, became-constant bytes,
// became-live bytes), then the five sections in that order.
ReadStatus CacheMapReader::readDiff()
{
    std::uint32_t counts[5] = {};
    for (std::uint32_t& count : counts) {
        if (!cursor_.readU32(count)) {
            return ReadStatus::fail(ReadError::CacheMapDiffTruncated, 0);
        }
    }
    // Pairs take 8 bytes and words 4, while the last two counts are already bytes: counts 1, 0, 2,
    // 8, 0 need 20 + 8 + 0 + 8 + 8 + 0 = 44.
    const std::uint64_t total
        = kDiffCountBytes + 8ull * counts[0] + 8ull * counts[1] + 4ull * counts[2] + counts[3] + counts[4];
    if (total != cursor_.size()) {
        return ReadStatus::fail(ReadError::CacheMapDiffLengthMismatch, 0);
    }
    // Records consist of whole words, so with this check a record loop that has not reached its
    // end can read a full head.
    if (counts[3] % 4 != 0 || counts[4] % 4 != 0) {
        return ReadStatus::fail(ReadError::CacheMapRecordInvalid, 12);
    }
    ReadStatus status = readPairs(counts[0], diff_.nodePairs);
    if (status.ok()) {
        status = readPairs(counts[1], diff_.slotPairs);
    }
    if (status.ok()) {
        status = readWords(counts[2], cursor_.size(), diff_.changed);
    }
    if (status.ok()) {
        // The end is computed from the cursor, so it is right only once the preceding sections are
        // consumed.
        status = readBecameConstant(cursor_.position() + counts[3]);
    }
    if (status.ok()) {
        status = readBecameLive(cursor_.position() + counts[4]);
    }
    return status;
}

ReadStatus CacheMapReader::readPairs(std::uint32_t count, std::vector<CacheMapPair>& pairs)
{
    // The total was checked against the diff length, so the pairs are there.
    pairs.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = cursor_.position();
        cursor_.readU32(pairs[i].newValue);
        cursor_.readU32(pairs[i].oldValue);
        // Strictly ascending, so a duplicate new value fails too; old values may come in any
        // order.
        if (i > 0 && pairs[i].newValue <= pairs[i - 1].newValue) {
            return ReadStatus::fail(ReadError::CacheMapPairsNotAscending, at);
        }
    }
    return ReadStatus::success();
}

ReadStatus CacheMapReader::readWords(std::uint32_t count, std::uint64_t end, std::vector<std::uint32_t>& words)
{
    const std::uint64_t at = cursor_.position();
    // Testing at > end first keeps the subtraction from wrapping, and dividing avoids overflow in
    // count * 4. With at 40 and end 48, two words fit. The check precedes the resize, so an
    // oversized count allocates nothing.
    if (at > end || count > (end - at) / 4) {
        return ReadStatus::fail(ReadError::CacheMapRecordInvalid, at);
    }
    words.resize(count);
    for (std::uint32_t& word : words) {
        cursor_.readU32(word);
    }
    return ReadStatus::success();
}

// Records of (new high half | old slot), v value words, then the consumers
// when fewer than 4095; they must fill the list exactly.
ReadStatus CacheMapReader::readBecameConstant(std::uint64_t end)
{
    while (cursor_.position() < end) {
        const std::uint64_t at = cursor_.position();
        BecameConstantRecord record;
        cursor_.readU32(record.head);
        const std::uint32_t values = record.valueWordCount();
        // Head 0x00320007 means old slot 7, two value words and three consumers: 24 bytes with the
        // head.
        if ((record.head >> 16) == 0 || values == 0 || values > 4) {
            return ReadStatus::fail(ReadError::CacheMapRecordInvalid, at);
        }
        ReadStatus status = readWords(values, end, record.values);
        // 4095 is the largest count the 12-bit field holds and means that no list follows; the
        // next word is then another record.
        if (status.ok() && record.consumerCount() < 4095) {
            status = readWords(record.consumerCount(), end, record.consumers);
        }
        if (!status.ok()) {
            return status;
        }
        diff_.becameConstant.push_back(std::move(record));
    }
    return ReadStatus::success();
}

// Records of (old value word count << 16 | new slot), then v value words.
ReadStatus CacheMapReader::readBecameLive(std::uint64_t end)
{
    while (cursor_.position() < end) {
        const std::uint64_t at = cursor_.position();
        BecameLiveRecord record;
        cursor_.readU32(record.head);
        const std::uint32_t values = record.valueWordCount();
        // The top 12 bits must be zero here, as there is no consumer count. Head 0x00020009 is new
        // slot 9 with two value words, 12 bytes in all.
        if ((record.head >> 20) != 0 || values == 0 || values > 4) {
            return ReadStatus::fail(ReadError::CacheMapRecordInvalid, at);
        }
        ReadStatus status = readWords(values, end, record.values);
        if (!status.ok()) {
            return status;
        }
        diff_.becameLive.push_back(std::move(record));
    }
    return ReadStatus::success();
}

} // namespace StandInEngine
