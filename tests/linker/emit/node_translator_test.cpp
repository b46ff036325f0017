/*
 * Runs single graph nodes through the translator and checks the resulting block bytes, fix-ups,
 * referenced blocks, payload blocks and statistics. A case first adds what its body refers to into
 * the data chunk, then builds the body with the returned offsets, then calls translate(). That
 * order matters because the first translate() freezes a copy of the chunk, so later additions are
 * not in it. Nodes, payload blocks, keyed resources and counters live in the shared emitter and
 * pile up across calls on one Translation; tests that need a clean state create their own.
 */
#include "linker/emit/node_translator.h"

#include "linker/emit/pixel_format.h"
#include "linker/image/node_payload.h"
#include "tests/linker/emit/node_translation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace TranslationTest;
using TestKit::fieldBits;
using TestKit::NodeHeader;
using TestKit::ShapeProgramWriter;

// Compares fix-ups by position, so the order in which the translator records them is part of the
// expectation.
void expectFixups(const std::vector<ImageFixup>& actual, const std::vector<Fixup>& expected)
{
    // Must be fatal, as the loop indexes both lists. It leaves only this helper; the calling test
    // goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].offset, expected[i].offset);
        EXPECT_EQ(actual[i].kind, expected[i].kind);
        if (expected[i].kind == kFixupBlockOffset) {
            // The target of a block fix-up stands for a block made during the run, so no table can
            // hold its value; the check is that it leads to a block. Other kinds carry plain
            // numbers and are compared exactly.
            EXPECT_NE(targetBlock(actual[i].target), nullptr);
        } else {
            EXPECT_EQ(actual[i].target, expected[i].target);
        }
    }
}

// ---------------------------------------------------------------------------
// Golden node blocks

struct GoldenCase {
    const char* name;
    std::uint32_t platform;
    // Selects the body layout. Key lists are read differently below version 8, so those rows come
    // in both forms.
    std::uint32_t formatVersion;
    std::uint32_t header;
    // Builds the body, adding what it refers to into the data chunk.
    std::function<Bytes(DataChunkWriter&)> body;
    Bytes expected;
    // Offsets count from the start of the node block including its 4-byte header word, so the
    // first field after the header is at 4.
    std::vector<Fixup> fixups;
    // Place of the node in its graph. The default of 2 leaves nodes 0 and 1 as link targets; a
    // link to the node itself or a later one is redirected to node 0, which the rows with index 3
    // test.
    std::uint32_t index = 2;
};

// With no body, fields read as zero and the block keeps its full length: kind 6 still writes five
// words and links to node 0.
Bytes noBody(DataChunkWriter&) { return {}; }

// The 8 extra bytes of header bit 17 and the four halfwords some kinds copy.
const Bytes kExtraBytes = {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44};
// Four different values, so a swapped or shifted halfword changes the expected bytes.
const Bytes kHalfwords = {0x51, 0x51, 0x52, 0x52, 0x53, 0x53, 0x54, 0x54};

