/*
 * Checks how three payload kinds turn source bytes into engine bytes: pixel data (kind 0), encoded
 * images (kind 1) and element arrays (kind 2). A case builds a payload over a span of local bytes,
 * reads its announced size, and sends it through writeThroughBlock, which places it behind a root
 * block and returns what was written. Size and output must agree even when the source is shorter
 * than the header claims. Sizes and kinds are read before the payload is handed to the block, and
 * no case uses it after the helper returns. The last tests cover equality and hashing, which go by
 * source address and not by content.
 */
#include "linker/emit/element_array_payload.h"
#include "linker/emit/encoded_image_payload.h"
#include "linker/emit/pixel_data_payload.h"
#include "linker/emit/pixel_format.h"

#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"

#include "tests/kit/little_endian_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

using TestKit::Bytes;

using TestKit::u16s;
using TestKit::u32s;

// Joins the parts in order, so a case can mix field widths: cat({u32s({5}), stream}) is a
// four-byte little-endian length followed by raw bytes. Empty parts add nothing.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The span refers to the vector's own storage, so the vector must stay alive and unresized while a
// payload reads from it. The equality cases depend on that address.
ByteSpan spanOf(const Bytes& bytes)
{
    return ByteSpan(bytes.data(), bytes.size());
}

// Not zero, because padding and missing source bytes are written as zeros; a stray zero past the
// end therefore shows up against this value.
constexpr std::uint8_t kGuard = 0xA5;
constexpr std::uint64_t kGuardBytes = 64;

// Places a payload block behind a root block the way the binary's payload
// section does, and returns the bytes the payload wrote. The room after
// byteSize is filled with guard bytes that must survive, and the cursor must
// have moved by exactly byteSize.
Bytes writeThroughBlock(NodePayload* payload)
{
    AlignedBytes storage;
    ImageBuffer image(storage);
    ImageBlock root(64);
    ImageCursor out;
    out.open(root, image);
    ImageBlock block(64);
    // The payload must be set before block.size is used below, since the reservation, the guard
    // fill and the position check all take their length from it.
    block.setPayload(payload);
    out.reserve(block.size + kGuardBytes);
    // Filling must follow reserve(), which provides the room, and precede writeTo(), or it would
    // wipe the output. The fill also covers the payload area, so a byte the write skips reads 0xA5
    // and not a plausible zero.
    std::memset(out.base(), kGuard, block.size + kGuardBytes);
    block.writeTo(out);
    EXPECT_EQ(block.placed, 0);
    EXPECT_EQ(out.position(), block.size) << "the write must produce exactly byteSize bytes";
    for (std::uint64_t i = block.size; i < block.size + kGuardBytes; ++i) {
        EXPECT_EQ(out.base()[i], kGuard) << "written past byteSize at " << i;
    }
    // Copied while the cursor is still open, because base() is the cursor's own pointer into the
    // image.
    Bytes written(out.base(), out.base() + block.size);
    out.close();
    return written;
}

// ---- Pixel data ----

TEST(PixelDataPayload, ByteSizeFollowsTheTargetFormat)
{
    // Source format 3 takes 4 bytes per pixel, so 64 bytes hold exactly the 16 pixels asked for
    // and the count is not cut. Target 35 then gives 16 * 16 = 256 bytes, four times the source.
    const Bytes source(64, 0x11);
    struct Row {
        std::uint32_t target;
        std::uint64_t bytesPerPixel;
    };
    const Row rows[] = {{1, 1}, {3, 4}, {33, 4}, {5, 2}, {17, 2}, {7, 8}, {19, 8}, {35, 16}};
    for (const Row& row : rows) {
        PixelDataPayload payload(spanOf(source), 3, row.target, 16);
        EXPECT_EQ(payload.byteSize(), 16 * row.bytesPerPixel) << row.target;
        EXPECT_EQ(payload.kind(), 0u);
    }
}

// One conversion. The engine type, colour flag and depth go through PixelFormat::bitmapTarget to
// get the target format, so a row tests that choice together with the conversion itself.
struct BitmapCase {
    const char* what;
    bool gpu;
    bool colour;
    std::uint32_t depth;
    std::uint32_t sourceFormat;
    std::uint64_t pixelCount;
    Bytes source;
    Bytes expected;
};

