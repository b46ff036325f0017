/*
 * Checks EngineBinaryReader against small binaries built in memory. A test describes the contents
 * as a BinarySpec, writeEngineBinary turns it into bytes and records where each field landed, and
 * readBytes parses them into a view. The accepting tests compare the view with the spec and the
 * recorded positions. The rejecting tests patch one well-formed binary, and expectFaults requires
 * both the error code and the byte offset to match. Those offsets depend on the shape of
 * wellFormedSpec, so a change to its nodes, inputs or payloads can shift what a patch hits.
 */
#include "platform/engine/engine_binary_reader.h"

#include "tests/platform/engine/engine_binary_writer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace StandInEngine;
using namespace StandInEngineTest;

// Marks a word that alignment left free between two inputs. kPad instead fills the words after the
// last input up to a whole group of four, and the reader must not accept one in place of the
// other.
constexpr std::uint32_t kHole = 0xFFDDFFDDu;
constexpr std::uint32_t kPad = 0xFFFFFFFFu;

// Three nodes (a uniform, a channel shuffle read by a compacting node, a
// levels node whose result is not kept), two outputs, six packed inputs and
// the shared built-in input, machine code, a constant pool and two payloads.
//
// Packing of the inputs in uid order (slot counter 0 = 16): float 1 -> word 0;
// float3 2 aligns to 4 (1-3 free) -> 4-6; float2 3 takes the free pair 2-3;
// float 4 takes free word 1; float4 5 aligns to 8 (7 free) -> 8-11; image 6
// (two words, no free pair) -> 12-13; 14 words packed, 2 padding words.
BinarySpec wellFormedSpec()
{
    BinarySpec spec;
    spec.formatWord = 0x4090;
    // Stored as the bytes 01 01 03 00: the first is the JIT flag and the last must stay 0. The
    // expected caps value 0x103 has the second byte on top and the third below, whereas a plain
    // shift by 8 would give 0x301.
    spec.targetWord = 0x00030101; // JIT on, caps 0x103
    // Bit 7 of a block's first byte is separate from the kind, so 0x87 is kind 7 and 0x1F is kind
    // 31. The second byte, 0x98, yields the size exponents 9 and 8. The last member of a row sets
    // bit 31 of that node's dependency count.
    spec.nodes = {
        { { 12, 0x98, 0x08, 0x80, 0, 0, 0, 0 }, {}, false },
        { { 0x87, 0x98, 0x00, 0x00, 0, 1, 2, 3, 0, 0, 0, 0 }, { 0 }, false },
        { { 0x1F, 0x98, 0x40, 0x0A, 1, 0, 0, 0 }, { 0, 1 }, true },
    };
    // Uids must ascend and node indices must stay below 3. The second output has value type 0 and
    // therefore carries format 0xFFFF; a pixel format there is a fault.
    spec.outputs = { { 100, 0x31, 0x80, 5, 2 }, { 200, 0xFFFF, 0, 0, 1 } };
    // A packed input's slot is 16 plus its word position, so the float3 at word 4 has slot 20. The
    // built-in input has slot 0 and owns no words, and it stands last because the reader requires
    // ascending uids.
    spec.inputs = {
        { 1, 0, 16, { 0 }, false },
        { 2, 2, 20, { 1, 2 }, false },
        { 3, 1, 18, {}, false },
        { 4, 0, 17, {}, true },
        { 5, 3, 24, { 2 }, false },
        { 6, 5, 28, { 0 }, false },
        { kSharedBuiltinInputUid, 0, 0, { 2 }, false },
    };
    spec.placeDefaults = true;
    // Word 7 is the gap before the float4, and words 12 and 13 belong to the image input, whose
    // default must be zero. The block is whole groups of four words, so 14 packed words grow to
    // 16.
    spec.defaultWords
        = { 0x3F800000, 0x40000000, 0x11, 0x12, 0x21, 0x22, 0x23, kHole, 0x51, 0x52, 0x53, 0x54, 0, 0, kPad, kPad };
    // Twenty bytes end off a 16-byte boundary, so the constant pool behind the code only lands
    // correctly if its offset is rounded up.
    spec.machineCode = Bytes(20, 0xC3);
    spec.poolWords = { 7, 8, 9 };
    spec.payloads = { Bytes(100, 0xAB), Bytes(10, 0xCD) };
    spec.slotExponent = 4;
    return spec;
}

