/*
 * These tests feed images built by the TestKit writer to AssemblyReader and compare its verdict,
 * format version and messages, then hand the accepted data chunk and tables to AssemblyRecord and
 * check the decoded fields. A rejected image must leave exactly one message in the environment the
 * reader was given, so a test that checks messages for several images starts each with an empty
 * environment. The bytes live in the fixture's image member, and readers and records point into
 * them. A reader from read() is therefore good only until the next read() call.
 */
#include "linker/workspace/assembly_reader.h"

#include "linker/linker.h"
#include "linker/workspace/assembly_record.h"
#include "linker/workspace/link_environment.h"
#include "tests/kit/assembly_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

using TestKit::AlignedImage;
using TestKit::AssemblyWriter;
using TestKit::Bytes;

class AssemblyReaderTest : public ::testing::Test {
protected:
    // Declared before environment because members are initialized in declaration order and the
    // environment is built from this array. Entries after the fifth are zero.
    std::uint64_t options[LINKER_OPTION_COUNT] = {0, 255, 0, 255, 0x1000};
    LinkEnvironment environment{19, options, nullptr};

    // Replaces the stored image, which destroys the bytes behind any reader returned earlier. A
    // nonzero misalignment shifts where the image is placed without changing its content.
    AssemblyReader read(const Bytes& bytes, std::size_t misalignment = 0)
    {
        image = std::make_unique<AlignedImage>(bytes, misalignment);
        return AssemblyReader(&environment, image->data(), image->size());
    }

    // Expects the environment to hold this one message and no other, so an earlier rejection in
    // the same test makes it fail unless the environment was replaced in between.
    void expectOnlyMessage(std::uint32_t code)
    {
        // A failed ASSERT leaves only this helper, not the calling test; it is here to keep the
        // index below in range.
        ASSERT_EQ(environment.messages().size(), 1u);
        const LinkMessage& message = environment.messages()[0];
        EXPECT_EQ(message.severity, 2u);
        EXPECT_EQ(message.code, code);
        EXPECT_STREQ(message.text.c_str(), AssemblyReader::messageText(code));
    }

    std::unique_ptr<AlignedImage> image;
};

// First pins the text of each code, then checks that real broken images lead to those codes.
TEST_F(AssemblyReaderTest, EachBrokenImageGivesExactlyItsMessage)
{
    // 1007 and 1011 share one text, so a text comparison cannot tell them apart and the loop below
    // compares the code as well.
    const std::pair<std::uint32_t, const char*> texts[] = {
        {1001, "Truncated assembly file"},
        {1002, "Not an assembly file"},
        {1003, "Assembly file format version not supported"},
        {1004, "Assembly file format version no longer supported"},
        {1005, "Invalid header content in assembly file"},
        {1006, "Malformed QNTAR file (misaligned block data)"},
        {1007, "Malformed QNTAR file (insufficient data)"},
        {1008, "Malformed QNTAR file (invalid block size)"},
        {1009, "Malformed QNTAR file (wrong block flags)"},
        {1010, "Malformed QNTAR file (invalid chunk data)"},
        {1011, "Malformed QNTAR file (insufficient data)"},
    };
    for (const auto& [code, text] : texts) {
        EXPECT_STREQ(AssemblyReader::messageText(code), text);
    }

    std::vector<TestKit::BrokenAssembly> cases = TestKit::brokenAssemblies();
    // A set, so several broken images may give the same code and still count once.
    std::set<std::uint32_t> codesSeen;
    for (const TestKit::BrokenAssembly& broken : cases) {
        SCOPED_TRACE(broken.what);
        // A new environment per case keeps the expected message count at one; the fixture's own
        // stays empty for the misaligned read at the end.
        LinkEnvironment fresh(19, options, nullptr);
        AlignedImage placed(broken.image);
        AssemblyReader reader(&fresh, placed.data(), placed.size());
        EXPECT_FALSE(reader.accepted());
        ASSERT_EQ(fresh.messages().size(), 1u);
        EXPECT_EQ(fresh.messages()[0].severity, 2u);
        EXPECT_EQ(fresh.messages()[0].code, broken.code);
        EXPECT_STREQ(fresh.messages()[0].text.c_str(), AssemblyReader::messageText(broken.code));
        codesSeen.insert(broken.code);
    }
    // Every code but the misalignment one (below) has its broken image.
    EXPECT_EQ(codesSeen.size(), 10u);

    // The graph itself is well formed; only its placement, 2 bytes off, is at fault.
    AssemblyReader misaligned = read(TestKit::simpleGraph({1}, {2}), 2);
    EXPECT_FALSE(misaligned.accepted());
    expectOnlyMessage(1006);
}

