// Builds random two-graph sessions for the bytecode CPU engine (platform 27)
// through the flat interface: two assemblies of engine nodes pushed as
// tagged memory sources, then wires, merges, fixed inputs, derived outputs,
// output choices and configurations drawn from the input, and a build. The
// binary must read back through the stand-in engine's reader, the cache map
// through its cache map reader, and the same session built again must give
// the same binary and a cache map against the first.
#include "fuzz/fuzz_assembly.h"
#include "linker/linker.h"
#include "platform/engine/cache_map_reader.h"
#include "platform/engine/engine_binary_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

using FuzzAssembly::Bytes;
using FuzzAssembly::putU16;
using FuzzAssembly::putU32;

constexpr std::uint32_t kPlatform = 27;

// The fuzz input, read a byte at a time; 0 once it runs out.
class Draw {
public:
    Draw(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint32_t byte() { return at_ < size_ ? data_[at_++] : 0u; }
    std::uint32_t below(std::uint32_t n) { return byte() % n; }
    bool flag() { return (byte() & 1u) != 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Graph {
    Bytes image;
    std::uint32_t outputs[2] = {0, 0};
    std::uint32_t imageInput = 0;
    std::uint32_t floatInput = 0;
};

// One assembly of 1 to 8 engine nodes: uniform nodes, nodes reading the
// image input and nodes reading two earlier nodes; two image outputs, an
// image input and a float input. Uids come from small ranges so that the
// two graphs collide.
Graph makeGraph(Draw& draw)
{
    Graph graph;
    graph.imageInput = 5 + draw.below(4);
    graph.floatInput = 20 + draw.below(4);
    const std::uint32_t nodeCount = 1 + draw.below(8);
    Bytes chunk;
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t i = 0; i < nodeCount; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(chunk.size()));
        const std::uint32_t choice = draw.byte();
        const std::uint32_t colour = choice >> 7;
        const std::uint32_t size = (draw.byte() & 0x77u) << 8;
        // A graph's first node has no earlier node to read.
        switch (i == 0 ? choice % 2 : choice % 3) {
        case 0: putU32(chunk, 12u | colour | size); break;
        case 1:
            putU32(chunk, 10u | colour | size | 1u << 24);
            putU32(chunk, graph.imageInput);
            break;
        default:
            putU32(chunk, 7u | size);
            putU32(chunk, 0x03020100u);
            putU32(chunk, draw.below(i));
            putU32(chunk, draw.below(i));
            break;
        }
    }
    const auto nodeTable = static_cast<std::uint32_t>(chunk.size());
    for (std::uint32_t offset : offsets) {
        putU32(chunk, offset);
    }
    const auto outputTable = static_cast<std::uint32_t>(chunk.size());
    for (std::uint32_t& uid : graph.outputs) {
        uid = 100 + draw.below(4);
        putU32(chunk, (draw.byte() & 0xFFu) | (draw.flag() ? 0x10000u : 0u)); // format << 4 | mipmaps
        putU32(chunk, draw.below(nodeCount));
    }
    const auto defaults = static_cast<std::uint32_t>(chunk.size());
    for (int w = 0; w < 4; ++w) {
        putU32(chunk, 0); // the image input's words
    }
    putU32(chunk, draw.byte() * 0x01010101u);

    Bytes tables;
    putU16(tables, 2);
    putU16(tables, 2);
    putU32(tables, graph.outputs[0]);
    putU32(tables, graph.outputs[1]);
    putU32(tables, 5);
    putU32(tables, graph.imageInput);
    putU32(tables, 0);
    putU32(tables, graph.floatInput);
    putU32(tables, nodeCount);
    putU32(tables, nodeTable);
    putU32(tables, outputTable);
    putU32(tables, defaults);

    graph.image = FuzzAssembly::assemblyImage(0x1234, chunk, tables);
    return graph;
}

float level(Draw& draw)
{
    static constexpr float kLevels[] = {0.0f, 1.0f, 0.25f, 0.8f, -2.0f};
    return kLevels[draw.below(5)];
}

std::uint32_t anyOutput(Draw& draw, const Graph* graphs, std::uint32_t derived)
{
    switch (draw.below(6)) {
    case 4: return derived;
    case 5: return draw.byte(); // usually unknown
    default: {
        const std::uint32_t pick = draw.below(4);
        return graphs[pick / 2].outputs[pick % 2];
    }
    }
}

// The requests, in an order the input chooses.
void request(Draw& draw, LinkSession* session, const Graph* graphs)
{
    std::uint32_t derived = 0;
    for (std::uint32_t n = draw.below(8); n > 0; --n) {
        switch (draw.below(7)) {
        case 0: linkSessionWire(session, graphs[1].imageInput, anyOutput(draw, graphs, derived)); break;
        case 1: linkSessionMergeInputs(session, graphs[draw.below(2)].floatInput, graphs[draw.below(2)].floatInput); break;
        case 2: {
            const std::uint32_t value[4] = {draw.byte(), 0, 0, 0};
            linkSessionFixInput(session, graphs[draw.below(2)].floatInput, draw.flag() ? value : nullptr);
            break;
        }
        case 3: {
            OutputDerivation d;
            d.format = static_cast<std::int32_t>(draw.byte()) - 16;
            d.mipmaps = static_cast<std::int32_t>(draw.below(24)) - 2;
            d.mode = static_cast<std::int32_t>(draw.below(4));
            d.width = static_cast<std::int32_t>(draw.byte() * draw.byte()) - 64;
            d.height = d.width > 0 ? static_cast<std::int32_t>(draw.byte() * 3) : -1;
            d.remap = draw.flag() ? 1u : 0u;
            d.sourceOutputUid = anyOutput(draw, graphs, derived);
            for (ChannelSource& channel : d.channels) {
                channel.sourceOutputUid = draw.flag() ? 0u : anyOutput(draw, graphs, derived);
                channel.sourceChannel = static_cast<std::int32_t>(draw.below(6));
                channel.low = level(draw);
                channel.high = level(draw);
            }
            d.levels = draw.flag() ? 1u : 0u;
            std::uint32_t uid = 0;
            if (linkSessionDeriveOutput(session, &uid, &d) == LinkResult::kOk) {
                derived = uid;
            }
            break;
        }
        case 4: linkSessionChooseOutputs(session, draw.below(3), anyOutput(draw, graphs, derived)); break;
        case 5:
            linkSessionConfigureOutput(session, anyOutput(draw, graphs, derived),
                                       static_cast<std::int32_t>(draw.byte()), static_cast<std::int32_t>(draw.below(18)) - 1);
            break;
        default: linkSessionWire(session, graphs[0].imageInput, anyOutput(draw, graphs, derived)); break;
        }
    }
}

// Pushes both graphs and the requests, builds, and checks the binary and
// the cache map; answers the binary's bytes.
Bytes linkOnce(const std::uint8_t* data, std::size_t size, LinkSession* session, const Graph* graphs,
               const void* previousMap, Bytes& mapOut)
{
    Draw draw(data, size);
    makeGraph(draw);
    makeGraph(draw); // the same draws as the graphs were made with
    for (int g = 0; g < 2; ++g) {
        LinkSourceDesc source;
        source.pointer = graphs[g].image.data();
        source.size = graphs[g].image.size();
        source.callerTag = draw.flag() ? 0x51u + static_cast<std::uint32_t>(g) : 0u;
        linkSessionAddSource(session, &source);
    }
    request(draw, session, graphs);

    const void* binary = nullptr;
    std::uint64_t binarySize = 0;
    if (linkSessionBuild(session, &binary, &binarySize) != LinkResult::kOk || binary == nullptr) {
        std::abort(); // no function nodes: the build always succeeds
    }
    const auto* bytes = static_cast<const std::uint8_t*>(binary);
    FuzzAssembly::requireReadableBinary(binary, binarySize);

    const void* map = nullptr;
    std::uint64_t mapSize = 0;
    const std::uint32_t result = linkSessionMakeCacheMap(session, &map, &mapSize, previousMap);
    mapOut.clear();
    if (result == LinkResult::kOk) {
        StandInEngine::CacheMapView mapView;
        const auto* mapBytes = static_cast<const std::uint8_t*>(map);
        if (!StandInEngine::CacheMapReader::read(std::span(mapBytes, mapSize), mapView).ok()) {
            std::abort();
        }
        mapOut.assign(mapBytes, mapBytes + mapSize);
    } else if (result != LinkResult::kNoLayoutTable) {
        std::abort();
    }
    return Bytes(bytes, bytes + binarySize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Draw draw(data, size);
    const Graph graphs[2] = {makeGraph(draw), makeGraph(draw)};

    LinkerSetup* setup = nullptr;
    LinkSession* session = nullptr;
    linkerSetupCreate(&setup, 0x10003, kPlatform);
    linkSessionCreate(&session, setup);

    Bytes firstMap;
    Bytes secondMap;
    const Bytes first = linkOnce(data, size, session, graphs, nullptr, firstMap);
    const Bytes second =
        linkOnce(data, size, session, graphs, firstMap.empty() ? nullptr : firstMap.data(), secondMap);
    if (first != second) {
        std::abort(); // the same link must give the same binary
    }

    linkSessionDestroy(session);
    linkerSetupDestroy(setup);
    return 0;
}
