// The emitter's cache of compiled functions: a function compiled for one
// node is reused by every later node of the build with an equal key (the
// same function bytes, seed, input list and, for functions that read renamed
// inputs, the same graph).
#pragma once

#include "linker/base/byte_span.h"
#include "linker/base/chunk_pool.h"
#include "linker/base/linker_allocator.h"
#include "linker/base/tagged_slot.h"
#include "linker/function/usage_recorder.h"

#include <cstdint>
#include <utility>

class ImageBlock;

// A compiled function referenced by a node: value 0xFFFFFFFF means the
// block itself is referenced (bytecode and shader programs); any other value
// is the byte offset of the function inside the machine-code block.
struct FunctionCodeRef {
    static constexpr std::uint32_t kBlockItself = 0xFFFFFFFFu;

    ImageBlock* block = nullptr;
    std::uint32_t value = kBlockItself;
};

// One function part of a key: the encoded function-graph bytes (null for
// none), their length, a third word (the seed constant of a seed part, the
// constant bits of a constant function, else 0) and whether the bytes read
// an input uid that the assembly renamed.
struct FunctionPart {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    std::uint32_t word = 0;
    std::uint8_t renamed = 0;
};

struct FunctionCodeKey {
    FunctionPart primary;
    FunctionPart seed;
    std::uint8_t seedAbsolute = 0;
    std::uint32_t inputCount = 0;
    // The node's input list: inputCount u32 entries, of which only the
    // first inputListBytes bytes exist; the rest read as 0.
    const std::uint8_t* inputList = nullptr;
    std::uint64_t inputListBytes = 0;
    std::uint32_t graphCounter = 0;
};

// A function result: the compiled code and what it reads and writes.
struct FunctionCodeEntry {
    FunctionCodeRef code;
    UsageLists usage;
};

// The key's hash: fnv1a64 and hashCombine over the parts, the seed-absolute
// byte, the input count and list, and the graph counter when a part reads a
// renamed input.
std::uint64_t hashFunctionCodeKey(const FunctionCodeKey& key);
bool functionCodeKeysEqual(const FunctionCodeKey& a, const FunctionCodeKey& b);

// The cache itself: open addressing with linear probing over one array of
// 8-byte slots, at most half full, each a 32-bit tag from the key's hash and
// the number of its entry; a lookup reads one slot run, which in a large
// cache costs one cache line, and looks at an entry's hash and key only
// where the tags agree. Entries live in chunks that never move: an entry
// stays where it is while it is in the cache. clear() keeps the slots, the
// entry list and the chunks, so the next build fills them again without
// asking for memory.
class FunctionCodeCache {
public:
    using value_type = std::pair<const FunctionCodeKey, FunctionCodeEntry>;

    FunctionCodeCache() = default;
    FunctionCodeCache(const FunctionCodeCache&) = delete;
    FunctionCodeCache& operator=(const FunctionCodeCache&) = delete;

    // The entry of an equal key, or a new empty entry for key; second tells
    // whether it was made now.
    std::pair<value_type*, bool> tryEmplace(const FunctionCodeKey& key);
    // The entry of an equal key, null for none.
    value_type* find(const FunctionCodeKey& key);
    // Takes an entry of this cache out; its storage is given back by clear().
    void erase(value_type* entry);
    std::size_t size() const { return size_; }
    // Every entry in the cache, in no particular order.
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (const Slot& slot : slots_) {
            if (slot.entry != 0) {
                visit(static_cast<const value_type&>(*entries_[slot.entry - 1].value));
            }
        }
    }
    // Every entry goes; the slots and the entry chunks stay.
    void clear();
    void swap(FunctionCodeCache& other) noexcept;

private:
    static constexpr std::size_t kInitialSlots = 64;

    using Slot = TaggedSlot;
    // An entry with the full hash of its key.
    struct Numbered {
        std::uint64_t hash;
        value_type* value;
    };
    std::size_t slotOf(std::uint64_t hash, const FunctionCodeKey& key) const;
    void grow();

    LinkerVector<Slot> slots_;
    std::size_t size_ = 0;
    // Every entry made since the last clear, erased ones included, by number.
    LinkerVector<Numbered> entries_;
    // Their storage.
    ChunkPool<value_type> chunks_;
};

struct FunctionDataExtent {
    std::uint32_t length = 0;
    bool renamed = false;
};

// Walks an encoded function graph from the span's position: the u16 node
// count, then per node a u16 header (bits 0-5 operation, 10-15 body words)
// and its body. While check is on, each graph-input read (operation 2) has
// its u32 uid looked at (at the next 4-aligned address): a uid that the
// renames hold as an original uid sets renamed and ends the checking. The
// length is the distance walked; nothing is read beyond the span.
FunctionDataExtent functionDataLength(ByteSpan span, const LinkerMap<std::uint32_t, std::uint32_t>* renames, bool check);