// The first expected word holds the kind, the two size exponents as nibbles (3 and 2 give 0x32)
// and two bytes of flags. Unknown kinds fall back to 12 or 13: 28 and 36 come out as 12, 201 as
// 13. Link words are written as 0 and resolved by a node fix-up. An image index of 0xFFFFFFFF
// means that no payload was made. Input 0x42 is not in the input table, yet its fix-up still
// carries the uid.
const GoldenCase goldenCases[] = {
    {"UniformColourConstant", kBytecode, 9, NodeHeader{13, 3, 2, false, false, 0, 0, fieldBits(1, 24, 2)}.word(),
     [](DataChunkWriter&) { return le32({floatWord(0.25f), floatWord(0.5f), floatWord(0.75f), floatWord(1.0f)}); },
     concat({{13, 0x32, 0x01, 0x00}, le32({floatWord(0.25f), floatWord(0.5f), floatWord(0.75f), floatWord(1.0f)})}),
     {}},
    {"UniformGreyPackedModeWritesNothing", kBytecode, 9,
     NodeHeader{12, 0, 0, false, true, 2, 0, fieldBits(3, 24, 2)}.word(),
     [](DataChunkWriter&) {
         ByteWriter w;
         // The four halfwords are the extra bytes of header bit 17 and are copied. The word after
         // them must not appear: the block ends at 12 bytes. Flag byte 0x14 is 4 for the extra
         // bytes plus 8 times depth 2.
         w.u16(1).u16(2).u16(3).u16(4).u32(0xDEADBEEF);
         return w.data();
     },
     {12, 0x00, 0x14, 0x00, 1, 0, 2, 0, 3, 0, 4, 0}, {}},
    {"UniformColourPacked", kBytecode, 9, NodeHeader{13, 0, 0, false, false, 0, 0, fieldBits(3, 24, 8)}.word(),
     [](DataChunkWriter&) { return Bytes{0x11, 0x22, 0x33, 0x44}; }, {13, 0, 0x03, 0, 0x11, 0x22, 0x33, 0x44}, {}},
    {"UniformColourPackedWithHigherBitsWritesNothing", kBytecode, 9,
     NodeHeader{13, 0, 0, false, false, 0, 0, fieldBits(7, 24, 8)}.word(),
     [](DataChunkWriter&) { return Bytes{0x11, 0x22, 0x33, 0x44}; }, {13, 0, 0, 0}, {}},
    {"UniformFunctionValueBytecode", kBytecode, 9, NodeHeader{12, 0, 0, false, false, 0, 0, fieldBits(2, 24, 2)}.word(),
     [](DataChunkWriter& d) { return le32({constantFunction(d, 0.5f)}); }, {12, 0, 0x02, 0, 0, 0, 0, 0},
     {{4, kFixupBlockOffset, kAnyBlock}}},
    {"UniformFunctionValueMachineCode", kJit, 9, NodeHeader{12, 0, 0, false, false, 0, 0, fieldBits(2, 24, 2)}.word(),
     [](DataChunkWriter& d) { return le32({constantFunction(d, 0.5f)}); }, {12, 0, 0x02, 0, 0, 0, 0, 0}, {}},
    {"TwoFunctionsGetConsecutiveCodeOffsets", kJit, 9, NodeHeader{18}.word(),
     [](DataChunkWriter& d) {
         // 0x0A holds 2 in both of its low two-bit fields, and 2 selects a function for that
         // parameter. With machine code the two words are offsets, 0 and 16, and need no fix-up.
         return le32({0x0A, 1, 0, constantFunction(d, 1.0f), constantFunction(d, 2.0f)});
     },
     concat({{18, 0, 0, 0x14}, le32({0, 0, 0, 16})}), {{4, kFixupNodeIndex, 1}, {8, kFixupNodeIndex, 0}}},
    {"TwoFunctionsBytecode", kBytecode, 9, NodeHeader{18}.word(),
     [](DataChunkWriter& d) {
         // Same body as the row before. With bytecode each function is a block of its own, so both
         // words stay 0 and get block fix-ups at 12 and 16.
         return le32({0x0A, 1, 0, constantFunction(d, 1.0f), constantFunction(d, 2.0f)});
     },
     concat({{18, 0, 0, 0x14}, le32({0, 0, 0, 0})}),
     {{4, kFixupNodeIndex, 1}, {8, kFixupNodeIndex, 0}, {12, kFixupBlockOffset, kAnyBlock},
      {16, kFixupBlockOffset, kAnyBlock}}},
    {"UnknownKind28WithNodeFunction", kBytecode, 9, NodeHeader{28, 0, 0, true}.word(),
     [](DataChunkWriter& d) { return le32({constantFunction(d, 3.0f)}); }, {12, 0, 0, 0x80, 0, 0, 0, 0},
     {{4, kFixupBlockOffset, kAnyBlock}}},
    {"UnknownKind36", kBytecode, 9, NodeHeader{36, 1, 1, false, true, 1}.word(),
     [](DataChunkWriter&) { return le32({0x00020001, 0x00040003}); },
     {12, 0x11, 0x0C, 0x00, 1, 0, 2, 0, 3, 0, 4, 0}, {}},
    {"UnknownOddKind201", kBytecode, 9, NodeHeader{201}.word(), noBody, {13, 0, 0, 0}, {}},
    {"LinksToLaterNodesGoToTheFirstNode", kBytecode, 9, NodeHeader{7, 0, 0, false, false, 1}.word(),
     [](DataChunkWriter&) { return concat({{0xAA, 0xBB, 0xCC, 0xDD}, le32({1, 5})}); },
     concat({{7, 0, 0x04, 0, 0xAA, 0xBB, 0xCC, 0xDD}, le32({0, 0})}),
     {{8, kFixupNodeIndex, 1}, {12, kFixupNodeIndex, 0}}, 3},
    {"LinkToItsOwnIndexGoesToTheFirstNode", kBytecode, 9, NodeHeader{38}.word(),
     [](DataChunkWriter&) { return le32({3, 2}); }, concat({{38, 0, 0, 0}, le32({0, 0})}),
     {{4, kFixupNodeIndex, 0}, {8, kFixupNodeIndex, 2}}, 3},
    {"ShortBodyWritesEveryFieldAsZeros", kBytecode, 9, NodeHeader{6, 0, 0, false, false, 0, 0, fieldBits(1, 24, 2)}.word(),
     noBody, concat({{6, 0, 0, 0x48}, le32({0, 0, 0, 0, 0})}), {{4, kFixupNodeIndex, 0}}},
    {"ColourDefaultsOfKind31", kBytecode, 9, NodeHeader{31}.word(), noBody,
     concat({{31, 0, 0, 0x01, 1, 0, 0, 0}, le32({0, 0, 0, 0, 0}),
             le32({floatWord(1.0f), floatWord(1.0f), floatWord(1.0f), floatWord(1.0f)})}),
     {{8, kFixupNodeIndex, 0}}},
    {"ImageInputWithLinkedValue", kBytecode, 9, NodeHeader{11, 0, 0, false, false, 0, 0, 0x7u << 24}.word(),
     [](DataChunkWriter&) { return le32({0x42, 1}); }, concat({{11, 0, 0, 0x70}, le32({0, 0})}),
     {{4, 3, 0x42}, {8, kFixupNodeIndex, 1}}},
    {"ShapeProgramReference", kBytecode, 9, NodeHeader{10}.word(),
     [](DataChunkWriter& d) { return le32({d.add(ShapeProgramWriter().marker(1, 2, 3).bytes())}); },
     concat({{10, 0, 0, 0}, le32({0})}), {{4, kFixupBlockOffset, kAnyBlock}}},
    {"KeyListBeforeVersion8", kBytecode, 7, NodeHeader{1}.word(),
     [](DataChunkWriter& d) {
         ByteWriter list;
         // Elements before version 8 are packed in 6 bytes, a halfword followed by a word that is
         // not aligned.
         list.u16(1).u32(0x11111111).u16(2).u32(0x22222222);
         ByteWriter body;
         // The 0xFFFF after the count must be ignored: the block has zeros in the upper half of
         // that word.
         body.u32(0).u16(2).u16(0xFFFF).u32(d.add(list.data()));
         return body.data();
     },
     concat({{1, 0, 0, 0x20}, le32({0}), {2, 0, 0, 0}, le32({0})}),
     {{4, kFixupNodeIndex, 0}, {12, kFixupBlockOffset, kAnyBlock}}},
    {"KeyListFromVersion8WithConstant", kBytecode, 8, NodeHeader{0, 0, 0, false, false, 0, 0, fieldBits(2, 24, 2)}.word(),
     [](DataChunkWriter& d) {
         ByteWriter body;
         // Value 2 in header bits 24-25 puts a constant between the count word and the list
         // offset. It moves the list reference from offset 12 to 16.
         body.u32(1).u16(3).u16(0).u32(floatWord(1.0f)).u32(d.add(le32({1, 2, 3})));
         return body.data();
     },
     concat({{0, 0, 0, 0x40}, le32({0}), {3, 0, 0, 0}, le32({floatWord(1.0f), 0})}),
     {{4, kFixupNodeIndex, 1}, {16, kFixupBlockOffset, kAnyBlock}}},
    // Parameter kinds with every flag field set to a value of its own
    // (size exponents 3 and 5, depth 2, the 8 extra bytes of header bit 17),
    // so a field moved to another bit changes the bytes.
    {"Kind5FlagFields", kBytecode, 9,
     NodeHeader{5, 3, 5, false, true, 2, 0, fieldBits(2, 18, 2) | fieldBits(1, 24, 2)}.word(),
     [](DataChunkWriter&) {
         // The two byte-wide fields change order on the way out: 0xA5 sits below 0x5A in this
         // word, but the block has 0x5A in byte 6 and 0xA5 in byte 7. Byte 4 joins the lowest and
         // the highest three-bit values: 7 | 5 << 5 = 0xA7.
         const std::uint32_t p = 7 | 1u << 5 | 3u << 6 | 0xA5u << 9 | 0x5Au << 17 | 5u << 25 | 1u << 28;
         ByteWriter body;
         // After the parameter word comes the link, which becomes a fix-up at offset 8. The extra
         // bytes, the words and both halfwords follow unchanged and in the same order.
         body.u32(p).u32(1).bytes(kExtraBytes).words({0xAAAA0001, 0xAAAA0002}).u16(0x0B0B).u16(0x0C0C);
         body.words({0x10, 0x20, 0x30, 0x40});
         return body.data();
     },
     concat({{5, 0x35, 0x13, 0x2E, 0xA7, 0x02, 0x5A, 0xA5}, le32({0}), kExtraBytes, le32({0xAAAA0001, 0xAAAA0002}),
             {0x0B, 0x0B, 0x0C, 0x0C}, le32({0x10, 0x20, 0x30, 0x40})}),
     {{8, kFixupNodeIndex, 1}}},
    {"Kind15FlagFields", kBytecode, 9,
     NodeHeader{15, 3, 5, false, true, 2, 0,
                fieldBits(1, 18, 2) | fieldBits(3, 24, 2) | fieldBits(1, 26, 2) | 1u << 28 | fieldBits(1, 29, 3)}
         .word(),
     [](DataChunkWriter&) {
         ByteWriter body;
         // One parameter word and two links come first. The parameter word keeps a word in the
         // block, so the links land at 8 and 12.
         body.words({1, 0, 1}).bytes(kExtraBytes).words({0x21, 0x22}).bytes(kHalfwords).u32(0x31);
         return body.data();
     },
     concat({{15, 0x35, 0x0B, 0xD5, 1, 0, 0, 0}, le32({0, 0}), kExtraBytes, le32({0x21, 0x22}), kHalfwords,
             le32({0x31})}),
     {{8, kFixupNodeIndex, 0}, {12, kFixupNodeIndex, 1}}},
    {"Kind16FlagFields", kBytecode, 9,
     NodeHeader{16, 3, 5, false, true, 2, 0, fieldBits(3, 18, 2) | fieldBits(2, 24, 2) | fieldBits(1, 26, 2)}.word(),
     [](DataChunkWriter&) {
         // P0 1, P1-2 1, P3-4 0, P5-6 1, P7-8 3.
         ByteWriter body;
         // The zero in P3-4 lies between nonzero neighbours, so a field read one position off
         // changes the flags. As for kind 15, the links end up at 8 and 12.
         body.words({1 | 1u << 1 | 1u << 5 | 3u << 7, 0, 1}).bytes(kExtraBytes).words({0x21, 0x22});
         body.bytes(kHalfwords).words({0x31, 0x32});
         return body.data();
     },
     concat({{16, 0x35, 0x0A, 0xDC, 0x47, 0, 0, 0}, le32({0, 0}), kExtraBytes, le32({0x21, 0x22}), kHalfwords,
             le32({0x31, 0x32})}),
     {{8, kFixupNodeIndex, 0}, {12, kFixupNodeIndex, 1}}},
    {"Kind19FlagFields", kBytecode, 9,
     NodeHeader{19, 3, 5, false, true, 2, 0, fieldBits(2, 18, 2) | fieldBits(2, 24, 2) | fieldBits(1, 26, 2)}.word(),
     [](DataChunkWriter&) {
         ByteWriter body;
         // The first word is a parameter word that gets no word of its own in the block; the links
         // follow the header directly, at 4 and 8.
         body.words({1, 0, 1}).bytes(kExtraBytes).words({0x21, 0x22, 0x31});
         return body.data();
     },
     concat({{19, 0x35, 0x15, 0xC8}, le32({0, 0}), kExtraBytes, le32({0x21, 0x22, 0x31})}),
     {{4, kFixupNodeIndex, 0}, {8, kFixupNodeIndex, 1}}},
    {"Kind20FlagFields", kBytecode, 9,
     NodeHeader{20, 3, 5, false, true, 2, 0,
                fieldBits(1, 18, 2) | fieldBits(3, 24, 2) | fieldBits(1, 26, 2) | fieldBits(1, 28, 2)}
         .word(),
     [](DataChunkWriter&) {
         ByteWriter body;
         // This kind has no parameter word: the body opens with the link, and the flags come from
         // the node header alone.
         body.u32(1).bytes(kExtraBytes).words({0x21, 0x22, 0x31});
         return body.data();
     },
     concat({{20, 0x35, 0x1D, 0x4A}, le32({0}), kExtraBytes, le32({0x21, 0x22, 0x31})}), {{4, kFixupNodeIndex, 1}}},
    {"Kind23FlagFields", kBytecode, 9,
     NodeHeader{23, 3, 5, false, true, 2, 0, fieldBits(2, 18, 2) | fieldBits(1, 24, 2) | fieldBits(1, 26, 2)}.word(),
     [](DataChunkWriter&) {
         ByteWriter body;
         // Like kind 19 with a single link: the leading parameter word is not copied, which puts
         // the link at 4.
         body.words({1, 0}).bytes(kExtraBytes).words({0x21, 0x22, 0x31});
         return body.data();
     },
     concat({{23, 0x35, 0x0D, 0x92}, le32({0}), kExtraBytes, le32({0x21, 0x22, 0x31})}), {{4, kFixupNodeIndex, 0}}},
    {"Kind24FlagFields", kBytecode, 9,
     NodeHeader{24, 3, 5, false, true, 2, 0, fieldBits(2, 18, 2) | fieldBits(1, 24, 2) | fieldBits(1, 26, 2)}.word(),
     [](DataChunkWriter&) {
         // P0 1, P1-2 0 (the constant 10.0), P3-4 1, P5-6 3, P7-8 1.
         ByteWriter body;
         // Two trailing words become three in the block: P1-2 being 0 makes the translator insert
         // 10.0 in front of 0x31 and 0x32 without reading anything from the body.
         body.words({1 | 1u << 3 | 3u << 5 | 1u << 7, 0, 1}).bytes(kExtraBytes).words({0x21, 0x22});
         body.bytes(kHalfwords).words({0x31, 0x32});
         return body.data();
     },
     concat({{24, 0x35, 0x09, 0xD9, 7, 0, 0, 0}, le32({0, 0}), kExtraBytes, le32({0x21, 0x22}), kHalfwords,
             le32({floatWord(10.0f), 0x31, 0x32})}),
     {{8, kFixupNodeIndex, 0}, {12, kFixupNodeIndex, 1}}},
    {"Kind27FlagFields", kBytecode, 9,
     NodeHeader{27, 3, 5, false, true, 2, 0,
                fieldBits(3, 18, 2) | fieldBits(2, 24, 2) | fieldBits(1, 26, 2) | fieldBits(1, 28, 2) |
                    fieldBits(3, 30, 2)}
         .word(),
     [](DataChunkWriter&) {
         ByteWriter body;
         // The body has no parameter word, but the block gets a second flag word, here 3. The link
         // therefore moves to offset 8, and the block is one word longer than header plus body.
         body.u32(1).bytes(kExtraBytes).words({0x21, 0x22, 0x31});
         return body.data();
     },
     concat({{27, 0x35, 0x0A, 0xBA, 3, 0, 0, 0}, le32({0}), kExtraBytes, le32({0x21, 0x22, 0x31})}),
     {{8, kFixupNodeIndex, 1}}},
    {"Kind29FlagFields", kBytecode, 9,
     NodeHeader{29, 3, 5, false, true, 2, 0, fieldBits(1, 18, 2) | fieldBits(1, 24, 2) | fieldBits(2, 26, 2)}.word(),
     [](DataChunkWriter& d) {
         ByteWriter body;
         // The function reference is last: 4 header, 4 link, 8 extra and 4 constant bytes put its
         // fix-up at 20.
         body.u32(0).bytes(kExtraBytes).words({0x31, constantFunction(d, 0.5f)});
         return body.data();
     },
     concat({{29, 0x35, 0x09, 0xB0}, le32({0}), kExtraBytes, le32({0x31, 0})}),
     {{4, kFixupNodeIndex, 0}, {20, kFixupBlockOffset, kAnyBlock}}},
    {"Kind35FlagFields", kBytecode, 9, NodeHeader{35, 3, 5, false, true, 2, 0, fieldBits(2, 24, 2)}.word(),
     [](DataChunkWriter& d) {
         // P0 1 (second item an input), P1 0, P2-3 3 (a link), P4-5 1,
         // P6-7 1, P8-9 3, P10-11 2 (a function), P12-13 1.
         const std::uint32_t p = 1 | 3u << 2 | 1u << 4 | 1u << 6 | 3u << 8 | 2u << 10 | 1u << 12;
         ByteWriter body;
         // 0xBEEF goes into the upper half of the second word. The zero after it names no array,
         // so offset 8 has no fix-up, while 0x77 is an input uid because P0 is 1 and gets a kind 3
         // fix-up at 12. The link follows the 8 extra bytes, at 24.
         body.words({p, 0xBEEF, 0, 0x77}).bytes(kExtraBytes).u32(1).words({0x41, 0x42, 0x43, 0x44});
         // The function takes the place of one constant, after the four words 0x41 to 0x44: 24 + 4
         // + 16 puts its fix-up at 44.
         body.words({constantFunction(d, 0.5f), 0x21, 0x22});
         return body.data();
     },
     concat({{35, 0x35, 0x12, 0xD9, 0xD6, 0, 0xEF, 0xBE}, le32({0, 0}), kExtraBytes, le32({0, 0x41, 0x42, 0x43, 0x44}),
             le32({0, 0x21, 0x22})}),
     {{12, 3, 0x77}, {24, kFixupNodeIndex, 1}, {44, kFixupBlockOffset, kAnyBlock}}},
    {"Kind37FlagFields", kBytecode, 9,
     NodeHeader{37, 3, 5, false, true, 2, 0, fieldBits(2, 18, 2) | fieldBits(3, 24, 2) | fieldBits(1, 26, 2)}.word(),
     [](DataChunkWriter& d) {
         // P0-1 1, P2-3 2 (a function), P4-5 3.
         ByteWriter body;
         // P2-3 being 2 means the last word is a function offset, not a constant. Its place is 8 +
         // 4 + 8 + 12 = 32.
         body.words({1 | 2u << 2 | 3u << 4, 1}).bytes(kExtraBytes).words({0x21, 0x22, 0x31, constantFunction(d, 0.5f)});
         return body.data();
     },
     concat({{37, 0x35, 0x0B, 0xD7, 3, 0, 0, 0}, le32({0}), kExtraBytes, le32({0x21, 0x22, 0x31, 0})}),
     {{8, kFixupNodeIndex, 1}, {32, kFixupBlockOffset, kAnyBlock}}},
    {"Kind43FlagFields", kBytecode, 9,
     NodeHeader{43, 3, 5, false, true, 2, 0, fieldBits(1, 24, 2) | fieldBits(1, 26, 2)}.word(),
     [](DataChunkWriter&) {
         // P0 1 (a second link), P1 1, P2-3 1, P4-6 5.
         ByteWriter body;
         // P0 decides how many links are read. With 0 there, the word after the first link would
         // be taken for the start of the extra bytes and the rest would shift.
         body.words({1 | 1u << 1 | 1u << 2 | 5u << 4, 0, 1}).bytes(kExtraBytes).words({0x21, 0x22, 0x31});
         return body.data();
     },
     concat({{43, 0x35, 0x09, 0x9D, 5, 0, 0, 0}, le32({0, 0}), kExtraBytes, le32({0x21, 0x22, 0x31})}),
     {{8, kFixupNodeIndex, 0}, {12, kFixupNodeIndex, 1}}},
    {"BitmapFromGraphInput", kBytecode, 9, NodeHeader{32}.word(), [](DataChunkWriter&) { return le32({0x77}); },
     concat({{32, 0, 0x08, 0}, le32({0, 5, 6, 7, 8})}), {{4, 3, 0x77}}},
    {"BitmapWithoutData", kBytecode, 9, NodeHeader{33, 0, 0, false, false, 0, 0, fieldBits(3, 24, 6)}.word(),
     [](DataChunkWriter&) { return le32({0}); }, concat({{33, 0, 0x02, 0}, le32({0xFFFFFFFFu})}), {}},
    {"BitmapOfUnknownFormat", kBytecode, 9, NodeHeader{32, 0, 0, false, false, 0, 0, fieldBits(4, 24, 6)}.word(),
     [](DataChunkWriter& d) { return le32({d.add(le32({1}))}); }, concat({{32, 0, 0x00, 0}, le32({0xFFFFFFFFu})}),
     {}},
};

