// What the engine reads out of a cache map: the header, the difference
// between the previous and the new layout table, and the new table.
#pragma once

#include "platform/engine/layout_table_view.h"

#include <cstdint>
#include <vector>

namespace StandInEngine {

constexpr std::uint32_t kCacheMapMagic = 0x434D4150u; // the bytes "PAMC" in the blob
constexpr std::uint32_t kCacheMapVersion = 0x00010000u;

struct CacheMapPair {
    std::uint32_t newValue = 0;
    std::uint32_t oldValue = 0;
};

// An input that was live and is now a constant.
struct BecameConstantRecord {
    std::uint32_t head = 0; // new packed entry's high half | old slot
    std::vector<std::uint32_t> values;
    std::vector<std::uint32_t> consumers; // new binary indices; empty when 4095 or more

    std::uint16_t oldSlot() const { return static_cast<std::uint16_t>(head & 0xFFFF); }
    std::uint32_t valueWordCount() const { return (head >> 16) & 0xF; }
    std::uint32_t consumerCount() const { return head >> 20; }
};

// An input that was a constant and is now live.
struct BecameLiveRecord {
    std::uint32_t head = 0; // old value word count << 16 | new slot
    std::vector<std::uint32_t> values; // the value the old binary embedded

    std::uint16_t newSlot() const { return static_cast<std::uint16_t>(head & 0xFFFF); }
    std::uint32_t valueWordCount() const { return (head >> 16) & 0xF; }
};

struct CacheMapDiff {
    std::vector<CacheMapPair> nodePairs; // ascending new index
    std::vector<CacheMapPair> slotPairs; // ascending new slot
    std::vector<std::uint32_t> changed; // new indices of nodes that embed a changed constant
    std::vector<BecameConstantRecord> becameConstant;
    std::vector<BecameLiveRecord> becameLive;
};

struct CacheMapView {
    std::uint32_t version = 0;
    std::uint32_t diffLength = 0;
    std::uint32_t tableLength = 0;
    bool hasDiff = false; // false for a map made without a previous one
    CacheMapDiff diff;
    LayoutTableView table;
};

} // namespace StandInEngine