// Starts with four faults in one image and removes the winning one each time, which shows the
// order version, alignment, block flags. The chunk count fault stays in place to the end and never
// surfaces, since the flags are checked before it.
TEST_F(AssemblyReaderTest, TheFirstFailingCheckWins)
{
    // This local hides the fixture's member of the same name, which read() still fills.
    Bytes image = TestKit::simpleGraph({1}, {2});
    TestKit::patchU32(image, 32, 0);  // block flags (1009)
    TestKit::patchU32(image, 40, 7);  // chunk count (1010)
    TestKit::patchU16(image, 6, 12);  // version (1003)
    read(image, 2);                   // misaligned too (1006)
    expectOnlyMessage(1003);

    // Drops the message of the previous read, which would otherwise make the count two.
    environment = LinkEnvironment(19, options, nullptr);
    TestKit::patchU16(image, 6, 9);
    read(image, 2);
    expectOnlyMessage(1006);

    environment = LinkEnvironment(19, options, nullptr);
    read(image, 0);
    expectOnlyMessage(1009);
}

TEST_F(AssemblyReaderTest, AcceptedFormatVersions)
{
    // Version 1 is left out, so nothing here says how it is treated. All nine reads share one
    // environment, so the check after the loop covers every one of them.
    for (std::uint16_t version : {0, 2, 3, 4, 5, 6, 7, 8, 9}) {
        AssemblyReader reader = read(AssemblyWriter().formatVersion(version).build());
        EXPECT_TRUE(reader.accepted()) << version;
        EXPECT_EQ(reader.formatVersion(), version);
    }
    EXPECT_TRUE(environment.messages().empty());
}

// An unsupported version is still reported after rejection, so 12 comes back although the image is
// refused. With a wrong first byte the version field is not trusted and stays 0.
TEST_F(AssemblyReaderTest, VersionIsKnownOnlyOnceTheMagicMatched)
{
    Bytes image = AssemblyWriter().formatVersion(12).build();
    EXPECT_EQ(read(image).formatVersion(), 12u);
    image[0] = 'X';
    EXPECT_EQ(read(image).formatVersion(), 0u);
}

TEST_F(AssemblyReaderTest, MinimalImageHasEmptyChunkAndTables)
{
    AssemblyReader reader = read(TestKit::minimalAssembly());
    ASSERT_TRUE(reader.accepted());
    EXPECT_EQ(reader.dataChunk().remaining, 0u);
    EXPECT_EQ(reader.tables().remaining, 0u);
    // Empty spans must decode to empty lists, since even the counts have no bytes to come from.
    AssemblyRecord record(&environment, reader.dataChunk(), reader.tables());
    EXPECT_TRUE(record.outputUids.empty());
    EXPECT_TRUE(record.inputs.empty());
    EXPECT_TRUE(record.nodes.empty());
}

TEST_F(AssemblyReaderTest, EmptyImageIsRejectedWithoutReadingIt)
{
    // Any read through this pointer would fault.
    const void* unreadable = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0x10));
    AssemblyReader reader(&environment, unreadable, 0);
    EXPECT_FALSE(reader.accepted());
    EXPECT_EQ(reader.formatVersion(), 0u);
    expectOnlyMessage(1001);
}

// The count may be lower than the number of offsets in the table but never higher, so 0 and 3 pass
// and 4 fails.
TEST_F(AssemblyReaderTest, NodeCountIsBoundedByTheNodeOffsetTable)
{
    // Three nodes: the table holds exactly three offsets.
    AssemblyWriter writer;
    writer.node({1, 0, 0, 0}).node({2, 0, 0, 0}).node({3, 0, 0, 0});
    EXPECT_TRUE(read(writer.build()).accepted());

    struct CountCase {
        std::uint32_t count;
        bool accepted;
    } cases[] = {{0, true}, {3, true}, {4, false}, {0x40000000, false}, {0xFFFFFFFF, false}};
    // 0x40000000 offsets of 4 bytes make 2^32 bytes, which wraps to 0 in 32 bits. A bound check
    // that multiplied in 32 bits would let that count through.
    for (const CountCase& c : cases) {
        environment = LinkEnvironment(19, options, nullptr);
        // The override goes to a copy, so the next case starts from the plain three-node writer.
        AssemblyWriter counted = writer;
        AssemblyReader reader = read(counted.nodeCountOverride(c.count).build());
        EXPECT_EQ(reader.accepted(), c.accepted) << c.count;
        if (!c.accepted) {
            expectOnlyMessage(1011);
        }
    }
}

