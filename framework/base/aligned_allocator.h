// The framework's allocator and the containers built on it. Every framework
// container, text and shared object allocates through the installed
// GlobalCallbacks with at least 16 bytes of alignment.
#pragma once

#include "framework/base/global_callbacks.h"

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Korvane {

template <class T, std::size_t Alignment = 16>
class aligned_allocator {
public:
    using value_type = T;
    static constexpr std::size_t alignment = Alignment < alignof(T) ? alignof(T) : Alignment;

    template <class U>
    struct rebind {
        using other = aligned_allocator<U, Alignment>;
    };

    constexpr aligned_allocator() noexcept = default;
    template <class U>
    constexpr aligned_allocator(const aligned_allocator<U, Alignment>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        void* memory = Details::allocateAligned(n * sizeof(T), alignment);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(memory);
    }

    void deallocate(T* memory, std::size_t) noexcept { Details::releaseAligned(memory); }

    template <class U>
    constexpr bool operator==(const aligned_allocator<U, Alignment>&) const noexcept
    {
        return true;
    }
};

// The framework's narrow (UTF-8) and wide (UTF-16) text.
using Text = std::basic_string<char, std::char_traits<char>, aligned_allocator<char>>;
using WideText = std::basic_string<char16_t, std::char_traits<char16_t>, aligned_allocator<char16_t>>;

template <class T>
using Vector = std::vector<T, aligned_allocator<T>>;
template <class T>
using Deque = std::deque<T, aligned_allocator<T>>;
template <class K, class V, class Less = std::less<K>>
using Map = std::map<K, V, Less, aligned_allocator<std::pair<const K, V>>>;

// Lets std::allocate_shared reach a type whose constructor is not public:
// the type befriends make_constructible<itself>.
template <class T>
struct make_constructible : T {
    template <class... Args>
    explicit make_constructible(Args&&... args) : T(std::forward<Args>(args)...)
    {
    }
};

namespace Details {

// Shared objects: object and reference counts in one hooked allocation.
template <class T, class... Args>
std::shared_ptr<T> makeShared(Args&&... args)
{
    return std::allocate_shared<T>(aligned_allocator<T>(), std::forward<Args>(args)...);
}

// Single framework objects: null when the hooks report exhaustion (also
// when the object's own members cannot get memory while it is built), so
// the caller can treat the object as missing instead of failing.
template <class T, class... Args>
T* newObject(Args&&... args)
{
    void* memory = allocateAligned(sizeof(T), alignof(T) < 16 ? 16 : alignof(T));
    if (memory == nullptr) {
        return nullptr;
    }
    try {
        return ::new (memory) T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        releaseAligned(memory);
        return nullptr;
    } catch (...) {
        releaseAligned(memory);
        throw;
    }
}

// Destroys a framework object made by newObject: destructor, then release.
template <class T>
void deleteObject(T* object) noexcept
{
    if (object == nullptr) {
        return;
    }
    void* start = object;
    if constexpr (std::is_polymorphic_v<T>) {
        start = dynamic_cast<void*>(object); // a derived object may start elsewhere
    }
    object->~T();
    releaseAligned(start);
}

struct ObjectDeleter {
    template <class T>
    void operator()(T* object) const noexcept
    {
        deleteObject(object);
    }
};

} // namespace Details

template <class T>
using UniquePtr = std::unique_ptr<T, Details::ObjectDeleter>;

} // namespace Korvane
