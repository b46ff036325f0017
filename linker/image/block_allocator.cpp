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

// The resolve pass reads the position of each kind-1 target; the target a
// few fix-ups ahead is fetched meanwhile, so a large binary's blocks are not
// waited on one at a time.
constexpr std::size_t kPrefetchDistance = 8;

} // namespace

BlockAllocator::LayoutEstimate BlockAllocator::layoutEstimate(const ImageBlock* root) const
{
    // Every block is counted as if it started on a multiple of 4: its size
    // rounded up to 4, plus the padding an alignment above 4 may need. Blocks
    // aligned to 1 or 2 need no padding beyond that, and the first block may
    // follow a root that ends off a multiple of 4 (the extra 3).
    LayoutEstimate estimate{3, 0};
    blocks_.forEach([&](const ImageBlock& block) {
        if (&block == root || (block.canonical != nullptr && block.canonical != &block)) {
            return;
        }
        estimate.bytes += ((block.size + 3) & ~std::uint64_t{3}) + std::max<std::uint64_t>(block.alignment, 4) - 4;
        estimate.fixups += block.fixups.size();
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
    // Room for the worst case up front, so neither the bytes nor the fix-up
    // list that every placed block copies into grow while they are placed.
    const LayoutEstimate estimate = layoutEstimate(rootBlock);
    root.reserve(estimate.bytes);
    rootBlock->fixups.reserve(rootBlock->fixups.size() + estimate.fixups);
    rootBlock->placeReferenced(root);
    return resolveBlockReferences(root);
}

bool BlockAllocator::resolveBlockReferences(ImageCursor& root)
{
    std::vector<ImageFixup>& list = root.block()->fixups;
    const std::uint64_t written = std::max(root.position(), root.block()->size);
    // First every kind-1 fix-up is resolved in list order, which lets the
    // targets be fetched ahead; then the resolved ones are removed, each
    // replaced by the last, exactly as if they had been removed one by one
    // while resolving.
    resolved_.assign(list.size(), 0);
    bool resolvedAll = true;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i + kPrefetchDistance < list.size() && list[i + kPrefetchDistance].kind == kFixupBlockOffset) {
            __builtin_prefetch(targetBlock(list[i + kPrefetchDistance].target));
        }
        const ImageFixup& fixup = list[i];
        if (fixup.kind != kFixupBlockOffset) {
            continue;
        }
        const ImageBlock* target = targetBlock(fixup.target);
        const bool applied = target != nullptr && target->placed >= 0 &&
                             applyFixup(root.base(), written, fixup, static_cast<std::uint64_t>(target->placed)) ==
                                 FixupStatus::applied;
        resolved_[i] = applied ? 1 : 0;
        resolvedAll = resolvedAll && applied;
    }
    std::size_t i = 0;
    while (i < list.size()) {
        if (resolved_[i] == 0) {
            ++i;
            continue;
        }
        list[i] = list.back();
        list.pop_back();
        resolved_[i] = resolved_[list.size()];
    }
    return resolvedAll;
}
