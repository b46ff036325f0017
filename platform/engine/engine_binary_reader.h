// Reads and checks an engine binary as the engine receives it: the root
// block (format word, output rows, node table, target word, section
// references, dependency lists, input rows), the node headers, the input
// defaults block with its slot packing, and the payload section.
//
// Every count and offset is checked against the bytes that are really there
// before anything is read or allocated; any byte string gives either a view
// or the first structural fault, never a read outside the binary.
#pragma once

#include "platform/engine/engine_binary_view.h"
#include "platform/engine/engine_byte_cursor.h"
#include "platform/engine/engine_read_status.h"

#include <cstdint>
#include <span>
#include <vector>

namespace StandInEngine {

class EngineBinaryReader {
public:
    // On failure the view holds what was read before the fault.
    static ReadStatus read(std::span<const std::uint8_t> binary, EngineBinaryView& view);

private:
    EngineBinaryReader(std::span<const std::uint8_t> binary, EngineBinaryView& view);

    ReadStatus readRoot();
    ReadStatus readOutputRows();
    ReadStatus readNodeTable();
    ReadStatus readTargetAndSections();
    ReadStatus readDependencies();
    ReadStatus readInputRows();
    ReadStatus readInputRow(EngineInputRow& row);
    ReadStatus checkOutputNodes() const;
    ReadStatus checkSections();
    ReadStatus checkSection(const EngineBlockRef& block, std::uint32_t alignment, std::uint32_t unit,
        bool placedWhenEmpty, std::uint64_t& previousEnd);
    ReadStatus checkPayloads(std::uint64_t& previousEnd);
    ReadStatus checkNodeBlocks();
    ReadStatus checkInputPacking();
    ReadStatus checkInputDefaultWords(const std::vector<bool>& used);

    std::uint32_t wordAt(std::uint64_t position) const;
    ReadStatus truncated() const { return ReadStatus::fail(ReadError::RootTruncated, cursor_.position()); }

    std::span<const std::uint8_t> bytes_;
    EngineBinaryView& view_;
    EngineByteCursor cursor_; // over the root block; placed blocks are read by position
    std::uint64_t sectionsStart_ = 0; // first section block, or the end of the binary
    std::uint64_t payloadTableFieldAt_ = 0;
};

} // namespace StandInEngine
