// Choosing a package file on a graph texture map until its bitmap is
// filled, against the render bridge alone in the same run, alternating:
//  - the node: parameter 2 of "params" set on a new node (the set returns
//    once the package has loaded, rendered and filled the output texture
//    map's bitmap: one image output), the node deleted afterwards;
//  - the bridge: the package description from the file's bytes, its graph
//    instances, one synchronous run on a renderer made once, the result
//    taken.
// On the stand-in CPU engine (bytecode platform), one uniform output of 256
// and of 2048 pixels square. Prints the ratio of the two; goal 1.3 or below.
#include "bench/plugin_bench.h"
#include "framework/model/graph_instance.h"
#include "framework/model/output_instance.h"
#include "framework/model/package_desc.h"
#include "framework/model/render_result.h"
#include "framework/render/renderer.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/render_service.h"
#include "plugin/nodes/graph_node.h"
#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/qntar_writer.h"
#include "tests/kit/render_fixture.h"

#include <Animatable.h>
#include <host_controls.h>
#include <iparamb2.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bench::Seconds;
using Bench::HostForm;

using Clock = std::chrono::steady_clock;
using Zel::Max::Nodes::GraphNode;
namespace fs = std::filesystem;

constexpr ParamID kPackagePathParam = 2;

// A package of one graph whose one image output is a uniform colour of
// 2^exponent pixels square.
std::vector<std::uint8_t> PackageBytes(std::uint32_t exponent)
{
    TestKit::EngineGraphWriter g(0x4242);
    g.floatInput(5, 0.5f);
    g.imageOutput(100, g.uniformValue(true, {0.25f, 0.5f, 0.75f, 1.0f}, exponent, exponent), 0, 0);
    const std::string xml = "<qntdescription asmuid=\"16962\"><graphs><graph label=\"Bench\" pkgurl=\"pkg://Bench\">"
                            "<outputs><output uid=\"100\" identifier=\"colour\" format=\"0\"/></outputs><inputs>"
                            "<input identifier=\"level\" uid=\"5\" type=\"0\" default=\"0.5\"/></inputs></graph>"
                            "</graphs></qntdescription>";
    return TestKit::QntarWriter()
        .file("assemblies/content/0000/p.qntasm", g.build())
        .file("assemblies/content/0000/p.xml", std::string_view(xml))
        .build(TestKit::QntarWriter::Compression::Store);
}

void BM_ChoosingAPackageFileUntilTheBitmapIsFilled(benchmark::State& state)
{
    const auto exponent = static_cast<std::uint32_t>(state.range(0));
    TestKit::StandInModule& module = Korvane::Testing::bytecodeEngine();
    HostControl::SetMainThread();
    Zel::Max::SetEngineModule(module.handle());
    const fs::path root = fs::temp_directory_path() / ("qnt_bench_graph_node_load_" + std::to_string(::getpid()));
    fs::create_directories(root);
    HostControl::SetFolderRoot(MSTR(HostForm(root)));
    const fs::path file = root / "bench.qntar";
    {
        const std::vector<std::uint8_t> bytes = PackageBytes(exponent);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    const std::u16string path = HostForm(file);
    Korvane::Renderer bridge(Korvane::RenderBudget {512ull << 20, 1, 15}, module.handle());

    double node = 0;
    double alone = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        auto* made = static_cast<GraphNode*>(
            static_cast<Animatable*>(Zel::Max::Attributes::GetGraphNodeClassDesc()->Create(FALSE)));
        static_cast<IParamBlock2*>(made->GetReference(1))->SetValue(kPackagePathParam, 0, path.c_str());
        const Clock::duration took = Clock::now() - start;
        const bool filled = made->GetOutputNodes().size() == 1 && made->GetBitmap(0) != nullptr &&
                            made->GetBitmap(0)->Width() == (1 << exponent);
        made->DeleteMe();
        while (HostControl::RunPendingMainThreadTasks() > 0) {
        }
        if (!filled) {
            state.SkipWithError("the node's bitmap was not filled");
            break;
        }
        node += Seconds(took);
        state.SetIterationTime(Seconds(took));

        start = Clock::now();
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Korvane::PackageDesc package(bytes.data(), bytes.size(), Korvane::PixelFormatPolicy {0x60F, 0});
        Korvane::Vector<std::shared_ptr<Korvane::GraphInstance>> instances;
        Korvane::makeGraphInstances(instances, package);
        bridge.enqueueGraph(*instances[0]);
        bridge.startRun(0, 0);
        const bool taken = instances[0]->outputs()[0]->takeResult() != nullptr;
        alone += Seconds(Clock::now() - start);
        if (!taken) {
            state.SkipWithError("the bridge gave no result");
            break;
        }
    }
    Zel::Max::DestroyRenderService();
    while (HostControl::RunPendingMainThreadTasks() > 0) {
    }
    Zel::Max::SetEngineModule(nullptr);
    HostControl::SetFolderRoot(MSTR());
    std::error_code ignored;
    fs::remove_all(root, ignored);
    state.counters["ratio_to_bridge"] = alone > 0 ? node / alone : 0;
    state.counters["goal_ratio"] = 1.3;
}

} // namespace

BENCHMARK(BM_ChoosingAPackageFileUntilTheBitmapIsFilled)
    ->Arg(8)
    ->Arg(11)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
