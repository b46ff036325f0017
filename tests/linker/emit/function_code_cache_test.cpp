/*
 * Checks the function code cache against a std::map that remembers which entry each key received.
 * Every entry is tagged with its key's index, so lookups, growth, erasing and iteration can all be
 * compared by pointer and by number. KeySet owns the bytes that its keys point to and has to
 * outlive their use.
 */
#include "linker/emit/function_code_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace {

// Keys over distinct function bytes; key i reads bytes[i].
struct KeySet {
    explicit KeySet(std::size_t count) : bytes(count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            // The index in the first two bytes makes the bytes differ; both are needed, as 700
            // keys go beyond one byte.
            bytes[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 0x5A, 0xA5};
            FunctionCodeKey key;
            // The outer vector has its full size from the start, so this address stays valid.
            key.primary.bytes = bytes[i].data();
            key.primary.length = 4;
            keys.push_back(key);
        }
    }
    std::vector<std::array<std::uint8_t, 4>> bytes;
    std::vector<FunctionCodeKey> keys;
};

// Entries against a plain map through inserts, erases (which shift later
// slots of a probe run back), a clear and inserts into the kept memory.
TEST(FunctionCodeCache, FindsWhatWasInsertedAndNothingErased)
{
    const KeySet set(700);
    FunctionCodeCache cache;
    std::map<std::size_t, FunctionCodeCache::value_type*> model;
    for (std::size_t i = 0; i < set.keys.size(); ++i) {
        const auto [entry, inserted] = cache.tryEmplace(set.keys[i]);
        ASSERT_TRUE(inserted) << i;
        entry->second.code.value = static_cast<std::uint32_t>(i);
        model[i] = entry;
    }
    // Entries never move while the table grows.
    for (const auto& [i, entry] : model) {
        EXPECT_EQ(entry->second.code.value, i);
    }
    // Erases 234 of the 700 entries, leaving 466 spread between the gaps.
    for (std::size_t i = 0; i < set.keys.size(); i += 3) {
        cache.erase(model[i]);
        model.erase(i);
    }
    EXPECT_EQ(cache.size(), model.size());
    for (std::size_t i = 0; i < set.keys.size(); ++i) {
        const auto found = model.find(i);
        EXPECT_EQ(cache.find(set.keys[i]), found == model.end() ? nullptr : found->second) << i;
    }
    std::size_t visited = 0;
    cache.forEach([&](const FunctionCodeCache::value_type& entry) {
        ++visited;
        const auto found = model.find(entry.second.code.value);
        EXPECT_TRUE(found != model.end() && found->second == &entry) << entry.second.code.value;
    });
    EXPECT_EQ(visited, model.size());
    // An equal key over other bytes finds the same entry.
    const std::array<std::uint8_t, 4> copy = set.bytes[1];
    FunctionCodeKey same = set.keys[1];
    same.primary.bytes = copy.data();
    const auto [again, insertedAgain] = cache.tryEmplace(same);
    EXPECT_FALSE(insertedAgain);
    EXPECT_EQ(again, model[1]);

    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.find(set.keys[1]), nullptr);
    const auto [fresh, insertedFresh] = cache.tryEmplace(set.keys[1]);
    EXPECT_TRUE(insertedFresh);
    EXPECT_EQ(fresh->second.code.value, FunctionCodeRef::kBlockItself) << "a reused entry starts empty";
    EXPECT_TRUE(fresh->second.usage.inputUids.empty());
}

TEST(FunctionCodeCache, SwapHandsTheEntriesOver)
{
    const KeySet set(3);
    FunctionCodeCache a, b;
    FunctionCodeCache::value_type* entry = a.tryEmplace(set.keys[0]).first;
    a.tryEmplace(set.keys[1]);
    a.swap(b);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.find(set.keys[0]), nullptr);
    EXPECT_EQ(b.size(), 2u);
    // The same pointer as before: swapping hands entries over without moving them.
    EXPECT_EQ(b.find(set.keys[0]), entry);
}

} // namespace