class GoldenNodeBlocks : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenNodeBlocks, MatchBytesAndFixups)
{
    const GoldenCase& c = GetParam();
    Translation translation(c.platform, c.formatVersion);
    InputSlot input;
    input.uid = 0x77;
    // The bitmap row that reads from input 0x77 expects these four values right after its
    // reference word, so they differ from one another. The input has to be in the table before
    // translate() runs.
    input.value[0] = 5, input.value[1] = 6, input.value[2] = 7, input.value[3] = 8;
    translation.emitter.inputs[0x77] = input;
    // Must run before translate(), since building the body also fills the data chunk.
    const Bytes body = c.body(translation.data);
    const Translated node = translation.translate(c.header, body, c.index);
    EXPECT_EQ(node.bytes, c.expected);
    expectFixups(node.fixups, c.fixups);
}

// The row names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, GoldenNodeBlocks, ::testing::ValuesIn(goldenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The comparison of the golden rows can fail.
TEST(GoldenNodeBlocksHarness, DetectsADifferentByte)
{
    Translation translation(kBytecode);
    const Translated node = translation.translate(NodeHeader{201}.word(), {});
    // The right block is 13, 0, 0, 0, so the two differ in the first byte alone, the smallest
    // difference a golden row has to notice.
    EXPECT_NE(node.bytes, (Bytes{12, 0, 0, 0}));
}

