// Objects of one type in chunks that never move, so a pointer to one stays
// valid until the pool is reset or destroyed. Making an object is a bump in
// the current chunk, and every new chunk holds twice the objects of the one
// before. A reset destroys the objects and keeps the chunks, so refilling
// the pool up to its capacity asks for no memory: what a build allocated is
// there for the next one.
#pragma once

#include "linker/base/linker_allocator.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <utility>

template <class T>
class ChunkPool {
public:
    static constexpr std::size_t kDefaultFirstChunk = 64;

    // The first chunk is made at the first object.
    explicit ChunkPool(std::size_t firstChunk = kDefaultFirstChunk) : firstChunk_(std::max<std::size_t>(firstChunk, 1))
    {
    }
    ~ChunkPool()
    {
        reset();
        for (const Chunk& chunk : chunks_) {
            _aligned_free(chunk.items);
        }
    }
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    // A new object made from args; throws std::bad_alloc when no chunk can
    // be had.
    template <class... Args>
    T* make(Args&&... args)
    {
        if (chunks_.empty() || chunks_[current_].used == chunks_[current_].capacity) {
            nextChunk();
        }
        Chunk& chunk = chunks_[current_];
        T* object = ::new (&chunk.items[chunk.used]) T(std::forward<Args>(args)...);
        ++chunk.used;
        return object;
    }

    // Objects made since construction or the last reset.
    std::size_t size() const
    {
        std::size_t count = 0;
        for (const Chunk& chunk : chunks_) {
            count += chunk.used;
        }
        return count;
    }
    // Objects the chunks hold, made or not.
    std::size_t capacity() const
    {
        std::size_t count = 0;
        for (const Chunk& chunk : chunks_) {
            count += chunk.capacity;
        }
        return count;
    }

    // Every object made, in the order made.
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (const Chunk& chunk : chunks_) {
            for (std::size_t i = 0; i < chunk.used; ++i) {
                visit(chunk.items[i]);
            }
        }
    }

    // Destroys every object; the chunks stay, and the next object goes to
    // the start of the first one.
    void reset()
    {
        for (Chunk& chunk : chunks_) {
            for (std::size_t i = 0; i < chunk.used; ++i) {
                chunk.items[i].~T();
            }
            chunk.used = 0;
        }
        current_ = 0;
    }

    void swap(ChunkPool& other) noexcept
    {
        std::swap(firstChunk_, other.firstChunk_);
        chunks_.swap(other.chunks_);
        std::swap(current_, other.current_);
    }

private:
    struct Chunk {
        T* items;
        std::size_t capacity;
        std::size_t used;
    };

    // Moves on to the next chunk, making it when there is none.
    void nextChunk()
    {
        if (!chunks_.empty() && current_ + 1 < chunks_.size()) {
            ++current_;
            return;
        }
        const std::size_t capacity = chunks_.empty() ? firstChunk_ : chunks_.back().capacity * 2;
        constexpr std::size_t alignment = alignof(T) < 16 ? 16 : alignof(T);
        void* memory = capacity <= std::numeric_limits<std::size_t>::max() / sizeof(T)
                           ? linkerAllocate(capacity * sizeof(T), alignment)
                           : nullptr;
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        try {
            chunks_.push_back(Chunk{static_cast<T*>(memory), capacity, 0});
        } catch (...) {
            _aligned_free(memory);
            throw;
        }
        current_ = chunks_.size() - 1;
    }

    std::size_t firstChunk_;
    LinkerVector<Chunk> chunks_;
    // The chunk objects are made in; the ones after it are empty.
    std::size_t current_ = 0;
};
