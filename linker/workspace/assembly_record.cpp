/*
 * Turns an assembly's tables and data chunk into vectors of inputs, outputs and nodes, then lets
 * callers rename and reconfigure the entries. The layout is read first and its two fit tests must
 * have passed before a record is built, because parsing sizes the vectors straight from the
 * counts. Output uids and output entries are parallel, matched by index. Edits change these
 * decoded vectors, and lookups see the edited uids.
 */
#include "linker/workspace/assembly_record.h"

namespace {

constexpr std::uint32_t kTypedOutputBit = 0x20000;
constexpr std::uint32_t kOutputFlagBit = 0x10000;

// Advances over count u32 values the way count single reads would: each
// read consumes 4 bytes or, with fewer left, nothing.
ByteSpan skipWords(ByteSpan span, std::uint64_t count)
{
    // With 10 bytes left and a count of 5, this skips 8 and leaves 2.
    std::uint64_t whole = span.remaining / 4;
    span.skip((count < whole ? count : whole) * 4);
    return span;
}

// Without the typed bit the output is an image: 0x10052 gives packed format 0x52 and flag 1. A
// node index out of range becomes 0, also when there are no nodes, so 0 does not prove that a node
// exists.
AssemblyOutputEntry decodeOutput(std::uint32_t descriptor, std::uint32_t nodeIndex, std::uint32_t nodeCount)
{
    AssemblyOutputEntry entry;
    entry.valueType = (descriptor & kTypedOutputBit) ? (descriptor & 0xF) : ValueType::kImage;
    if (entry.valueType == ValueType::kImage) {
        entry.packedFormat = descriptor & 0xFFFF;
        entry.outputFlag = (descriptor & kOutputFlagBit) ? 1 : 0;
    }
    entry.nodeIndex = nodeIndex < nodeCount ? nodeIndex : 0;
    return entry;
}

} // namespace

std::uint32_t valueWordCount(std::uint32_t valueType)
{
    switch (valueType) {
    case ValueType::kFloat:
    case ValueType::kInteger:
        return 1;
    case ValueType::kFloat2:
    case ValueType::kImage:
    case ValueType::kString:
    case ValueType::kFont:
    case ValueType::kInteger2:
        return 2;
    case ValueType::kFloat3:
    case ValueType::kInteger3:
        return 3;
    case ValueType::kFloat4:
    case ValueType::kInteger4:
        return 4;
    default:
        return 0;
    }
}

// The span is a by-value cursor and the fields must be read in this order. With 3 outputs and 2
// inputs, the uids start at byte 4, the input pairs at 16 and the node count at 32.
AssemblyTableLayout AssemblyTableLayout::read(ByteSpan tables)
{
    AssemblyTableLayout layout;
    layout.outputCount = tables.readU16();
    layout.inputCount = tables.readU16();
    layout.outputUids = tables;
    tables = skipWords(tables, layout.outputCount);
    layout.inputEntries = tables;
    tables = skipWords(tables, 2ull * layout.inputCount);
    layout.nodeCount = tables.readU32();
    layout.nodeTableOffset = tables.readU32();
    layout.outputTableOffset = tables.readU32();
    layout.defaultsOffset = tables.readU32();
    return layout;
}

// Both tables are measured from the first output uid: 3 outputs and 2 inputs need 12 + 16 bytes.
// The first comparison keeps the subtraction from wrapping.
bool AssemblyTableLayout::entriesFit() const
{
    const std::uint64_t uidBytes = 4ull * outputCount;
    return uidBytes <= outputUids.remaining && 8ull * inputCount <= outputUids.remaining - uidBytes;
}

// Dividing the room avoids a product that could overflow: a chunk of 100 with the table at 60
// holds at most 10 nodes. Without nodes the offset does not matter.
bool AssemblyTableLayout::nodeTableFits(std::uint64_t dataChunkSize) const
{
    if (nodeCount == 0) {
        return true;
    }
    if (nodeTableOffset > dataChunkSize) {
        return false;
    }
    return nodeCount <= (dataChunkSize - nodeTableOffset) / 4;
}

