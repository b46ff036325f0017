/*
 * Keeps one 64-byte-aligned heap block per object: resize replaces it with a larger one when
 * needed, and moves hand it over without copying bytes.
 */
#include "linker/base/aligned_bytes.h"

#include "linker/base/linker_allocator.h"

#include <windows.h>

#include <cstring>
#include <limits>
#include <utility>

AlignedBytes::~AlignedBytes() { release(); }

AlignedBytes::AlignedBytes(AlignedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{
}

AlignedBytes& AlignedBytes::operator=(AlignedBytes&& other) noexcept
{
    // A self-move would otherwise free the block and keep its old length over a null pointer.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void AlignedBytes::resize(std::uint64_t n)
{
    if (n > capacity_) {
        void* block = n <= std::numeric_limits<std::size_t>::max()
                          ? linkerAllocate(static_cast<std::size_t>(n), kAlignment)
                          : nullptr;
        if (block == nullptr) {
            // Reporting a length the block does not have would let callers
            // write past it; an empty block is the honest answer.
            size_ = 0;
            return;
        }
        // Only the length is copied, not the capacity: a block cut from 100 to 10 bytes and then
        // grown to 200 copies 10.
        if (size_ != 0) {
            std::memcpy(block, data_, static_cast<std::size_t>(size_));
        }
        release();
        data_ = static_cast<std::uint8_t*>(block);
        capacity_ = n;
    }
    size_ = n;
}

// Leaves size_ stale, so callers that go on using the object set it afterwards.
void AlignedBytes::release()
{
    _aligned_free(data_);
    data_ = nullptr;
    capacity_ = 0;
}