// ---------------------------------------------------------------------------
// Referenced blocks

TEST(NodeTranslator, ShapeProgramBlock)
{
    Translation translation(kBytecode);
    // The marker gets 0x1FF, which does not fit its byte and must come out as 0xFF. Command 6
    // leaves no command of its own: after the arc only the closing zeros follow.
    const std::uint32_t program = translation.data.add(ShapeProgramWriter()
                                                           .polyline(2, {0, 65535, 32768, 1})
                                                           .marker(0x1FF, 2, 3)
                                                           .entries({{7, {1, 2, 3, 4}}})
                                                           .arc(9, 5, 1.5f, 2.5f, 3.5f)
                                                           .commandWord(6)
                                                           .bytes());
    const Translated node = translation.translate(NodeHeader{10}.word(), le32({program}));
    // These bits are 1/65535 rounded to float. The expectation multiplies by the constant, as a
    // division could round differently and the comparison is of exact bytes. 65535 gives 1.0 and
    // 32768 gives slightly more than 0.5.
    const float scale = std::bit_cast<float>(0x37800080u);
    const Bytes expected = concat({
        {2, 0, 0, 0}, le32({2, floatWord(0.0f), floatWord(65535.0f * scale), floatWord(32768.0f * scale),
                            floatWord(1.0f * scale)}),
        {3, 0xFF, 2, 3},
        {4, 0, 0, 0}, le32({1}), {7, 0, 1, 2, 3, 4, 0, 0},
        {5, 9, 5, 0}, le32({floatWord(1.5f), floatWord(2.5f), floatWord(3.5f)}),
        le32({0, 0}),
    });
    EXPECT_EQ(blockBytes(*node.referenced(4)), expected);
    // Counts polyline points, two here; the marker and the arc add nothing.
    EXPECT_EQ(translation.statistics.counters[4], 2u);
}

TEST(NodeTranslator, ShapeProgramEdgeCases)
{
    struct Case {
        const char* name;
        std::function<Bytes(DataChunkWriter&)> program;
        // A block closes with 8 zero bytes, which is all that an empty program or an unreachable
        // offset leaves. Three points take 8 + 24 + 8 bytes. The last row claims a huge point
        // count over four bytes of data, enough for one point of two 16-bit coordinates, hence 8 +
        // 8 + 8.
        std::uint64_t size;
    } cases[] = {
        {"EmptyProgram", [](DataChunkWriter& d) { return le32({d.add(le32({0}))}); }, 8},
        {"ThreePointPolyline",
         [](DataChunkWriter& d) { return le32({d.add(ShapeProgramWriter().polyline(1, {1, 2, 3, 4, 5, 6}).bytes())}); },
         8 + 24 + 8},
        {"OffsetPastTheChunk", [](DataChunkWriter&) { return le32({0x100000}); }, 8},
        {"PolylineClaimingMorePointsThanThereAre",
         [](DataChunkWriter& d) { return le32({d.add(le32({0xFFFFFFF9u, 0x00020001}))}); }, 8 + 8 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Translation per case, because its chunk is fixed from the first translation on and
        // could not take the next program.
        Translation translation(kBytecode);
        const Bytes body = c.program(translation.data);
        const Translated node = translation.translate(NodeHeader{10}.word(), body);
        ASSERT_NE(node.referenced(4), nullptr);
        EXPECT_EQ(node.referenced(4)->size, c.size);
    }
}

TEST(NodeTranslator, KeyListBlocks)
{
    {
        // Before version 8: an element array payload of the count.
        Translation translation(kBytecode, 7);
        ByteWriter list;
        list.u16(1).u32(0x11111111).u16(2).u32(0x22222222);
        const std::uint32_t offset = translation.data.add(list.data());
        ByteWriter body;
        // Link, count, an unused halfword, list offset. The reference lands at 12: header, link
        // and count word come before it.
        body.u32(0).u16(2).u16(0).u32(offset);
        const Translated node = translation.translate(NodeHeader{1}.word(), body.data());
        const ImageBlock* block = node.referenced(12);
        ASSERT_NE(block, nullptr);
        ASSERT_NE(block->payload(), nullptr);
        EXPECT_EQ(block->payload()->kind(), 2u);
        // Each 6-byte source element gains two bytes of padding, so two elements make 16 bytes.
        // That change of layout is why this block needs a payload.
        EXPECT_EQ(block->size, 16u);
    }
    {
        // From version 8: the block refers to the source bytes.
        Translation translation(kBytecode, 8);
        // From version 8 the stored elements already have the engine's layout, 4 bytes each for
        // kind 0, so the block can use them as they are.
        const std::uint32_t offset = translation.data.add(le32({0x00010002, 0x00030004}));
        ByteWriter body;
        body.u32(0).u16(2).u16(0).u32(offset);
        const Translated node = translation.translate(NodeHeader{0}.word(), body.data());
        const ImageBlock* block = node.referenced(12);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->payload(), nullptr);
        EXPECT_EQ(blockBytes(*block), le32({0x00010002, 0x00030004}));
    }
}

