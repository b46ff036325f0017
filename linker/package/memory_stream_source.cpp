/*
 * Serves archive bytes from memory: view() hands out the rest of the block in place, read() copies
 * a part, and both advance the position that seek() moves.
 */
#include "linker/package/memory_stream_source.h"

#include <cstring>

// Null data counts as size 0, so nothing is left to read and read() never copies from the null
// pointer.
MemoryStreamSource::MemoryStreamSource(const void* data, std::uint64_t size)
    : ArchiveByteSource(data != nullptr ? size : 0), data_(static_cast<const std::uint8_t*>(data))
{
}

bool MemoryStreamSource::read(void* buffer, std::size_t& n)
{
    if (n == 0) {
        return true;
    }
    const std::uint64_t left = size_ - position_;
    const std::size_t count = n < left ? n : static_cast<std::size_t>(left);
    if (count != 0) {
        std::memcpy(buffer, data_ + position_, count);
    }
    position_ += count;
    n = count;
    return true;
}

bool MemoryStreamSource::view(const void*& block, std::size_t& n)
{
    const std::uint64_t left = size_ - position_;
    n = left < SIZE_MAX ? static_cast<std::size_t>(left) : SIZE_MAX;
    block = data_ != nullptr ? data_ + position_ : nullptr;
    position_ += n;
    return true;
}
