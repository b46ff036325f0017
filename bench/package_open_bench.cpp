// Opening a multi-megabyte package as a package load does: the archive walk,
// the assembly checks and the description parse into a Korvane::PackageDesc,
// and the description parse alone (stored assembly bytes with their text).
#include "bench/bench_package.h"
#include "framework/model/package_desc.h"
#include "framework/model/pixel_format_policy.h"
#include "tests/kit/qntar_writer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr Korvane::PixelFormatPolicy kLoadPolicy {0x60F, 0};

struct Fixture {
    std::string description;
    TestKit::Bytes assembly;
    std::vector<std::uint8_t> archive;
};

// Built on the first call and then shared, so both benchmarks pay for the package once. Each
// fetches it before its loop, which keeps the building out of the measured time.
const Fixture& fixture()
{
    static const Fixture made = [] {
        Fixture f;
        // The 24 here is the graph count both benchmarks later expect from graphDescs(), so it has
        // to change together with those checks.
        f.description = Bench::makeDescription(24, 80);
        f.assembly = Bench::makeAssembly(4660, 24, 8000, 512, 99);
        TestKit::QntarWriter writer;
        writer.file("assemblies/content/0000/bench.qntasm", f.assembly);
        writer.file("assemblies/content/0000/bench.xml", f.description);
        for (int i = 0; i < 24; ++i) {
            writer.file("assemblies/content/0000/icons/" + std::to_string(i) + ".png", TestKit::Bytes(8192, 7));
        }
        f.archive = writer.build();
        return f;
    }();
    return made;
}

void BM_PackageOpenFromArchive(benchmark::State& state)
{
    const Fixture& f = fixture();
    // An empty archive is taken as a failed build and ends the benchmark before anything is timed.
    if (f.archive.empty()) {
        state.SkipWithError("the test kit could not write the package");
        return;
    }
    for (auto _ : state) {
        // Construction and destruction both fall inside the iteration, so releasing the parsed
        // package counts towards its time.
        Korvane::PackageDesc package(f.archive.data(), f.archive.size(), kLoadPolicy);
        if (package.graphDescs().size() != 24) {
            state.SkipWithError("the package did not open");
            break;
        }
        benchmark::DoNotOptimize(package.graphDescs().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.archive.size()));
}

void BM_DescriptionParse(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        Korvane::PackageDesc package(f.assembly.data(), f.assembly.size(), f.description.c_str(), kLoadPolicy);
        // Without this check a parse that gives up early would be reported as a very fast one.
        if (package.graphDescs().size() != 24) {
            state.SkipWithError("the description did not parse");
            break;
        }
        benchmark::DoNotOptimize(package.graphDescs().data());
    }
    // The rate counts the description text alone, although the assembly bytes are passed in too,
    // so it has a different base from the archive benchmark's rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(f.description.size()));
}

BENCHMARK(BM_PackageOpenFromArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescriptionParse)->Unit(benchmark::kMillisecond);

} // namespace