// A payload is expected where the stored format differs from the engine's target for that
// platform, kind and depth. Its size is 4 pixels times the target's pixel size: 8-bit greyscale on
// a CPU engine gives 4 * 2 = 8, and 16-bit RGBA turned into float gives 4 * 16 = 64. Where the
// formats agree, the block points at the source.
struct BitmapCase {
    const char* name;
    std::uint32_t platform;
    std::uint32_t kind;
    std::uint32_t format;
    std::uint32_t depth;
    // -1: the block refers to the source bytes; otherwise the payload's
    // byte size.
    std::int64_t payloadSize;
};

// 2 x 2 pixels.
const BitmapCase bitmapCases[] = {
    {"ColourRgb8OnGpuConverts", kGpu, 33, 2, 0, 16},
    {"ColourRgba8OnGpuIsDirect", kGpu, 33, 3, 0, -1},
    {"GreyL8OnCpuWidensTo16Bits", kBytecode, 32, 1, 0, 8},
    {"GreyL8OnGpuIsDirect", kGpu, 32, 1, 0, -1},
    {"ColourRgba16OnCpuBecomesFloat", kJit, 33, 7, 1, 64},
    {"ColourRgba16OnGpuIsDirect", kGpu, 33, 7, 1, -1},
    {"GreyHalfOnGpuIsDirect", kGpu, 32, 17, 2, -1},
    {"GreyHalfOnCpuBecomesFloat", kBytecode, 32, 17, 2, 16},
};

class BitmapPayloads : public ::testing::TestWithParam<BitmapCase> {};

TEST_P(BitmapPayloads, TargetFormatDecidesPayloadOrDirectBytes)
{
    const BitmapCase& c = GetParam();
    Translation translation(c.platform);
    // More than the widest row needs: 4 pixels of 8 bytes take 32.
    const std::uint32_t offset = translation.data.add(Bytes(64, 0x80));
    const std::uint32_t header = NodeHeader{c.kind, 1, 1, false, false, c.depth, 0, fieldBits(c.format, 24, 6)}.word();
    const Translated node = translation.translate(header, le32({offset}));
    const std::uint8_t colourBit = c.kind == 33 ? 0x02 : 0x00;
    // The second word is the index of the payload block, 0 for the first. Depth fills the top two
    // bits of the last flag byte, so depth 1 gives 0x40 and depth 2 gives 0x80.
    EXPECT_EQ(node.bytes, concat({{static_cast<std::uint8_t>(c.kind), 0x11, colourBit,
                                   static_cast<std::uint8_t>(c.depth << 6)},
                                  le32({0})}));
    ASSERT_EQ(translation.emitter.payloadBlocks.size(), 1u);
    const ImageBlock* block = translation.emitter.payloadBlocks[0];
    EXPECT_EQ(block->alignment, 64u);
    // A bitmap node names its data by index, so moving the payload needs no fix-up in the node.
    EXPECT_TRUE(node.fixups.empty());
    if (c.payloadSize < 0) {
        EXPECT_EQ(block->payload(), nullptr);
        // The very address inside the frozen chunk, which shows that the pixels were not copied.
        EXPECT_EQ(block->dataAddress(), translation.chunkAt(offset));
        EXPECT_EQ(block->size, 4u * PixelFormat::bytesPerPixel(c.format));
    } else {
        ASSERT_NE(block->payload(), nullptr);
        EXPECT_EQ(block->payload()->kind(), 0u);
        EXPECT_EQ(block->size, static_cast<std::uint64_t>(c.payloadSize));
    }
    EXPECT_EQ(translation.statistics.counters[2], 1u);
    // Pixels, not bytes: exponents 1 and 1 give 2 * 2 = 4 whatever the format.
    EXPECT_EQ(translation.statistics.counters[3], 4u);
}

