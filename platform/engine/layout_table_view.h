// What the engine reads out of a layout table: per recorded graph its key,
// the binary index of each of its nodes, and per input either its slot or
// its constant value with the nodes that embed it.
#pragma once

#include <cstdint>
#include <vector>

namespace StandInEngine {

constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;
constexpr std::uint16_t kNoSlot = 0xFFFF;

struct LayoutKey {
    std::uint32_t assemblyUid = 0;
    std::uint32_t callerTag = 0;
    std::uint32_t nodeCount = 0;
    std::uint32_t inputCount = 0;

    bool operator==(const LayoutKey&) const = default;
};

// One packed input entry with its extra words split out.
struct LayoutEntryView {
    std::uint32_t packed = 0;
    std::vector<std::uint32_t> values; // constants only
    std::vector<std::uint32_t> consumers; // constants with fewer than 4095 consumers

    // High half 0: a live input whose low half is its slot (0xFFFF: none).
    bool live() const { return (packed >> 16) == 0; }
    std::uint16_t slot() const { return static_cast<std::uint16_t>(packed & 0xFFFF); }
    std::uint32_t valueWordCount() const { return (packed >> 16) & 0xF; }
    // 4095 means 4095 or more, none listed.
    std::uint32_t consumerCount() const { return packed >> 20; }
};

struct LayoutRowView {
    std::uint64_t rowAt = 0; // position of the row's key in the table
    LayoutKey key;
    std::vector<std::uint32_t> nodeWords; // binary node index, or kNoNode
    std::vector<LayoutEntryView> entries;
    std::uint32_t extraCount = 0;
};

struct LayoutTableView {
    std::vector<LayoutRowView> rows; // ascending by assembly uid, then caller tag
};

} // namespace StandInEngine