ReadStatus readBytes(const Bytes& bytes, EngineBinaryView& view)
{
    return EngineBinaryReader::read(std::span<const std::uint8_t>(bytes.data(), bytes.size()), view);
}

TEST(EngineBinaryReader, ReadsEveryTableOfAWellFormedBinary)
{
    const WrittenBinary written = writeEngineBinary(wellFormedSpec());
    EngineBinaryView view;
    const ReadStatus status = readBytes(written.bytes, view);
    ASSERT_TRUE(status.ok()) << readErrorName(status.error) << " at " << status.offset;

    EXPECT_EQ(view.platformId, 16);
    EXPECT_EQ(view.jitEnabled, 1);
    EXPECT_EQ(view.targetCaps, 0x103u);
    ASSERT_EQ(view.outputs.size(), 2u);
    EXPECT_EQ(view.outputs[0].uid, 100u);
    EXPECT_EQ(view.outputs[0].format, 0x31);
    EXPECT_TRUE(view.outputs[0].outputFlag());
    EXPECT_EQ(view.outputs[0].node, 2u);
    EXPECT_FALSE(view.outputs[1].outputFlag());
    EXPECT_EQ(view.outputs[1].valueType, 0);

    // The writer calculates the root size before it writes any field: 116 bytes for the fixed
    // fields, outputs, nodes and dependencies plus 80 for the input rows, 196 in all. A field
    // counted on one side only would show up here.
    EXPECT_EQ(view.rootSize, written.rootEnd);
    ASSERT_EQ(view.nodes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(view.nodes[i].offset, written.nodeAt[i]) << i;
    }
    EXPECT_EQ(view.nodes[0].kind(), 12);
    EXPECT_EQ(view.nodes[0].firstSizeExponent(), 9);
    EXPECT_EQ(view.nodes[0].secondSizeExponent(), 8);
    EXPECT_EQ(view.nodes[1].kind(), 7);
    EXPECT_TRUE(view.nodes[1].readByCompactingNode());
    EXPECT_FALSE(view.nodes[1].resultNotKept());
    EXPECT_EQ(view.nodes[2].kind(), 31);
    EXPECT_TRUE(view.nodes[2].resultNotKept());
    EXPECT_EQ(view.nodes[2].flagByteB, 0x0A);
    // Dependencies of all nodes share one flat list. The per-node counts 0, 1 and 2 cut it into
    // {}, {0} and {0, 1}.
    EXPECT_EQ(view.dependencies, (std::vector<std::uint32_t> { 0, 0, 1 }));
    EXPECT_EQ(view.dependenciesOf(0), std::vector<std::uint32_t> {});
    EXPECT_EQ(view.dependenciesOf(2), (std::vector<std::uint32_t> { 0, 1 }));
    EXPECT_FALSE(view.nodes[1].countFlag());
    // The flag shares a word with node 2's count, stored as 0x80000002, so it has to be masked off
    // before the count is used.
    EXPECT_TRUE(view.nodes[2].countFlag());
    EXPECT_EQ(view.slotExponent, 4);

    EXPECT_EQ(view.inputDefaults.offset, written.defaultsAt);
    EXPECT_EQ(view.inputDefaults.size, 64u);
    EXPECT_EQ(view.machineCode.offset, written.codeAt);
    EXPECT_EQ(view.machineCode.size, 20u);
    EXPECT_EQ(view.constantPool.offset, written.poolAt);
    EXPECT_EQ(view.constantPool.size, 12u);
}

TEST(EngineBinaryReader, ReadsInputRowsAndWherePackedInputsKeepTheirWords)
{
    const WrittenBinary written = writeEngineBinary(wellFormedSpec());
    EngineBinaryView view;
    ASSERT_TRUE(readBytes(written.bytes, view).ok());
    ASSERT_EQ(view.inputs.size(), 7u);
    EXPECT_EQ(view.inputSlotBase, 16u);
    // Counts up to the end of the last packed input, including the gap at word 7 but not the two
    // padding words, so it is 14 while the block holds 16.
    EXPECT_EQ(view.inputWords, 14u);
    // Each position is the slot minus the base 16, and -1 says that the input has no words in the
    // block. Positions need not rise with the uid: the fourth input fills word 1, in front of the
    // second and third.
    const std::int64_t words[] = { 0, 4, 2, 1, 8, 12, -1 };
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(view.inputs[i].defaultsWord, words[i]) << "input " << i;
    }
    EXPECT_EQ(view.inputs[1].consumers, (std::vector<std::uint32_t> { 1, 2 }));
    EXPECT_EQ(view.inputs[1].valueType, 2);
    // This row stores the count 4095 and no list, so its empty consumers vector does not mean that
    // nothing reads the input. The row with uid 3 is empty because its count really is 0.
    EXPECT_TRUE(view.inputs[3].manyConsumers());
    EXPECT_TRUE(view.inputs[3].consumers.empty());
    EXPECT_TRUE(view.inputs[2].consumers.empty());
    EXPECT_EQ(view.inputs[6].uid, kSharedBuiltinInputUid);
    EXPECT_EQ(view.inputs[6].slot, 0);
    EXPECT_EQ(view.inputDefaultWords[view.inputs[3].defaultsWord], 0x40000000u);
    EXPECT_EQ(view.inputDefaultWords[7], kHole);
}