INSTANTIATE_TEST_SUITE_P(Formats, BitmapPayloads, ::testing::ValuesIn(bitmapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NodeTranslator, PayloadIndexCountsEarlierPayloadBlocks)
{
    Translation translation(kGpu);
    const std::uint32_t offset = translation.data.add(Bytes(16, 1));
    const std::uint32_t header = NodeHeader{33, 1, 1, false, false, 0, 0, fieldBits(3, 24, 6)}.word();
    translation.translate(header, le32({offset}));
    // The same bitmap again still gets a payload block of its own and index 1. Translation does
    // not merge equal pixel data.
    const Translated second = translation.translate(header, le32({offset}));
    EXPECT_EQ(ByteSpan::loadU32(second.bytes.data() + 4), 1u);
    EXPECT_EQ(translation.emitter.payloadBlocks.size(), 2u);
}

TEST(NodeTranslator, EncodedImagesCountTheirBaselineFrame)
{
    Translation translation(kBytecode);
    // 0xFF 0xC0, length, precision 8, height 32, width 64, then padding.
    ByteWriter stream;
    // The leading word is the stream length, 16. The frame sizes are big-endian, 00 20 for height
    // 32 and 00 40 for width 64, unlike the little-endian fields around them.
    stream.u32(16).bytes({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x20, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0});
    ByteWriter second;
    second.u32(3).bytes({9, 9, 9});
    const std::uint32_t a = translation.data.add(stream.data());
    const std::uint32_t b = translation.data.add(second.data());
    const Translated one =
        translation.translate(NodeHeader{32, 0, 0, false, false, 0, 0, fieldBits(8, 24, 6)}.word(), le32({a}));
    EXPECT_EQ(one.bytes, concat({{32, 0, 0x01, 0x04}, le32({0})}));
    // Format 9 takes two offsets, one for each stream. The block then holds two length words and
    // both streams, 4 + 16 + 4 + 3 bytes.
    const Translated two =
        translation.translate(NodeHeader{33, 0, 0, false, false, 0, 0, fieldBits(9, 24, 6)}.word(), le32({a, b}));
    EXPECT_EQ(two.bytes, concat({{33, 0, 0x02, 0x04}, le32({1})}));
    ASSERT_EQ(translation.emitter.payloadBlocks.size(), 2u);
    EXPECT_EQ(translation.emitter.payloadBlocks[0]->size, 4u + 16u);
    EXPECT_EQ(translation.emitter.payloadBlocks[1]->size, 4u + 16u + 4u + 3u);
    // The size comes from the frame header in the first stream: both exponents in the node header
    // are 0 and would give one pixel. The second stream has no such header and adds nothing, so
    // two images make 4096.
    EXPECT_EQ(translation.statistics.counters[3], 2u * 64u * 32u);
}

TEST(NodeTranslator, DataItemsShareResourcesByKey)
{
    Translation translation(kBytecode);
    const std::uint32_t array = translation.data.add(le32({2, 10, 20}));
    // A resource starts with its key, 0x5150, and its byte length, 3. An array starts with its
    // element count. Both prefixes are kept in the referenced block.
    const std::uint32_t resource = translation.data.add(concat({le32({0x5150, 3}), {7, 8, 9}}));
    const Bytes body = le32({0, 0x1234, array, resource});
    const Translated first = translation.translate(NodeHeader{34}.word(), body);
    EXPECT_EQ(concat({{34, 0, 0, 0, 0, 0, 0x34, 0x12}, le32({0, 0})}),
              Bytes(first.bytes.begin(), first.bytes.begin() + 16));
    ASSERT_NE(first.referenced(8), nullptr);
    EXPECT_EQ(blockBytes(*first.referenced(8)), le32({2, 10, 20}));
    ASSERT_NE(first.referenced(12), nullptr);
    EXPECT_EQ(blockBytes(*first.referenced(12)), concat({le32({0x5150, 3}), {7, 8, 9}}));
    const Translated second = translation.translate(NodeHeader{35}.word(), body);
    // Resources are looked up by key across nodes, even of different kinds, so both refer to one
    // block. Arrays have no key, and each node gets its own block for the same source offset.
    EXPECT_EQ(second.referenced(12), first.referenced(12));
    EXPECT_NE(second.referenced(8), first.referenced(8));
}

// A later item whose own length runs past the chunk still names the block
// an earlier node made for its key.
TEST(NodeTranslator, DataItemOfAKnownKeyIsReferencedWhateverItsLength)
{
    Translation translation(kBytecode);
    const std::uint32_t resource = translation.data.add(concat({le32({0x5150, 3}), {7, 8, 9}}));
    // The length reaches far past the chunk. For a key not seen before such an item is refused, so
    // the order of the two translations matters here.
    const std::uint32_t oversize = translation.data.add(le32({0x5150, 0xFFFFFF00u}));
    const Translated first = translation.translate(NodeHeader{34}.word(), le32({0, 0, 0, resource}));
    const Translated second = translation.translate(NodeHeader{34}.word(), le32({0, 0, 0, oversize}));
    ASSERT_NE(first.referenced(12), nullptr);
    // The key is looked up before the length can cause a refusal, and the table keeps its single
    // entry.
    EXPECT_EQ(second.referenced(12), first.referenced(12));
    EXPECT_EQ(translation.emitter.resources.size(), 1u);
}

TEST(NodeTranslator, PointListBlocks)
{
    Translation translation(kBytecode);
    // Two points of six words each plus five closing words, the colour form. The greyscale form
    // closes with one word, so the same data serves both: 17 words or 68 bytes, against 13 words
    // or 52 bytes.
    std::vector<std::uint32_t> words(6 * 2 + 5);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<std::uint32_t>(i);
    }
    ByteWriter points;
    for (std::uint32_t w : words) {
        points.u32(w);
    }
    const std::uint32_t offset = translation.data.add(points.data());
    const Translated colour = translation.translate(NodeHeader{45}.word(), le32({1, 2, offset}));
    EXPECT_EQ(Bytes(colour.bytes.begin() + 8, colour.bytes.begin() + 12), le32({2}));
    EXPECT_EQ(colour.referenced(12)->size, (6u * 2 + 5) * 4);
    const Translated grey = translation.translate(NodeHeader{44}.word(), le32({1, 2, offset}));
    EXPECT_EQ(grey.referenced(12)->size, (6u * 2 + 1) * 4);
}

TEST(NodeTranslator, NodeRecordFlagsAndDependencies)
{
    Translation translation(kBytecode);
    const std::uint32_t f = constantFunction(translation.data, 1.0f);
    // Parameter value 2 makes the last word a function offset, which sets the node flag. The flags
    // and dependencies kept by the harness are overwritten by the next translate(), so they are
    // checked before it.
    translation.translate(NodeHeader{18}.word(), le32({0x02, 1, 0, f}));
    EXPECT_EQ(translation.nodeFlags, NodeTranslator::kNodeFlagFunctionParameter);
    // A translate() with the default index appends three records, so the graph's first node is
    // three from the end.
    const auto first = static_cast<std::uint32_t>(translation.emitter.nodes.size() - 3);
    // Dependencies are indices over all nodes of the emitter, in link order, so graph index 1
    // becomes first + 1.
    EXPECT_EQ(translation.dependencies, (std::vector<std::uint32_t>{first + 1, first}));
    // With parameter value 1 the word 7 is a plain constant and not an offset, and the flag stays
    // clear.
    translation.translate(NodeHeader{18}.word(), le32({0x01, 1, 0, 7}));
    EXPECT_EQ(translation.nodeFlags, 0u);
}

TEST(NodeTranslator, InputReferencesAreRenamedAndConsumed)
{
    Translation translation(kBytecode);
    translation.emitter.inputs[0x99].uid = 0x99;
    // Set up by hand because translate() offers no way to pass a rename map. The body names 0x42,
    // and only the new uid 0x99 is in the input table.
    InputRenameMap renames{{0x42, 0x99}};
    translation.freeze();
    translation.emitter.nodes.resize(3);
    translation.emitter.nodes[2].indexInGraph = 2;
    translation.emitter.nodes[2].header = NodeHeader{11, 0, 0, false, false, 0, 0, 1u << 24}.word();
    NodeContext context(translation.emitter, 0, 2);
    context.inputRenames = &renames;
    const Bytes body = le32({0x42});
    ByteSpan reader(body.data(), body.size());
    NodeTranslator translator(context);
    translator.translate(reader, translation.statistics);
    translator.finish();
    const ImageBlock* block = translation.emitter.nodes[2].block;
    ASSERT_EQ(block->fixups.size(), 1u);
    EXPECT_EQ(block->fixups[0].kind, 3);
    // The fix-up has to carry the new uid, as nothing in the block still mentions 0x42.
    EXPECT_EQ(block->fixups[0].target, 0x99u);
    // The input also records the node that reads it, here node 2, under the renamed uid.
    EXPECT_EQ(translation.emitter.inputs[0x99].consumers, (LinkerVector<std::uint32_t>{2}));
}

// ---------------------------------------------------------------------------
// Widest bodies: every optional field of the kind written at its widest.
// Debug builds check that no writer passes the room reserved for its kind.

struct WidestCase {
    const char* name;
    std::uint32_t header;
    std::function<Bytes(std::uint32_t function)> body;
    // The header word plus the fields. Kind 17 has 12 bytes of parameters and links, 12 of tail, 8
    // of constants, 8 of halfwords and 40 of further constants, which is 4 + 80. Kind 27 exceeds
    // its body by one more word, because the translator adds the flag word itself.
    std::uint64_t size;
};

constexpr std::uint32_t kTailBits = 3u << 16; // node function and 8 extra bytes

// The shared end of the wide bodies, 12 bytes. The function comes before the extra bytes, matching
// the order of header bits 16 and 17.
Bytes tail(std::uint32_t function)
{
    return concat({le32({function}), Bytes(8, 0x5A)});
}

