/*
 * Parses an engine binary into an EngineBinaryView and stops at the first broken rule, returning
 * an error with the byte position it concerns. A cursor walks the root block front to back, and
 * the blocks behind it are then reached by absolute position. The order of passes is part of the
 * bounds checking: node indices can be tested once the node table is loaded, the section pass
 * finds where node blocks must end, and the packing pass reads a defaults block whose range the
 * section pass has tested. Results go into the view, while the reader itself carries the cursor,
 * the start of the sections and the position of the payload fields from pass to pass.
 */
#include "platform/engine/engine_binary_reader.h"

#include <algorithm>
#include <iterator>

namespace StandInEngine {

namespace {

// Bits of the format word other than the 5-bit platform id at bits 10-14.
constexpr std::uint16_t kFormatFixedMask = 0x83FF;
// Under the mask, bits 4 and 7 must be set and bits 0-3, 5, 6, 8, 9 and 15 clear. Platform id 3,
// for example, gives the word 0x0C90.
constexpr std::uint16_t kFormatFixedBits = 0x0090;

// Engine kinds that a node header may carry: 0 to 45, where 28 and 36 are
// never written (the translator turns them into uniform nodes).
bool engineKindValid(std::uint8_t kind)
{
    // The caller passes the kind without bit 7 of its byte, so values up to 127 can arrive here
    // and 46 to 127 are refused.
    return kind <= 45 && kind != 28 && kind != 36;
}

// Marks of the input defaults block: a word inside the packed range that no
// input uses, and a word of the padding up to a multiple of 4 words.
constexpr std::uint32_t kFreeWordMark = 0xFFDDFFDDu;
constexpr std::uint32_t kPaddingWord = 0xFFFFFFFFu;
constexpr std::uint32_t kLowSlotCount = 16; // slot counter 0 starts at 16 and only grows

} // namespace

// The result 0 doubles as the test for an unknown type: readInputRow refuses such a row, which is
// why checkInputPacking can count on a width of 1 to 4.
std::uint32_t valueWordCount(std::uint32_t valueType)
{
    switch (valueType) {
    case 0: // float
    case 4: // integer
        return 1;
    case 1: // float2
    case 5: // image
    case 6: // string
    case 7: // font
    case 8: // integer2
        return 2;
    case 2: // float3
    case 9: // integer3
        return 3;
    case 3: // float4
    case 10: // integer4
        return 4;
    default:
        return 0;
    }
}

// Copies the node's slice out of the flat list shared by all nodes. The slice bounds are not
// tested here, so the view must come from a read that got through readDependencies. An index past
// the node table gives an empty list.
std::vector<std::uint32_t> EngineBinaryView::dependenciesOf(std::uint32_t node) const
{
    if (node >= nodes.size()) {
        return {};
    }
    const EngineNodeEntry& entry = nodes[node];
    auto first = dependencies.begin() + entry.firstDependency;
    return std::vector<std::uint32_t>(first, first + entry.dependencyCount());
}

// The reader borrows both the bytes and the view, so both must outlive it; read keeps it as a
// local for that reason.
EngineBinaryReader::EngineBinaryReader(std::span<const std::uint8_t> binary, EngineBinaryView& view)
    : bytes_(binary)
    , view_(view)
    , cursor_(binary.data(), binary.size())
{
}

ReadStatus EngineBinaryReader::read(std::span<const std::uint8_t> binary, EngineBinaryView& view)
{
    // Clearing first matters when a view is reused, because the passes append to its vectors and
    // compare new rows with the last one stored.
    view = EngineBinaryView {};
    view.size = binary.size();
    EngineBinaryReader reader(binary, view);
    ReadStatus status = reader.readRoot();
    // Output rows come before the node table in the root, so their node indices can be tested only
    // after readRoot has finished.
    if (status.ok()) {
        status = reader.checkOutputNodes();
    }
    if (status.ok()) {
        status = reader.checkSections();
    }
    // checkSections must come first, since it sets sectionsStart_, the upper limit for the node
    // headers.
    if (status.ok()) {
        status = reader.checkNodeBlocks();
    }
    if (status.ok()) {
        status = reader.checkInputPacking();
    }
    return status;
}

// Does no bounds test. Callers pass positions inside the input defaults block, whose range
// checkSection has already tested.
std::uint32_t EngineBinaryReader::wordAt(std::uint64_t position) const
{
    return EngineByteCursor::load<std::uint32_t>(bytes_.data() + position);
}

// The root tables carry no offsets to each other, so each step must consume exactly its own bytes
// for the next to start in the right place.
ReadStatus EngineBinaryReader::readRoot()
{
    if (!cursor_.readU16(view_.formatWord)) {
        return truncated();
    }
    if ((view_.formatWord & kFormatFixedMask) != kFormatFixedBits) {
        return ReadStatus::fail(ReadError::BadFormatWord, 0);
    }
    view_.platformId = static_cast<std::uint8_t>((view_.formatWord >> 10) & 0x1F);
    ReadStatus status = readOutputRows();
    if (status.ok()) {
        status = readNodeTable();
    }
    if (status.ok()) {
        status = readTargetAndSections();
    }
    if (status.ok()) {
        status = readDependencies();
    }
    if (status.ok()) {
        status = readInputRows();
    }
    if (status.ok()) {
        // Known only once the last variable-length input row is consumed. It becomes the lowest
        // position for sections and the exact position of the first node block.
        view_.rootSize = cursor_.position();
    }
    return status;
}

ReadStatus EngineBinaryReader::readOutputRows()
{
    std::uint16_t count = 0;
    if (!cursor_.readU16(count)) {
        return truncated();
    }
    // A row takes 4 + 2 + 1 + 1 + 4 = 12 bytes. Testing them all at once lets the loop ignore the
    // results of the single reads and bounds the reserve. The reported position steps back 2 bytes
    // to the count field.
    if (!cursor_.hasItems(count, 12)) {
        return ReadStatus::fail(ReadError::OutputRowsExceedBytes, cursor_.position() - 2);
    }
    view_.outputs.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t rowAt = cursor_.position();
        EngineOutputRow row;
        cursor_.readU32(row.uid);
        cursor_.readU16(row.format);
        cursor_.readU8(row.flagByte);
        cursor_.readU8(row.valueType);
        cursor_.readU32(row.node);
        // Strictly ascending, so a repeated uid fails as well.
        if (!view_.outputs.empty() && row.uid <= view_.outputs.back().uid) {
            return ReadStatus::fail(ReadError::OutputsNotAscending, rowAt);
        }
        if (row.flagByte != 0 && row.flagByte != 0x80) {
            return ReadStatus::fail(ReadError::OutputFlagInvalid, rowAt + 6);
        }
        // Image outputs may carry any format value here; the other types must hold the filler
        // 0xFFFF.
        if (row.valueType != kImageValueType && row.format != 0xFFFF) {
            return ReadStatus::fail(ReadError::OutputFormatInvalid, rowAt + 4);
        }
        view_.outputs.push_back(row);
    }
    return ReadStatus::success();
}