TEST(EngineBinaryReader, PayloadsLieAtTheSectionStartPlusTheirTableEntries)
{
    const WrittenBinary written = writeEngineBinary(wellFormedSpec());
    EngineBinaryView view;
    ASSERT_TRUE(readBytes(written.bytes, view).ok());
    EXPECT_EQ(view.payloadSectionOffset % 64, 0u);
    EXPECT_EQ(view.payloadSectionOffset, written.payloadSectionAt);
    ASSERT_EQ(view.payloads.size(), 2u);
    EXPECT_EQ(view.payloads[0].tableEntry, 0u);
    EXPECT_EQ(view.payloads[1].tableEntry, 128u); // 100 bytes rounded up to 64
    EXPECT_EQ(view.payloads[1].offset, view.payloadSectionOffset + 128u);
    // The table stores where payloads start but not how long they are. Room is therefore the
    // distance to the next start, 28 padding bytes included, or to the end of the binary for the
    // last payload.
    EXPECT_EQ(view.payloads[0].room, 128u);
    EXPECT_EQ(view.payloads[1].room, 10u);
    EXPECT_EQ(written.bytes[view.payloads[1].offset], 0xCD);
}

TEST(EngineBinaryReader, PlatformIdComesFromFiveBitsOfTheFormatWord)
{
    // The id sits in bits 10 to 14: 0x2C90 >> 10 is 11. The low bits stay 0x90 in each row, and
    // bit 15 must be clear, so 31 is the largest id.
    const struct {
        std::uint16_t word;
        std::uint8_t platform;
    } cases[] = { { 0x7C90, 31 }, { 0x4090, 16 }, { 0x0090, 0 }, { 0x2C90, 11 } };
    for (const auto& c : cases) {
        BinarySpec spec;
        spec.formatWord = c.word;
        EngineBinaryView view;
        ASSERT_TRUE(readBytes(writeEngineBinary(spec).bytes, view).ok()) << c.word;
        EXPECT_EQ(view.platformId, c.platform) << c.word;
    }
}

TEST(EngineBinaryReader, ALinkWithoutInputsPlacesNoDefaultsBlock)
{
    BinarySpec spec;
    spec.nodes = { { { 13, 0, 0, 0 }, {}, false } };
    spec.outputs = { { 7, 0x50, 0, 5, 0 } };
    EngineBinaryView view;
    const WrittenBinary written = writeEngineBinary(spec);
    ASSERT_TRUE(readBytes(written.bytes, view).ok());
    // Having no block at all differs from having an empty one. A link with only the built-in input
    // places a block of size 0, which the packing test covers.
    EXPECT_FALSE(view.inputDefaults.placed());
    EXPECT_EQ(view.inputDefaults.size, 0u);
    EXPECT_FALSE(view.machineCode.placed());
    EXPECT_EQ(view.payloadCount, 0u);
    EXPECT_EQ(view.inputs.size(), 0u);
    EXPECT_EQ(view.inputWords, 0u);
    EXPECT_EQ(view.size, written.bytes.size());
}

