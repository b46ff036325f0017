/*
 * Tests the cursor that writes a block into an image. Opening starts the block at the image's end,
 * reserving makes room, puts and reference writers fill it and move the position, and closing
 * stores the size in the block. Reserving comes before writing. A closed block can be attached
 * again for patching, and detaching leaves its size alone. The fixture supplies one empty image
 * per test.
 */
#include "linker/image/image_cursor.h"

#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Widths must be explicit: a plain int literal does not pick an overload.
template <class T>
concept Puttable = requires(ImageCursor& c, T value) { c.put(value); };
// The four put overloads take unsigned widths from 8 to 64 bits, and an int or bool converts to
// each equally well, so the call is ambiguous. These lines fail the build if a wider overload set
// ever changes that.
static_assert(!Puttable<int>);
static_assert(!Puttable<bool>);
static_assert(Puttable<std::uint16_t>);

class ImageCursorTest : public ::testing::Test {
protected:
    // Relies on the recorded size, so the cursor must have been closed first; it reads the
    // fixture's image whatever image the block belongs to.
    std::vector<std::uint8_t> bytesOf(const ImageBlock& block) const
    {
        const std::uint8_t* p = image.data() + block.start;
        return {p, p + block.size};
    }

    AlignedBytes storage;
    ImageBuffer image{storage};
};

TEST_F(ImageCursorTest, OpenStartsBlocksOnMultiplesOfFour)
{
    // Pairs of used length and expected start: 5 bytes in use push the block to 8, 9 push it to
    // 12. The block's alignment of 16 plays no part here, as 8 shows; it counts when the block is
    // placed.
    const std::uint64_t sizes[][2] = {{0, 0}, {5, 8}, {8, 8}, {9, 12}};
    for (const auto& size : sizes) {
        AlignedBytes bytes;
        ImageBuffer fresh(bytes);
        fresh.advance(size[0]);
        ImageBlock block(16);
        ImageCursor cursor;
        cursor.open(block, fresh);
        EXPECT_EQ(block.start, size[1]) << size[0];
        // The padding is part of the image as soon as the block is open, even before anything is
        // reserved.
        EXPECT_EQ(fresh.size(), size[1]);
        EXPECT_EQ(block.image, &fresh);
        EXPECT_EQ(cursor.base(), fresh.data() + size[1]);
        EXPECT_EQ(cursor.position(), 0u);
        EXPECT_EQ(cursor.reservedEnd(), 0u);
    }
}

TEST_F(ImageCursorTest, ReserveLengthensTheImageOnlyByWhatIsNew)
{
    ImageBlock block(4);
    ImageCursor cursor;
    cursor.open(block, image);
    const std::uint64_t start = image.size();

    cursor.reserve(0);
    EXPECT_EQ(image.size(), start);
    cursor.reserve(10);
    EXPECT_EQ(image.size(), start + 10);
    // Reserving does not move the position, so this asks for 0 + 4 bytes while 10 are already
    // there.
    cursor.reserve(4); // ends below what is reserved
    EXPECT_EQ(image.size(), start + 10);
    EXPECT_EQ(cursor.reservedEnd(), 10u);

    cursor.setPosition(8);
    cursor.reserve(2); // ends exactly at the reservation
    EXPECT_EQ(image.size(), start + 10);
    cursor.reserve(6); // 4 bytes beyond it
    EXPECT_EQ(image.size(), start + 14);
    EXPECT_EQ(cursor.reservedEnd(), 14u);
}

TEST_F(ImageCursorTest, ReserveExactGrowsToTheSizeOnly)
{
    ImageBlock block(4);
    ImageCursor cursor;
    cursor.open(block, image);
    cursor.reserveExact(40000);
    // The block starts at 0 in an empty image, so the capacity is exactly the reserved count.
    EXPECT_EQ(image.capacity(), 40000u);

    AlignedBytes bytes;
    ImageBuffer doubling(bytes);
    ImageBlock other(4);
    ImageCursor second;
    second.open(other, doubling);
    second.reserve(40000);
    EXPECT_EQ(doubling.capacity(), 65536u);
}

