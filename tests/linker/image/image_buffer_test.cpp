/*
 * Tests the growing byte store behind an image and its link to open cursors. An image works on
 * storage owned by the caller, keeps its own used length and capacity, and moves the bytes when it
 * grows. Because that changes addresses, it keeps a list of bound cursors and refreshes their base
 * pointers; the later tests grow, unlink and destroy to see that the list stays right.
 */
#include "linker/image/image_buffer.h"

#include "linker/image/image_block.h"
#include "linker/image/image_cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

TEST(ImageBuffer, ShortStorageGrowsToInitialCapacityKeepingItsBytes)
{
    AlignedBytes bytes;
    bytes.resize(100);
    for (int i = 0; i < 100; ++i) {
        bytes.data()[i] = static_cast<std::uint8_t>(i + 1);
    }
    ImageBuffer image(bytes);
    EXPECT_EQ(bytes.size(), 32768u);
    EXPECT_EQ(image.capacity(), 32768u);
    // The old bytes survive in storage, yet the used length starts at 0, so the image writes over
    // them.
    EXPECT_EQ(image.size(), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % 64, 0u);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(bytes.data()[i], i + 1) << i;
    }
}

TEST(ImageBuffer, LongStorageKeepsItsMemoryButCountsAsInitialCapacity)
{
    AlignedBytes bytes;
    bytes.resize(1 << 20);
    const std::uint8_t* memory = bytes.data();
    ImageBuffer image(bytes);
    EXPECT_EQ(bytes.data(), memory);
    // Capacity is the image's own figure and can be far below the size of the storage, here 32768
    // against 1048576.
    EXPECT_EQ(image.capacity(), 32768u);
}

struct GrowthCase {
    std::uint64_t advance;
    bool exact;
    std::uint64_t capacity;
};

TEST(ImageBuffer, AdvanceGrowsByDoublingOrExactly)
{
    // A fresh image starts at 32768 for each row. Doubling for 100000 goes through 65536 to
    // 131072, while the exact variant stops at 100000.
    const GrowthCase cases[] = {
        {100, false, 32768},       // within capacity: nothing grows
        {32768, false, 32768},     // exactly full still fits
        {32769, false, 65536},
        {100000, false, 131072},
        {100000, true, 100000},
        {32768, true, 32768},
    };
    for (const GrowthCase& c : cases) {
        AlignedBytes bytes;
        ImageBuffer image(bytes);
        if (c.exact) {
            image.advanceExact(c.advance);
        } else {
            image.advance(c.advance);
        }
        EXPECT_EQ(image.size(), c.advance);
        EXPECT_EQ(image.capacity(), c.capacity) << c.advance << (c.exact ? " exact" : "");
    }
}

TEST(ImageBuffer, GrowthKeepsBytesAndRefreshesBoundCursors)
{
    AlignedBytes bytes;
    ImageBuffer image(bytes);
    ImageBlock first(4);
    ImageBlock second(4);
    ImageCursor early;
    early.open(first, image);
    early.reserve(4).put(std::uint32_t{0xA1B2C3D4});
    early.close();
    ImageCursor patcher;
    // Binds a second cursor to a block that is already closed, so two cursors are in the list when
    // the storage moves.
    patcher.attach(first);
    ImageCursor writer;
    writer.open(second, image);

    const std::uint8_t* before = image.data();
    writer.reserve(100000);
    ASSERT_NE(image.data(), before) << "the test needs the storage to move";

    // Both bound cursors follow the storage.
    EXPECT_EQ(writer.base(), image.data() + second.start);
    EXPECT_EQ(patcher.base(), image.data() + first.start);
    // The last four of the 100000 reserved bytes, so the write reaches the far end of the new
    // storage.
    writer.setPosition(99996);
    writer.put(std::uint32_t{0x01020304});
    patcher.put(std::uint8_t{0xEE});
    // The patcher stands at position 0 and replaces the lowest byte, D4, of the little-endian
    // value; the other three must have moved along unharmed.
    EXPECT_EQ(std::memcmp(image.data() + first.start, "\xEE\xC3\xB2\xA1", 4), 0);
    EXPECT_EQ(std::memcmp(image.data() + second.start + 99996, "\x04\x03\x02\x01", 4), 0);
}

TEST(ImageBuffer, DetachingOneCursorLeavesTheOthersLinked)
{
    AlignedBytes bytes;
    ImageBuffer image(bytes);
    ImageBlock blocks[3] = {ImageBlock(4), ImageBlock(4), ImageBlock(4)};
    ImageCursor cursors[3];
    for (int i = 0; i < 3; ++i) {
        cursors[i].open(blocks[i], image);
        cursors[i].reserve(8);
    }
    // Unlink from the middle, then from the head of the list.
    cursors[1].detach();
    cursors[2].detach();
    EXPECT_FALSE(cursors[1].isBound());
    EXPECT_EQ(image.firstCursor(), &cursors[0]);

    std::uint8_t* stale = cursors[1].base();
    // Far beyond the initial 32768, so the storage is replaced. The detached cursor keeps its old
    // base, which is compared here but not read through.
    image.advance(1 << 20);
    EXPECT_EQ(cursors[0].base(), image.data() + blocks[0].start);
    EXPECT_EQ(cursors[1].base(), stale);
}

TEST(ImageBuffer, DyingImageUnbindsItsCursors)
{
    AlignedBytes bytes;
    ImageBlock block(4);
    ImageCursor cursor;
    {
        // The inner scope makes the image die before the cursor, which still points into its list
        // at that moment.
        ImageBuffer image(bytes);
        cursor.open(block, image);
        cursor.reserve(4);
    }
    EXPECT_FALSE(cursor.isBound());
    cursor.close(); // must not touch the dead image's list
    cursor.detach();
}

} // namespace