ReadStatus EngineBinaryReader::readNodeTable()
{
    std::uint32_t count = 0;
    if (!cursor_.readU32(count)) {
        return truncated();
    }
    if (!cursor_.hasItems(count, 4)) {
        return ReadStatus::fail(ReadError::NodeTableExceedsBytes, cursor_.position() - 4);
    }
    // The count has been limited to a quarter of the remaining bytes, so a huge count cannot cause
    // a huge allocation.
    view_.nodes.resize(count);
    for (EngineNodeEntry& node : view_.nodes) {
        // Kept so that checkNodeBlocks can report the table entry when the offset stored there is
        // wrong. The node header is read in that pass too.
        node.tableAt = cursor_.position();
        cursor_.readU32(node.offset);
    }
    return ReadStatus::success();
}

ReadStatus EngineBinaryReader::readTargetAndSections()
{
    // Ten u32 fields: target word, defaults, machine code and constant pool
    // size/offset pairs, payload count, payload table and section offsets.
    if (!cursor_.has(40)) {
        return truncated();
    }
    const std::uint64_t targetAt = cursor_.position();
    cursor_.readU32(view_.targetWord);
    const std::uint8_t jit = view_.targetWord & 0xFF;
    // The low byte must be 0 or 1 and the top byte 0; the two bytes between them are the caps.
    if (jit > 1 || (view_.targetWord >> 24) != 0) {
        return ReadStatus::fail(ReadError::TargetWordInvalid, targetAt);
    }
    view_.jitEnabled = jit;
    // The two caps bytes are swapped on the way: target word 0x00341201 gives caps 0x1234.
    view_.targetCaps = ((view_.targetWord >> 8) & 0xFF) << 8 | ((view_.targetWord >> 16) & 0xFF);
    // The list order is the field order in the root, with size before offset. checkSection
    // therefore finds the offset field at fieldAt + 4.
    for (EngineBlockRef* block : { &view_.inputDefaults, &view_.machineCode, &view_.constantPool }) {
        block->fieldAt = cursor_.position();
        cursor_.readU32(block->size);
        cursor_.readU32(block->offset);
    }
    // Position of the payload count; the table offset lies 4 bytes after it and the section offset
    // 8, which is how checkPayloads places its errors.
    payloadTableFieldAt_ = cursor_.position();
    cursor_.readU32(view_.payloadCount);
    cursor_.readU32(view_.payloadTableOffset);
    cursor_.readU32(view_.payloadSectionOffset);
    return ReadStatus::success();
}