// Blocks shared by equal nodes, or placed earlier as another block's
// reference, make node offsets repeat or go backwards; both are valid.
TEST(EngineBinaryReader, AcceptsSharedAndOutOfOrderNodeBlocks)
{
    WrittenBinary written = writeEngineBinary(wellFormedSpec());
    // Only the table entry changes, and node 1's block is simply named twice. Node 0 is left alone
    // because its block must start right after the root.
    written.putU32(written.nodeTableAt(2), static_cast<std::uint32_t>(written.nodeAt[1]));
    EngineBinaryView view;
    ASSERT_TRUE(readBytes(written.bytes, view).ok());
    EXPECT_EQ(view.nodes[2].offset, view.nodes[1].offset);
    EXPECT_EQ(view.nodes[2].kind(), 7);

    written = writeEngineBinary(wellFormedSpec());
    written.putU32(written.nodeTableAt(1), static_cast<std::uint32_t>(written.nodeAt[2]));
    written.putU32(written.nodeTableAt(2), static_cast<std::uint32_t>(written.nodeAt[1]));
    // The view still holds the previous result, so this also requires read to replace old rows
    // instead of adding to them.
    ASSERT_TRUE(readBytes(written.bytes, view).ok());
    EXPECT_EQ(view.nodes[1].kind(), 31);
    EXPECT_EQ(view.nodes[2].kind(), 7);
}

// Valid packings of live inputs: the reader accepts them and says where
// each input's words are.
struct PackingCase {
    const char* name;
    std::vector<std::uint32_t> uids;
    std::vector<std::uint8_t> types;
    std::vector<std::uint16_t> slots;
    std::vector<std::uint32_t> words;
    // Word positions counted from the first slot of the packed range, or -1 for an input that owns
    // no words.
    std::vector<std::int64_t> positions;
    std::uint32_t inputWords;
};

TEST(EngineBinaryReader, AcceptsTheLinkersInputPacking)
{
    // The type codes used here differ in width: 0 and 4 take one word, 1 and 8 two, 2 and 9 three,
    // 3 and 10 four. In the row raised to 40 the packing starts at slot 40 instead of 16, so slot
    // 42 is word 2 and word 1 is a marked gap.
    const PackingCase cases[] = {
        { "float float3 float2 float", { 1, 2, 3, 4 }, { 0, 2, 1, 0 }, { 16, 20, 18, 17 },
            { 10, 40, 30, 31, 20, 21, 22, kPad }, { 0, 4, 2, 1 }, 7 },
        { "float float4", { 1, 2 }, { 0, 3 }, { 16, 20 }, { 10, kHole, kHole, kHole, 20, 21, 22, 23 }, { 0, 4 }, 8 },
        { "built-in input only", { kSharedBuiltinInputUid }, { 0 }, { 0 }, {}, { -1 }, 0 },
        { "low range raised to 40", { 5, 9 }, { 4, 8 }, { 40, 42 }, { 1, kHole, 2, 3 }, { 0, 2 }, 4 },
        { "integer3 then integer4", { 1, 2 }, { 9, 10 }, { 16, 20 }, { 1, 2, 3, kHole, 4, 5, 6, 7 }, { 0, 4 }, 8 },
    };
    for (const PackingCase& c : cases) {
        BinarySpec spec;
        // Set even when the row has no words. The built-in row then writes size 0 beside a nonzero
        // offset, a combination the reader accepts here although it rejects it for machine code.
        spec.placeDefaults = true;
        spec.defaultWords = c.words;
        for (std::size_t i = 0; i < c.uids.size(); ++i) {
            spec.inputs.push_back({ c.uids[i], c.types[i], c.slots[i], {}, false });
        }
        EngineBinaryView view;
        const ReadStatus status = readBytes(writeEngineBinary(spec).bytes, view);
        ASSERT_TRUE(status.ok()) << c.name << ": " << readErrorName(status.error);
        EXPECT_EQ(view.inputWords, c.inputWords) << c.name;
        for (std::size_t i = 0; i < c.uids.size(); ++i) {
            EXPECT_EQ(view.inputs[i].defaultsWord, c.positions[i]) << c.name << " input " << i;
        }
    }
}

// One structural fault per row: the mutation returns the byte position at
// which the reader must report it.
struct Fault {
    const char* name;
    ReadError expected;
    // Patches the binary in place and returns the offset expected in the status. The patch must
    // leave every rule that the reader checks earlier intact, or a different error is reported
    // first.
    std::function<std::uint64_t(WrittenBinary&)> mutate;
};

