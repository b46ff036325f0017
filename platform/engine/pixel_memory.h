// Memory for node images and textures. Blocks of 2 MiB or more are written
// all over right after they are made, so faulting them in 4 KiB at a time
// costs more than the writing: they start on a 2 MiB boundary and offer
// their whole 2 MiB pages to the kernel as huge pages (only advice: where
// the kernel keeps small pages the block is as good). Every block is
// released with std::free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace StandInEngine {

// Null when there is no memory.
void* allocatePixelMemory(std::uint64_t size);

// A standard allocator over allocatePixelMemory, for the vectors of node
// images.
template <class T> struct PixelAllocator {
    using value_type = T;

    PixelAllocator() = default;
    template <class U> PixelAllocator(const PixelAllocator<U>&) {}

    T* allocate(std::size_t count)
    {
        if (count > SIZE_MAX / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        void* memory = allocatePixelMemory(std::uint64_t{count} * sizeof(T));
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t) { std::free(memory); }

    template <class U> bool operator==(const PixelAllocator<U>&) const { return true; }
};

} // namespace StandInEngine
