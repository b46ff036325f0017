// Feeds arbitrary bytes to the stand-in engine's readers of the engine
// binary, the layout table and the cache map, and checks that whatever they
// accept points only inside the bytes. The input is also split, after a u32
// length, into a binary and a layout table that are checked against each other.
#include "platform/engine/cache_map_reader.h"
#include "platform/engine/engine_binary_reader.h"
#include "platform/engine/layout_table_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace StandInEngine;

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void checkAccepted(const EngineBinaryView& view, std::uint64_t size)
{
    require(view.rootSize <= size);
    require(view.inputWords <= view.inputDefaultWords.size());
    std::uint64_t dependencies = 0;
    for (std::uint32_t n = 0; n < view.nodes.size(); ++n) {
        require(view.nodes[n].offset >= view.rootSize && view.nodes[n].offset + 4ull <= size);
        for (std::uint32_t d : view.dependenciesOf(n)) {
            require(d < n);
        }
        dependencies += view.nodes[n].dependencyCount();
    }
    require(dependencies == view.dependencies.size());
    for (const EngineOutputRow& output : view.outputs) {
        require(output.node < view.nodes.size());
    }
    for (const EnginePayload& payload : view.payloads) {
        require(payload.offset + payload.room <= size);
    }
    for (const EngineInputRow& input : view.inputs) {
        if (input.defaultsWord >= 0) {
            require(input.defaultsWord + valueWordCount(input.valueType) <= view.inputWords);
        }
    }
}

EngineBinaryView readBinary(std::span<const std::uint8_t> bytes, bool& ok)
{
    EngineBinaryView view;
    ok = EngineBinaryReader::read(bytes, view).ok();
    if (ok) {
        checkAccepted(view, bytes.size());
    }
    return view;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    bool binaryOk = false;
    readBinary(bytes, binaryOk);
    LayoutTableView table;
    (void)LayoutTableReader::read(bytes, table);
    CacheMapView map;
    if (CacheMapReader::read(bytes, map).ok()) {
        require(16ull + map.diffLength + map.tableLength == size);
    }

    if (size < 4) {
        return 0;
    }
    const std::uint64_t binaryLength = data[0] | data[1] << 8 | data[2] << 16 | std::uint64_t { data[3] } << 24;
    if (binaryLength > size - 4) {
        return 0;
    }
    const EngineBinaryView binary = readBinary(bytes.subspan(4, binaryLength), binaryOk);
    if (binaryOk && LayoutTableReader::read(bytes.subspan(4 + binaryLength), table).ok()) {
        (void)LayoutTableReader::checkAgainstBinary(table, binary);
    }
    return 0;
}
