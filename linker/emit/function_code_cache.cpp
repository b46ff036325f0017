/*
 * Maps function code keys to cached values through an open-addressing table with linear probing. A
 * slot holds a hash tag and a 1-based number into entries_, which keeps the full hash and a
 * pointer to the value made in chunks_; 0 marks an empty slot. Lookups, inserts and erases share
 * slotOf, which relies on the table being at most half full. functionDataLength stands apart: it
 * walks a function body to measure it and to spot reads of renamed inputs.
 */
#include "linker/emit/function_code_cache.h"

#include "linker/base/hashing.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <tuple>

namespace {

constexpr std::uint32_t kGraphInputOperation = 2;

std::uint64_t hashPart(const FunctionPart& part)
{
    std::uint64_t h = 0;
    h = hashCombine(h, fnv1a64(part.word));
    h = hashCombine(h, fnv1a64(part.length));
    // Null bytes hash as an empty run, but the stated length has already gone into the hash.
    return hashCombineBytes(h, part.bytes, part.bytes != nullptr ? part.length : 0);
}

// Byte i of the key's input list; bytes the list does not hold read as 0.
std::uint8_t inputListByte(const FunctionCodeKey& key, std::uint64_t i)
{
    return i < key.inputListBytes ? key.inputList[i] : std::uint8_t{0};
}

bool partsEqual(const FunctionPart& a, const FunctionPart& b)
{
    if (a.length != b.length || a.word != b.word || a.renamed != b.renamed) {
        return false;
    }
    if (a.length == 0 || a.bytes == b.bytes) {
        return true;
    }
    return a.bytes != nullptr && b.bytes != nullptr && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

bool inputListsEqual(const FunctionCodeKey& a, const FunctionCodeKey& b)
{
    // Only the bytes the count asks for matter: with 3 inputs, an 8-byte list equals a 12-byte one
    // whose last 4 bytes are 0.
    const std::uint64_t bytes = 4ull * a.inputCount;
    if (a.inputList == b.inputList && a.inputListBytes == b.inputListBytes) {
        return true;
    }
    for (std::uint64_t i = 0; i < bytes; ++i) {
        if (inputListByte(a, i) != inputListByte(b, i)) {
            return false;
        }
    }
    return true;
}

// Whether a graph-input read at span's position names a renamed uid. The
// uid sits at the next 4-aligned address of the body.
bool readsRenamedInput(ByteSpan body, const LinkerMap<std::uint32_t, std::uint32_t>& renames)
{
    const auto address = reinterpret_cast<std::uintptr_t>(body.data);
    // An address ending in binary 10 gives 2 bytes of padding, an aligned one 0. The span is a
    // copy, so the caller's position does not move.
    const std::uint64_t padding = (4 - (address & 3u)) & 3u;
    body.skip(padding);
    return renames.count(body.readU32()) != 0;
}

// Where the probe for a hash starts; the high half is folded in, since
// combined hashes may share their low bits.
std::size_t homeSlot(std::uint64_t hash, std::size_t mask) { return static_cast<std::size_t>(hash ^ (hash >> 32)) & mask; }

} // namespace

std::uint64_t hashFunctionCodeKey(const FunctionCodeKey& key)
{
    std::uint64_t s = 0;
    s = hashCombine(s, fnv1a64(hashPart(key.primary)));
    s = hashCombine(s, fnv1a64(hashPart(key.seed)));
    s = hashCombine(s, fnv1a64(key.seedAbsolute));
    s = hashCombine(s, fnv1a64(key.inputCount));
    const std::uint64_t bytes = 4ull * key.inputCount;
    for (std::uint64_t i = 0; i < bytes; ++i) {
        s = hashCombine(s, fnv1a64(inputListByte(key, i)));
    }
    // The counter counts only for renamed keys, the same rule as in functionCodeKeysEqual; if the
    // two differed, equal keys could hash apart and never be found.
    if (key.primary.renamed != 0 || key.seed.renamed != 0) {
        s = hashCombine(s, fnv1a64(key.graphCounter));
    }
    return s;
}

bool functionCodeKeysEqual(const FunctionCodeKey& a, const FunctionCodeKey& b)
{
    // Looking at one key is enough, since partsEqual rejects parts whose renamed marks differ.
    const bool renamed = a.primary.renamed != 0 || a.seed.renamed != 0;
    if (renamed && a.graphCounter != b.graphCounter) {
        return false;
    }
    return partsEqual(a.primary, b.primary) && partsEqual(a.seed, b.seed) && a.seedAbsolute == b.seedAbsolute &&
           a.inputCount == b.inputCount && inputListsEqual(a, b);
}

// Answers the slot holding the key, or the empty slot where it belongs. The table must have slots,
// a power of two for the mask to work, and at least one empty, or the loop would not end.
std::size_t FunctionCodeCache::slotOf(std::uint64_t hash, const FunctionCodeKey& key) const
{
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = TaggedSlot::tagOf(hash);
    for (std::size_t i = homeSlot(hash, mask);; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.entry == 0) {
            return i;
        }
        if (slot.tag == tag) {
            const Numbered& entry = entries_[slot.entry - 1];
            if (entry.hash == hash && functionCodeKeysEqual(entry.value->first, key)) {
                return i;
            }
        }
    }
}

