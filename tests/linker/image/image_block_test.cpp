/*
 * Tests what a block holds and how it writes itself into another image. A block gets its bytes
 * from outside memory, from an image it was written into, or from a payload that produces them on
 * demand; writeTo pads the target cursor to the block's alignment, records the offset in placed,
 * emits the bytes and carries the fix-ups over to the block the cursor is open on. The fixture
 * supplies that target as an open cursor on a root block.
 */
#include "linker/image/image_block.h"

#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"
#include "linker/image/node_payload.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Writes a fixed byte run and a fix-up; counts its destructions.
class RecordingPayload : public NodePayload {
public:
    RecordingPayload(std::vector<std::uint8_t> bytes, int* destroyed) : bytes_(std::move(bytes)), destroyed_(destroyed) {}
    ~RecordingPayload() override { ++*destroyed_; }
    std::uint64_t byteSize() const override { return bytes_.size(); }
    std::uint32_t kind() const override { return 2; }
    bool equals(const NodePayload& other) const override { return &other == this; }
    std::uint64_t hash() const override { return bytes_.size(); }
    void write(ImageCursor& cursor) override
    {
        // Recorded before the bytes, so the fix-up's offset is where the payload starts. It adds
        // no bytes, which keeps the output equal to byteSize.
        cursor.addFixup(2, 5);
        cursor.putBytes(bytes_.data(), bytes_.size());
    }

private:
    std::vector<std::uint8_t> bytes_;
    int* destroyed_;
};

class ImageBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        out.open(root, image);
        // Room for the longest result here, 11 bytes, with plenty to spare.
        out.reserve(64);
    }
    std::vector<std::uint8_t> written() const
    {
        const std::uint8_t* p = out.base();
        return {p, p + out.position()};
    }

    AlignedBytes storage;
    ImageBuffer image{storage};
    ImageBlock root{4};
    ImageCursor out;
};

TEST(ImageBlock, StartsUnownedUnplacedAndEmpty)
{
    ImageBlock block(16);
    EXPECT_EQ(block.owner, 0xFFFFFFFFu);
    EXPECT_EQ(block.image, nullptr);
    EXPECT_EQ(block.size, 0u);
    EXPECT_EQ(block.payload(), nullptr);
    EXPECT_TRUE(block.fixups.empty());
    EXPECT_EQ(block.canonical, nullptr);
    // Unplaced is -1 because 0 is a valid offset: the first block written to an empty root gets
    // it.
    EXPECT_EQ(block.placed, -1);
    EXPECT_EQ(block.alignment, 16u);
}

TEST(ImageBlock, AlignmentIsAPowerOfTwo)
{
    // Pairs of requested and resulting alignment. Values that are no power of two round up, 3 to 4
    // and 12 to 16, and 0 becomes 1.
    const std::uint64_t cases[][2] = {{0, 1}, {1, 1}, {3, 4}, {8, 8}, {12, 16}};
    for (const auto& c : cases) {
        EXPECT_EQ(ImageBlock(c[0]).alignment, c[1]) << c[0];
    }
}

TEST_F(ImageBlockTest, WriteToPadsToTheAlignmentAndMovesFixups)
{
    const std::uint8_t outside[3] = {0xA1, 0xA2, 0xA3};
    ImageBlock block(8);
    block.setExternal(outside, 3);
    // The block points at the caller's array instead of copying it, so the array has to outlive
    // the block.
    EXPECT_EQ(block.dataAddress(), outside);
    block.fixups.push_back({1, 7, 42});

    // Five bytes first, so that alignment 8 needs three bytes of zero padding.
    out.putBytes("\x01\x02\x03\x04\x05", 5);
    block.writeTo(out);

    EXPECT_EQ(block.placed, 8);
    const std::vector<std::uint8_t> expected = {1, 2, 3, 4, 5, 0, 0, 0, 0xA1, 0xA2, 0xA3};
    EXPECT_EQ(written(), expected);
    ASSERT_EQ(root.fixups.size(), 1u);
    // The fix-up was at 1 within the block and the block starts at 8, hence 9; kind and target
    // pass through unchanged.
    EXPECT_EQ(root.fixups[0].offset, 9u);
    EXPECT_EQ(root.fixups[0].kind, 7);
    EXPECT_EQ(root.fixups[0].target, 42u);
    // The block keeps its own fix-ups.
    EXPECT_EQ(block.fixups[0].offset, 1u);
}

TEST_F(ImageBlockTest, WriteToReadsBlocksOfAnotherImage)
{
    AlignedBytes scratchStorage;
    ImageBuffer scratch(scratchStorage);
    ImageBlock block(4);
    ImageCursor writer;
    writer.open(block, scratch);
    writer.reserve(4).put(std::uint32_t{0x44332211});
    writer.close();
    EXPECT_EQ(block.dataAddress(), scratch.data() + block.start);

    // The source bytes live in the scratch image while the cursor writes to the fixture's image,
    // so the two must not be mixed up when the address is formed.
    block.writeTo(out);
    const std::vector<std::uint8_t> expected = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(block.placed, 0);
}

TEST_F(ImageBlockTest, PayloadWritesItselfAndDiesWithTheBlock)
{
    int destroyed = 0;
    {
        ImageBlock block(4);
        block.setPayload(new RecordingPayload({9, 8, 7, 6, 5}, &destroyed));
        EXPECT_EQ(block.size, 5u);
        // The size is known from byteSize, but there is no address, as the bytes come into being
        // when the payload writes itself.
        EXPECT_EQ(block.dataAddress(), nullptr);

        out.put(std::uint8_t{0xFF});
        block.writeTo(out);
        EXPECT_EQ(block.placed, 4);
        const std::vector<std::uint8_t> expected = {0xFF, 0, 0, 0, 9, 8, 7, 6, 5};
        EXPECT_EQ(written(), expected);
        ASSERT_EQ(root.fixups.size(), 1u);
        // One byte is written, so the block is padded to 4, and the fix-up the payload adds at its
        // start reports that offset.
        EXPECT_EQ(root.fixups[0].offset, 4u);

        // Replacing the payload frees the old one.
        block.setPayload(new RecordingPayload({1}, &destroyed));
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(block.size, 1u);
    }
    EXPECT_EQ(destroyed, 2);
}

} // namespace
