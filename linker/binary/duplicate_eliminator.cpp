#include "linker/binary/duplicate_eliminator.h"

#include "linker/base/hashing.h"
#include "linker/emit/node_context.h"
#include "linker/image/image_block.h"
#include "linker/image/image_fixup.h"
#include "linker/image/node_payload.h"
#include "linker/linker.h"
#include "linker/workspace/link_environment.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kShareBlocksBit = 1u;
constexpr std::uint32_t kMergeNodesBit = 2u;
// Canonicals the table can number; slot entries are 32-bit, 0 marks empty.
constexpr std::size_t kNoEntry = 0xFFFFFFFFu;

std::uint64_t addressWord(const void* address)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
}

// combine(combine(combine(0, FNV(offset)), FNV(target)), FNV(kind)), the
// kind sign-extended to 64 bits.
std::uint64_t fixupHash(const ImageFixup& fixup)
{
    const auto kind = static_cast<std::uint64_t>(static_cast<std::int64_t>(fixup.kind));
    std::uint64_t seed = hashCombine(0, fnv1a64(fixup.offset));
    seed = hashCombine(seed, fnv1a64(fixup.target));
    return hashCombine(seed, fnv1a64(kind));
}

bool sameFixups(const ImageBlock& a, const ImageBlock& b)
{
    return std::equal(a.fixups.begin(), a.fixups.end(), b.fixups.begin(), b.fixups.end(),
                      [](const ImageFixup& x, const ImageFixup& y) {
                          return x.offset == y.offset && x.target == y.target && x.kind == y.kind;
                      });
}

// Where a probe for the hash starts; the high half is folded in, since the
// low bits of a combined hash may repeat across blocks that differ only in
// their bytes.
std::size_t firstSlot(std::uint64_t hash, std::size_t mask)
{
    return static_cast<std::size_t>(hash ^ (hash >> 32)) & mask;
}

} // namespace

DuplicateEliminator::DuplicateEliminator(const LinkEnvironment& environment) : DuplicateEliminator()
{
    configure(environment);
}

DuplicateEliminator::DuplicateEliminator() { clearTable(0); }

void DuplicateEliminator::configure(const LinkEnvironment& environment)
{
    const std::uint32_t mode = environment.option(LINKER_OPT_DEDUP);
    shareBlocks_ = (mode & kShareBlocksBit) != 0;
    mergeNodes_ = (mode & kMergeNodesBit) != 0;
}

void DuplicateEliminator::run(std::span<NodeRecord> nodes, std::size_t expectedBlocks)
{
    if (!shareBlocks_ && !mergeNodes_) {
        return;
    }
    // Every node has one data block of its own, and no block is inserted
    // twice: room for every block the emitter made spares the table all of
    // its growing.
    clearTable(std::max(nodes.size(), expectedBlocks));
    remap_.clear();
    if (mergeNodes_) {
        remap_.resize(nodes.size(), 0);
    }
    bool merged = false;
    for (std::size_t i = 0; i < kLookahead; ++i) {
        hashAhead(i < nodes.size() ? nodes[i].block : nullptr, i);
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        NodeRecord& node = nodes[i];
        const auto index = static_cast<std::uint32_t>(i);
        ImageBlock* canonical =
            canonicalize(node.block, index, ahead_[i % kLookahead], aheadReferenced_[i % kLookahead]);
        hashAhead(i + kLookahead < nodes.size() ? nodes[i + kLookahead].block : nullptr, i % kLookahead);
        FunctionCodeRef& function = node.function;
        // Only a whole-block program is replaced; any other value is an offset
        // inside the shared machine-code block. A program block no reference
        // reached has no canonical yet and keeps its own block.
        if (shareBlocks_ && function.block != nullptr && function.value == FunctionCodeRef::kBlockItself &&
            function.block->canonical != nullptr) {
            function.block = function.block->canonical;
        }
        if (mergeNodes_) {
            mergeNode(node, index, merged);
        }
        if (canonical != nullptr) {
            node.block = canonical;
        }
    }
    if (!merged) {
        remap_.clear();
    }
}