std::pair<FunctionCodeCache::value_type*, bool> FunctionCodeCache::tryEmplace(const FunctionCodeKey& key)
{
    // With 16 slots the ninth entry grows the table (18 > 16). This must come before the slot
    // reference is taken, because growing replaces the array.
    if ((size_ + 1) * 2 > slots_.size()) {
        grow();
    }
    const std::uint64_t hash = hashFunctionCodeKey(key);
    Slot& slot = slots_[slotOf(hash, key)];
    if (slot.entry != 0) {
        return {entries_[slot.entry - 1].value, false};
    }
    // Entries are numbered in 32 bits; the cache never holds that many.
    if (entries_.size() >= 0xFFFFFFFFu) {
        throw std::bad_alloc();
    }
    if (entries_.size() == entries_.capacity()) {
        // Room is made before the value, so push_back need not allocate, and the slot is filled
        // last: a failed allocation leaves it empty.
        entries_.reserve(std::max<std::size_t>(kInitialSlots, 2 * entries_.size()));
    }
    value_type* value = chunks_.make(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
    entries_.push_back(Numbered{hash, value});
    slot.tag = TaggedSlot::tagOf(hash);
    slot.entry = static_cast<std::uint32_t>(entries_.size());
    ++size_;
    return {value, true};
}

FunctionCodeCache::value_type* FunctionCodeCache::find(const FunctionCodeKey& key)
{
    if (slots_.empty()) {
        return nullptr;
    }
    const Slot& slot = slots_[slotOf(hashFunctionCodeKey(key), key)];
    return slot.entry != 0 ? entries_[slot.entry - 1].value : nullptr;
}

void FunctionCodeCache::erase(value_type* entry)
{
    if (entry == nullptr || slots_.empty()) {
        return;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = slotOf(hashFunctionCodeKey(entry->first), entry->first);
    // An equal key is not enough: the slot must point at this very entry, otherwise nothing is
    // removed.
    if (slots_[hole].entry == 0 || entries_[slots_[hole].entry - 1].value != entry) {
        return;
    }
    // Backward shift: every later slot of the run whose home is not within
    // (hole, j] moves into the hole, so no probe run is ever cut short.
    for (std::size_t j = (hole + 1) & mask; slots_[j].entry != 0; j = (j + 1) & mask) {
        const std::size_t home = homeSlot(entries_[slots_[j].entry - 1].hash, mask);
        // The second case is a wrapped run: with 8 slots, hole 6 and j 1, homes 7, 0 and 1 stay,
        // while home 6 moves.
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!stays) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = Slot{};
    // The value and its entries_ record remain until clear, so the numbers in other slots stay
    // valid and entries_ may outgrow size_.
    --size_;
}

void FunctionCodeCache::clear()
{
    chunks_.reset();
    entries_.clear();
    std::fill(slots_.begin(), slots_.end(), Slot{});
    size_ = 0;
}

void FunctionCodeCache::swap(FunctionCodeCache& other) noexcept
{
    slots_.swap(other.slots_);
    std::swap(size_, other.size_);
    entries_.swap(other.entries_);
    chunks_.swap(other.chunks_);
}

void FunctionCodeCache::grow()
{
    // The new array is allocated before the swap, so a failure leaves the table as it was;
    // afterwards old holds the previous slots.
    LinkerVector<Slot> old(std::max(kInitialSlots, slots_.size() * 2));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.entry == 0) {
            continue;
        }
        // Stored hashes suffice here: the keys are already distinct, so none is compared.
        std::size_t i = homeSlot(entries_[slot.entry - 1].hash, mask);
        while (slots_[i].entry != 0) {
            i = (i + 1) & mask;
        }
        slots_[i] = slot;
    }
}

FunctionDataExtent functionDataLength(ByteSpan span, const LinkerMap<std::uint32_t, std::uint32_t>* renames, bool check)
{
    FunctionDataExtent extent;
    const std::uint8_t* start = span.data;
    // Without a rename map the check is off, so the loop never dereferences null.
    check = check && renames != nullptr;
    const std::uint32_t count = span.readU16();
    for (std::uint32_t i = 0; i < count && span.remaining >= 2; ++i) {
        const std::uint16_t header = span.readU16();
        if (check && (header & 0x3Fu) == kGraphInputOperation && readsRenamedInput(span, *renames)) {
            extent.renamed = true;
            // One hit settles the answer; the walk goes on only for the length.
            check = false;
        }
        // The top 6 bits count 16-bit words: header 0x0C02 is operation 2 followed by 3 words, so
        // 6 bytes are skipped.
        span.skip(2ull * (header >> 10));
    }
    extent.length = static_cast<std::uint32_t>(span.data != nullptr ? span.data - start : 0);
    return extent;
}
