// Makes the cache map of a small link against an arbitrary previous map
// through the flat interface, which is handed the previous map's address
// only: its length is unknown, so every read must stay within the 16-byte
// header and the diff and table lengths that header states. The fuzzed
// bytes lie in a heap block of exactly that size (zero-filled where the
// input is shorter), so a read past what the header promises shows up.
// Whatever map is made must read back through the stand-in engine's cache
// map reader.
#include "fuzz/fuzz_assembly.h"
#include "linker/linker.h"
#include "platform/engine/cache_map_reader.h"

#include <algorithm>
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

// Maps promising more than this are left out: the writer may read all of it.
constexpr std::uint64_t kMaxPromised = 1u << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Bytes image = assembly();
    // The header as the writer reads it (short inputs end in zeros), and the
    // bytes it promises.
    std::uint8_t header[16] = {};
    if (size != 0) {
        std::memcpy(header, data, std::min<std::size_t>(size, sizeof header));
    }
    std::uint32_t lengths[2] = {0, 0};
    std::memcpy(lengths, header + 8, 8);
    const std::uint64_t promised = sizeof header + std::uint64_t{lengths[0]} + lengths[1];
    if (promised > kMaxPromised) {
        return 0;
    }
    const std::unique_ptr<std::uint8_t[]> previous(new std::uint8_t[promised]());
    if (size != 0) {
        std::memcpy(previous.get(), data, static_cast<std::size_t>(std::min<std::uint64_t>(size, promised)));
    }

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