// The block holds the entry count, all entries in one flat list, then one count word per node.
// Running sums of those words give each node its slice: counts 2, 0, 1 give starts 0, 2, 2 and a
// total of 3.
ReadStatus EngineBinaryReader::readDependencies()
{
    std::uint32_t count = 0;
    const std::uint64_t countAt = cursor_.position();
    if (!cursor_.readU32(count)) {
        return truncated();
    }
    // The D entries and the N per-node counts must both be there.
    const std::uint64_t words = static_cast<std::uint64_t>(count) + view_.nodes.size();
    // The sum is formed in 64 bits, so a count near 2^32 plus the node count cannot wrap to a
    // small number and pass.
    if (!cursor_.hasItems(words, 4)) {
        return ReadStatus::fail(ReadError::DependencyEntriesExceedBytes, countAt);
    }
    view_.dependencies.resize(count);
    for (std::uint32_t& entry : view_.dependencies) {
        cursor_.readU32(entry);
    }
    std::uint64_t total = 0;
    for (EngineNodeEntry& node : view_.nodes) {
        const std::uint64_t countWordAt = cursor_.position();
        cursor_.readU32(node.countWord);
        // Tested before the node's slice is recorded, so no accepted slice runs past the list and
        // the total always fits the 32-bit start. The flag in bit 31 of the count word is not part
        // of the sum.
        if (total + node.dependencyCount() > count) {
            return ReadStatus::fail(ReadError::DependencyCountMismatch, countWordAt);
        }
        node.firstDependency = static_cast<std::uint32_t>(total);
        total += node.dependencyCount();
    }
    // A smaller sum would leave entries at the end of the list that belong to no node.
    if (total != count) {
        return ReadStatus::fail(ReadError::DependencyCountMismatch, countAt);
    }
    // A node reads only results of nodes before it: the engine runs nodes
    // in table order, and a later or own index would be a cycle.
    const std::uint64_t entriesAt = countAt + 4;
    for (std::uint32_t n = 0; n < view_.nodes.size(); ++n) {
        const EngineNodeEntry& node = view_.nodes[n];
        for (std::uint32_t k = 0; k < node.dependencyCount(); ++k) {
            const std::uint32_t at = node.firstDependency + k;
            const std::uint32_t target = view_.dependencies[at];
            // An index past the table would also fail the test below; testing it first gives it
            // the more exact error.
            if (target >= view_.nodes.size()) {
                return ReadStatus::fail(ReadError::DependencyOutOfRange, entriesAt + 4ull * at);
            }
            // Node 0 can therefore have no dependencies at all.
            if (target >= n) {
                return ReadStatus::fail(ReadError::DependencyNotEarlier, entriesAt + 4ull * at);
            }
        }
    }
    return ReadStatus::success();
}

