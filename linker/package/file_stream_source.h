// A seekable byte source over an open file: the source a package file is
// walked from. It reads one window at a time into a buffer it reuses, so a
// package of any size costs one window of memory.
#pragma once

#include "linker/base/aligned_bytes.h"
#include "linker/package/archive_byte_source.h"

#include <cstddef>
#include <cstdint>

class FileStreamSource final : public ArchiveByteSource {
public:
    static constexpr std::size_t kWindowSize = 0x100000;

    // file: open for reading, not owned; size: its size in bytes.
    FileStreamSource(void* file, std::uint64_t size);

    // Reads the next window at the position; a read that fails or comes
    // back short of the window (the file shrank) is an error.
    bool view(const void*& block, std::size_t& n) override;

private:
    void* file_;
    // Where the next read of the file starts; a seek moves the file only
    // when the position differs.
    std::uint64_t filePosition_ = 0;
    AlignedBytes window_;
};
