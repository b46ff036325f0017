// Where an archive cursor reads a package archive from: a block of memory
// handed to the archive library as it is, or a file read in windows into
// one reused buffer. Either way the library gets the bytes without a copy
// through a look-ahead buffer, and a package file is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>

class ArchiveByteSource {
public:
    enum Origin : int { kBegin = 0, kCurrent = 1, kEnd = 2 };

    virtual ~ArchiveByteSource() = default;

    // The bytes from the position on, as many as the source holds at once:
    // block points at n bytes that stay valid until the next call, and the
    // position advances by n; n is 0 at the end. False on a read error.
    virtual bool view(const void*& block, std::size_t& n) = 0;
    // Moves the position (origin 0 from the start, 1 from the position, 2
    // back from the end; any other origin keeps it), clamps it to [0, size]
    // and writes it back into offset. Always succeeds.
    bool seek(std::int64_t& offset, int origin);

    std::uint64_t position() const { return position_; }
    std::uint64_t size() const { return size_; }

protected:
    explicit ArchiveByteSource(std::uint64_t size) : size_(size) {}

    std::uint64_t size_;
    std::uint64_t position_ = 0;
};