ReadStatus EngineBinaryReader::readInputRows()
{
    const std::uint64_t exponentAt = cursor_.position();
    std::uint8_t pad = 0;
    std::uint16_t count = 0;
    if (!cursor_.readU8(view_.slotExponent) || !cursor_.readU8(pad) || !cursor_.readU16(count)) {
        return truncated();
    }
    // ceil(log2(max(4, S))) for a 32-bit S: 2 to 32. S counts input words
    // and three u16 counters, so it stays far below 2^32.
    if (view_.slotExponent < 2 || view_.slotExponent > 31 || pad != 0) {
        // A nonzero pad byte is reported under this error too, at the exponent's position.
        return ReadStatus::fail(ReadError::SlotExponentInvalid, exponentAt);
    }
    // Each row has at least 8 bytes; check before reserving.
    if (!cursor_.hasItems(count, 8)) {
        return ReadStatus::fail(ReadError::InputRowsExceedBytes, exponentAt + 2);
    }
    view_.inputs.reserve(count);
    // Rows vary in length because of their consumer lists, so the test above is just a lower bound
    // and readInputRow tests the bytes again for each row.
    for (std::uint32_t i = 0; i < count; ++i) {
        EngineInputRow row;
        ReadStatus status = readInputRow(row);
        if (!status.ok()) {
            return status;
        }
        // checkInputPacking replays the rows in this order, so the order affects the slots it
        // expects. The uid sits 4 bytes into the row, behind the head and the slot.
        if (!view_.inputs.empty() && row.uid <= view_.inputs.back().uid) {
            return ReadStatus::fail(ReadError::InputsNotAscending, row.rowAt + 4);
        }
        view_.inputs.push_back(std::move(row));
    }
    return ReadStatus::success();
}

ReadStatus EngineBinaryReader::readInputRow(EngineInputRow& row)
{
    row.rowAt = cursor_.position();
    std::uint16_t head = 0;
    if (!cursor_.readU16(head) || !cursor_.readU16(row.slot) || !cursor_.readU32(row.uid)) {
        return ReadStatus::fail(ReadError::InputRowsExceedBytes, row.rowAt);
    }
    // The head packs the count in its low 12 bits and the type in its top 4: 0x5003 is an image
    // input with 3 listed consumers.
    row.consumerField = head & 0x0FFF;
    row.valueType = static_cast<std::uint8_t>(head >> 12);
    // Four bits can hold 0 to 15, and codes 11 to 15 stop here.
    if (valueWordCount(row.valueType) == 0) {
        return ReadStatus::fail(ReadError::InputTypeInvalid, row.rowAt);
    }
    // With a count of 0 or 4095 no list follows, and the cursor already stands at the next row.
    if (row.consumerField == 0 || row.manyConsumers()) {
        return ReadStatus::success();
    }
    if (!cursor_.hasItems(row.consumerField, 4)) {
        return ReadStatus::fail(ReadError::InputRowsExceedBytes, row.rowAt);
    }
    row.consumers.resize(row.consumerField);
    for (std::size_t i = 0; i < row.consumers.size(); ++i) {
        const std::uint64_t at = cursor_.position();
        cursor_.readU32(row.consumers[i]);
        if (row.consumers[i] >= view_.nodes.size()) {
            return ReadStatus::fail(ReadError::InputConsumerOutOfRange, at);
        }
        // Together with the range test this means that a node appears at most once in the list.
        if (i > 0 && row.consumers[i] <= row.consumers[i - 1]) {
            return ReadStatus::fail(ReadError::InputConsumersNotAscending, at);
        }
    }
    return ReadStatus::success();
}

