/*
 * Exercises an allocator of image blocks and the layout step that gathers the blocks a root refers
 * to behind the root's own bytes. The first two tests hold block pointers across growth and reset.
 * The others share a fixture: blocks are written into a scratch image, the root is opened in an
 * output image, and layout copies what the root reaches and turns block references into offsets.
 * Layout runs while the root's cursor is still open and leaves that cursor behind the last copied
 * block.
 */
#include "linker/image/block_allocator.h"

#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"
#include "linker/image/node_payload.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(BlockAllocator, BlocksNeverMoveAcrossChunks)
{
    // Starting at 2 and allocating 20 blocks forces growth on the way, the moment at which a block
    // could move.
    BlockAllocator blocks(2);
    std::vector<ImageBlock*> made;
    for (std::uint64_t i = 0; i < 20; ++i) {
        ImageBlock* block = blocks.allocate(4);
        // The owner goes in through the pointer at once and is read back after the last
        // allocation, so a moved or overlapping block would show a wrong number.
        block->owner = static_cast<std::uint32_t>(i);
        made.push_back(block);
    }
    EXPECT_EQ(blocks.blockCount(), 20u);
    for (std::uint64_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i]->owner, i);
        EXPECT_EQ(made[i]->placed, -1);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made[i]) % alignof(ImageBlock), 0u);
    }
}

// Equality is identity and the hash is constant, which keeps the rule that equal payloads have
// equal hashes. The counter is borrowed and has to outlive the payload, because the destructor
// writes to it.
class CountedPayload : public NodePayload {
public:
    explicit CountedPayload(int* destroyed) : destroyed_(destroyed) {}
    ~CountedPayload() override { ++*destroyed_; }
    std::uint64_t byteSize() const override { return 4; }
    std::uint32_t kind() const override { return 0; }
    bool equals(const NodePayload& other) const override { return &other == this; }
    std::uint64_t hash() const override { return 0; }
    void write(ImageCursor& cursor) override { cursor.put(std::uint32_t{0}); }

private:
    int* destroyed_;
};

TEST(BlockAllocator, ResetKeepsTheChunksForTheNextBuild)
{
    BlockAllocator blocks(2);
    int destroyed = 0;
    std::vector<ImageBlock*> first;
    for (int i = 0; i < 20; ++i) {
        first.push_back(blocks.allocate(4));
    }
    // The block takes over the raw pointer. Payload and fix-up give the reset something to clear
    // on a block that is handed out again.
    first[3]->setPayload(new CountedPayload(&destroyed));
    first[3]->fixups.push_back(ImageFixup{0, kFixupBlockOffset, blockTarget(first[4])});
    const std::uint64_t capacity = blocks.capacity();
    EXPECT_GE(capacity, 20u);

    blocks.reset();
    EXPECT_EQ(destroyed, 1) << "a reset destroys the payloads";
    EXPECT_EQ(blocks.blockCount(), 0u);

    // The same blocks come back in the same order, as new, from the chunks
    // already there; past them the chunks grow as before.
    for (int i = 0; i < 20; ++i) {
        // Block 3 had alignment 4 before the reset; asking for 8 now shows that a reused block
        // takes its alignment from the new call.
        ImageBlock* block = blocks.allocate(i == 3 ? 8 : 4);
        EXPECT_EQ(block, first[static_cast<std::size_t>(i)]);
        EXPECT_EQ(block->payload(), nullptr);
        EXPECT_TRUE(block->fixups.empty());
        EXPECT_EQ(block->placed, -1);
        EXPECT_EQ(block->canonical, nullptr);
        EXPECT_EQ(block->alignment, i == 3 ? 8u : 4u);
    }
    EXPECT_EQ(blocks.capacity(), capacity);
    // The bound is inclusive: with 20 blocks made, a capacity of 30 would get 11 more, 31 in
    // total, one more than the kept chunks hold.
    for (std::uint64_t i = 20; i <= capacity; ++i) {
        blocks.allocate(4);
    }
    EXPECT_GT(blocks.capacity(), capacity);
    EXPECT_EQ(blocks.blockCount(), capacity + 1);
}