std::vector<Fault> rootFaults()
{
    return {
        { "binary of three bytes", ReadError::RootTruncated,
            [](WrittenBinary& b) {
                // The format word in bytes 0 and 1 survives, so the loss is noticed at the output
                // count, which starts at byte 2.
                b.bytes.resize(3);
                return 2;
            } },
        { "format word with a foreign bit", ReadError::BadFormatWord,
            [](WrittenBinary& b) {
                b.putU16(0, 0x4091);
                return 0;
            } },
        { "format word with bit 15", ReadError::BadFormatWord,
            [](WrittenBinary& b) {
                b.putU16(0, 0xC090);
                return 0;
            } },
        { "output count beyond the bytes", ReadError::OutputRowsExceedBytes,
            [](WrittenBinary& b) {
                b.putU16(2, 0xFFFF);
                return 2;
            } },
        { "outputs not ascending", ReadError::OutputsNotAscending,
            [](WrittenBinary& b) {
                // Equals the uid of the first row, which shows that the order must be strictly
                // ascending.
                b.putU32(b.outputRowAt(1), 100);
                return b.outputRowAt(1);
            } },
        { "output flag byte 0x40", ReadError::OutputFlagInvalid,
            [](WrittenBinary& b) {
                b.putU8(b.outputRowAt(0) + 6, 0x40);
                return b.outputRowAt(0) + 6;
            } },
        { "float output with a pixel format", ReadError::OutputFormatInvalid,
            [](WrittenBinary& b) {
                b.putU16(b.outputRowAt(1) + 4, 0x50);
                return b.outputRowAt(1) + 4;
            } },
        { "output computed by node N", ReadError::OutputNodeOutOfRange,
            [](WrittenBinary& b) {
                // With three nodes the valid indices are 0 to 2, so 3 is the first one out of
                // range.
                b.putU32(b.outputRowAt(0) + 8, 3);
                return b.outputRowAt(0) + 8;
            } },
        { "node count beyond the bytes", ReadError::NodeTableExceedsBytes,
            [](WrittenBinary& b) {
                // At four bytes per entry this asks for 2^32 bytes, which becomes 0 in 32-bit
                // arithmetic. The bound check has to be done in a way that does not wrap.
                b.putU32(b.nodeCountAt, 0x40000000);
                return b.nodeCountAt;
            } },
        { "target word with a fourth byte", ReadError::TargetWordInvalid,
            [](WrittenBinary& b) {
                b.putU8(b.targetAt + 3, 1);
                return b.targetAt;
            } },
        { "target word with JIT byte 2", ReadError::TargetWordInvalid,
            [](WrittenBinary& b) {
                b.putU8(b.targetAt, 2);
                return b.targetAt;
            } },
        { "dependency count beyond the bytes", ReadError::DependencyEntriesExceedBytes,
            [](WrittenBinary& b) {
                b.putU32(b.dependencyCountAt, 0x3FFFFFFF);
                return b.dependencyCountAt;
            } },
        { "per-node counts short of D", ReadError::DependencyCountMismatch,
            [](WrittenBinary& b) {
                // Keeps the flag in bit 31 and lowers node 2's count from 2 to 1. The counts then
                // add up to 2 instead of 3, which is known only after the last node, so the fault
                // is reported at the total.
                b.putU32(b.dependencyCountAt + 24, 0x80000001);
                return b.dependencyCountAt;
            } },
        { "per-node counts beyond D", ReadError::DependencyCountMismatch,
            [](WrittenBinary& b) {
                // The counts become 1, 1 and 2. The running sum first passes 3 at node 2, so the
                // report points at that node's count and not at the patched one.
                b.putU32(b.dependencyCountAt + 16, 1);
                return b.dependencyCountAt + 24;
            } },
        { "dependency on node 7 of 3", ReadError::DependencyOutOfRange,
            [](WrittenBinary& b) {
                b.putU32(b.dependencyCountAt + 4, 7);
                return b.dependencyCountAt + 4;
            } },
        { "node 2 depends on itself", ReadError::DependencyNotEarlier,
            [](WrittenBinary& b) {
                // This is node 2's second entry. The index 2 exists and still ascends after 0, so
                // the only broken rule is that a dependency comes before the node that uses it.
                b.putU32(b.dependencyCountAt + 12, 2);
                return b.dependencyCountAt + 12;
            } },
        { "slot exponent 1", ReadError::SlotExponentInvalid,
            [](WrittenBinary& b) {
                b.putU8(b.exponentAt, 1);
                return b.exponentAt;
            } },
        { "slot exponent pad byte set", ReadError::SlotExponentInvalid,
            [](WrittenBinary& b) {
                // The exponent and its pad byte are judged together, so the report names the
                // exponent's position.
                b.putU8(b.exponentAt + 1, 1);
                return b.exponentAt;
            } },
        { "input count beyond the bytes", ReadError::InputRowsExceedBytes,
            [](WrittenBinary& b) {
                b.putU16(b.exponentAt + 2, 0xFFFF);
                return b.exponentAt + 2;
            } },
        { "consumer list beyond the bytes", ReadError::InputRowsExceedBytes,
            [](WrittenBinary& b) {
                // 4000 stays below 4095, the mark for a row without a list, so the reader must
                // look for 16000 bytes of consumers.
                b.putU16(b.inputRowAt[6], 4000);
                return b.inputRowAt[6];
            } },
        { "input uids repeated", ReadError::InputsNotAscending,
            [](WrittenBinary& b) {
                b.putU32(b.inputRowAt[2] + 4, 2);
                return b.inputRowAt[2] + 4;
            } },
        { "input of value type 11", ReadError::InputTypeInvalid,
            [](WrittenBinary& b) {
                // The high four bits hold the type, here 11, and the low twelve the consumer
                // count. The count stays 1, so the row keeps its length and only the type is
                // wrong.
                b.putU16(b.inputRowAt[0], 0xB001);
                return b.inputRowAt[0];
            } },
        { "consumers repeated", ReadError::InputConsumersNotAscending,
            [](WrittenBinary& b) {
                b.putU32(b.inputRowAt[1] + 12, 1);
                return b.inputRowAt[1] + 12;
            } },
        { "consumer node 3 of 3", ReadError::InputConsumerOutOfRange,
            [](WrittenBinary& b) {
                b.putU32(b.inputRowAt[0] + 8, 3);
                return b.inputRowAt[0] + 8;
            } },
    };
}

