// The cache map handed to the engine after a rebuild so that it can carry
// its cached node results from the previous binary to the new one.
//
// Byte form, all u32 little-endian: the 16-byte header (magic, version, diff
// length, table length), the diff between the previous layout table and the
// new one, then the new layout table, which is the previous table of the
// next request.
//
// The diff: node pair count, slot pair count, changed list length in words,
// became-constant list length in bytes, became-live list length in bytes;
// then the node pairs (new index, old index) by ascending new index, the
// slot pairs (new slot, old slot) by ascending new slot, the changed list
// (new indices of nodes that embed a constant whose value changed), the
// became-constant records ((new packed high half | old slot), value words,
// listed consumers) and the became-live records ((old value word count << 16
// | new slot), the old value words). Only rows whose keys are equal in all 16
// bytes are compared; added, removed or reshaped graphs contribute nothing.
#pragma once

#include "linker/base/linker_allocator.h"

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t kCacheMapMagic = 0x434D4150u; // the bytes 50 41 4D 43
constexpr std::uint32_t kCacheMapVersion = 0x00010000u;

struct CacheMapHeader {
    std::uint32_t magic = kCacheMapMagic;
    std::uint32_t version = kCacheMapVersion;
    std::uint32_t diffLength = 0; // bytes of the diff that follows the header
    std::uint32_t tableLength = 0; // bytes of the layout table after the diff
};

static_assert(sizeof(CacheMapHeader) == 16);
static_assert(offsetof(CacheMapHeader, magic) == 0);
static_assert(offsetof(CacheMapHeader, version) == 4);
static_assert(offsetof(CacheMapHeader, diffLength) == 8);
static_assert(offsetof(CacheMapHeader, tableLength) == 12);

class CacheMapWriter {
public:
    // A previous blob whose length its holder does not know.
    static constexpr std::uint64_t kUnknownLength = ~std::uint64_t { 0 };

    // table: the new layout table; it must outlive the writer.
    CacheMapWriter(const std::uint8_t* table, std::uint64_t tableLength);

    bool hasPreviousTable() const { return previous_ != nullptr; }
    // Where the previous table starts inside the blob the header was read from.
    const std::uint8_t* previousTable() const { return previous_; }

    // Appends the diff between the previous table and the new one; false,
    // appending nothing, when either table does not fit its bytes (a row's
    // counts run past its table, or its extra-word count disagrees with its
    // entries).
    bool writeDiff(LinkerString& out) const;

private:
    friend bool readCacheMapHeader(CacheMapWriter& writer, const void* blob, std::uint64_t blobLength);

    const std::uint8_t* table_;
    std::uint64_t tableLength_;
    const std::uint8_t* previous_ = nullptr;
    std::uint64_t previousLength_ = 0;
};

// Checks the header of a previous cache map: false when the magic is wrong,
// the version's high half is not 1 (the low half is ignored), the table
// length is 0, or, with a known blob length, the blob is shorter than its
// header or the lengths it states. Otherwise the writer's previous table is
// the bytes after the header and the diff, bounded by the table length.
bool readCacheMapHeader(
    CacheMapWriter& writer, const void* blob, std::uint64_t blobLength = CacheMapWriter::kUnknownLength);

// Appends a cache map for the new layout table to out; 0, or 24 when a
// previous blob is given that readCacheMapHeader refuses or whose table does
// not fit its bytes (or, then, when the new table does not fit its own), in
// which case nothing is appended. previous may be null; it is read
// completely before anything is appended to out. A holder that keeps the
// previous blob's length passes it, so the header's lengths are checked
// against the bytes really there.
std::uint32_t writeCacheMap(LinkerString& out, const std::uint8_t* table, std::uint64_t tableLength,
    const void* previous, std::uint64_t previousLength = CacheMapWriter::kUnknownLength);
