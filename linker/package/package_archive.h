// A read-only view of a package archive (7z): its entry names, in the order
// the archive lists them (folders included, without a trailing '/'), and
// extraction of one entry by index. The view hides the archive library: it
// answers only "not open" or "extraction failed".
//
// The package stage is the first of the link: the session walks a package
// through this view and hands the description text, assemblies and
// resources to its caller and the assemblies to the workspace.
#pragma once

#include "linker/base/aligned_bytes.h"
#include "linker/base/linker_allocator.h"
#include "linker/package/memory_stream_source.h"

#include <cstdint>
#include <string_view>

class ArchiveCursor;

class PackageArchive {
public:
    // Opens the archive over the bytes, which must outlive the view.
    PackageArchive(const void* data, std::uint64_t size);
    // Opens the archive over the source (a file), which must outlive the view.
    explicit PackageArchive(ArchiveByteSource& source);
    ~PackageArchive();
    PackageArchive(const PackageArchive&) = delete;
    PackageArchive& operator=(const PackageArchive&) = delete;

    bool isOpen() const { return isOpen_; }
    std::uint32_t entryCount() const;
    // The entry's UTF-16 name without terminator; false for an index out of range.
    bool entryName(std::uint32_t index, LinkerU16String& out) const;
    // The first entry whose name equals the given one, code unit for code unit.
    bool findEntry(std::u16string_view name, std::uint32_t& index) const;
    // The entry's bytes into out (grown as AlignedBytes grows, length set to
    // the entry's size); an empty entry leaves out untouched. False for an
    // index out of range or any error the archive reports (a bad CRC too).
    bool extract(std::uint32_t index, AlignedBytes& out);
    // The same into the start of a buffer reused from entry to entry: it
    // grows when too small and never shrinks, and length is set to the
    // entry's size (0 for an empty entry or a folder).
    bool extractInto(std::uint32_t index, AlignedBytes& buffer, std::uint64_t& length);
    void close();

private:
    struct Entry {
        LinkerU16String name;
        bool isFolder = false;
    };

    void open();
    bool listEntries();
    // A cursor at the source's start (the source serves one cursor at a time).
    ArchiveCursor* newCursor();
    bool moveCursorTo(std::uint32_t index);

    MemoryStreamSource memory_;
    ArchiveByteSource& source_;
    LinkerVector<Entry> entries_;
    // Reads entries front to back; extraction in ascending index order (the
    // package walk) decodes the archive once. A request behind it reopens.
    ArchiveCursor* cursor_ = nullptr;
    bool isOpen_ = false;
};