std::vector<Fault> blockFaults()
{
    return {
        { "node offset beyond the binary", ReadError::NodeOffsetOutsideBinary,
            [](WrittenBinary& b) {
                b.putU32(b.nodeTableAt(1), 0xFFFFFFF0);
                return b.nodeTableAt(1);
            } },
        { "node header across the end", ReadError::NodeOffsetOutsideBinary,
            [](WrittenBinary& b) {
                // The binary has 522 bytes, so this gives 520: aligned and inside, but with two
                // bytes left where a node header should be.
                b.putU32(b.nodeTableAt(1), static_cast<std::uint32_t>(b.bytes.size() & ~3u));
                return b.nodeTableAt(1);
            } },
        { "node offset inside the root", ReadError::NodeOffsetInsideRoot,
            [](WrittenBinary& b) {
                b.putU32(b.nodeTableAt(1), 8);
                return b.nodeTableAt(1);
            } },
        { "node offset off its alignment", ReadError::NodeOffsetMisaligned,
            [](WrittenBinary& b) {
                b.putU32(b.nodeTableAt(1), b.u32At(b.nodeTableAt(1)) + 2);
                return b.nodeTableAt(1);
            } },
        { "node block among the sections", ReadError::NodeOffsetInsideSections,
            [](WrittenBinary& b) {
                // The defaults block starts on a multiple of 16 behind the root, so the offset
                // passes the alignment and root checks and fails only for lying among the
                // sections.
                b.putU32(b.nodeTableAt(2), b.defaultsAt);
                return b.nodeTableAt(2);
            } },
        { "first node not right after the root", ReadError::FirstNodeNotAfterRoot,
            [](WrittenBinary& b) {
                // Node 1's block is valid and sharing it is allowed, but the first node has to
                // begin exactly where the root ends.
                b.putU32(b.nodeTableAt(0), b.nodeAt[1]);
                return b.nodeTableAt(0);
            } },
        { "node of engine kind 28", ReadError::NodeKindInvalid,
            [](WrittenBinary& b) {
                b.putU8(b.nodeAt[0], 28);
                return b.nodeAt[0];
            } },
        { "node of engine kind 46 with the patch bit", ReadError::NodeKindInvalid,
            [](WrittenBinary& b) {
                // The kind has to be judged without bit 7; the whole byte would be 0xAE.
                b.putU8(b.nodeAt[1], 0x80 | 46);
                return b.nodeAt[1];
            } },
        { "defaults block beyond the binary", ReadError::SectionOutsideBinary,
            [](WrittenBinary& b) {
                b.putU32(b.defaultsFieldAt + 4, 0xFFFFFF00);
                return b.defaultsFieldAt + 4;
            } },
        { "machine code off its alignment", ReadError::SectionMisaligned,
            [](WrittenBinary& b) {
                b.putU32(b.codeFieldAt + 4, b.codeAt + 4);
                return b.codeFieldAt + 4;
            } },
        { "constant pool of 6 bytes", ReadError::SectionSizeInvalid,
            [](WrittenBinary& b) {
                b.putU32(b.poolFieldAt, 6);
                return b.poolFieldAt;
            } },
        { "defaults size not whole 4-word groups", ReadError::SectionSizeInvalid,
            [](WrittenBinary& b) {
                // Sixty bytes are 15 whole words, so a check for whole words alone would let this
                // through.
                b.putU32(b.defaultsFieldAt, 60);
                return b.defaultsFieldAt;
            } },
        { "machine code offset without size", ReadError::SectionOffsetWithoutBlock,
            [](WrittenBinary& b) {
                // A size and an offset must be given together, and the field that is zero is the
                // one reported: the size here, the offset in the next row. The payload row further
                // down differs, since a zero count is reported at the table offset.
                b.putU32(b.codeFieldAt, 0);
                return b.codeFieldAt;
            } },
        { "constant pool size without offset", ReadError::SectionOffsetWithoutBlock,
            [](WrittenBinary& b) {
                b.putU32(b.poolFieldAt + 4, 0);
                return b.poolFieldAt + 4;
            } },
        { "constant pool over the machine code", ReadError::SectionsOutOfOrder,
            [](WrittenBinary& b) {
                b.putU32(b.poolFieldAt + 4, b.codeAt);
                return b.poolFieldAt + 4;
            } },
        { "defaults block inside the root", ReadError::SectionsOutOfOrder,
            [](WrittenBinary& b) {
                b.putU32(b.defaultsFieldAt + 4, 16);
                return b.defaultsFieldAt + 4;
            } },
        { "payload count beyond the bytes", ReadError::PayloadTableExceedsBytes,
            [](WrittenBinary& b) {
                b.putU32(b.payloadFieldAt, 0x10000000);
                return b.payloadFieldAt;
            } },
        { "payload table offset without payloads", ReadError::SectionOffsetWithoutBlock,
            [](WrittenBinary& b) {
                b.putU32(b.payloadFieldAt, 0);
                return b.payloadFieldAt + 4;
            } },
        { "first payload entry not 0", ReadError::PayloadEntryInvalid,
            [](WrittenBinary& b) {
                b.putU64(b.payloadTableAt, 64);
                return b.payloadTableAt;
            } },
        { "payload entry not a multiple of 64", ReadError::PayloadEntryInvalid,
            [](WrittenBinary& b) {
                b.putU64(b.payloadTableAt + 8, 32);
                return b.payloadTableAt + 8;
            } },
        { "payload section one step late", ReadError::PayloadSectionMisplaced,
            [](WrittenBinary& b) {
                b.putU32(b.payloadFieldAt + 8, b.payloadSectionAt + 64);
                return b.payloadFieldAt + 8;
            } },
        { "payload padding not zero", ReadError::PayloadPaddingNotZero,
            [](WrittenBinary& b) {
                // The payload table ends at byte 352 and the section starts at 384, so this hits
                // byte 383, the last padding byte.
                b.putU8(b.payloadSectionAt - 1, 1);
                return b.payloadSectionAt - 1;
            } },
        { "payload beyond the binary", ReadError::PayloadOutsideBinary,
            [](WrittenBinary& b) {
                // A multiple of 64, so the entry itself is well formed. Cut to 32 bits it would
                // become 0, so the range check needs the full 64-bit value.
                b.putU64(b.payloadTableAt + 8, 1ull << 40);
                return b.payloadTableAt + 8;
            } },
    };
}