TEST_F(ImageCursorTest, PutsStoreLittleEndianAndAdvance)
{
    ImageBlock block(4);
    ImageCursor cursor;
    cursor.open(block, image);
    cursor.reserve(18);
    // The values are chosen so that the stored bytes count from 1 to 18; a wrong byte order or
    // step would break the run. The widths add up as 1 + 2 + 4 + 8 + 3.
    cursor.put(std::uint8_t{0x01});
    cursor.put(std::uint16_t{0x0302});
    cursor.put(std::uint32_t{0x07060504});
    cursor.put(std::uint64_t{0x0F0E0D0C0B0A0908ull});
    cursor.putBytes("\x10\x11\x12", 3);
    EXPECT_EQ(cursor.position(), 18u);
    cursor.close();

    const std::vector<std::uint8_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    EXPECT_EQ(bytesOf(block), expected);
}

TEST_F(ImageCursorTest, CloseKeepsTheLargerOfRecordedSizeAndPosition)
{
    ImageBlock block(4);
    ImageCursor cursor;
    cursor.open(block, image);
    cursor.reserve(12);
    // Moving the position is enough for close to record 12 bytes, even though nothing was put.
    cursor.setPosition(12);
    cursor.close();
    EXPECT_EQ(block.size, 12u);
    EXPECT_FALSE(cursor.isBound());

    // Patching the first bytes later does not shrink the block.
    cursor.attach(block);
    EXPECT_TRUE(cursor.isBound());
    // Attaching starts at position 0, so this ends at 4, below the recorded 12, and close keeps
    // the 12.
    cursor.put(std::uint32_t{0xAABBCCDD});
    cursor.close();
    EXPECT_EQ(block.size, 12u);
    EXPECT_EQ(bytesOf(block)[0], 0xDD);

    // detach leaves the block as it is, even past its size.
    cursor.attach(block);
    cursor.setPosition(20);
    cursor.detach();
    EXPECT_EQ(block.size, 12u);
}

TEST_F(ImageCursorTest, AttachNeedsABlockInAnImage)
{
    const std::uint8_t outside[4] = {1, 2, 3, 4};
    ImageBlock block(4);
    block.setExternal(outside, 4);
    ImageCursor cursor;
    // The block has bytes but no image, so there is no list to join and the cursor stays unbound.
    cursor.attach(block);
    EXPECT_FALSE(cursor.isBound());
    EXPECT_EQ(image.firstCursor(), nullptr);
}

TEST_F(ImageCursorTest, ReferenceWritersRecordFixupsAtTheField)
{
    ImageBlock target(16);
    ImageBlock block(4);
    ImageCursor cursor;
    cursor.open(block, image);
    cursor.reserve(20);
    cursor.put(std::uint32_t{0xFFFFFFFF});
    cursor.writeBlockRef(&target);
    // A null target writes four zero bytes and records nothing, which is why three fix-ups follow
    // from four calls.
    cursor.writeBlockRefOrZero(nullptr);
    // The third argument is the value left in the field until the fix-up is applied; a block
    // reference leaves 0.
    cursor.writeFixup(2, 7, 0x12345678);
    EXPECT_EQ(cursor.addFixup(9, 3), 16u); // nothing written, the position stays
    EXPECT_EQ(cursor.position(), 16u);
    cursor.close();

    ASSERT_EQ(block.fixups.size(), 3u);
    EXPECT_EQ(block.fixups[0].offset, 4u);
    EXPECT_EQ(block.fixups[0].kind, kFixupBlockOffset);
    EXPECT_EQ(targetBlock(block.fixups[0].target), &target);
    EXPECT_EQ(block.fixups[1].offset, 12u);
    EXPECT_EQ(block.fixups[1].kind, 2);
    EXPECT_EQ(block.fixups[1].target, 7u);
    EXPECT_EQ(block.fixups[2].offset, 16u);
    EXPECT_EQ(block.fixups[2].kind, 9);

    const std::vector<std::uint8_t> expected = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(bytesOf(block), expected);
}

} // namespace
