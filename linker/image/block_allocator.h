// Owner of every image block of one emitter, and the layout step that copies
// every block reachable from the root into the output image.
//
// Blocks live in chunks that never move, so a block pointer stays valid
// until the allocator is reset or destroyed; allocating is a bump in the
// current chunk, and every new chunk holds twice the blocks of the one
// before. A reset keeps the chunks, so the next build of a session
// allocates its blocks again without asking for chunk memory.
#pragma once

#include "linker/base/chunk_pool.h"
#include "linker/image/image_block.h"

#include <cstdint>

class ImageCursor;

class BlockAllocator {
public:
    static constexpr std::uint64_t kDefaultChunkBlocks = 64;

    explicit BlockAllocator(std::uint64_t firstChunkBlocks = kDefaultChunkBlocks);
    BlockAllocator(const BlockAllocator&) = delete;
    BlockAllocator& operator=(const BlockAllocator&) = delete;

    // A fresh block of the given alignment (a power of two; 0 counts as 1).
    ImageBlock* allocate(std::uint64_t alignment);
    // Blocks allocated since construction or the last reset.
    std::uint64_t blockCount() const;
    // Blocks the chunks hold, allocated or not.
    std::uint64_t capacity() const;
    // Every block is destroyed (with its payload); the chunks stay, and
    // allocation starts again at the first block of the first chunk.
    void reset();

    // Run after the root's own bytes are written through root: reserves the
    // worst case of every other block that may be placed, places every block
    // reachable from the root (ImageBlock::placeReferenced) and resolves the
    // root's kind-1 fix-ups, removing each resolved one (the last fix-up
    // moves into its place). Other kinds stay for the binary format to
    // resolve. False when a kind-1 fix-up could not be resolved (no target,
    // field outside the root's bytes, position beyond 32 bits); such fix-ups
    // stay in the list and their fields are left as they were.
    bool layout(ImageCursor& root);

private:
    // Bytes and fix-ups that the blocks placed behind the root may add.
    struct LayoutEstimate {
        std::uint64_t bytes;
        std::size_t fixups;
    };
    LayoutEstimate layoutEstimate(const ImageBlock* root) const;
    bool resolveBlockReferences(ImageCursor& root);

    ChunkPool<ImageBlock> blocks_;
    // Per fix-up of the root, whether the resolve pass applied it; kept for
    // the next layout.
    LinkerVector<std::uint8_t> resolved_;
};