// Scratch image A holds the blocks the layout copies; the root is written in
// the output image.
class LayoutTest : public ::testing::Test {
protected:
    // Writes the plain bytes and then one 4-byte reference per entry of refs, with no padding
    // between, so a field can start at an odd offset. The close records the size, which layout
    // needs to copy the block. Referenced blocks must be made first, since their pointers go into
    // the fix-ups.
    ImageBlock* makeBlock(std::uint64_t alignment, std::vector<std::uint8_t> bytes, std::vector<ImageBlock*> refs = {})
    {
        ImageBlock* block = blocks.allocate(alignment);
        ImageCursor cursor;
        cursor.open(*block, scratch);
        cursor.reserve(bytes.size() + 4 * refs.size());
        cursor.putBytes(bytes.data(), bytes.size());
        for (ImageBlock* ref : refs) {
            cursor.writeBlockRef(ref);
        }
        cursor.close();
        return block;
    }

    void openRoot()
    {
        root = blocks.allocate(64);
        rootCursor.open(*root, output);
    }

    // After layout the cursor's position covers the copied blocks too, so this returns the root
    // together with everything placed behind it.
    std::vector<std::uint8_t> written() const
    {
        const std::uint8_t* p = rootCursor.base();
        return {p, p + rootCursor.position()};
    }

    // Declaration order matters: each buffer binds to the storage declared just before it, and the
    // cursor comes last so that it is destroyed before the image it is bound to.
    AlignedBytes scratchStorage;
    ImageBuffer scratch{scratchStorage};
    AlignedBytes binary;
    ImageBuffer output{binary};
    BlockAllocator blocks;
    ImageBlock* root = nullptr;
    ImageCursor rootCursor;
};

TEST_F(LayoutTest, BlockReferencedTwiceIsCopiedOnce)
{
    ImageBlock* shared = makeBlock(4, {0xAA, 0xBB});
    openRoot();
    rootCursor.reserve(8);
    rootCursor.writeBlockRef(shared);
    rootCursor.writeBlockRef(shared);

    ASSERT_TRUE(blocks.layout(rootCursor));
    // The root ends at 8, already a multiple of 4, so the shared block lands there and both fields
    // hold 8.
    const std::vector<std::uint8_t> expected = {8, 0, 0, 0, 8, 0, 0, 0, 0xAA, 0xBB};
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(shared->placed, 8);
    EXPECT_TRUE(root->fixups.empty());
}

TEST_F(LayoutTest, PlacementIsDepthFirstInFixupOrder)
{
    // root -> A, B; A -> C. C belongs right after A, before B.
    ImageBlock* c = makeBlock(4, {0xC0});
    ImageBlock* a = makeBlock(4, {0xA0}, {c});
    ImageBlock* b = makeBlock(16, {0xB0, 0xB1});
    // No fix-up leads here, so the block must stay unplaced although it comes from the same
    // allocator.
    ImageBlock* unreached = makeBlock(4, {0xEE, 0xEE});
    openRoot();
    rootCursor.reserve(8);
    rootCursor.writeBlockRef(a);
    rootCursor.writeBlockRef(b);

    ASSERT_TRUE(blocks.layout(rootCursor));
    // A at 8 (its field at 9 points to C), C at 16, B padded to 32.
    const std::vector<std::uint8_t> expected = {
        8,    0,    0, 0, 32, 0, 0, 0,              // root: A, B
        0xA0, 16,   0, 0, 0,  0, 0, 0,              // A and its reference to C, padding
        0xC0, 0,    0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // C, padding to 32
        0xB0, 0xB1,                                 // B
    };
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(a->placed, 8);
    EXPECT_EQ(c->placed, 16);
    EXPECT_EQ(b->placed, 32);
    EXPECT_EQ(unreached->placed, -1);
    EXPECT_TRUE(root->fixups.empty());
}

TEST_F(LayoutTest, OtherKindsStayOnTheRootWithPlacedOffsets)
{
    ImageBlock* program = blocks.allocate(4);
    {
        ImageCursor cursor;
        cursor.open(*program, scratch);
        cursor.reserve(6);
        cursor.put(std::uint16_t{0x1111});
        cursor.writeFixup(kFixupNodeIndex, 3, 0);
        cursor.close();
    }
    openRoot();
    rootCursor.reserve(8);
    rootCursor.writeFixup(5, 99, 0xDEADBEEF);
    rootCursor.writeBlockRef(program);

    ASSERT_TRUE(blocks.layout(rootCursor));
    ASSERT_EQ(root->fixups.size(), 2u);
    EXPECT_EQ(root->fixups[0].offset, 0u);
    EXPECT_EQ(root->fixups[0].kind, 5);
    // The program lands at 8 behind the root, and its field sits 2 bytes in, after the 16-bit
    // value. The resolved block reference is gone from the root's list, while the other two
    // fix-ups remain for a later step.
    EXPECT_EQ(root->fixups[1].offset, 8u + 2u);
    EXPECT_EQ(root->fixups[1].kind, kFixupNodeIndex);
    EXPECT_EQ(root->fixups[1].target, 3u);
}