std::vector<Fault> inputFaults()
{
    return {
        { "input rows without a defaults block", ReadError::InputDefaultsMissing,
            [](WrittenBinary& b) {
                // Both fields are cleared, because clearing just one would be reported as a size
                // and offset that do not go together.
                b.putU32(b.defaultsFieldAt, 0);
                b.putU32(b.defaultsFieldAt + 4, 0);
                return b.defaultsFieldAt;
            } },
        { "built-in input with slot 5", ReadError::BuiltinInputSlotNotZero,
            [](WrittenBinary& b) {
                b.putU16(b.inputRowAt[6] + 2, 5);
                return b.inputRowAt[6] + 2;
            } },
        { "first input inside the low slots", ReadError::InputSlotBelowReservedRange,
            [](WrittenBinary& b) {
                b.putU16(b.inputRowAt[0] + 2, 8);
                return b.inputRowAt[0] + 2;
            } },
        { "float2 placed past the free pair", ReadError::InputSlotMismatch,
            [](WrittenBinary& b) {
                // The packing leads to slot 18, the free pair at words 2 and 3. Slot 22 is even
                // too, but the reader works out the one expected slot and compares with that.
                b.putU16(b.inputRowAt[2] + 2, 22);
                return b.inputRowAt[2] + 2;
            } },
        { "float4 not aligned to 4 words", ReadError::InputSlotMismatch,
            [](WrittenBinary& b) {
                // Slot 23 is the free word 7 behind the float3. A float4 must start on a multiple
                // of four words, so it moves on to 24.
                b.putU16(b.inputRowAt[4] + 2, 23);
                return b.inputRowAt[4] + 2;
            } },
        { "defaults block too small for the inputs", ReadError::InputDefaultsSizeMismatch,
            [](WrittenBinary& b) {
                // 32 bytes are two whole groups of four words and pass the size check, but the 14
                // packed words need 64 bytes.
                b.putU32(b.defaultsFieldAt, 32);
                return b.defaultsFieldAt;
            } },
        { "free word not marked", ReadError::InputDefaultsHoleNotMarked,
            [](WrittenBinary& b) {
                b.putU32(b.defaultsAt + 28, 0);
                return b.defaultsAt + 28;
            } },
        { "padding word not all ones", ReadError::InputDefaultsPaddingInvalid,
            [](WrittenBinary& b) {
                b.putU32(b.defaultsAt + 60, kHole);
                return b.defaultsAt + 60;
            } },
        { "image input with a default word", ReadError::ImageInputDefaultNotZero,
            [](WrittenBinary& b) {
                // Patches word 13, the second of the image's two words. The report names the start
                // of the input's default, word 12 at byte 48.
                b.putU32(b.defaultsAt + 52, 1);
                return b.defaultsAt + 48;
            } },
    };
}

