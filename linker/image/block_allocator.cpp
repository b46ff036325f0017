#include "linker/image/block_allocator.h"

#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"

#include <algorithm>

BlockAllocator::BlockAllocator(std::uint64_t firstChunkBlocks)
    : blocks_(static_cast<std::size_t>(firstChunkBlocks))
{
}

ImageBlock* BlockAllocator::allocate(std::uint64_t alignment) { return blocks_.make(alignment); }

std::uint64_t BlockAllocator::blockCount() const { return blocks_.size(); }

std::uint64_t BlockAllocator::capacity() const { return blocks_.capacity(); }

void BlockAllocator::reset() { blocks_.reset(); }

namespace {

// The resolve loop below takes list[0], then, since each resolved fix-up is
// replaced by the last, the list from its end backwards: the fix-up that
// comes a few turns ahead is about that far from the end. Its target block
// is fetched now, so reading its position does not wait on memory in a
// large binary whose blocks no longer fit the caches.
constexpr std::size_t kPrefetchDistance = 8;

void prefetchTargetAhead(const std::vector<ImageFixup>& list, std::size_t i)
{
    const std::size_t size = list.size();
    if (size <= i + kPrefetchDistance) {
        return;
    }
    const ImageFixup& ahead = list[size - 1 - kPrefetchDistance];
    if (ahead.kind == kFixupBlockOffset) {
        __builtin_prefetch(targetBlock(ahead.target));
    }
}

} // namespace

std::uint64_t BlockAllocator::layoutEstimate(const ImageBlock* root) const
{
    // Every block is counted as if it started on a multiple of 4: its size
    // rounded up to 4, plus the padding an alignment above 4 may need. Blocks
    // aligned to 1 or 2 need no padding beyond that, and the first block may
    // follow a root that ends off a multiple of 4 (the extra 3).
    std::uint64_t estimate = 3;
    blocks_.forEach([&](const ImageBlock& block) {
        if (&block == root || (block.canonical != nullptr && block.canonical != &block)) {
            return;
        }
        estimate += ((block.size + 3) & ~std::uint64_t{3}) + std::max<std::uint64_t>(block.alignment, 4) - 4;
    });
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
        prefetchTargetAhead(list, i);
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
