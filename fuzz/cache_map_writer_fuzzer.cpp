// Feeds arbitrary bytes to the cache map writer as the previous cache map,
// with a fixed new layout table. Whatever it accepts must be a map whose
// header states its own lengths, and when the previous table is one the
// stand-in engine accepts, the engine must accept the new map too.
#include "linker/binary/cache_map_writer.h"
#include "linker/binary/layout_table.h"
#include "platform/engine/cache_map_reader.h"
#include "platform/engine/layout_table_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Two graphs: one with three nodes and three inputs, one with one node.
LinkerString newTable()
{
    static const LinkerVector<LayoutKey> keys = { { 1, 1, 3, 3 }, { 2, 1, 1, 1 } };
    LayoutTable table(keys);
    table.setNode(0, 0, 0);
    table.setNode(0, 1, 2);
    table.setNode(0, 2, 2);
    table.setInputSlot(0, 0, 16);
    const std::uint32_t value[] = { 5, 6 };
    const std::uint32_t consumers[] = { 0, 2 };
    table.setInputConstant(0, 1, value, 2, consumers);
    table.setNode(1, 0, 1);
    table.setInputConstant(1, 0, value, 1, {});
    LinkerString bytes;
    table.write(bytes);
    return bytes;
}

std::uint32_t wordAt(const LinkerString& bytes, std::size_t index)
{
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + 4 * index, 4);
    return word;
}

bool previousTableAccepted(const std::uint8_t* data, std::size_t size)
{
    if (size < 16) {
        return false;
    }
    std::uint32_t lengths[2] = {};
    std::memcpy(lengths, data + 8, 8);
    const std::uint64_t start = 16 + std::uint64_t { lengths[0] };
    if (start > size || lengths[1] > size - start) {
        return false;
    }
    StandInEngine::LayoutTableView view;
    return StandInEngine::LayoutTableReader::read(std::span<const std::uint8_t>(data + start, lengths[1]), view).ok();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const LinkerString table = newTable();
    LinkerString blob;
    const std::uint32_t result = writeCacheMap(
        blob, reinterpret_cast<const std::uint8_t*>(table.data()), table.size(), size == 0 ? nullptr : data, size);
    if (result != 0) {
        require(blob.empty());
        return 0;
    }
    require(blob.size() >= 16 + table.size());
    require(wordAt(blob, 0) == kCacheMapMagic && wordAt(blob, 1) == kCacheMapVersion);
    require(16 + std::uint64_t { wordAt(blob, 2) } + wordAt(blob, 3) == blob.size());
    if (size == 0 || previousTableAccepted(data, size)) {
        StandInEngine::CacheMapView view;
        require(StandInEngine::CacheMapReader::read(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()), view)
                    .ok());
    }
    return 0;
}
