// Opening a multi-megabyte package as a package load does: the archive walk,
// the assembly checks and the description parse into a Korvane::PackageDesc,
// and the description parse alone (stored assembly bytes with their text).
#include "framework/model/package_desc.h"
#include "framework/model/pixel_format_policy.h"
#include "tests/kit/assembly_writer.h"
#include "tests/kit/qntar_writer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr Korvane::PixelFormatPolicy kLoadPolicy {0x60F, 0};

// A description of `graphs` graphs with eight outputs and `inputs` inputs
// each, every input with its gui element and visibility expression.
std::string makeDescription(int graphs, int inputs)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qntdescription asmuid=\"4660\">\n";
    xml += "  <graphs count=\"" + std::to_string(graphs) + "\">\n";
    for (int g = 0; g < graphs; ++g) {
        const int base = 10000 * (g + 1);
        xml += "    <graph pkgurl=\"pkg://bench/" + std::to_string(g) + "\" label=\"Graph " + std::to_string(g) +
               "\" graphtype=\"material\" physicalSize=\"1.5,2,0\">\n      <outputs>\n";
        for (int o = 0; o < 8; ++o) {
            xml += "        <output uid=\"" + std::to_string(base + o) + "\" identifier=\"out" + std::to_string(o) +
                   "\" format=\"" + std::to_string(o % 2 == 0 ? 1 : 84) +
                   "\" width=\"1024\" height=\"1024\" mipmaps=\"2\"><outputgui label=\"Output\">"
                   "<channels><channel names=\"baseColor\" components=\"RGB\" colorspace=\"sRGB\"/></channels>"
                   "</outputgui></output>\n";
        }
        xml += "      </outputs>\n      <inputs>\n";
        for (int i = 0; i < inputs; ++i) {
            const std::string id = "in" + std::to_string(i);
            xml += "        <input identifier=\"" + id + "\" uid=\"" + std::to_string(base + 100 + i) +
                   "\" type=\"" + std::to_string(i % 4) + "\" default=\"0.25,0.5,0.75,1\" alteroutputs=\"" +
                   std::to_string(base + i % 8) + "," + std::to_string(base + (i + 3) % 8) +
                   "\"><inputgui label=\"Input " + std::to_string(i) +
                   "\" widget=\"slider\" visibleif=\"input.in0.x &gt; 0.5 &amp;&amp; input.in1 != 2\"/></input>\n";
        }
        xml += "      </inputs>\n    </graph>\n";
    }
    xml += "  </graphs>\n</qntdescription>\n";
    return xml;
}

// One assembly of `nodes` incompressible nodes, holding every output uid
// the description names.
TestKit::Bytes makeAssembly(int graphs, int nodes)
{
    std::mt19937 random(99);
    TestKit::AssemblyWriter assembly;
    assembly.assemblyUid(4660);
    for (int n = 0; n < nodes; ++n) {
        TestKit::Bytes body(512);
        for (auto& b : body) {
            b = static_cast<std::uint8_t>(random());
        }
        assembly.node(std::move(body));
    }
    for (int g = 0; g < graphs; ++g) {
        for (int o = 0; o < 8; ++o) {
            assembly.output(static_cast<std::uint32_t>(10000 * (g + 1) + o), TestKit::imageOutputDescriptor(1, 2, true), 0);
        }
    }
    return assembly.build();
}

struct Fixture {
    std::string description;
    TestKit::Bytes assembly;
    std::vector<std::uint8_t> archive;
};

const Fixture& fixture()
{
    static const Fixture made = [] {
        Fixture f;
        f.description = makeDescription(24, 80);
        f.assembly = makeAssembly(24, 8000);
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
    if (f.archive.empty()) {
        state.SkipWithError("the test kit could not write the package");
        return;
    }
    for (auto _ : state) {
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
        if (package.graphDescs().size() != 24) {
            state.SkipWithError("the description did not parse");
            break;
        }
        benchmark::DoNotOptimize(package.graphDescs().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(f.description.size()));
}

BENCHMARK(BM_PackageOpenFromArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescriptionParse)->Unit(benchmark::kMillisecond);

} // namespace
