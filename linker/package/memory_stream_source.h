// A seekable byte source over a block of memory: the source a package
// archive in memory is read from.
#pragma once

#include "linker/package/archive_byte_source.h"

#include <cstddef>
#include <cstdint>

class MemoryStreamSource final : public ArchiveByteSource {
public:
    MemoryStreamSource(const void* data, std::uint64_t size);

    // Copies min(n, size - position) bytes from the position, sets n to that
    // count and advances. Always succeeds.
    bool read(void* buffer, std::size_t& n);
    // Hands out the rest of the block in place and moves to its end.
    bool view(const void*& block, std::size_t& n) override;

private:
    const std::uint8_t* data_;
};
