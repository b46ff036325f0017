// Linking a large synthetic package for the bytecode CPU engine (platform
// 27): several graphs of a thousand and more engine nodes each, with node
// functions, wired into a chain, with a derived output, built into one
// engine binary with its layout table and cache map.
#include "linker/linker.h"
#include "tests/kit/engine_graph_writer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kPlatform = 27;

struct Package {
    std::vector<TestKit::Bytes> graphs;
    std::uint64_t nodes = 0;
    std::uint64_t bytes = 0;
};

// Graph g: input uid 1000 g + 1 (image) and + 2 (float), output 1000 g + 3
// on its last node. From the node reading the image input, each step adds a
// leaf (a uniform node of varied size, or every fourth step a function
// reading the float input) and a node combining the result so far with it,
// so every node is reached from the output.
Package makePackage(std::uint32_t graphs, std::uint32_t nodesPerGraph)
{
    Package package;
    for (std::uint32_t g = 0; g < graphs; ++g) {
        const std::uint32_t base = 1000 * (g + 1);
        TestKit::EngineGraphWriter writer(0x2000 + g);
        writer.imageInput(base + 1);
        writer.floatInput(base + 2, 0.5f);
        std::uint32_t last = writer.inputReader(base + 1, true);
        for (std::uint32_t step = 1; writer.nodeCount() + 2 <= nodesPerGraph; ++step) {
            std::uint32_t leaf = 0;
            if (step % 4 == 0) {
                const auto constant = static_cast<float>(step) * 0.125f + static_cast<float>(g);
                leaf = writer.functionNode(TestKit::EngineGraphWriter::addInputFunction(base + 2, constant));
            } else {
                leaf = writer.uniform((step & 1) != 0, step % 11, (step / 11) % 11);
            }
            last = writer.combine(last, leaf);
        }
        writer.imageOutput(base + 3, last, 2, 1);
        package.graphs.push_back(writer.build());
        package.nodes += writer.nodeCount();
        package.bytes += package.graphs.back().size();
    }
    return package;
}

// One relink as the renderer does it: sources, wires, a derived output,
// the build and the cache map against the previous build.
bool relink(LinkSession* session, const Package& package, const void*& previousMap, std::uint64_t& binaryBytes)
{
    std::uint32_t tag = 1;
    for (const TestKit::Bytes& graph : package.graphs) {
        LinkSourceDesc source;
        source.pointer = graph.data();
        source.size = graph.size();
        source.callerTag = tag++;
        linkSessionAddSource(session, &source);
    }
    for (std::uint32_t g = 1; g < package.graphs.size(); ++g) {
        linkSessionWire(session, 1000 * (g + 1) + 1, 1000 * g + 3);
    }
    OutputDerivation derivation;
    derivation.sourceOutputUid = 1000 * static_cast<std::uint32_t>(package.graphs.size()) + 3;
    derivation.width = 512;
    derivation.height = 512;
    std::uint32_t derived = 0;
    linkSessionDeriveOutput(session, &derived, &derivation);

    const void* binary = nullptr;
    std::uint64_t size = 0;
    const std::uint32_t built = linkSessionBuild(session, &binary, &size);
    binaryBytes += size;
    const void* map = nullptr;
    const std::uint32_t mapped = linkSessionMakeCacheMap(session, &map, nullptr, previousMap);
    previousMap = map;
    return built == LinkResult::kOk && mapped == LinkResult::kOk;
}

void BM_LinkPackage(benchmark::State& state)
{
    const Package package =
        makePackage(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    LinkerSetup* setup = nullptr;
    LinkSession* session = nullptr;
    linkerSetupCreate(&setup, 0x10003, kPlatform);
    linkSessionCreate(&session, setup);

    const void* previousMap = nullptr;
    std::uint64_t binaryBytes = 0;
    for (auto _ : state) {
        if (!relink(session, package, previousMap, binaryBytes)) {
            state.SkipWithError("the link failed");
            break;
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["nodes"] = benchmark::Counter(static_cast<double>(package.nodes) * iterations,
                                                 benchmark::Counter::kIsRate);
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(package.bytes) * iterations,
                                                 benchmark::Counter::kIsRate);
    state.counters["binary_bytes"] = benchmark::Counter(static_cast<double>(binaryBytes) / iterations);

    linkSessionDestroy(session);
    linkerSetupDestroy(setup);
}

} // namespace

BENCHMARK(BM_LinkPackage)->Args({4, 1024})->Args({8, 2048})->Unit(benchmark::kMillisecond);
