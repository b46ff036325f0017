// A seekable byte source over a block of memory: the source a package
// archive is read from.
#pragma once

#include <cstddef>
#include <cstdint>

class MemoryStreamSource {
public:
    enum Origin : int { kBegin = 0, kCurrent = 1, kEnd = 2 };

    MemoryStreamSource(const void* data, std::uint64_t size);

    // Copies min(n, size - position) bytes from the position, sets n to that
    // count and advances. Always succeeds.
    bool read(void* buffer, std::size_t& n);
    // Moves the position (origin 0 from the start, 1 from the position, 2 back
    // from the end; any other origin keeps it), clamps it to [0, size] and
    // writes it back into offset. Always succeeds.
    bool seek(std::int64_t& offset, int origin);

    std::uint64_t position() const { return position_; }
    std::uint64_t size() const { return size_; }

private:
    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
};