// A count the tables cannot hold would zero-fill thousands of entries
// (each a colliding uid with its message when the image is pushed twice).
TEST_F(AssemblyReaderTest, OutputAndInputCountsAreBoundedByTheirTables)
{
    const Bytes image = AssemblyWriter().node({1, 0, 0, 0}).output(11, 0x20000).output(12, 0x20000).input(0, 21).build();
    // The word at offset 44 is the data chunk's size, and the tables begin right after the chunk.
    const std::size_t tables = AssemblyWriter::kDataChunkOffset + ByteSpan::loadU32(image.data() + 44);
    struct CountCase {
        std::uint16_t outputs;
        std::uint16_t inputs;
        bool accepted;
    } cases[] = {{2, 1, true}, {0xFFFF, 1, false}, {2, 0xFFFF, false}, {0xFFFF, 0xFFFF, false}};
    for (const CountCase& c : cases) {
        environment = LinkEnvironment(19, options, nullptr);
        Bytes patched = image;
        // The first table word packs both counts, outputs in the low half and inputs in the high
        // half. Two outputs and one input give 0x00010002, which matches what the image really
        // holds.
        TestKit::patchU32(patched, tables, static_cast<std::uint32_t>(c.outputs | c.inputs << 16));
        EXPECT_EQ(read(patched).accepted(), c.accepted) << c.outputs << " " << c.inputs;
        if (!c.accepted) {
            expectOnlyMessage(1011);
        }
    }
}

TEST_F(AssemblyReaderTest, RecordDecodesTablesAndChunk)
{
    Bytes image = AssemblyWriter()
                      .assemblyUid(0xABCD)
                      .node({9, 9, 9, 9})
                      .node({7, 7, 7, 7, 7, 7, 7, 7})
                      .output(11, 0x00010052, 1)  // image, mipmaps 2, format 5, flag
                      .output(12, 0x00020004, 5)  // integer; node index 5 is out of range
                      .output(13, 0x00030055, 0)  // typed image with flag: mipmaps 5
                      .output(14, 0x00000031, 1)  // image without flag
                      .input(0x0000000B, 21)      // unknown type
                      .input(0x00000013, 22)      // low 4 bits: float4
                      .input(5, 23)
                      .inputDefaults({1, 0, 0, 0, 2, 0, 0, 0})
                      .build();
    AssemblyReader reader = read(image);
    ASSERT_TRUE(reader.accepted());
    EXPECT_EQ(reader.assemblyUid(), 0xABCDu);
    AssemblyRecord record(&environment, reader.dataChunk(), reader.tables());

    EXPECT_EQ(record.outputUids, (LinkerVector<std::uint32_t>{11, 12, 13, 14}));
    ASSERT_EQ(record.outputs.size(), 4u);
    // In 0x00010052 bit 17 is clear, so the output is an image, value type 5. The low byte 0x52 is
    // kept as the packed format and bit 16 becomes the flag.
    EXPECT_EQ(record.outputs[0].valueType, 5u);
    EXPECT_EQ(record.outputs[0].packedFormat, 0x52u);
    EXPECT_EQ(record.outputs[0].outputFlag, 1);
    EXPECT_EQ(record.outputs[0].nodeIndex, 1u);
    // In 0x00020004 bit 17 is set, so the low bits name the type, 4. It is not an image, so the
    // packed format is all ones, and node index 5 with only two nodes falls back to 0.
    EXPECT_EQ(record.outputs[1].valueType, 4u);
    EXPECT_EQ(record.outputs[1].packedFormat, 0xFFFFFFFFu);
    EXPECT_EQ(record.outputs[1].outputFlag, 0);
    EXPECT_EQ(record.outputs[1].nodeIndex, 0u);
    // 0x00030055 has both bits set. Its low bits name type 5, the image type, so it has a packed
    // format like an untyped image.
    EXPECT_EQ(record.outputs[2].valueType, 5u);
    EXPECT_EQ(record.outputs[2].packedFormat, 0x55u);
    EXPECT_EQ(record.outputs[2].outputFlag, 1);
    EXPECT_EQ(record.outputs[3].outputFlag, 0);

    ASSERT_EQ(record.inputs.size(), 3u);
    EXPECT_EQ(record.inputs[0].valueType, 0xFFFFu);
    EXPECT_EQ(record.inputs[1].valueType, 3u);
    EXPECT_EQ(record.inputs[2].uid, 23u);

    ASSERT_EQ(record.nodes.size(), 2u);
    // A node's span runs from its offset to the end of the chunk, not to the next node. The first
    // node takes 4 bytes, so the second has 4 fewer remaining.
    EXPECT_EQ(record.nodes[0].data, reader.dataChunk().data);
    EXPECT_EQ(record.nodes[0].remaining, reader.dataChunk().remaining);
    EXPECT_EQ(record.nodes[1].data[0], 7);
    EXPECT_EQ(record.nodes[1].remaining, reader.dataChunk().remaining - 4);
    ASSERT_EQ(record.inputDefaults.remaining, 8u);
    EXPECT_EQ(record.inputDefaults.data[4], 2);
}