const WidestCase widestCases[] = {
    {"Kind3", 3 | kTailBits,
     [](std::uint32_t f) { return concat({le32({0x270, 0, 0}), tail(f), le32({0, 7}), Bytes(8, 1)}); }, 4 + 40},
    {"Kind6", 6 | kTailBits | 1u << 24 | 1u << 26,
     [](std::uint32_t f) { return concat({le32({0}), tail(f), le32({1, 2, 3, 4, 5})}); }, 4 + 36},
    {"Kind15", 15 | kTailBits | 1u << 26 | 1u << 28 | 1u << 29,
     [](std::uint32_t f) { return concat({le32({2, 0, 0}), tail(f), le32({1, 2}), Bytes(8, 1), le32({3, f})}); },
     4 + 48},
    {"Kind17", 17 | kTailBits | 1u << 26,
     [](std::uint32_t f) {
         // The parameter word sets several two-bit fields so that the optional values are present.
         // Ten constants follow the halfwords, the longest run in this table.
         return concat({le32({171, 0, 0}), tail(f), le32({1, 2}), Bytes(8, 1), le32({3, 4, 5, 6, 7, 8, 9, 10, 11, 12})});
     },
     4 + 80},
    {"Kind25", 25 | kTailBits | 1u << 26,
     [](std::uint32_t f) { return concat({le32({203, 0, 0}), tail(f), le32({1, 2}), Bytes(8, 1), le32({3, 4, f, 5})}); },
     4 + 56},
    {"Kind27", 27 | kTailBits | 1u << 26 | 1u << 28 | 2u << 30,
     [](std::uint32_t f) { return concat({le32({0}), tail(f), le32({1, 2, 3, f})}); }, 4 + 36},
    {"Kind37", 37 | kTailBits | 1u << 26,
     [](std::uint32_t f) { return concat({le32({41, 0}), tail(f), le32({1, 2, 3, f, f})}); }, 4 + 40},
};

class WidestBodies : public ::testing::TestWithParam<WidestCase> {};

