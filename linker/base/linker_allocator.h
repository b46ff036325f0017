// The linker's own allocation: every container of the linker allocates on a
// 16-byte boundary through the run time's aligned heap, independently of the
// framework's allocation hooks, and linker objects are made the same way.
// The base stage holds this and the other pieces every stage stands on
// (aligned byte blocks, bounded byte spans, hashing).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Every aligned allocation of the linker (containers, objects, byte blocks,
// block chunks) goes through here; null when memory runs out.
void* linkerAllocate(std::size_t size, std::size_t alignment);

// A test seam over linkerAllocate: while armed it counts the allocations
// and makes one of them fail, so tests can check that running out of memory
// at any allocation is reported, not thrown or leaked.
class LinkerAllocationProbe {
public:
    // Counts from 0; allocation number failAt (1 for the next one) returns
    // null, and 0 fails none.
    static void arm(std::uint64_t failAt);
    // Stops counting; answers the allocations made while armed.
    static std::uint64_t disarm();
};

template <class T, std::size_t Alignment = 16>
class LinkerAllocator {
public:
    using value_type = T;
    static constexpr std::size_t alignment = Alignment < alignof(T) ? alignof(T) : Alignment;

    template <class U>
    struct rebind {
        using other = LinkerAllocator<U, Alignment>;
    };

    constexpr LinkerAllocator() noexcept = default;
    template <class U>
    constexpr LinkerAllocator(const LinkerAllocator<U, Alignment>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        void* memory = linkerAllocate(n * sizeof(T), alignment);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(memory);
    }

    void deallocate(T* memory, std::size_t) noexcept { _aligned_free(memory); }

    template <class U>
    constexpr bool operator==(const LinkerAllocator<U, Alignment>&) const noexcept
    {
        return true;
    }
};

template <class T>
using LinkerVector = std::vector<T, LinkerAllocator<T>>;

// Uid sets and maps are ordered by unsigned comparison; with unsigned keys
// the default ordering is exactly that.
template <class T>
using LinkerSet = std::set<T, std::less<T>, LinkerAllocator<T>>;

template <class K, class V>
using LinkerMap = std::map<K, V, std::less<K>, LinkerAllocator<std::pair<const K, V>>>;

template <class K, class V>
using LinkerMultimap = std::multimap<K, V, std::less<K>, LinkerAllocator<std::pair<const K, V>>>;

using LinkerString = std::basic_string<char, std::char_traits<char>, LinkerAllocator<char>>;
using LinkerU16String = std::basic_string<char16_t, std::char_traits<char16_t>, LinkerAllocator<char16_t>>;

// Creates a linker object on a 16-byte boundary; null when memory runs out.
template <class T, class... Args>
T* linkerNew(Args&&... args)
{
    constexpr std::size_t align = alignof(T) < 16 ? 16 : alignof(T);
    void* memory = linkerAllocate(sizeof(T), align);
    if (memory == nullptr) {
        return nullptr;
    }
    try {
        return new (memory) T(std::forward<Args>(args)...);
    } catch (...) {
        _aligned_free(memory);
        throw;
    }
}

template <class T>
void linkerDelete(T* object)
{
    if (object != nullptr) {
        object->~T();
        _aligned_free(object);
    }
}
