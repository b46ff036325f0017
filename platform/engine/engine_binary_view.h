// What the engine reads out of an engine binary: the root block's tables and
// the positions of the blocks placed behind it. Every offset is a byte offset
// from the start of the binary and has been checked to lie inside it.
#pragma once

#include <cstdint>
#include <vector>

namespace StandInEngine {

// Graph value type code of image values.
constexpr std::uint8_t kImageValueType = 5;
// The input shared by all graphs; it always has slot 0 and no default words.
constexpr std::uint32_t kSharedBuiltinInputUid = 0x80000000u;
// Consumer count field value meaning "this many or more, not listed".
constexpr std::uint16_t kManyConsumers = 4095;

// Number of u32 words of a value of a graph value type; 0 for codes that
// are not value types.
std::uint32_t valueWordCount(std::uint32_t valueType);

// Words of a pushed value of that type as the engine keeps it: none for an
// image, at most four.
inline std::uint32_t componentWords(std::uint32_t valueType)
{
    const std::uint32_t words = valueWordCount(valueType);
    return valueType == kImageValueType ? 0 : (words > 4 ? 4 : words);
}

struct EngineOutputRow {
    std::uint32_t uid = 0;
    std::uint16_t format = 0; // pixel format << 4 | mipmaps for images, 0xFFFF otherwise
    std::uint8_t flagByte = 0; // 0x80 when the output flag is set
    std::uint8_t valueType = 0;
    std::uint32_t node = 0; // index into the node table

    bool outputFlag() const { return flagByte == 0x80; }
};

struct EngineNodeEntry {
    std::uint64_t tableAt = 0; // position of this node's entry in the node table
    std::uint32_t offset = 0; // position of the node's data block
    // The 4-byte engine node header at the start of the data block.
    std::uint8_t kindByte = 0;
    std::uint8_t sizeByte = 0;
    std::uint8_t flagByteA = 0;
    std::uint8_t flagByteB = 0;
    // The node's word of the per-node dependency counts, and where its
    // entries start in EngineBinaryView::dependencies.
    std::uint32_t countWord = 0;
    std::uint32_t firstDependency = 0;

    std::uint8_t kind() const { return kindByte & 0x7F; }
    // Bit 7 of the kind byte: the node is read by a node whose slots were compacted.
    bool readByCompactingNode() const { return (kindByte & 0x80) != 0; }
    // Bit 6 of flag byte A: the node's result need not be kept (it computes no
    // output and is read at most once, by a node that does not hold results).
    bool resultNotKept() const { return (flagByteA & 0x40) != 0; }
    // The two size exponents in their source order (the size byte stores them swapped).
    std::uint8_t firstSizeExponent() const { return sizeByte >> 4; }
    std::uint8_t secondSizeExponent() const { return sizeByte & 0x0F; }
    std::uint32_t dependencyCount() const { return countWord & 0x7FFFFFFFu; }
    // Bit 31 of the count word, copied from the node record's flag 0x40.
    bool countFlag() const { return (countWord >> 31) != 0; }
};

// A size/offset pair of the root block. An offset of 0 means no block.
struct EngineBlockRef {
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
    std::uint64_t fieldAt = 0; // position of the size field in the root

    bool placed() const { return offset != 0; }
};

struct EnginePayload {
    std::uint64_t tableEntry = 0; // offset from the start of the payload section
    std::uint64_t offset = 0; // absolute position in the binary
    std::uint64_t room = 0; // bytes up to the next payload or the end of the binary
};

struct EngineInputRow {
    std::uint64_t rowAt = 0; // position of the row in the root
    std::uint32_t uid = 0;
    std::uint16_t slot = 0;
    std::uint8_t valueType = 0;
    std::uint16_t consumerField = 0; // the count field: min(consumers, 4095)
    std::vector<std::uint32_t> consumers; // listed only when 0 < count < 4095
    // Position of the input's first word in the input defaults block, or -1
    // for an input that stores no words (the shared built-in input).
    std::int64_t defaultsWord = -1;

    bool manyConsumers() const { return consumerField == kManyConsumers; }
};

struct EngineBinaryView {
    std::uint64_t size = 0;
    std::uint16_t formatWord = 0;
    std::uint8_t platformId = 0;
    std::vector<EngineOutputRow> outputs;
    std::vector<EngineNodeEntry> nodes;
    std::uint32_t targetWord = 0;
    std::uint8_t jitEnabled = 0;
    std::uint32_t targetCaps = 0; // bits 0-15 of the linker's caps word
    EngineBlockRef inputDefaults;
    EngineBlockRef machineCode;
    EngineBlockRef constantPool;
    std::uint32_t payloadCount = 0;
    std::uint32_t payloadTableOffset = 0;
    std::uint32_t payloadSectionOffset = 0;
    std::vector<EnginePayload> payloads;
    std::vector<std::uint32_t> dependencies;
    std::uint8_t slotExponent = 0;
    std::vector<EngineInputRow> inputs;
    std::uint64_t rootSize = 0; // bytes of the root block; the first placed block follows
    // First engine slot after the low range (the slot of the first packed
    // input word), and the number of packed words; both 0 without inputs.
    std::uint32_t inputSlotBase = 0;
    std::uint32_t inputWords = 0;
    std::vector<std::uint32_t> inputDefaultWords; // the whole defaults block

    // The final node indices that node n reads, in list order.
    std::vector<std::uint32_t> dependenciesOf(std::uint32_t node) const;
};

} // namespace StandInEngine
