// One sequential pass over a 7z archive in memory, through the archive
// library, reading from a MemoryStreamSource with a 16 KiB look-ahead buffer.
// PackageArchive lists the entries with one cursor and extracts with another.
#pragma once

#include "linker/base/aligned_bytes.h"
#include "linker/base/linker_allocator.h"
#include "linker/package/memory_stream_source.h"

#include <cstdint>

struct archive;
struct archive_entry;

class ArchiveCursor {
public:
    static constexpr std::size_t kLookAheadSize = 0x4000;

    ArchiveCursor(const void* data, std::uint64_t size);
    ~ArchiveCursor();
    ArchiveCursor(const ArchiveCursor&) = delete;
    ArchiveCursor& operator=(const ArchiveCursor&) = delete;

    bool isOpen() const { return archive_ != nullptr; }
    // Steps to the next entry; false at the end or on an error (see atEnd).
    bool next();
    bool atEnd() const { return atEnd_; }
    // Index of the entry the following next() steps to.
    std::uint32_t nextIndex() const { return nextIndex_; }
    // The current entry's name in UTF-16 (a folder's trailing '/' removed).
    LinkerU16String name(bool& isFolder) const;
    // The current entry's bytes; false on any error the library reports.
    bool readData(AlignedBytes& out);

private:
    friend struct ArchiveCursorIo;

    MemoryStreamSource source_;
    AlignedBytes lookAhead_;
    std::uint64_t archiveSize_;
    archive* archive_ = nullptr;
    archive_entry* entry_ = nullptr;
    std::uint32_t nextIndex_ = 0;
    bool atEnd_ = false;
};
