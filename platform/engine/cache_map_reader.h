// Reads and checks a cache map: the 16-byte header (magic, version with
// major 1, diff length, table length), the diff section and the new layout
// table. The three parts must fill the blob exactly.
#pragma once

#include "platform/engine/cache_map_view.h"
#include "platform/engine/engine_byte_cursor.h"
#include "platform/engine/engine_read_status.h"

#include <cstdint>
#include <span>

namespace StandInEngine {

class CacheMapReader {
public:
    // Fault positions are relative to the start of the blob.
    static ReadStatus read(std::span<const std::uint8_t> blob, CacheMapView& view);

private:
    CacheMapReader(std::span<const std::uint8_t> diff, CacheMapDiff& view);

    ReadStatus readDiff();
    ReadStatus readPairs(std::uint32_t count, std::vector<CacheMapPair>& pairs);
    ReadStatus readBecameConstant(std::uint64_t end);
    ReadStatus readBecameLive(std::uint64_t end);
    ReadStatus readWords(std::uint32_t count, std::uint64_t end, std::vector<std::uint32_t>& words);

    EngineByteCursor cursor_; // over the diff section
    CacheMapDiff& diff_;
};

} // namespace StandInEngine
