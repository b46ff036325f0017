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

void DuplicateEliminator::run(std::span<NodeRecord> nodes)
{
    if (!shareBlocks_ && !mergeNodes_) {
        return;
    }
    // Every node has one data block of its own: room for them all up front
    // spares the table most of its growing.
    clearTable(nodes.size());
    remap_.clear();
    if (mergeNodes_) {
        remap_.resize(nodes.size(), 0);
    }
    bool merged = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        NodeRecord& node = nodes[i];
        const auto index = static_cast<std::uint32_t>(i);
        ImageBlock* canonical = canonicalize(node.block, index);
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
    walk_.push_back(Frame{block, 0});
    while (!walk_.empty()) {
        Frame& top = walk_.back();
        ImageBlock* pending = nullptr;
        if (rewriteFixups(*top.block, top.next, nodeIndex, pending)) {
            insertCanonical(*top.block);
            walk_.pop_back();
        } else {
            walk_.push_back(Frame{pending, 0});
        }
    }
    return block->canonical;
}

bool DuplicateEliminator::rewriteFixups(ImageBlock& block, std::size_t& next, std::uint32_t nodeIndex,
                                        ImageBlock*& pending)
{
    for (; next < block.fixups.size(); ++next) {
        ImageFixup& fixup = block.fixups[next];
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
    }
    return true;
}

bool DuplicateEliminator::onWalk(const ImageBlock* block) const
{
    return std::any_of(walk_.begin(), walk_.end(), [block](const Frame& frame) { return frame.block == block; });
}

ImageBlock* DuplicateEliminator::insertCanonical(ImageBlock& block)
{
    if ((tableUsed_ + 1) * 2 > table_.size()) {
        growTable();
    }
    const std::uint64_t hash = blockHash(block);
    Slot& slot = slotFor(hash, block);
    if (slot.block == nullptr) {
        slot.hash = hash;
        slot.block = &block;
        ++tableUsed_;
    }
    block.canonical = slot.block;
    return block.canonical;
}

DuplicateEliminator::Slot& DuplicateEliminator::slotFor(std::uint64_t hash, const ImageBlock& block)
{
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = firstSlot(hash, mask);; i = (i + 1) & mask) {
        Slot& slot = table_[i];
        if (slot.block == nullptr || (slot.hash == hash && blockEquals(*slot.block, block))) {
            return slot;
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
    tableUsed_ = 0;
}

void DuplicateEliminator::growTable()
{
    LinkerVector<Slot> old(table_.size() * 2);
    old.swap(table_);
    const std::size_t mask = table_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.block == nullptr) {
            continue;
        }
        std::size_t i = firstSlot(slot.hash, mask);
        while (table_[i].block != nullptr) {
            i = (i + 1) & mask;
        }
        table_[i] = slot;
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