void DuplicateEliminator::mergeNode(NodeRecord& node, std::uint32_t index, bool& merged)
{
    remap_[index] = index;
    ImageBlock* block = node.block;
    if (block != nullptr && block->canonical != block && block->canonical->owner < remap_.size()) {
        remap_[index] = block->canonical->owner;
        merged = true;
    }
    for (std::uint32_t& dependency : node.dependencies) {
        dependency = remapped(dependency, index);
    }
    if (block != nullptr) {
        block->owner = index;
    }
}

ImageBlock* DuplicateEliminator::canonicalize(ImageBlock* block, std::uint32_t nodeIndex)
{
    return canonicalize(block, nodeIndex, Ahead{}, Ahead{});
}

ImageBlock* DuplicateEliminator::canonicalize(ImageBlock* block, std::uint32_t nodeIndex, const Ahead& ahead,
                                              const Ahead& referenced)
{
    if (block == nullptr) {
        return nullptr;
    }
    if (block->canonical != nullptr) {
        return block->canonical;
    }
    // Depth first with an explicit stack, so long reference chains cannot
    // exhaust the thread's stack: a block is inserted once every block it
    // references is canonical and its fix-ups point at those.
    walk_.clear();
    walk_.push_back(Frame{block, 0, false});
    while (!walk_.empty()) {
        Frame& top = walk_.back();
        ImageBlock* pending = nullptr;
        if (rewriteFixups(top, nodeIndex, pending)) {
            ImageBlock& done = *top.block;
            const Ahead* hashed = top.rewritten           ? nullptr
                                  : ahead.block == &done      ? &ahead
                                  : referenced.block == &done ? &referenced
                                                              : nullptr;
            insertCanonical(done, hashed != nullptr ? hashed->hash : blockHash(done));
            walk_.pop_back();
        } else {
            walk_.push_back(Frame{pending, 0, false});
        }
    }
    return block->canonical;
}

void DuplicateEliminator::hashAhead(const ImageBlock* block, std::size_t slot)
{
    ahead_[slot] = Ahead{};
    aheadReferenced_[slot] = Ahead{};
    if (block == nullptr || block->canonical != nullptr) {
        return;
    }
    ahead_[slot] = hashAndPrefetch(*block);
    if (!shareBlocks_) {
        return;
    }
    // The walk reaches the blocks the node's block references first; the
    // first that is not canonical yet (a program of the node's own) is
    // hashed now too.
    for (const ImageFixup& fixup : block->fixups) {
        const ImageBlock* target = fixup.kind == kFixupBlockOffset ? targetBlock(fixup.target) : nullptr;
        if (target != nullptr && target != block && target->canonical == nullptr) {
            aheadReferenced_[slot] = hashAndPrefetch(*target);
            return;
        }
    }
}

DuplicateEliminator::Ahead DuplicateEliminator::hashAndPrefetch(const ImageBlock& block)
{
    const std::uint64_t hash = blockHash(block);
    __builtin_prefetch(&table_[firstSlot(hash, table_.size() - 1)]);
    return Ahead{&block, hash};
}

bool DuplicateEliminator::rewriteFixups(Frame& frame, std::uint32_t nodeIndex, ImageBlock*& pending)
{
    ImageBlock& block = *frame.block;
    for (std::size_t& next = frame.next; next < block.fixups.size(); ++next) {
        ImageFixup& fixup = block.fixups[next];
        const std::uint64_t before = fixup.target;
        if (fixup.kind == kFixupBlockOffset && shareBlocks_) {
            ImageBlock* target = targetBlock(fixup.target);
            if (target == nullptr) {
                continue;
            }
            if (target->canonical != nullptr) {
                fixup.target = blockTarget(target->canonical);
            } else if (!onWalk(target)) {
                pending = target;
                return false;
            }
            // A block still being walked (a reference cycle) keeps its
            // reference as it is instead of looping.
        } else if (fixup.kind == kFixupNodeIndex && mergeNodes_) {
            fixup.target = remapped(fixup.target, nodeIndex);
        }
        frame.rewritten = frame.rewritten || fixup.target != before;
    }
    return true;
}

bool DuplicateEliminator::onWalk(const ImageBlock* block) const
{
    return std::any_of(walk_.begin(), walk_.end(), [block](const Frame& frame) { return frame.block == block; });
}