TEST_F(AssemblyReaderTest, ShortTablesAndWildOffsetsReadAsZeros)
{
    Bytes image = AssemblyWriter().node({1, 2, 3, 4}).node({5, 6, 7, 8}).output(31, 0x20000).build();
    // Second node offset beyond chunk size - 4: taken as 0.
    const std::size_t chunkSize = ByteSpan::loadU32(image.data() + 44);
    // The two nodes take the first 8 bytes of the chunk, and the node offset table follows them.
    const std::size_t nodeTable = AssemblyWriter::kDataChunkOffset + 8;
    // The smallest offset that is refused: a 4-byte word at chunkSize - 3 would end one byte past
    // the chunk. The reader still accepts the image, and the record does the correction.
    TestKit::patchU32(image, nodeTable + 4, static_cast<std::uint32_t>(chunkSize - 3));
    AssemblyReader reader = read(image);
    ASSERT_TRUE(reader.accepted());
    AssemblyRecord record(&environment, reader.dataChunk(), reader.tables());
    ASSERT_EQ(record.nodes.size(), 2u);
    EXPECT_EQ(record.nodes[1].data, reader.dataChunk().data);

    // Tables claiming three outputs but holding one uid and nothing else.
    Bytes tables = {3, 0, 0, 0, 0x2A, 0, 0, 0};
    // Goes straight to the record without passing the reader's count check, so the record itself
    // must cope with a table that ends early.
    AssemblyRecord shortRecord(&environment, reader.dataChunk(), ByteSpan(tables.data(), tables.size()));
    EXPECT_EQ(shortRecord.outputUids, (LinkerVector<std::uint32_t>{0x2A, 0, 0}));
    EXPECT_TRUE(shortRecord.nodes.empty());
    ASSERT_EQ(shortRecord.outputs.size(), 3u);
    // Output table offset 0: the descriptor is the first node's bytes,
    // 0x04030201, a typed output (bit 17) of type 1.
    EXPECT_EQ(shortRecord.outputs[0].valueType, 1u);
    EXPECT_EQ(shortRecord.outputs[0].packedFormat, 0xFFFFFFFFu);
}

TEST_F(AssemblyReaderTest, ConfigureOutputAndRenames)
{
    Bytes image = AssemblyWriter()
                      .node({0, 0, 0, 0})
                      .output(1, 0x0053)
                      .output(2, TestKit::valueOutputDescriptor(0))
                      .input(0, 0x80000000)
                      .build();
    AssemblyReader reader = read(image);
    ASSERT_TRUE(reader.accepted());
    AssemblyRecord record(&environment, reader.dataChunk(), reader.tables());

    // The first argument is a uid, not an index. Format 9 moves above the low 4 bits, and -1 keeps
    // the old mipmap value 3, which gives 0x93.
    EXPECT_TRUE(record.configureOutput(1, 9, -1));
    EXPECT_EQ(record.outputs[0].packedFormat, 0x93u);
    // Only the low 4 bits of the mipmap value are kept: 18 becomes 2, and 0x123 shifted left by 4
    // gives 0x1232.
    EXPECT_TRUE(record.configureOutput(1, 0x123, 18));
    EXPECT_EQ(record.outputs[0].packedFormat, 0x1232u);
    // False both for a value output, which has no image format to set, and for a uid that matches
    // no output.
    EXPECT_FALSE(record.configureOutput(2, 9, 1));
    EXPECT_FALSE(record.configureOutput(3, 9, 1));

    // Each rename is logged from the uid held at that moment, so two renames leave a chain:
    // 0x80000000 to 7, then 7 to 8. Finding the current uid from the original takes both steps.
    record.renameInput(record.inputs[0], 7);
    record.renameInput(record.inputs[0], 8);
    EXPECT_EQ(record.inputs[0].uid, 8u);
    EXPECT_EQ(record.inputRenames, (LinkerMap<std::uint32_t, std::uint32_t>{{0x80000000, 7}, {7, 8}}));
}

TEST(ValueWordCount, PerValueType)
{
    const std::uint32_t expected[] = {1, 2, 3, 4, 1, 2, 2, 2, 2, 3, 4, 0};
    for (std::uint32_t type = 0; type < 12; ++type) {
        EXPECT_EQ(valueWordCount(type), expected[type]) << type;
    }
    // 0xFFFF is the type a record gives an input it does not recognize, so it must yield zero
    // words.
    EXPECT_EQ(valueWordCount(0xFFFF), 0u);
}

} // namespace