ReadStatus EngineBinaryReader::checkOutputNodes() const
{
    for (std::size_t i = 0; i < view_.outputs.size(); ++i) {
        if (view_.outputs[i].node >= view_.nodes.size()) {
            // The rows start at byte 4, after the format word and the row count, and the node
            // index is 8 bytes into its row. For output 1 that gives 4 + 12 + 8 = 24.
            return ReadStatus::fail(ReadError::OutputNodeOutOfRange, 4 + 12 * i + 8);
        }
    }
    return ReadStatus::success();
}

// Behind the node blocks (and the blocks they reference) the layout places,
// in this order, the input defaults (alignment 16), the machine code (16),
// the constant pool (16) and the payload offset table (8); then the payload
// section starts at the next multiple of 64.
ReadStatus EngineBinaryReader::checkSections()
{
    // Each placed block moves this mark to its end, and the next one may not start before it. Gaps
    // between blocks are accepted.
    std::uint64_t previousEnd = view_.rootSize;
    // The defaults block is placed even when empty; the others only with bytes.
    ReadStatus status = checkSection(view_.inputDefaults, 16, 16, true, previousEnd);
    // These calls must follow the layout order. A unit of 1 accepts any code size, while the
    // constant pool must be whole 4-byte words.
    if (status.ok()) {
        status = checkSection(view_.machineCode, 16, 1, false, previousEnd);
    }
    if (status.ok()) {
        status = checkSection(view_.constantPool, 16, 4, false, previousEnd);
    }
    if (status.ok()) {
        status = checkPayloads(previousEnd);
    }
    // Applies to any input row, even if the shared built-in input is the sole one. The block may
    // then be empty but must still have an offset.
    if (status.ok() && !view_.inputs.empty() && !view_.inputDefaults.placed()) {
        status = ReadStatus::fail(ReadError::InputDefaultsMissing, view_.inputDefaults.fieldAt);
    }
    return status;
}

ReadStatus EngineBinaryReader::checkSection(const EngineBlockRef& block, std::uint32_t alignment, std::uint32_t unit,
    bool placedWhenEmpty, std::uint64_t& previousEnd)
{
    const std::uint64_t offsetAt = block.fieldAt + 4ull;
    // For a block that is placed even when empty, the offset tells whether it exists; for the
    // others the size does. Size 0 with offset 256 is thus valid for the defaults and an error for
    // the machine code.
    const bool expectPlaced = placedWhenEmpty ? block.offset != 0 : block.size != 0;
    if (!expectPlaced) {
        // An absent block must have both fields 0, so defaults with a size but no offset fail
        // here.
        return block.size == 0 && block.offset == 0
            ? ReadStatus::success()
            : ReadStatus::fail(ReadError::SectionOffsetWithoutBlock, block.fieldAt);
    }
    if (block.offset == 0) {
        return ReadStatus::fail(ReadError::SectionOffsetWithoutBlock, offsetAt);
    }
    if (block.size % unit != 0) {
        return ReadStatus::fail(ReadError::SectionSizeInvalid, block.fieldAt);
    }
    if (block.offset % alignment != 0) {
        return ReadStatus::fail(ReadError::SectionMisaligned, offsetAt);
    }
    if (!rangeInside(block.offset, block.size, view_.size)) {
        return ReadStatus::fail(ReadError::SectionOutsideBinary, offsetAt);
    }
    if (block.offset < previousEnd) {
        return ReadStatus::fail(ReadError::SectionsOutOfOrder, offsetAt);
    }
    // Offset 0 has been refused above, so 0 can stand for "not set yet". Since blocks come in
    // ascending order, the first one placed is also the lowest.
    if (sectionsStart_ == 0) {
        sectionsStart_ = block.offset;
    }
    // Widened before adding, so an end beyond 32 bits does not wrap.
    previousEnd = static_cast<std::uint64_t>(block.offset) + block.size;
    return ReadStatus::success();
}

