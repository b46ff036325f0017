// Test-side writers of the bytes the linker hands to the engine, built from
// the format description so the readers can be tested before the linker's
// emitter exists. They lay the blocks out as the linker does (root, node
// blocks, input defaults, machine code, constant pool, payload table, payload
// section) but take every value as given: slots, default words and patch
// bits are the test's to choose, faults included.
#pragma once

#include "platform/engine/cache_map_view.h"
#include "platform/engine/layout_table_view.h"

#include <cstdint>
#include <vector>

namespace StandInEngineTest {

using Bytes = std::vector<std::uint8_t>;

struct OutputSpec {
    std::uint32_t uid = 0;
    std::uint16_t format = 0xFFFF;
    std::uint8_t flagByte = 0;
    std::uint8_t valueType = 0;
    std::uint32_t node = 0;
};

struct NodeSpec {
    Bytes block; // engine node header and body
    std::vector<std::uint32_t> dependencies;
    bool countFlag = false; // bit 31 of the node's dependency count word
};

struct InputSpec {
    std::uint32_t uid = 0;
    std::uint8_t valueType = 0;
    std::uint16_t slot = 0;
    std::vector<std::uint32_t> consumers;
    bool manyConsumers = false; // count field 4095 and no list
};

struct BinarySpec {
    std::uint16_t formatWord = 0x4090; // platform 16
    std::uint32_t targetWord = 0;
    std::vector<OutputSpec> outputs;
    std::vector<NodeSpec> nodes;
    std::vector<InputSpec> inputs;
    bool placeDefaults = false; // the input map is not empty
    std::vector<std::uint32_t> defaultWords;
    Bytes machineCode;
    std::vector<std::uint32_t> poolWords;
    std::vector<Bytes> payloads;
    std::uint8_t slotExponent = 2;
};

// The written binary with the positions of its fields, for fault injection.
struct WrittenBinary {
    Bytes bytes;
    std::uint64_t nodeCountAt = 0;
    std::uint64_t targetAt = 0;
    std::uint64_t defaultsFieldAt = 0; // size, then offset
    std::uint64_t codeFieldAt = 0;
    std::uint64_t poolFieldAt = 0;
    std::uint64_t payloadFieldAt = 0; // count, table offset, section offset
    std::uint64_t dependencyCountAt = 0; // D, then the entries, then the per-node counts
    std::uint64_t exponentAt = 0;
    std::vector<std::uint64_t> inputRowAt;
    std::uint64_t rootEnd = 0;
    std::vector<std::uint64_t> nodeAt;
    std::uint64_t defaultsAt = 0;
    std::uint64_t codeAt = 0;
    std::uint64_t poolAt = 0;
    std::uint64_t payloadTableAt = 0;
    std::uint64_t payloadSectionAt = 0;

    std::uint64_t outputRowAt(std::size_t i) const { return 4 + 12 * i; }
    std::uint64_t nodeTableAt(std::size_t i) const { return nodeCountAt + 4 + 4 * i; }
    std::uint32_t u32At(std::uint64_t at) const;
    void putU8(std::uint64_t at, std::uint8_t value) { bytes.at(at) = value; }
    void putU16(std::uint64_t at, std::uint16_t value);
    void putU32(std::uint64_t at, std::uint32_t value);
    void putU64(std::uint64_t at, std::uint64_t value);
};

WrittenBinary writeEngineBinary(const BinarySpec& spec);

// A layout table from rows; each row's extra count is what its entries carry.
Bytes writeLayoutTable(const std::vector<StandInEngine::LayoutRowView>& rows);

// A cache map: header, the diff when hasDiff, then the table bytes.
Bytes writeCacheMap(const StandInEngine::CacheMapDiff& diff, bool hasDiff, const Bytes& table,
    std::uint32_t version = StandInEngine::kCacheMapVersion);

} // namespace StandInEngineTest
