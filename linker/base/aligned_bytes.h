// An owned byte block on a 64-byte boundary with its length. Loaded package
// and preset files and the linker's output image live in it.
#pragma once

#include <cstdint>

class AlignedBytes {
public:
    static constexpr std::uint64_t kAlignment = 64;

    AlignedBytes() = default;
    ~AlignedBytes();
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
    AlignedBytes(AlignedBytes&& other) noexcept;
    AlignedBytes& operator=(AlignedBytes&& other) noexcept;

    // Grows into a new block when n exceeds the capacity, keeping the old
    // bytes (the address changes only then); shrinking keeps the block and
    // its capacity, so growing back within it moves nothing. The length
    // becomes n in every case. When no block of n bytes can be had the block
    // is left as it was and the length becomes 0. New bytes are not zeroed.
    void resize(std::uint64_t n);

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::uint64_t size() const { return size_; }
    // Bytes the block holds, at least size().
    std::uint64_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }

private:
    void release();

    std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t capacity_ = 0;
};