ReadStatus EngineBinaryReader::checkPayloads(std::uint64_t& previousEnd)
{
    const std::uint64_t countAt = payloadTableFieldAt_;
    if (view_.payloadCount == 0) {
        return view_.payloadTableOffset == 0 && view_.payloadSectionOffset == 0
            ? ReadStatus::success()
            : ReadStatus::fail(ReadError::SectionOffsetWithoutBlock, countAt + 4);
    }
    const std::uint64_t tableOffset = view_.payloadTableOffset;
    if (tableOffset == 0 || view_.payloadSectionOffset == 0) {
        return ReadStatus::fail(ReadError::SectionOffsetWithoutBlock, countAt + 4);
    }
    if (tableOffset % 8 != 0) {
        return ReadStatus::fail(ReadError::SectionMisaligned, countAt + 4);
    }
    // The first comparison keeps the subtraction from wrapping, and dividing the room by 8 avoids
    // multiplying the count.
    if (tableOffset > view_.size || view_.payloadCount > (view_.size - tableOffset) / 8) {
        return ReadStatus::fail(ReadError::PayloadTableExceedsBytes, countAt);
    }
    if (tableOffset < previousEnd) {
        return ReadStatus::fail(ReadError::SectionsOutOfOrder, countAt + 4);
    }
    if (sectionsStart_ == 0) {
        sectionsStart_ = tableOffset;
    }
    // The table is the last block placed; the section follows at the next
    // multiple of 64, with zero bytes in between.
    const std::uint64_t tableEnd = tableOffset + 8ull * view_.payloadCount;
    const std::uint64_t section = view_.payloadSectionOffset;
    // A table at 200 with 3 entries ends at 224, so the section must start at 256. A table that
    // ends on a multiple of 64 has no gap.
    if (section != alignUp(tableEnd, 64)) {
        return ReadStatus::fail(ReadError::PayloadSectionMisplaced, countAt + 8);
    }
    // A section that starts exactly at the end of the binary passes. This test must precede the
    // padding loop, which reads every byte up to the section.
    if (section > view_.size) {
        return ReadStatus::fail(ReadError::PayloadOutsideBinary, countAt + 8);
    }
    for (std::uint64_t at = tableEnd; at < section; ++at) {
        if (bytes_[at] != 0) {
            return ReadStatus::fail(ReadError::PayloadPaddingNotZero, at);
        }
    }
    view_.payloads.resize(view_.payloadCount);
    for (std::uint32_t i = 0; i < view_.payloadCount; ++i) {
        const std::uint64_t entryAt = tableOffset + 8ull * i;
        EnginePayload& payload = view_.payloads[i];
        payload.tableEntry = EngineByteCursor::load<std::uint64_t>(bytes_.data() + entryAt);
        const bool first = i == 0;
        // The first payload starts the section, and the others follow in steps of 64 without going
        // back. Equal neighbours are accepted and leave the earlier payload with no room.
        if ((first && payload.tableEntry != 0) || payload.tableEntry % 64 != 0
            || (!first && payload.tableEntry < view_.payloads[i - 1].tableEntry)) {
            return ReadStatus::fail(ReadError::PayloadEntryInvalid, entryAt);
        }
        // The entry is passed as the length, which tests section + entry <= size without an
        // overflow, even for a large 64-bit entry.
        if (!rangeInside(section, payload.tableEntry, view_.size)) {
            return ReadStatus::fail(ReadError::PayloadOutsideBinary, entryAt);
        }
        payload.offset = section + payload.tableEntry;
    }
    // A second pass is needed because the room depends on the next payload's offset. With the
    // section at 256, entries 0 and 64 and a binary of 400 bytes, the rooms are 64 and 80. The
    // table stores no lengths, so the room is an upper bound.
    for (std::uint32_t i = 0; i < view_.payloadCount; ++i) {
        const std::uint64_t end = i + 1 < view_.payloadCount ? view_.payloads[i + 1].offset : view_.size;
        view_.payloads[i].room = end - view_.payloads[i].offset;
    }
    previousEnd = view_.size;
    return ReadStatus::success();
}

