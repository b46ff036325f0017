// Walking a multi-megabyte package: archive decoding, entry extraction and
// the assembly checks, as a package load does before the description parse.
#include "linker/linker.h"
#include "tests/kit/assembly_writer.h"
#include "tests/kit/qntar_writer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// A package of `graphs` assemblies, each with `nodes` nodes of incompressible
// bytes, plus a description and an icon per graph.
std::vector<std::uint8_t> makePackage(int graphs, int nodes, TestKit::QntarWriter::Compression compression)
{
    // The fixed seed repeats the same bytes for the same arguments, so both compression modes are
    // measured on identical node bodies.
    std::mt19937 random(1234);
    TestKit::QntarWriter writer;
    for (int g = 0; g < graphs; ++g) {
        TestKit::AssemblyWriter assembly;
        assembly.assemblyUid(0x1000u + static_cast<std::uint32_t>(g));
        for (int n = 0; n < nodes; ++n) {
            // With 2000 nodes this makes 2000 * 256 = 512,000 random bytes per assembly, or
            // 8,192,000 for 16 graphs.
            TestKit::Bytes body(256);
            for (auto& b : body) {
                b = static_cast<std::uint8_t>(random());
            }
            assembly.node(std::move(body));
        }
        assembly.output(0x10u + static_cast<std::uint32_t>(g), TestKit::valueOutputDescriptor(0), 0);
        // Each graph gets its own folder (g = 15 gives assemblies/content/1015/), so the equal
        // file names inside do not collide.
        std::string folder = "assemblies/content/" + std::to_string(1000 + g) + "/";
        writer.file(folder + "g.qntasm", assembly.build());
        writer.file(folder + "g.xml", std::string("<qntdescription/>"));
        writer.file(folder + "icon.png", TestKit::Bytes(4096, static_cast<std::uint8_t>(g)));
    }
    return writer.build(compression);
}

struct WalkCounts {
    std::uint64_t assemblies = 0;
    std::uint64_t resources = 0;
};

// The callback finds its counter through the session's user pointer. That must already point to a
// live WalkCounts when the buffer is added, otherwise the cast and increment touch the wrong
// memory.
bool countAssembly(LinkSession* session, const char16_t*, const void*, std::uint64_t)
{
    void* user = nullptr;
    linkSessionGetUserData(session, &user);
    ++static_cast<WalkCounts*>(user)->assemblies;
    return true;
}

bool countResource(LinkSession* session, const char16_t*, const void*, std::uint64_t)
{
    void* user = nullptr;
    linkSessionGetUserData(session, &user);
    ++static_cast<WalkCounts*>(user)->resources;
    return true;
}

void walkPackage(benchmark::State& state, TestKit::QntarWriter::Compression compression)
{
    const auto package = makePackage(static_cast<int>(state.range(0)), 2000, compression);
    if (package.empty()) {
        state.SkipWithError("the test kit could not write the package");
        return;
    }
    LinkerSetup* setup = nullptr;
    // The setup and its callbacks are made once for the whole loop; sessions are made per
    // iteration, so their creation and destruction are part of the measured time.
    linkerSetupCreate(&setup, 0x10003, 0);
    linkerSetupSetCallback(setup, LINKER_CB_ASSEMBLY, &countAssembly);
    linkerSetupSetCallback(setup, LINKER_CB_RESOURCE_PATH, &countResource);
    for (auto _ : state) {
        WalkCounts counts;
        LinkSession* session = nullptr;
        linkSessionCreate(&session, setup);
        linkSessionSetUserData(session, &counts);
        std::uint32_t result = linkSessionAddBuffer(session, package.data(), package.size());
        // The result is already held in a local, so the session can go before the check and the
        // failing path leaves none behind.
        linkSessionDestroy(session);
        // Arg(4) must lead to exactly four countAssembly calls; a walk that reports kOk but misses
        // an assembly still fails.
        if (result != LinkResult::kOk || counts.assemblies != static_cast<std::uint64_t>(state.range(0))) {
            state.SkipWithError("the package walk failed");
            break;
        }
        benchmark::DoNotOptimize(counts);
    }
    linkerSetupDestroy(setup);
    // Counts the bytes of the finished archive, so the Lzma2 rate is per compressed byte.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(package.size()));
}

void BM_PackageWalkLzma2(benchmark::State& state) { walkPackage(state, TestKit::QntarWriter::Compression::Lzma2); }
void BM_PackageWalkStored(benchmark::State& state) { walkPackage(state, TestKit::QntarWriter::Compression::Store); }

BENCHMARK(BM_PackageWalkLzma2)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageWalkStored)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace
