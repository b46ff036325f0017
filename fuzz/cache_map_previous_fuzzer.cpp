// Makes the cache map of a small link against an arbitrary previous map
// through the flat interface, which is handed the previous map's address
// only: its length is unknown, so every read must be bounded by what the
// map's own header and table promise. The fuzzed bytes lie in a heap block
// of exactly their size, so a read past them shows up. Whatever map is
// made must read back through the stand-in engine's cache map reader.
#include "fuzz/fuzz_assembly.h"
#include "linker/linker.h"
#include "platform/engine/cache_map_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace {

using FuzzAssembly::Bytes;
using FuzzAssembly::putU16;
using FuzzAssembly::putU32;

// One graph: a uniform node, a node reading image input 5, a node reading
// both; image output 100 on the last; image input 5 and float input 20.
Bytes assembly()
{
    Bytes chunk;
    putU32(chunk, 13u | 0x44u << 8);
    putU32(chunk, 11u | 1u << 24);
    putU32(chunk, 5);
    putU32(chunk, 7u);
    putU32(chunk, 0x03020100u);
    putU32(chunk, 0);
    putU32(chunk, 1);
    const auto nodeTable = static_cast<std::uint32_t>(chunk.size());
    for (std::uint32_t offset : {0u, 4u, 12u}) {
        putU32(chunk, offset);
    }
    const auto outputTable = static_cast<std::uint32_t>(chunk.size());
    putU32(chunk, 0x10u);
    putU32(chunk, 2);
    const auto defaults = static_cast<std::uint32_t>(chunk.size());
    for (std::uint32_t word : {0u, 0u, 0u, 0u, 0x3F000000u}) {
        putU32(chunk, word);
    }

    Bytes tables;
    putU16(tables, 1);
    putU16(tables, 2);
    putU32(tables, 100);
    putU32(tables, 5);
    putU32(tables, 5);
    putU32(tables, 0);
    putU32(tables, 20);
    putU32(tables, 3);
    putU32(tables, nodeTable);
    putU32(tables, outputTable);
    putU32(tables, defaults);

    return FuzzAssembly::assemblyImage(0x1234, chunk, tables);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Bytes image = assembly();
    LinkerSetup* setup = nullptr;
    LinkSession* session = nullptr;
    linkerSetupCreate(&setup, 0x10003, 27);
    linkSessionCreate(&session, setup);
    LinkSourceDesc source;
    source.pointer = image.data();
    source.size = image.size();
    source.callerTag = 0x51;
    if (linkSessionAddSource(session, &source) != LinkResult::kOk) {
        std::abort();
    }
    const void* binary = nullptr;
    if (linkSessionBuild(session, &binary, nullptr) != LinkResult::kOk) {
        std::abort();
    }

    const std::unique_ptr<std::uint8_t[]> previous(new std::uint8_t[size]);
    if (size != 0) {
        std::memcpy(previous.get(), data, size);
    }
    const void* map = nullptr;
    std::uint64_t mapSize = 0;
    const std::uint32_t result = linkSessionMakeCacheMap(session, &map, &mapSize, previous.get());
    if (result == LinkResult::kOk) {
        StandInEngine::CacheMapView view;
        if (!StandInEngine::CacheMapReader::read(std::span(static_cast<const std::uint8_t*>(map), mapSize), view).ok()) {
            std::abort();
        }
    } else if (result != LinkResult::kBadCacheMap) {
        std::abort();
    }
    linkSessionDestroy(session);
    linkerSetupDestroy(setup);
    return 0;
}