AssemblyRecord::AssemblyRecord(LinkEnvironment* env, ByteSpan chunk, ByteSpan tables)
    : environment(env), dataChunk(chunk)
{
    parseTables(tables);
}

void AssemblyRecord::parseTables(ByteSpan tables)
{
    AssemblyTableLayout layout = AssemblyTableLayout::read(tables);

    ByteSpan uids = layout.outputUids;
    outputUids.resize(layout.outputCount);
    for (std::uint32_t& uid : outputUids) {
        uid = uids.readU32();
    }
    ByteSpan entries = layout.inputEntries;
    inputs.resize(layout.inputCount);
    for (AssemblyInputEntry& input : inputs) {
        std::uint32_t type = entries.readU32() & 0xF;
        input.valueType = type > ValueType::kInteger4 ? ValueType::kUnknown : type;
        input.uid = entries.readU32();
    }

    // The reader has checked that the node offset table fits in the chunk,
    // so the node count is bounded by the chunk's size.
    const std::uint64_t chunkSize = dataChunk.remaining;
    ByteSpan nodeTable = dataChunk.subSpan(layout.nodeTableOffset);
    nodes.resize(layout.nodeCount);
    for (ByteSpan& node : nodes) {
        std::uint32_t offset = nodeTable.readU32();
        // A node needs at least one whole word: in a chunk of 100, offset 96 is kept and 97 falls
        // back to 0.
        if (chunkSize >= 4 && offset > chunkSize - 4) {
            offset = 0;
        }
        node = dataChunk.subSpan(offset);
    }

    ByteSpan outputTable = dataChunk.subSpan(layout.outputTableOffset);
    outputs.resize(layout.outputCount);
    for (AssemblyOutputEntry& output : outputs) {
        std::uint32_t descriptor = outputTable.readU32();
        std::uint32_t nodeIndex = outputTable.readU32();
        output = decodeOutput(descriptor, nodeIndex, layout.nodeCount);
    }

    inputDefaults = dataChunk.subSpan(layout.defaultsOffset);
}

// The old uid must be recorded before it is overwritten. Renaming 1 to 2 and then 2 to 3 leaves
// two mappings, 1 to 2 and 2 to 3, not 1 to 3.
void AssemblyRecord::renameInput(AssemblyInputEntry& entry, std::uint32_t newUid)
{
    inputRenames.emplace(entry.uid, newUid); // keeps an existing mapping
    entry.uid = newUid;
}

void AssemblyRecord::renameOutput(std::uint32_t index, std::uint32_t newUid)
{
    if (index < outputUids.size()) {
        outputUids[index] = newUid;
    }
}

// Only the first output with this uid is considered, and it must be an image. The low 4 bits hold
// the mipmaps and the format sits above them: format 5 with mipmaps 3 gives 0x53. Negative mipmaps
// keep the old low bits, so 0x21 becomes 0x51.
bool AssemblyRecord::configureOutput(std::uint32_t uid, std::int32_t format, std::int32_t mipmaps)
{
    for (std::size_t i = 0; i < outputUids.size(); ++i) {
        if (outputUids[i] != uid) {
            continue;
        }
        AssemblyOutputEntry& output = outputs[i];
        if (output.valueType != ValueType::kImage) {
            return false;
        }
        std::uint32_t mips = mipmaps < 0 ? output.packedFormat : static_cast<std::uint32_t>(mipmaps);
        output.packedFormat = (mips & 0xF) | (static_cast<std::uint32_t>(format) << 4);
        return true;
    }
    return false;
}

const AssemblyInputEntry* AssemblyRecord::findInput(std::uint32_t uid) const
{
    for (const AssemblyInputEntry& input : inputs) {
        if (input.uid == uid) {
            return &input;
        }
    }
    return nullptr;
}

bool AssemblyRecord::hasOutput(std::uint32_t uid) const
{
    for (std::uint32_t output : outputUids) {
        if (output == uid) {
            return true;
        }
    }
    return false;
}