// Node data blocks lie between the root and the first section block; the
// first node's block is the first block placed after the root.
ReadStatus EngineBinaryReader::checkNodeBlocks()
{
    // Without any placed section, node blocks may reach to the end of the binary.
    const std::uint64_t blocksEnd = sectionsStart_ != 0 ? sectionsStart_ : view_.size;
    for (EngineNodeEntry& node : view_.nodes) {
        if (node.offset % 4 != 0) {
            return ReadStatus::fail(ReadError::NodeOffsetMisaligned, node.tableAt);
        }
        if (node.offset < view_.rootSize) {
            return ReadStatus::fail(ReadError::NodeOffsetInsideRoot, node.tableAt);
        }
        // This must hold before the 4 header bytes are read below. The limit tested next is never
        // beyond the binary, so this order just decides which error is named.
        if (!rangeInside(node.offset, 4, view_.size)) {
            return ReadStatus::fail(ReadError::NodeOffsetOutsideBinary, node.tableAt);
        }
        if (node.offset + 4ull > blocksEnd) {
            return ReadStatus::fail(ReadError::NodeOffsetInsideSections, node.tableAt);
        }
        const std::uint8_t* header = bytes_.data() + node.offset;
        node.kindByte = header[0];
        node.sizeByte = header[1];
        node.flagByteA = header[2];
        node.flagByteB = header[3];
        // Bit 7 is masked off by kind(), so a flagged kind byte is judged by its low 7 bits. The
        // error points at the header, not at the table entry.
        if (!engineKindValid(node.kind())) {
            return ReadStatus::fail(ReadError::NodeKindInvalid, node.offset);
        }
    }
    // No padding is allowed here, so with the alignment test above the root size must be a
    // multiple of 4 whenever there are nodes. Later nodes need not be in order of position.
    if (!view_.nodes.empty() && view_.nodes.front().offset != view_.rootSize) {
        return ReadStatus::fail(ReadError::FirstNodeNotAfterRoot, view_.nodes.front().tableAt);
    }
    return ReadStatus::success();
}

