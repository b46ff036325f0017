// The bake of the staged sample package on the stand-in CPU engine (x86-64
// machine code), whole and in parts, in one run: the whole bake opens the
// package file, makes the graph instances, links and renders every graph
// with a fresh renderer and writes each image as a PNG file; the parts time
// the package open, the link of the graphs' assemblies, the engine render
// with the binary already linked and the image writing alone. Each iteration
// reports whole / (sum of the parts) as the counter "whole/parts" (goal: at
// most 1.25) with each part in milliseconds.
#include "framework/model/graph_instance.h"
#include "framework/model/input_desc_base.h"
#include "framework/model/output_instance.h"
#include "framework/model/package_desc.h"
#include "framework/render/render_result_image.h"
#include "framework/render/renderer.h"
#include "linker/codegen/core/code_gen_drivers.h"
#include "linker/linker.h"
#include "tests/kit/sample_package.h"
#include "tests/kit/stand_in_module.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Korvane::GraphInstance;
using Korvane::PackageDesc;
using Korvane::RenderResultPtr;

constexpr std::uint32_t kCpuPlatform = 19;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::unique_ptr<PackageDesc> openPackage()
{
    const std::string path = QNT_SAMPLE_PACKAGE;
    const std::u16string wide(path.begin(), path.end()); // the build paths are ASCII
    return std::make_unique<PackageDesc>(wide.c_str(), Korvane::PixelFormatPolicy{});
}

std::vector<std::shared_ptr<GraphInstance>> instancesOf(const PackageDesc& package)
{
    std::vector<std::shared_ptr<GraphInstance>> graphs;
    for (const Korvane::PackageGraphDesc& desc : package.graphDescs()) {
        graphs.push_back(GraphInstance::create(desc));
    }
    return graphs;
}

// Renders every output of the graphs in one synchronous run; the results.
std::vector<RenderResultPtr> render(Korvane::Renderer& renderer, const std::vector<std::shared_ptr<GraphInstance>>& graphs)
{
    for (const auto& graph : graphs) {
        for (Korvane::OutputInstance* output : graph->outputs()) {
            output->markDirty();
        }
        renderer.enqueueGraph(*graph);
    }
    renderer.startRun(0, 0);
    std::vector<RenderResultPtr> results;
    for (const auto& graph : graphs) {
        for (Korvane::OutputInstance* output : graph->outputs()) {
            results.push_back(output->takeResult());
        }
    }
    return results;
}

// Writes each 8-bit image result as a PNG file into the folder.
void writeImages(const std::vector<RenderResultPtr>& results, const std::filesystem::path& folder)
{
    int n = 0;
    for (const RenderResultPtr& result : results) {
        if (!result || result->type() != Korvane::kImage) {
            continue;
        }
        const auto& texture = static_cast<const Korvane::RenderResultImage&>(*result).texture().texture;
        const QImage image(static_cast<const uchar*>(texture.pixels), texture.width, texture.height,
                           4 * texture.width, QImage::Format_RGBA8888);
        image.save(QString::fromStdString((folder / ("output" + std::to_string(n++) + ".png")).string()), "PNG");
    }
}

// Links the package's assembly once per graph, as the renderer's link of
// all its graphs does, for the engine's CPU platform; false when the link
// fails.
bool linkAssemblies(const PackageDesc& package, std::size_t graphs)
{
    LinkerSetup* setup = nullptr;
    LinkSession* session = nullptr;
    linkerSetupCreate(&setup, 0x10003, kCpuPlatform);
    linkSessionCreate(&session, setup);
    const Korvane::Text* assembly = package.assemblyBytes();
    for (std::size_t i = 0; i < graphs && assembly != nullptr; ++i) {
        LinkSourceDesc source;
        source.pointer = assembly->data();
        source.size = assembly->size();
        source.callerTag = i + 1;
        linkSessionAddSource(session, &source);
    }
    const void* binary = nullptr;
    std::uint64_t size = 0;
    const bool built = linkSessionBuild(session, &binary, &size) == 0 && size != 0;
    benchmark::DoNotOptimize(binary);
    linkSessionDestroy(session);
    linkerSetupDestroy(setup);
    return built;
}

void BM_SamplePackageBake(benchmark::State& state)
{
    TestKit::StandInModule& module = TestKit::StandInModule::cpu();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qnt_bake_bench";
    std::filesystem::create_directories(folder);
    installAllCodeGenDrivers();
    const auto wholeBake = [&] {
        const std::unique_ptr<PackageDesc> package = openPackage();
        const auto graphs = instancesOf(*package);
        Korvane::Renderer renderer(Korvane::RenderBudget{256ull << 20, 2, 15}, module.handle());
        writeImages(render(renderer, graphs), folder);
    };
    // Once untimed: what a process does only once (the image writer's first
    // use, the engine's first context) stays out of the figures.
    wholeBake();
    double open = 0, link = 0, engine = 0, write = 0, whole = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        wholeBake();
        const double wholeMs = millisecondsSince(start);
        state.SetIterationTime(wholeMs / 1000.0);
        whole += wholeMs;

        // The parts.
        Clock::time_point at = Clock::now();
        const std::unique_ptr<PackageDesc> package = openPackage();
        open += millisecondsSince(at);
        const auto graphs = instancesOf(*package);
        at = Clock::now();
        if (!linkAssemblies(*package, graphs.size())) {
            state.SkipWithError("the sample package does not link");
            break;
        }
        link += millisecondsSince(at);
        Korvane::Renderer renderer(Korvane::RenderBudget{256ull << 20, 2, 15}, module.handle());
        render(renderer, graphs); // links; the next run renders only
        at = Clock::now();
        const std::vector<RenderResultPtr> results = render(renderer, graphs);
        engine += millisecondsSince(at);
        at = Clock::now();
        writeImages(results, folder);
        write += millisecondsSince(at);
    }
    std::filesystem::remove_all(folder);
    installCodeGenDrivers(nullptr);
    const double n = static_cast<double>(state.iterations());
    state.counters["open_ms"] = open / n;
    state.counters["link_ms"] = link / n;
    state.counters["engine_ms"] = engine / n;
    state.counters["write_ms"] = write / n;
    state.counters["whole_ms"] = whole / n;
    state.counters["whole/parts"] = whole / (open + link + engine + write);
}
BENCHMARK(BM_SamplePackageBake)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
