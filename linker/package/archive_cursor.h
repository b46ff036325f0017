// One sequential pass over a 7z archive through the archive library, which
// reads the source's blocks in place. PackageArchive lists the entries with
// one cursor and extracts with another, one at a time over one source.
#pragma once

#include "linker/base/aligned_bytes.h"
#include "linker/base/linker_allocator.h"
#include "linker/package/page_prefetcher.h"

#include <cstdint>

class ArchiveByteSource;
struct archive;
struct archive_entry;

class ArchiveCursor {
public:
    // Reads the source from its start; the source must outlive the cursor.
    explicit ArchiveCursor(ArchiveByteSource& source);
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
    // The current entry's bytes at the start of buffer, which grows when it
    // is too small and never shrinks (so one buffer serves many entries);
    // length is set to the entry's size. False on any error.
    bool readInto(AlignedBytes& buffer, std::uint64_t& length);

private:
    friend struct ArchiveCursorIo;

    // Has the pages of the block past the next ones to be written brought in
    // on the prefetcher's thread.
    void prefetchBeyond(AlignedBytes& block, std::uint64_t written);

    ArchiveByteSource& source_;
    std::uint64_t archiveSize_;
    archive* archive_ = nullptr;
    archive_entry* entry_ = nullptr;
    std::uint32_t nextIndex_ = 0;
    bool atEnd_ = false;
    // Faults in the far part of each fresh entry block while its near part is written.
    PagePrefetcher prefetcher_;
};