void expectFaults(const std::vector<Fault>& faults)
{
    for (const Fault& fault : faults) {
        // Built anew for each row so that no patch carries over to the next. The checks below are
        // EXPECT, so one failing row does not hide the rest.
        WrittenBinary written = writeEngineBinary(wellFormedSpec());
        const std::uint64_t at = fault.mutate(written);
        EngineBinaryView view;
        const ReadStatus status = readBytes(written.bytes, view);
        EXPECT_EQ(status.error, fault.expected)
            << fault.name << ": got " << readErrorName(status.error) << " at " << status.offset;
        EXPECT_EQ(status.offset, at) << fault.name;
    }
}

TEST(EngineBinaryReader, RejectsEachRootFaultWhereItLies)
{
    expectFaults(rootFaults());
}

TEST(EngineBinaryReader, RejectsEachPlacedBlockFaultWhereItLies)
{
    const WrittenBinary written = writeEngineBinary(wellFormedSpec());
    // The table holds two entries of 8 bytes, so it ends 16 bytes after its start. Without padding
    // behind it, the padding fault would overwrite the table's last byte instead.
    ASSERT_NE((written.payloadTableAt + 16) % 64, 0u) << "the fixture needs padding before the payload section";
    expectFaults(blockFaults());
}

TEST(EngineBinaryReader, RejectsInputPackingFaultsWhereTheyLie)
{
    expectFaults(inputFaults());
}

// Every cut of the binary before its last payload loses a field, a block or
// a payload start; the reader must say so without reading past the cut
// (the sanitizers catch any read outside).
TEST(EngineBinaryReader, RejectsEveryTruncationBeforeTheLastPayload)
{
    const WrittenBinary written = writeEngineBinary(wellFormedSpec());
    EngineBinaryView view;
    ASSERT_TRUE(readBytes(written.bytes, view).ok());
    // The loop stops before this offset because the table holds no sizes: a cut inside the last
    // payload leaves every recorded start inside the binary.
    const std::uint64_t lastPayload = view.payloads.back().offset;
    for (std::uint64_t length = 0; length < lastPayload; ++length) {
        Bytes cut(written.bytes.begin(), written.bytes.begin() + length);
        // Asks for no spare capacity, so that a read beyond the cut also leaves the allocation.
        cut.shrink_to_fit();
        EXPECT_FALSE(readBytes(cut, view).ok()) << "length " << length;
    }
}

TEST(EngineBinaryReader, EmptyInputIsTruncatedNotACrash)
{
    EngineBinaryView view;
    // The empty span has a null data pointer, so the size has to be checked before the first byte
    // is read.
    const ReadStatus status = EngineBinaryReader::read({}, view);
    EXPECT_EQ(status.error, ReadError::RootTruncated);
    EXPECT_EQ(status.offset, 0u);
}

} // namespace