// Re-runs the slot packing over the input rows (ascending uid, as the linker
// packs them) and compares: words of 3 and 4 words align to 4, pairs to 2,
// and the holes left by alignment are reused first-fit by later 1- and
// 2-word inputs. The first packed input always starts at word 0, so its
// slot is the base of the packed range.
ReadStatus EngineBinaryReader::checkInputPacking()
{
    std::vector<std::uint32_t> freeWords; // ascending, as the linker's free list
    std::uint32_t end = 0; // words packed so far
    bool haveBase = false;
    // checkSection has made sure the size is a multiple of 16, so the division is exact. An absent
    // block gives 0.
    const std::uint64_t blockWords = view_.inputDefaults.size / 4;
    std::vector<bool> used;
    // Example with float, float4, float2, float: the first takes word 0, the float4 aligns to 4
    // and leaves holes 1, 2, 3, the float2 takes 2 and 3, and the last float takes 1. With base 16
    // the slots are 16, 20, 18, 17 and 8 words are packed.
    for (EngineInputRow& row : view_.inputs) {
        // This input takes part in neither the base nor the packing. Its defaultsWord stays -1,
        // which makes checkInputDefaultWords pass over it.
        if (row.uid == kSharedBuiltinInputUid) {
            if (row.slot != 0) {
                return ReadStatus::fail(ReadError::BuiltinInputSlotNotZero, row.rowAt + 2);
            }
            continue;
        }
        if (!haveBase) {
            if (row.slot < kLowSlotCount) {
                return ReadStatus::fail(ReadError::InputSlotBelowReservedRange, row.rowAt + 2);
            }
            view_.inputSlotBase = row.slot;
            haveBase = true;
        }
        const std::uint32_t width = valueWordCount(row.valueType);
        std::uint32_t word = 0;
        // The end iterator means that no hole fits. Widths 3 and 4 never search the holes and go
        // straight to the end of the range.
        auto fit = freeWords.end();
        if (width == 1 && !freeWords.empty()) {
            fit = freeWords.begin();
        } else if (width == 2) {
            for (auto it = freeWords.begin(); it != freeWords.end() && std::next(it) != freeWords.end(); ++it) {
                // A pair needs an even word and its direct neighbour: of the holes 1, 2, 3 it
                // takes 2 and 3, not 1 and 2.
                if (*it % 2 == 0 && *std::next(it) == *it + 1) {
                    fit = it;
                    break;
                }
            }
        }
        if (fit != freeWords.end()) {
            word = *fit;
            freeWords.erase(fit, fit + width);
        } else {
            // A width of 3 is raised to 4 because alignUp works with powers of two.
            const std::uint32_t alignment = width == 3 ? 4 : width;
            const std::uint32_t aligned = static_cast<std::uint32_t>(alignUp(end, alignment));
            // New holes start at the old end, above every hole already listed, so appending keeps
            // the list ascending as the searches need.
            for (std::uint32_t hole = end; hole < aligned; ++hole) {
                freeWords.push_back(hole);
            }
            word = aligned;
            end = aligned + width;
        }
        // The stored slot has 16 bits, so the expected slot is cut to 16 bits before comparing.
        if (((view_.inputSlotBase + word) & 0xFFFF) != row.slot) {
            return ReadStatus::fail(ReadError::InputSlotMismatch, row.rowAt + 2);
        }
        // Stops before the bitmap grows past the block, which also keeps every accepted
        // defaultsWord inside it.
        if (end > blockWords) {
            return ReadStatus::fail(ReadError::InputDefaultsSizeMismatch, view_.inputDefaults.fieldAt);
        }
        row.defaultsWord = word;
        // Words added by this step start as unused, including alignment holes; a later input that
        // fills a hole marks it then. When a hole is reused the size does not change.
        used.resize(end, false);
        std::fill(used.begin() + word, used.begin() + word + width, true);
    }
    view_.inputWords = end;
    // The block must be the packed words rounded up to 4 and no more: 5 packed words need 8 words,
    // or 32 bytes. Without packed inputs it must be empty.
    if (blockWords != alignUp(end, 4)) {
        return ReadStatus::fail(ReadError::InputDefaultsSizeMismatch, view_.inputDefaults.fieldAt);
    }
    return checkInputDefaultWords(used);
}

// Checks the filler words against the bitmap and then keeps a copy of the block. Words owned by
// non-image inputs may hold any value. An empty block passes without a read.
ReadStatus EngineBinaryReader::checkInputDefaultWords(const std::vector<bool>& used)
{
    const std::uint64_t base = view_.inputDefaults.offset;
    const std::uint64_t words = view_.inputDefaults.size / 4;
    for (std::uint64_t w = 0; w < words; ++w) {
        const std::uint32_t value = wordAt(base + 4 * w);
        // The bitmap has exactly inputWords entries, so the first comparison must guard the
        // lookup.
        if (w < view_.inputWords && !used[w] && value != kFreeWordMark) {
            return ReadStatus::fail(ReadError::InputDefaultsHoleNotMarked, base + 4 * w);
        }
        if (w >= view_.inputWords && value != kPaddingWord) {
            return ReadStatus::fail(ReadError::InputDefaultsPaddingInvalid, base + 4 * w);
        }
    }
    for (const EngineInputRow& row : view_.inputs) {
        // An image input owns two words, hence the second read at at + 4. The sign test must come
        // before the cast to an unsigned position.
        if (row.valueType == kImageValueType && row.defaultsWord >= 0) {
            const std::uint64_t at = base + 4 * static_cast<std::uint64_t>(row.defaultsWord);
            if (wordAt(at) != 0 || wordAt(at + 4) != 0) {
                return ReadStatus::fail(ReadError::ImageInputDefaultNotZero, at);
            }
        }
    }
    // Filled after the tests, so a view from a read that failed here has no default words.
    view_.inputDefaultWords.resize(words);
    for (std::uint64_t w = 0; w < words; ++w) {
        view_.inputDefaultWords[w] = wordAt(base + 4 * w);
    }
    return ReadStatus::success();
}

} // namespace StandInEngine
