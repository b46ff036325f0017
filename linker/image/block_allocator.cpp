#include "linker/image/block_allocator.h"

#include "linker/base/linker_allocator.h"
#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <new>

BlockAllocator::BlockAllocator(std::uint64_t firstChunkBlocks)
    : firstChunkBlocks_(std::max<std::uint64_t>(firstChunkBlocks, 1))
{
}

BlockAllocator::~BlockAllocator()
{
    for (Chunk& chunk : chunks_) {
        for (std::uint64_t i = 0; i < chunk.used; ++i) {
            chunk.blocks[i].~ImageBlock();
        }
        _aligned_free(chunk.blocks);
    }
}

void BlockAllocator::addChunk(std::uint64_t capacity)
{
    if (capacity > std::numeric_limits<std::size_t>::max() / sizeof(ImageBlock)) {
        imageMemoryExhausted("block chunk");
    }
    void* memory = linkerAllocate(static_cast<std::size_t>(capacity) * sizeof(ImageBlock), 16);
    if (memory == nullptr) {
        imageMemoryExhausted("block chunk");
    }
    try {
        chunks_.push_back(Chunk{static_cast<ImageBlock*>(memory), capacity, 0});
    } catch (...) {
        _aligned_free(memory);
        throw;
    }
}

ImageBlock* BlockAllocator::allocate(std::uint64_t alignment)
{
    if (chunks_.empty()) {
        chunks_.reserve(8);
        addChunk(firstChunkBlocks_);
    }
    if (chunks_[current_].used == chunks_[current_].capacity) {
        if (current_ + 1 == chunks_.size()) {
            addChunk(chunks_.back().capacity * 2);
        }
        ++current_;
    }
    Chunk& chunk = chunks_[current_];
    return ::new (&chunk.blocks[chunk.used++]) ImageBlock(alignment);
}

std::uint64_t BlockAllocator::blockCount() const
{
    std::uint64_t count = 0;
    for (const Chunk& chunk : chunks_) {
        count += chunk.used;
    }
    return count;
}

std::uint64_t BlockAllocator::capacity() const
{
    std::uint64_t count = 0;
    for (const Chunk& chunk : chunks_) {
        count += chunk.capacity;
    }
    return count;
}

void BlockAllocator::reset()
{
    for (Chunk& chunk : chunks_) {
        // The blocks go with their payloads and fix-up lists: kept, those
        // small lists would stay strewn over the heap between builds and
        // slow every later allocation more than making them again costs.
        for (std::uint64_t i = 0; i < chunk.used; ++i) {
            chunk.blocks[i].~ImageBlock();
        }
        chunk.used = 0;
    }
    current_ = 0;
}

std::uint64_t BlockAllocator::layoutEstimate(const ImageBlock* root) const
{
    // Every block is counted as if it started on a multiple of 4: its size
    // rounded up to 4, plus the padding an alignment above 4 may need. Blocks
    // aligned to 1 or 2 need no padding beyond that, and the first block may
    // follow a root that ends off a multiple of 4 (the extra 3).
    std::uint64_t estimate = 3;
    for (const Chunk& chunk : chunks_) {
        for (std::uint64_t i = 0; i < chunk.used; ++i) {
            const ImageBlock& block = chunk.blocks[i];
            if (&block == root || (block.canonical != nullptr && block.canonical != &block)) {
                continue;
            }
            estimate += ((block.size + 3) & ~std::uint64_t{3}) + std::max<std::uint64_t>(block.alignment, 4) - 4;
        }
    }
    return estimate;
}

bool BlockAllocator::layout(ImageCursor& root)
{
    ImageBlock* rootBlock = root.block();
    if (rootBlock == nullptr || !root.isBound()) {
        return false;
    }
    // The root is the start of the output: a reference to it is offset 0,
    // and it must never be copied into itself.
    if (rootBlock->placed == -1) {
        rootBlock->placed = 0;
    }
    root.reserve(layoutEstimate(rootBlock));
    rootBlock->placeReferenced(root);
    return resolveBlockReferences(root);
}

bool BlockAllocator::resolveBlockReferences(ImageCursor& root)
{
    std::vector<ImageFixup>& list = root.block()->fixups;
    const std::uint64_t written = std::max(root.position(), root.block()->size);
    bool resolvedAll = true;
    std::size_t i = 0;
    while (i < list.size()) {
        const ImageFixup fixup = list[i];
        if (fixup.kind != kFixupBlockOffset) {
            ++i;
            continue;
        }
        const ImageBlock* target = targetBlock(fixup.target);
        const bool applied = target != nullptr && target->placed >= 0 &&
                             applyFixup(root.base(), written, fixup, static_cast<std::uint64_t>(target->placed)) ==
                                 FixupStatus::applied;
        if (!applied) {
            resolvedAll = false;
            ++i;
            continue;
        }
        list[i] = list.back();
        list.pop_back();
    }
    return resolvedAll;
}