ImageBlock* DuplicateEliminator::insertCanonical(ImageBlock& block, std::uint64_t hash)
{
    if ((entries_.size() + 1) * 2 > table_.size()) {
        growTable();
    }
    Slot& slot = slotFor(hash, block);
    if (slot.entry != 0) {
        block.canonical = entries_[slot.entry - 1].block;
    } else if (entries_.size() < kNoEntry) {
        entries_.push_back(Entry{hash, &block});
        slot.tag = TaggedSlot::tagOf(hash);
        slot.entry = static_cast<std::uint32_t>(entries_.size());
        block.canonical = &block;
    } else {
        // No slot number is left: the block stays its own canonical, which
        // only forgoes sharing it.
        block.canonical = &block;
    }
    return block.canonical;
}

DuplicateEliminator::Slot& DuplicateEliminator::slotFor(std::uint64_t hash, const ImageBlock& block)
{
    const std::size_t mask = table_.size() - 1;
    const std::uint32_t tag = TaggedSlot::tagOf(hash);
    for (std::size_t i = firstSlot(hash, mask);; i = (i + 1) & mask) {
        Slot& slot = table_[i];
        if (slot.entry == 0) {
            return slot;
        }
        if (slot.tag == tag) {
            const Entry& entry = entries_[slot.entry - 1];
            if (entry.hash == hash && blockEquals(*entry.block, block)) {
                return slot;
            }
        }
    }
}

void DuplicateEliminator::clearTable(std::size_t blocks)
{
    std::size_t slots = kInitialSlots;
    while (slots < blocks * 2) {
        slots *= 2;
    }
    table_.assign(slots, Slot{});
    entries_.clear();
    entries_.reserve(blocks);
}

void DuplicateEliminator::growTable()
{
    table_.assign(table_.size() * 2, Slot{});
    const std::size_t mask = table_.size() - 1;
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        const std::uint64_t hash = entries_[e].hash;
        std::size_t i = firstSlot(hash, mask);
        while (table_[i].entry != 0) {
            i = (i + 1) & mask;
        }
        table_[i] = Slot{TaggedSlot::tagOf(hash), static_cast<std::uint32_t>(e + 1)};
    }
}

std::uint32_t DuplicateEliminator::remapped(std::uint64_t index, std::uint32_t nodeIndex) const
{
    // Nodes not walked yet have no remap entry; an index naming one (which
    // the emitter never produces) is left as it is rather than sent to 0.
    if (index < nodeIndex && index < remap_.size()) {
        return remap_[static_cast<std::size_t>(index)];
    }
    return static_cast<std::uint32_t>(index);
}

std::uint64_t DuplicateEliminator::blockHash(const ImageBlock& block)
{
    if (const NodePayload* payload = block.payload(); payload != nullptr) {
        return payload->hash();
    }
    std::uint64_t seed = 0;
    if (block.image != nullptr) {
        seed = hashCombineBytes(seed, block.dataAddress(), static_cast<std::size_t>(block.size));
    } else {
        // Outside bytes are owned by someone else and may be large: they are
        // told apart by address, never read.
        seed = hashCombine(seed, fnv1a64(addressWord(block.dataAddress())));
    }
    for (const ImageFixup& fixup : block.fixups) {
        seed = hashCombine(seed, fixupHash(fixup));
    }
    return seed;
}

bool DuplicateEliminator::blockEquals(const ImageBlock& a, const ImageBlock& b)
{
    if (!sameFixups(a, b) || a.size != b.size) {
        return false;
    }
    const NodePayload* payloadA = a.payload();
    const NodePayload* payloadB = b.payload();
    if ((payloadA == nullptr) != (payloadB == nullptr) || (a.image == nullptr) != (b.image == nullptr)) {
        return false;
    }
    if (payloadA != nullptr) {
        return payloadA->equals(*payloadB);
    }
    if (a.image != nullptr) {
        return std::memcmp(a.dataAddress(), b.dataAddress(), static_cast<std::size_t>(a.size)) == 0;
    }
    return a.dataAddress() == b.dataAddress();
}