TEST(PixelDataPayload, BitmapsBecomeTheEnginePixelFormat)
{
    // Widening 8 to 16 bits repeats the byte: 0x80 becomes 0x8080, so 0xFF reaches full scale
    // 0xFFFF. Going to float divides by 65535: 0x8000 gives 0x3F000080, slightly above 0.5. Half
    // 0x3C00 is 1.0. The greyscale mean leaves alpha out: 255, 255, 255 with alpha 0 gives 1.0,
    // where a mean of four channels would give 0.75, or 0x3A00.
    const BitmapCase cases[] = {
        {"8-bit greyscale on a CPU engine widens to 16 bits", false, false, 0, 1, 4, {0xFF, 0x01, 0x00, 0x80},
         u16s({0xFFFF, 0x0101, 0x0000, 0x8080})},
        {"RGB 8-bit on a GPU engine gains alpha 255", true, true, 0, 2, 2, {1, 2, 3, 4, 5, 6},
         {1, 2, 3, 0xFF, 4, 5, 6, 0xFF}},
        {"RGB half on a GPU engine gains alpha one", true, true, 2, 18, 1, u16s({0x3C00, 0x3800, 0x0000}),
         u16s({0x3C00, 0x3800, 0x0000, 0x3C00})},
        {"RGBA 16-bit on a CPU engine becomes float", false, true, 1, 7, 1, u16s({0xFFFF, 0, 0x8000, 0xFFFF}),
         u32s({0x3F800000, 0, 0x3F000080, 0x3F800000})},
        {"RGBA 8-bit on a GPU greyscale half node keeps the mean", true, false, 2, 3, 1, {0xFF, 0xFF, 0xFF, 0},
         u16s({0x3C00})},
    };
    for (const BitmapCase& c : cases) {
        const std::uint32_t target = PixelFormat::bitmapTarget(c.gpu, c.colour, c.depth);
        EXPECT_EQ(writeThroughBlock(new PixelDataPayload(spanOf(c.source), c.sourceFormat, target, c.pixelCount)),
                  c.expected)
            << c.what;
    }
}

