// Finds structurally equal image blocks among the emitter's node records,
// points every reference at one canonical copy and, when asked, merges nodes
// whose parameter blocks are equal. Run once by the binary emitter's finalize
// step, before layout: only canonical blocks are then still referenced, so
// layout copies one block per distinct content.
//
// The link option LINKER_OPT_DEDUP drives it through its two low bits:
// bit 0 follows block references (kind-1 fix-ups) and shares whole-block
// function programs; bit 1 merges nodes, rewriting node-index references
// (kind-2 fix-ups, dependency lists) and filling the remap. With both bits
// clear nothing runs. Whenever it runs, equal parameter blocks are shared.
//
// Which copy wins: the first one inserted. Nodes are walked in index order
// and a block's references are made canonical before the block itself, so
// among equal parameter blocks the lowest-numbered node's block is kept, and
// equality of two blocks sees their references already merged.
#pragma once

#include "linker/base/linker_allocator.h"
#include "linker/base/tagged_slot.h"

#include <cstddef>
#include <cstdint>
#include <span>

class ImageBlock;
class LinkEnvironment;
struct NodeRecord;

class DuplicateEliminator {
public:
    // Slots of the block table at least; a run sizes it once for the blocks
    // it expects, and it doubles whenever it would still be more than half
    // full.
    static constexpr std::size_t kInitialSlots = 64;

    // Empty set and remap; the flags come from option LINKER_OPT_DEDUP.
    explicit DuplicateEliminator(const LinkEnvironment& environment);
    // Empty, with both flags clear until configured.
    DuplicateEliminator();
    // The flags from the environment's LINKER_OPT_DEDUP, for a run on the
    // next build; the table keeps its memory.
    void configure(const LinkEnvironment& environment);
    DuplicateEliminator(const DuplicateEliminator&) = delete;
    DuplicateEliminator& operator=(const DuplicateEliminator&) = delete;

    // The pass over the node records, in node order: each node's parameter
    // block (and what it references) is made canonical and the node is given
    // the canonical block; with shareBlocks a whole-block function program
    // (value 0xFFFFFFFF) is replaced by its canonical; with mergeNodes each
    // node is remapped to the node whose parameter block its own equals, and
    // its dependencies are rewritten through the remap. Afterwards remap() is
    // empty when no node was merged, else it holds every node's canonical
    // node. Does nothing when both flags are clear. expectedBlocks: how many
    // blocks the run may meet (the emitter's block count), so the table is
    // sized once; fewer than the nodes counts as one per node.
    void run(std::span<NodeRecord> nodes, std::size_t expectedBlocks = 0);

    // The canonical copy of block (null for null), computed once and
    // remembered in the block. nodeIndex is the node whose walk reached the block: kind-2
    // targets and dependencies are remapped only below it, since nodes at or
    // after it have no remap entry yet.
    ImageBlock* canonicalize(ImageBlock* block, std::uint32_t nodeIndex);

    // Structural hash and equality of blocks: payload blocks by their
    // payload's own hash and comparison, blocks in an image by their bytes,
    // blocks over outside bytes by address (never read). Equality also needs
    // the same fix-ups in the same order; the hash of a block without a
    // payload mixes them in.
    static std::uint64_t blockHash(const ImageBlock& block);
    static bool blockEquals(const ImageBlock& a, const ImageBlock& b);

    // Per node index, the node it was merged into (itself when kept); empty
    // when no node was merged.
    const LinkerVector<std::uint32_t>& remap() const { return remap_; }
    bool shareBlocks() const { return shareBlocks_; }
    bool mergeNodes() const { return mergeNodes_; }

private:
    // The canonical blocks by content: open addressing with linear probing
    // over one array of 8-byte slots, each a 32-bit tag from the hash and the
    // number of the canonical in entries_ (0 for an empty slot). A probe
    // reads only the slots until the tags agree, so a large table costs one
    // cache line per lookup, and a block is compared only behind its tag.
    using Slot = TaggedSlot;
    // The canonical blocks in the order inserted, with their full hashes.
    struct Entry {
        std::uint64_t hash;
        ImageBlock* block;
    };

    // A block of the reference walk, its next fix-up to look at, and whether
    // the walk changed a fix-up target of it.
    struct Frame {
        ImageBlock* block;
        std::size_t next;
        bool rewritten;
    };

    // A run hashes the block of the node this many nodes ahead and fetches
    // its table slot, so the slot is in the cache when the node's turn comes.
    static constexpr std::size_t kLookahead = 8;
    // The hash of a node's block taken ahead; it stands for the block's hash
    // only while no fix-up target of the block was rewritten since.
    struct Ahead {
        const ImageBlock* block = nullptr;
        std::uint64_t hash = 0;
    };

    // Rewrites the block's fix-ups from next on: kind-1 targets to their
    // canonical (with shareBlocks), kind-2 targets through the remap (with
    // mergeNodes). False, with next left on the fix-up, when its target has
    // to be made canonical first (pending).
    bool rewriteFixups(Frame& frame, std::uint32_t nodeIndex, ImageBlock*& pending);
    ImageBlock* canonicalize(ImageBlock* block, std::uint32_t nodeIndex, const Ahead& ahead, const Ahead& referenced);
    // Hashes a block not yet canonical ahead of its node, into ahead_[slot],
    // and the first block it references that is not canonical yet, into
    // aheadReferenced_[slot], and prefetches the table slots their hashes
    // start at.
    void hashAhead(const ImageBlock* block, std::size_t slot);
    Ahead hashAndPrefetch(const ImageBlock& block);
    bool onWalk(const ImageBlock* block) const;
    // The block's canonical: the equal block already in the table, or itself.
    ImageBlock* insertCanonical(ImageBlock& block, std::uint64_t hash);
    // Empties the table, with room for `blocks` blocks.
    void clearTable(std::size_t blocks);
    void growTable();
    Slot& slotFor(std::uint64_t hash, const ImageBlock& block);
    // remap[index] for an index whose node was already walked, else index.
    std::uint32_t remapped(std::uint64_t index, std::uint32_t nodeIndex) const;
    void mergeNode(NodeRecord& node, std::uint32_t index, bool& merged);

    LinkerVector<Slot> table_;
    LinkerVector<Entry> entries_;
    // Blocks being made canonical, referrers below the blocks they reference.
    LinkerVector<Frame> walk_;
    Ahead ahead_[kLookahead];
    Ahead aheadReferenced_[kLookahead];
    LinkerVector<std::uint32_t> remap_;
    bool shareBlocks_ = false;
    bool mergeNodes_ = false;
};