TEST_F(LayoutTest, RootWithoutBlockReferencesCopiesNothing)
{
    makeBlock(4, {1, 2, 3, 4});
    openRoot();
    rootCursor.reserve(4);
    rootCursor.writeFixup(kFixupNodeIndex, 0, 0);

    ASSERT_TRUE(blocks.layout(rootCursor));
    EXPECT_EQ(rootCursor.position(), 4u);
    ASSERT_EQ(root->fixups.size(), 1u);
    EXPECT_EQ(root->fixups[0].kind, kFixupNodeIndex);
}

TEST_F(LayoutTest, ReferenceToTheRootIsOffsetZeroAndCopiesNothing)
{
    openRoot();
    rootCursor.reserve(8);
    rootCursor.put(std::uint32_t{0x55555555});
    rootCursor.writeBlockRef(root);

    ASSERT_TRUE(blocks.layout(rootCursor));
    const std::vector<std::uint8_t> expected = {0x55, 0x55, 0x55, 0x55, 0, 0, 0, 0};
    EXPECT_EQ(written(), expected);
}

TEST_F(LayoutTest, UnresolvableReferenceFailsAndKeepsItsFixup)
{
    openRoot();
    rootCursor.reserve(4);
    rootCursor.put(std::uint32_t{0x77777777});
    // A field beyond the root's bytes and a reference without a block.
    root->fixups.push_back({2, kFixupBlockOffset, blockTarget(makeBlock(4, {1}))});
    root->fixups.push_back({0, kFixupBlockOffset, 0});

    // The first field would end at 2 + 4 = 6 in a root of 4 bytes, and the second has target 0.
    // Neither may be patched or dropped.
    EXPECT_FALSE(blocks.layout(rootCursor));
    EXPECT_EQ(root->fixups.size(), 2u);
    const std::uint8_t* p = rootCursor.base();
    EXPECT_EQ(std::vector<std::uint8_t>(p, p + 4), std::vector<std::uint8_t>(4, 0x77));
}

TEST_F(LayoutTest, ReservationCoversEveryPlacedByte)
{
    // Blocks aligned to 1 or 2, empty blocks and a root that ends off a
    // multiple of 4 all have to fit the room reserved before copying.
    std::vector<ImageBlock*> refs;
    const std::uint64_t alignments[] = {1, 2, 1, 16, 2, 1, 8, 4};
    for (std::size_t i = 0; i < std::size(alignments); ++i) {
        // Sizes cycle through 0, 1, 2, 3, so the eight blocks hold 12 bytes in total and two of
        // them are empty.
        refs.push_back(makeBlock(alignments[i], std::vector<std::uint8_t>(i % 4, 0x5A)));
    }
    openRoot();
    // Eight references and one extra byte make a root of 33 bytes, which leaves the first copied
    // block an odd starting point.
    rootCursor.reserve(4 * refs.size() + 1);
    for (ImageBlock* ref : refs) {
        rootCursor.writeBlockRef(ref);
    }
    rootCursor.put(std::uint8_t{0});
    const std::uint64_t start = output.size();

    ASSERT_TRUE(blocks.layout(rootCursor));
    EXPECT_GE(rootCursor.reservedEnd(), rootCursor.position());
    EXPECT_LE(output.size(), output.capacity());
    EXPECT_GT(output.size(), start);
    for (ImageBlock* ref : refs) {
        EXPECT_EQ(static_cast<std::uint64_t>(ref->placed) % ref->alignment, 0u);
    }
}

TEST_F(LayoutTest, DuplicatesAreLeftOutOfTheEstimate)
{
    ImageBlock* first = makeBlock(4, std::vector<std::uint8_t>(100, 1));
    ImageBlock* duplicate = makeBlock(4, std::vector<std::uint8_t>(100, 1));
    // A canonical pointer to itself marks the block that stands for its group; the duplicate
    // points to that one instead.
    first->canonical = first;
    duplicate->canonical = first;
    openRoot();
    rootCursor.reserve(4);
    rootCursor.writeBlockRef(first);
    // Taken after the root's own reservation, so the difference below is what layout adds.
    const std::uint64_t before = output.size();

    ASSERT_TRUE(blocks.layout(rootCursor));
    // One 100-byte block plus at most 3 bytes of slack, not two blocks.
    EXPECT_LE(output.size() - before, 103u);
    EXPECT_EQ(rootCursor.position(), 104u);
}

} // namespace