TEST(PixelDataPayload, ShortSourceReadsZerosIncludingAlpha)
{
    const Bytes source{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; // one and a half RGBA pixels
    PixelDataPayload* payload = new PixelDataPayload(spanOf(source), 3, 7, 2);
    // Six bytes at 4 per pixel round up to 2 pixels, and target 7 takes 8 bytes each, hence 16.
    // The second pixel has red and green only; its blue and alpha come out as 0, so missing alpha
    // is not replaced by an opaque value.
    EXPECT_EQ(payload->byteSize(), 16u);
    EXPECT_EQ(writeThroughBlock(payload), u16s({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0}));
}

TEST(PixelDataPayload, PixelCountIsBoundedByTheSourceBytes)
{
    // A header claiming 2^30 pixels over a few bytes must not make a 16 GiB
    // image: only the pixels the source holds, in whole or in part, remain.
    const Bytes source{10, 20, 30, 40, 50};
    struct Row {
        std::uint32_t sourceFormat;
        std::uint64_t pixels;
    };
    // The count is the source size divided by the source pixel size, rounded up: 5 bytes give 5 at
    // one byte, 3 at two, 2 at four and 1 at sixteen. Formats 4 and 8 have no pixel size to divide
    // by and give 0.
    const Row rows[] = {{1, 5}, {5, 3}, {3, 2}, {35, 1}, {4, 0}, {8, 0}};
    for (const Row& row : rows) {
        PixelDataPayload payload(spanOf(source), row.sourceFormat, 35, std::uint64_t{1} << 30);
        EXPECT_EQ(payload.pixelCount(), row.pixels) << row.sourceFormat;
        EXPECT_EQ(payload.byteSize(), row.pixels * 16) << row.sourceFormat;
    }
    // An empty source leaves no pixels, although 64 were requested.
    PixelDataPayload empty(ByteSpan{}, 1, 5, 64);
    EXPECT_EQ(empty.byteSize(), 0u);
}

TEST(PixelDataPayload, BoundedWriteMatchesItsSize)
{
    // Three bytes are one RGB pixel or three greyscale ones, giving 4 and 6 bytes of output.
    // Running both through the block shows that the write loop stops at the bounded count and not
    // at 2^24.
    const Bytes source{0x80, 0x40, 0x20};
    EXPECT_EQ(writeThroughBlock(new PixelDataPayload(spanOf(source), 2, 3, std::uint64_t{1} << 24)),
              (Bytes{0x80, 0x40, 0x20, 0xFF}));
    EXPECT_EQ(writeThroughBlock(new PixelDataPayload(spanOf(source), 1, 5, std::uint64_t{1} << 24)),
              u16s({0x8080, 0x4040, 0x2020}));
}

TEST(PixelDataPayload, TargetNoEngineTakesWritesNothing)
{
    const Bytes source{1, 2, 3, 4};
    // Format 2, 24-bit RGB, is valid as a source but gives size 0 as a target. With size 0 the
    // guard area starts at the first byte, so the helper would catch even a single byte written.
    PixelDataPayload* payload = new PixelDataPayload(spanOf(source), 3, 2, 1);
    EXPECT_EQ(payload->byteSize(), 0u);
    EXPECT_TRUE(writeThroughBlock(payload).empty());
}

// ---- Encoded images ----

TEST(EncodedImagePayload, OneStreamHasNoSecondLengthWord)
{
    const Bytes stream{0xFF, 0xD8, 0xFF, 0xC0, 0x00};
    // With no second stream the layout is one length word and the data: 4 + 5 = 9 bytes.
    EncodedImagePayload* payload = new EncodedImagePayload(spanOf(stream), 5, ByteSpan{}, 0);
    EXPECT_EQ(payload->byteSize(), 9u);
    EXPECT_EQ(payload->kind(), 1u);
    EXPECT_EQ(writeThroughBlock(payload), cat({u32s({5}), stream}));
}

TEST(EncodedImagePayload, TwoStreamsWriteBothLengthsFirst)
{
    const Bytes a{1, 2, 3};
    const Bytes b{9, 8};
    EncodedImagePayload* payload = new EncodedImagePayload(spanOf(a), 3, spanOf(b), 2);
    EXPECT_EQ(payload->byteSize(), 4u + 3 + 4 + 2);
    // Both lengths stand together in front, then both streams without padding: 3, 2, a, b, which
    // is 13 bytes.
    EXPECT_EQ(writeThroughBlock(payload), cat({u32s({3, 2}), a, b}));
}

TEST(EncodedImagePayload, LengthsAreBoundedByTheStreamBytes)
{
    const Bytes a{1, 2, 3};
    const Bytes b{7};
    struct Row {
        const char* what;
        std::uint64_t lengthA;
        ByteSpan streamB;
        std::uint64_t lengthB;
        Bytes expected;
    };
    // A length is bounded by its stream before it is narrowed: 2^40 has zero low 32 bits, so
    // narrowing first would give 0 and not 3. The second length word depends on the claimed
    // lengthB, not on the bytes found: 50 over an empty stream still writes a 0 word, while 0 over
    // a one-byte stream writes no word.
    const Row rows[] = {
        {"stream A shorter than its length", 1000, ByteSpan{}, 0, cat({u32s({3}), a})},
        {"a length beyond a u32 is cut too", std::uint64_t{1} << 40, ByteSpan{}, 0, cat({u32s({3}), a})},
        {"stream B shorter than its length", 2, spanOf(b), 0xFFFFFFFF, cat({u32s({2, 1}), {1, 2}, b})},
        {"stream B missing keeps its length word", 3, ByteSpan{}, 50, cat({u32s({3, 0}), a})},
        {"shorter lengths take a prefix", 2, spanOf(b), 0, cat({u32s({2}), {1, 2}})},
    };
    for (const Row& row : rows) {
        EncodedImagePayload* payload = new EncodedImagePayload(spanOf(a), row.lengthA, row.streamB, row.lengthB);
        EXPECT_EQ(payload->byteSize(), row.expected.size()) << row.what;
        EXPECT_EQ(writeThroughBlock(payload), row.expected) << row.what;
    }
}

// ---- Element arrays ----

struct ElementCase {
    const char* what;
    // Nonzero picks the colour element, zero the shorter greyscale one. Together with mode it
    // fixes both the source stride and the output stride.
    std::uint8_t colour;
    std::uint32_t mode;
    std::uint32_t count;
    Bytes source;
    Bytes expected;
};

TEST(ElementArrayPayload, ElementsBecomeTheEngineLayout)
{
    // Modes 0 and 1 work in 16-bit steps, modes 2 and 3 in 32-bit words. Even modes add zero
    // padding the source lacks, so a mode 0 colour element grows from 6 to 8 bytes; odd modes drop
    // source padding, so mode 1 shrinks it from 8 to 6. The 0x9999 and 0x99 values mark bytes that
    // must not reach the output. Two elements per row expose a wrong stride, which a single
    // element would hide.
    const ElementCase cases[] = {
        {"mode 0 colour appends u16 0", 1, 0, 2, cat({u16s({0x0102}), u32s({0xAABBCCDD}), u16s({0x0304}), u32s({7})}),
         cat({u16s({0x0102}), u32s({0xAABBCCDD}), u16s({0}), u16s({0x0304}), u32s({7}), u16s({0})})},
        {"mode 0 greyscale appends u16 0", 0, 0, 2, u16s({1, 0xBEEF, 2, 0xCAFE}), u16s({1, 0xBEEF, 0, 2, 0xCAFE, 0})},
        {"mode 1 colour skips 2 source bytes", 1, 1, 2,
         cat({u16s({5}), u32s({0x11223344}), u16s({0x9999}), u16s({6}), u32s({0x55667788}), u16s({0x9999})}),
         cat({u16s({5}), u32s({0x11223344}), u16s({6}), u32s({0x55667788})})},
        {"mode 1 greyscale skips 2 source bytes", 0, 1, 2, u16s({5, 0x1234, 0x9999, 6, 0x5678, 0x9999}),
         u16s({5, 0x1234, 6, 0x5678})},
        {"mode 2 colour appends u32 0", 1, 2, 2, u32s({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
         u32s({1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 10, 0})},
        {"mode 2 greyscale appends u32 0", 0, 2, 2, u32s({1, 2, 3, 4}), u32s({1, 2, 0, 3, 4, 0})},
        {"mode 3 colour skips 4 source bytes", 1, 3, 2, u32s({1, 2, 3, 4, 5, 0x99, 6, 7, 8, 9, 10, 0x99}),
         u32s({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"mode 3 greyscale skips 4 source bytes", 0, 3, 2, u32s({1, 2, 0x99, 3, 4, 0x99}), u32s({1, 2, 3, 4})},
        {"an empty list writes nothing", 1, 0, 0, u16s({1, 2, 3}), Bytes{}},
    };
    for (const ElementCase& c : cases) {
        ElementArrayPayload* payload = new ElementArrayPayload(spanOf(c.source), c.colour, c.mode, c.count);
        EXPECT_EQ(payload->byteSize(), c.expected.size()) << c.what;
        EXPECT_EQ(payload->kind(), 2u);
        EXPECT_EQ(writeThroughBlock(payload), c.expected) << c.what;
    }
}

TEST(ElementArrayPayload, CountIsBoundedByTheWholeElementsOfTheSource)
{
    // Unlike pixels, a partial element is dropped and not filled with zeros. Six bytes at 4 per
    // element give one element, whose last zero is padding and not the leftover value 2. Twelve
    // bytes are less than the 20 a mode 2 colour element needs, so nothing is written.
    const ElementCase cases[] = {
        {"half an element left", 0, 0, 5, u16s({1, 0x1111, 2}), u16s({1, 0x1111, 0})},
        {"a huge count over one element", 1, 3, 0xFFFFFFFF, u32s({1, 2, 3, 4, 5, 6}), u32s({1, 2, 3, 4, 5})},
        {"a colour value cut short", 1, 2, 3, u32s({1, 2, 3}), Bytes{}},
        {"no source bytes at all", 1, 1, 100, Bytes{}, Bytes{}},
    };
    for (const ElementCase& c : cases) {
        ElementArrayPayload* payload = new ElementArrayPayload(spanOf(c.source), c.colour, c.mode, c.count);
        EXPECT_EQ(payload->byteSize(), c.expected.size()) << c.what;
        EXPECT_EQ(writeThroughBlock(payload), c.expected) << c.what;
    }
}

// ---- Equality and hashing ----

TEST(NodePayloadEquality, WhatMakesPayloadsEqual)
{
    // One repeated byte value makes the content at offset 0, at offset 64 and in the copy
    // identical, so only the address can tell the spans apart.
    const Bytes blob(256, 0x42);
    const Bytes copy(blob);
    const ByteSpan at0 = spanOf(blob);
    const ByteSpan at64 = spanOf(blob).subSpan(64);

    struct Pair {
        const char* what;
        std::unique_ptr<NodePayload> a;
        std::unique_ptr<NodePayload> b;
        bool equal;
    };
    // Pixel payloads compare source address and target format; source format and pixel count are
    // ignored. Encoded images compare the addresses of both streams and ignore the lengths.
    // Element arrays compare unequal even when built from the same arguments.
    Pair pairs[] = {
        {"pixels: same address and target, from different nodes",
         std::make_unique<PixelDataPayload>(at0, 1, 5, 64), std::make_unique<PixelDataPayload>(at0, 2, 5, 16), true},
        {"pixels: same address, other target", std::make_unique<PixelDataPayload>(at0, 1, 5, 64),
         std::make_unique<PixelDataPayload>(at0, 1, 3, 64), false},
        {"pixels: same bytes at another address", std::make_unique<PixelDataPayload>(at0, 1, 5, 64),
         std::make_unique<PixelDataPayload>(spanOf(copy), 1, 5, 64), false},
        {"pixels: other offset in the blob", std::make_unique<PixelDataPayload>(at0, 1, 5, 16),
         std::make_unique<PixelDataPayload>(at64, 1, 5, 16), false},
        {"encoded: same streams", std::make_unique<EncodedImagePayload>(at0, 8, at64, 8),
         std::make_unique<EncodedImagePayload>(at0, 4, at64, 2), true},
        {"encoded: one stream each over the same bytes", std::make_unique<EncodedImagePayload>(at0, 8, ByteSpan{}, 0),
         std::make_unique<EncodedImagePayload>(at0, 8, ByteSpan{}, 0), true},
        {"encoded: other second stream", std::make_unique<EncodedImagePayload>(at0, 8, at64, 8),
         std::make_unique<EncodedImagePayload>(at0, 8, ByteSpan{}, 0), false},
        {"encoded: other first stream", std::make_unique<EncodedImagePayload>(at0, 8, at64, 8),
         std::make_unique<EncodedImagePayload>(at64, 8, at64, 8), false},
        {"element arrays over the same bytes", std::make_unique<ElementArrayPayload>(at0, 1, 0, 4),
         std::make_unique<ElementArrayPayload>(at0, 1, 0, 4), false},
        {"pixels against an encoded image at the same address", std::make_unique<PixelDataPayload>(at0, 1, 5, 16),
         std::make_unique<EncodedImagePayload>(at0, 16, ByteSpan{}, 0), false},
        {"encoded image against element array", std::make_unique<EncodedImagePayload>(at0, 16, ByteSpan{}, 0),
         std::make_unique<ElementArrayPayload>(at0, 0, 2, 1), false},
    };
    for (const Pair& pair : pairs) {
        EXPECT_EQ(pair.a->equals(*pair.b), pair.equal) << pair.what;
        // Asked in both directions, because for mixed kinds a different class answers each call.
        // Hashes are compared for equal pairs only, as unequal payloads may collide.
        EXPECT_EQ(pair.b->equals(*pair.a), pair.equal) << pair.what;
        if (pair.equal) {
            EXPECT_EQ(pair.a->hash(), pair.b->hash()) << pair.what;
        }
    }
    ElementArrayPayload list(at0, 1, 0, 4);
    // An element array is not even equal to itself, so a lookup based on equals() cannot merge two
    // of them.
    EXPECT_FALSE(list.equals(list));
}

TEST(NodePayloadEquality, HashesAreTheSharedFnvCombination)
{
    // Source address 0 (an empty span) makes the hashes machine independent:
    // combine(combine(0, FNV(8 zero bytes)), FNV(field)).
    EXPECT_EQ(PixelDataPayload(ByteSpan{}, 1, 35, 1).hash(), 0xe13d540ed7d4b700ull);
    EXPECT_EQ(EncodedImagePayload(ByteSpan{}, 0, ByteSpan{}, 0).hash(), 0xac3ffac3ca034ca3ull);
    EXPECT_EQ(ElementArrayPayload(ByteSpan{}, 0, 2, 0).hash(), 0x418d217de823e051ull);
}

TEST(NodePayloadEquality, WritingLeavesAnElementArrayAsHashed)
{
    const Bytes source = u16s({1, 2, 0x99, 3, 4, 0x99});
    ElementArrayPayload* payload = new ElementArrayPayload(spanOf(source), 0, 1, 2);
    // Taken before any write, so that the comparison below shows whether writing changed the state
    // that is hashed.
    const std::uint64_t before = payload->hash();
    AlignedBytes storage;
    ImageBuffer image(storage);
    ImageBlock root(4);
    ImageCursor out;
    out.open(root, image);
    ImageBlock block(4);
    block.setPayload(payload);
    out.reserve(2 * block.size);
    // Calls the payload directly, twice on one cursor, so the outputs lie end to end: two
    // greyscale elements of 4 bytes make 8 per write, 16 in total. A write that used up its view
    // of the source would leave the second half different.
    payload->write(out);
    payload->write(out);
    EXPECT_EQ(payload->hash(), before);
    EXPECT_EQ(Bytes(out.base(), out.base() + out.position()), u16s({1, 2, 3, 4, 1, 2, 3, 4}));
    out.close();
}

} // namespace
