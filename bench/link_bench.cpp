// Linking a large synthetic package for the bytecode CPU engine (platform
// 27): several graphs of a thousand and more engine nodes each, with node
// functions, wired into a chain, with a derived output, built into one
// engine binary with its layout table and cache map.
#include "bench/bench_package.h"
#include "linker/linker.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr std::uint32_t kPlatform = 27;

void BM_LinkPackage(benchmark::State& state)
{
    const Bench::LinkPackage package =
        Bench::makeLinkPackage(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    LinkerSetup* setup = nullptr;
    LinkSession* session = nullptr;
    linkerSetupCreate(&setup, 0x10003, kPlatform);
    linkSessionCreate(&session, setup);

    const void* previousMap = nullptr;
    std::uint64_t binaryBytes = 0;
    for (auto _ : state) {
        if (!Bench::relink(session, package, 512, previousMap, binaryBytes)) {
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

// One graph of 1k and of 100k nodes besides the chains: the time per node
// of the two should stay about the same.
BENCHMARK(BM_LinkPackage)
    ->Args({1, 1000})
    ->Args({4, 1024})
    ->Args({8, 2048})
    ->Args({1, 100000})
    ->Unit(benchmark::kMillisecond);