TEST_P(WidestBodies, WriteEveryFieldInsideTheirReservation)
{
    const WidestCase& c = GetParam();
    Translation translation(kBytecode);
    const std::uint32_t f = constantFunction(translation.data, 0.5f);
    // One function offset may fill several slots of a body; a slot still takes its own word in the
    // block.
    const Translated node = translation.translate(c.header, c.body(f));
    EXPECT_EQ(node.bytes.size(), c.size);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WidestBodies, ::testing::ValuesIn(widestCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Statistics

TEST(NodeTranslator, StatisticsCounters)
{
    Translation translation(kBytecode);
    const std::uint32_t pixels = translation.data.add(Bytes(16, 0));
    const std::uint32_t f = constantFunction(translation.data, 1.0f);
    const std::uint32_t shape =
        translation.data.add(ShapeProgramWriter().polyline(1, {1, 2, 3, 4, 5, 6}).polyline(2, {1, 1}).bytes());
    // The numbers behind the rows are the counters a step raises. The two rows with earlier kinds
    // {12, 10} differ in their link: kind 20 points at node 1, of kind 10, and does not raise
    // counter 7, while kind 21 points at node 0, of kind 12, and does.
    struct Step {
        std::uint32_t header;
        Bytes body;
        std::vector<std::uint32_t> earlierKinds;
    } steps[] = {
        {NodeHeader{12, 1, 0}.word(), {}, {}},                                         // 0, 5
        {NodeHeader{12}.word(), {}, {}},                                               // 0
        {NodeHeader{40}.word(), le32({0, f}), {}},                                     // 0, 1
        {NodeHeader{32, 2, 2, false, false, 0, 0, fieldBits(1, 24, 6)}.word(), le32({pixels}), {}}, // 0, 2, 3 += 16
        {NodeHeader{12, 9, 0, true}.word(), le32({f}), {}},                            // 0, 5, 6
        {NodeHeader{20}.word(), le32({1}), {12, 10}},                                  // 0 (links a kind 10)
        {NodeHeader{21}.word(), le32({0}), {12, 10}},                                  // 0, 7
        {NodeHeader{10}.word(), le32({shape}), {}},                                    // 0, 4 += 4
    };
    for (const Step& step : steps) {
        // The same Translation throughout, so the counters add up over the steps.
        translation.translate(step.header, step.body, 2, step.earlierKinds);
    }
    // Counter 0 counts the nodes. Counter 3 is 16 because exponents 2 and 2 give 4 * 4 pixels, and
    // counter 4 is 4 for polylines of three points and one. Counter 5 rises for the two nodes with
    // a nonzero size exponent.
    const std::uint32_t expected[8] = {8, 1, 1, 16, 4, 2, 1, 1};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(translation.statistics.counters[i], expected[i]) << "counter " << i;
    }
}

// ---------------------------------------------------------------------------
// Pixel programs

TEST(NodeTranslator, PixelProgramOnCpuIsANodeFunctionOfType1)
{
    Translation translation(kJit);
    const std::uint32_t f = constantFunction(translation.data, 0.5f);
    const Translated node = translation.translate(NodeHeader{41}.word(), le32({0, f}));
    // With machine code the program is referred to by its code offset, 0 for the first one, so the
    // block is the header and one word.
    EXPECT_EQ(node.bytes, concat({{41, 0, 0, 0}, le32({0})}));
    const auto compiled = translation.recording.callsOf(TestKit::CodeGenCall::CompileGraph);
    ASSERT_EQ(compiled.size(), 1u);
    EXPECT_EQ(compiled[0].args[1], 1u);
}

TEST(NodeTranslator, PixelProgramKeepsItsSeedForAConstantFunction)
{
    Translation translation(kJit);
    const std::uint32_t f = constantFunction(translation.data, 0.5f);
    // Seed constant 9 from the tail; the program itself runs without it.
    const Translated node =
        translation.translate(NodeHeader{40, 0, 0, false, false, 0, 1}.word(), le32({fieldBits(1, 16, 3), 9, f}));
    // The seed value 9 does not appear in the block: it becomes generated code too, and the two
    // words are the code offsets 0 and 16.
    EXPECT_EQ(node.bytes, concat({{40, 0, 0x02, 0x20}, le32({0, 16})}));
    const auto seeds = translation.recording.callsOf(TestKit::CodeGenCall::SetScalarOutput);
    // Exactly one scalar output may be set, the seed; a second would mean the seed had also been
    // compiled into the program.
    ASSERT_EQ(seeds.size(), 1u);
    EXPECT_EQ(seeds[0].args[0], 9u);
}

// ---------------------------------------------------------------------------
// Hostile node data: refused or cut to the data that is there, without
// large allocations.

struct HostileCase {
    const char* name;
    std::uint32_t formatVersion;
    std::uint32_t header;
    std::function<Bytes(DataChunkWriter&)> body;
    // Checks on the node.
    std::function<void(const Translated&, Translation&)> check;
};

const HostileCase hostileCases[] = {
    {"KeyListCountBeyondTheData", 9, NodeHeader{0}.word(),
     [](DataChunkWriter& d) {
         ByteWriter body;
         // The chunk has 8 bytes at this offset, and version 9 greyscale elements take 4, so 65535
         // becomes 2.
         body.u32(0).u16(0xFFFF).u16(0).u32(d.add(le32({1, 2})));
         return body.data();
     },
     [](const Translated& node, Translation&) {
         // The lower byte of the 16-bit count is enough, as the block size checked next would
         // expose a larger number.
         EXPECT_EQ(node.bytes[8], 2u);
         EXPECT_EQ(node.referenced(12)->size, 8u);
     }},
    {"OldKeyListCountBeyondTheData", 7, NodeHeader{1, 0, 0, false, false, 0, 0, fieldBits(2, 24, 2)}.word(),
     [](DataChunkWriter& d) {
         ByteWriter body;
         // A mode 2 colour element takes 20 source bytes, so 24 bytes hold one whole element.
         body.u32(0).u16(0xFFFF).u16(0).u32(d.add(le32({1, 2, 3, 4, 5, 6})));
         return body.data();
     },
     [](const Translated& node, Translation&) {
         const std::uint32_t written = node.bytes[8] | node.bytes[9] << 8;
         EXPECT_LE(written, 2u);
         // Ties the block to the count written in the node: five words plus one of padding make 24
         // bytes per element. The engine would read past the block if the two disagreed.
         EXPECT_EQ(node.referenced(12)->size, written * 24u);
     }},
    {"OldKeyListCountsOnlyWholeElements", 7, NodeHeader{1}.word(),
     [](DataChunkWriter& d) {
         // 31 bytes of 6-byte colour elements: five whole ones.
         const std::uint32_t offset = d.add(Bytes(32, 7)) + 1;
         // The odd offset also shows that elements are read without alignment.
         ByteWriter body;
         body.u32(0).u16(10).u16(0).u32(offset);
         return body.data();
     },
     [](const Translated& node, Translation&) {
         EXPECT_EQ(node.bytes[8] | node.bytes[9] << 8, 5);
         ASSERT_NE(node.referenced(12), nullptr);
         // 31 / 6 leaves five whole elements, and each grows to 8 bytes in the block.
         EXPECT_EQ(node.referenced(12)->size, 5u * 8u);
     }},
    {"KeyListOffsetPastTheChunk", 9, NodeHeader{0}.word(),
     [](DataChunkWriter&) {
         ByteWriter body;
         // An end computed in 32 bits would wrap: 0xFFFFFFF0 + 400 is 0x180, a small number that
         // looks like a valid offset.
         body.u32(0).u16(100).u16(0).u32(0xFFFFFFF0u);
         return body.data();
     },
     [](const Translated& node, Translation&) {
         EXPECT_EQ(node.bytes[8], 0u);
         // The block still exists with size 0, so the node keeps a reference to follow.
         EXPECT_EQ(node.referenced(12)->size, 0u);
     }},
    {"PointCountBeyondTheData", 9, NodeHeader{45}.word(),
     [](DataChunkWriter& d) { return le32({0, 0xFFFFFFFFu, d.add(Bytes(60, 1))}); },
     [](const Translated& node, Translation&) {
         EXPECT_EQ(ByteSpan::loadU32(node.bytes.data() + 8), 1u);
         // The closing five words are set aside first: (60 - 20) / 24 is one whole point, and 24 +
         // 20 = 44 bytes.
         EXPECT_EQ(node.referenced(12)->size, 44u);
         EXPECT_NE(node.referenced(12)->dataAddress(), nullptr);
     }},
    {"PointListOffsetPastTheChunk", 9, NodeHeader{45}.word(),
     [](DataChunkWriter&) { return le32({0, 5, 0x7FFFFFFF}); },
     [](const Translated& node, Translation&) {
         EXPECT_EQ(ByteSpan::loadU32(node.bytes.data() + 8), 0u);
         // With no reachable data the count drops to 0, but the five closing words are still
         // there, as zeros.
         EXPECT_EQ(blockBytes(*node.referenced(12)), Bytes(20, 0));
     }},
    {"CountedArrayLongerThanTheChunk", 9, NodeHeader{34}.word(),
     [](DataChunkWriter& d) { return le32({0, 0, d.add(le32({0x40000000, 1})), d.add(le32({7, 0xFFFFFFF0u, 1}))}); },
     [](const Translated& node, Translation& t) {
         EXPECT_EQ(ByteSpan::loadU32(node.bytes.data() + 8), 0u);
         EXPECT_EQ(ByteSpan::loadU32(node.bytes.data() + 12), 0u);
         // 0x40000000 elements of 4 bytes are 2^32 bytes, which is 0 in 32-bit arithmetic. The
         // array is refused as a whole: a zero word and no fix-up.
         EXPECT_EQ(node.referenced(8), nullptr);
         EXPECT_EQ(node.referenced(12), nullptr);
         // A refused resource must not enter the table, or a later item with key 7 would find it.
         EXPECT_TRUE(t.emitter.resources.empty());
     }},
    {"BitmapShorterThanItsSize", 9, NodeHeader{33, 2, 2, false, false, 0, 0, fieldBits(3, 24, 6)}.word(),
     [](DataChunkWriter& d) { return le32({d.add(Bytes(20, 1))}); },
     [](const Translated& node, Translation& t) {
         // 4 x 4 pixels of 4 bytes need 64 bytes and 20 are there. A bitmap is not cut down the
         // way a list is; the node says it has no data.
         EXPECT_EQ(node.bytes, concat({{33, 0x22, 0x02, 0}, le32({0xFFFFFFFFu})}));
         EXPECT_TRUE(t.emitter.payloadBlocks.empty());
     }},
    {"ConvertedBitmapShorterThanItsSize", 9, NodeHeader{32, 15, 15, false, false, 0, 0, fieldBits(1, 24, 6)}.word(),
     [](DataChunkWriter& d) { return le32({d.add(Bytes(20, 1))}); },
     [](const Translated& node, Translation& t) {
         // Exponents 15 and 15 ask for 2^30 pixels. The refusal comes before a payload block is
         // made, although the payload would bound its count by itself.
         EXPECT_EQ(ByteSpan::loadU32(node.bytes.data() + 4), 0xFFFFFFFFu);
         EXPECT_TRUE(t.emitter.payloadBlocks.empty());
     }},
    {"BitmapOffsetPastTheChunk", 9, NodeHeader{32, 0, 0, false, false, 0, 0, fieldBits(1, 24, 6)}.word(),
     [](DataChunkWriter&) { return le32({0xFFFFFFF0u}); },
     [](const Translated& node, Translation&) {
         EXPECT_EQ(ByteSpan::loadU32(node.bytes.data() + 4), 0xFFFFFFFFu);
     }},
    {"EncodedLengthBeyondTheData", 9, NodeHeader{32, 0, 0, false, false, 0, 0, fieldBits(8, 24, 6)}.word(),
     [](DataChunkWriter& d) { return le32({d.add(le32({0xFFFFFFF0u, 1}))}); },
     [](const Translated&, Translation& t) {
         ASSERT_EQ(t.emitter.payloadBlocks.size(), 1u);
         // The length word plus the four bytes that follow it in the chunk. An encoded stream is
         // shortened, not refused, so one payload block remains.
         EXPECT_LE(t.emitter.payloadBlocks[0]->size, 8u);
     }},
    {"HugePixelProgramInputCount", 9, NodeHeader{40}.word(),
     [](DataChunkWriter&) { return le32({0xFFFF, 1, 2}); },
     [](const Translated& node, Translation&) { EXPECT_EQ(node.bytes.size(), 8u); }},
    {"HugeOperationTreeInputCount", 9, NodeHeader{8}.word(),
     [](DataChunkWriter&) { return le32({0xFFFFu << 10, 0}); },
     [](const Translated& node, Translation&) { EXPECT_EQ(ByteSpan::loadU32(node.bytes.data() + 8), 0u); }},
};

class HostileNodeData : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileNodeData, IsBoundedByTheChunk)
{
    const HostileCase& c = GetParam();
    Translation translation(kBytecode, c.formatVersion);
    // Filled before the translation, as in the golden tests; the check receives the emitter as
    // well, because some cases concern its tables and not the node.
    const Bytes body = c.body(translation.data);
    const Translated node = translation.translate(c.header, body);
    c.check(node, translation);
    // Nothing the size of the claimed counts was made.
    EXPECT_LT(translation.emitter.imageA.size(), 1u << 20);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileNodeData, ::testing::ValuesIn(hostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
