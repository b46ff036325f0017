// A drag of a float input's slider in the open material editor until the
// graph texture map shows the image of the last value, against the render
// bridge's own run after one input change, in the same run, alternating:
//  - the drag: the slider of the input's FloatSliderWidget (found by the
//    input's identifier on the editor's page, under Qt's offscreen
//    platform) set to positions 1 to 100 one step at a time, the host's
//    main-thread tasks run between steps as the host's message loop runs
//    them between mouse moves, then pumped until the node's bitmap (the one
//    the host reads) holds the image of position 100; before each drag the
//    slider goes back to 0 and the bitmap shows that value again (not
//    timed);
//  - the bridge: the same package's graph instance on a renderer made once,
//    its input changed, enqueued, one synchronous run, the result taken.
// After each drag, untimed, every pixel of the bitmap is checked. One image
// output of 1024 x 1024 pixels whose colour is the input's value, on the
// stand-in CPU engine (its x86 platform, on which it runs the value
// function). The node is made from the plug-in's class descriptor in this
// process and its editor opened as the host driver opens it. Prints the
// ratio of the two; goal 3 or below.
#include "bench/plugin_bench.h"
#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/output_instance.h"
#include "framework/model/package_desc.h"
#include "framework/model/render_result.h"
#include "framework/render/renderer.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/render_service.h"
#include "plugin/nodes/graph_node.h"
#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/qntar_writer.h"
#include "tests/kit/stand_in_module.h"

#include "material_editor.h"

#include <Animatable.h>
#include <bitmap.h>
#include <host_controls.h>
#include <iparamb2.h>

#include <QApplication>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bench::Seconds;
using Bench::HostForm;

using Clock = std::chrono::steady_clock;
using Zel::Max::Nodes::GraphNode;
namespace fs = std::filesystem;

constexpr ParamID kPackagePathParam = 2;
constexpr std::uint32_t kSideExponent = 10; // 1024
constexpr int kSteps = 100;
// The stand-in CPU engine's x86 platform, whose value functions it runs.
constexpr std::uint32_t kSse2Platform = 19;
constexpr std::chrono::seconds kWait(30);

// One graph: float input "level" (uid 5, 0 to 1) whose value is the colour
// of image output 100.
std::vector<std::uint8_t> PackageBytes()
{
    TestKit::EngineGraphWriter g(0x5D5D);
    g.floatInput(5, 0.0f);
    g.imageOutput(100,
                  g.uniformFunction(TestKit::EngineGraphWriter::addInputFunction(5, 0.0f), true, kSideExponent,
                                    kSideExponent),
                  0, 0);
    const std::string xml =
        "<qntdescription asmuid=\"23901\"><graphs><graph label=\"Drag\" pkgurl=\"pkg://Drag\">"
        "<outputs><output uid=\"100\" identifier=\"colour\" format=\"0\"/></outputs><inputs>"
        "<input identifier=\"level\" uid=\"5\" type=\"0\" default=\"0\" alteroutputs=\"100\">"
        "<inputgui label=\"Level\" widget=\"slider\"><guiwidget min=\"0\" max=\"1\"/></inputgui></input>"
        "</inputs></graph></graphs></qntdescription>";
    return TestKit::QntarWriter()
        .file("assemblies/content/0000/p.qntasm", g.build())
        .file("assemblies/content/0000/p.xml", std::string_view(xml))
        .build(TestKit::QntarWriter::Compression::Store);
}

// The Qt application the editor's widgets need, offscreen unless the
// environment names a platform.
QApplication& Application()
{
    static int argc = 1;
    static char name[] = "bench_slider_drag";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static QApplication app(argc, argv);
    return app;
}

// The first pixel of the bitmap the node shows; a null colour when it shows
// none. The image is one colour.
BMM_Color_64 ShownPixel(GraphNode& node)
{
    BMM_Color_64 pixel {};
    if (Bitmap* bitmap = node.GetBitmap(0)) {
        bitmap->GetPixels(0, 0, 1, &pixel);
    }
    return pixel;
}

// True when every pixel of the shown bitmap is `pixel` and the bitmap has
// the output's size.
bool ShowsEverywhere(GraphNode& node, const BMM_Color_64& pixel)
{
    Bitmap* bitmap = node.GetBitmap(0);
    if (bitmap == nullptr || bitmap->Width() != (1 << kSideExponent) || bitmap->Height() != (1 << kSideExponent)) {
        return false;
    }
    std::vector<BMM_Color_64> row(static_cast<std::size_t>(bitmap->Width()));
    for (int y = 0; y < bitmap->Height(); ++y) {
        bitmap->GetPixels(0, y, bitmap->Width(), row.data());
        for (const BMM_Color_64& p : row) {
            if (!(p == pixel)) {
                return false;
            }
        }
    }
    return true;
}

bool WaitUntilShown(GraphNode& node, const BMM_Color_64& pixel)
{
    return HostControl::PumpMainThreadTasks([&] { return ShownPixel(node) == pixel; }, kWait);
}

// Every run of the render service finished and its results applied, with
// nothing left pending.
void Settle()
{
    for (int round = 0; round < 1000; ++round) {
        Zel::Max::GetRenderer().waitUntilIdle();
        if (HostControl::RunPendingMainThreadTasks() == 0 && Zel::Max::GetRenderService().PendingGraphs().empty()) {
            return;
        }
    }
}

void BM_SliderDragUntilTheLastValueIsShown(benchmark::State& state)
{
    Application();
    TestKit::StandInModule& module = TestKit::StandInModule::cpu();
    module.controls().setPlatformId(kSse2Platform);
    HostControl::SetMainThread();
    Zel::Max::SetEngineModule(module.handle());
    const fs::path root = fs::temp_directory_path() / ("qnt_bench_slider_drag_" + std::to_string(::getpid()));
    fs::create_directories(root);
    HostControl::SetFolderRoot(MSTR(HostForm(root)));
    const fs::path file = root / "drag.qntar";
    const std::vector<std::uint8_t> bytes = PackageBytes();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    // The node with its package loaded and rendered, its editor open.
    auto* node = static_cast<GraphNode*>(
        static_cast<Animatable*>(Zel::Max::Attributes::GetGraphNodeClassDesc()->Create(FALSE)));
    const std::u16string path = HostForm(file);
    static_cast<IParamBlock2*>(node->GetReference(1))->SetValue(kPackagePathParam, 0, path.c_str());
    auto editor = std::make_unique<MaxHost::MaterialEditor>(*node);
    QSlider* slider = nullptr;
    for (int i = 0; i < editor->Stack().NumPages() && slider == nullptr; ++i) {
        if (QWidget* page = editor->Stack().PageAt(i).widget.data()) {
            slider = page->findChild<QSlider*>(QStringLiteral("level"));
        }
    }

    Korvane::PackageDesc package(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                 Korvane::PixelFormatPolicy {0x60F, 0});
    Korvane::Vector<std::shared_ptr<Korvane::GraphInstance>> instances;
    Korvane::makeGraphInstances(instances, package);
    // The bridge alone on the same package, with the render service's budget.
    const Zel::Max::RendererSettings& settings = Zel::Max::GetRenderService().Settings();
    Korvane::Renderer bridge(Korvane::RenderBudget {settings.memory << 20, settings.coreCount, 15}, module.handle());

    auto cleanUp = [&] {
        editor.reset();
        Settle();
        node->DeleteMe();
        Zel::Max::DestroyRenderService();
        while (HostControl::RunPendingMainThreadTasks() > 0) {
        }
        Zel::Max::SetEngineModule(nullptr);
        HostControl::SetFolderRoot(MSTR());
        std::error_code ignored;
        fs::remove_all(root, ignored);
    };
    if (slider == nullptr || slider->maximum() != kSteps || instances.empty()) {
        state.SkipWithError("the editor shows no slider of 0 to 100 for the input");
        cleanUp();
        return;
    }
    auto& level = static_cast<Korvane::InputInstanceNumerical<float>&>(*instances[0]->inputs()[0]);

    // What the node shows at the first and at the last position, each after
    // every run has finished; the bridge's first run links.
    slider->setValue(kSteps);
    Settle();
    const BMM_Color_64 last = ShownPixel(*node);
    slider->setValue(0);
    Settle();
    const BMM_Color_64 first = ShownPixel(*node);
    level.setValue(1.0f);
    bridge.enqueueGraph(*instances[0]);
    bridge.startRun(0, 0);
    const bool bridgeGave = instances[0]->outputs()[0]->takeResult() != nullptr;
    if (first == last || !ShowsEverywhere(*node, first) || !bridgeGave) {
        state.SkipWithError("the node's image does not follow the slider, or the bridge gave no result");
        cleanUp();
        return;
    }

    double drag = 0;
    double alone = 0;
    bool bridgeValue = false;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int p = 1; p <= kSteps; ++p) {
            slider->setValue(p);
            HostControl::RunPendingMainThreadTasks();
        }
        const bool shown = WaitUntilShown(*node, last);
        const Clock::duration took = Clock::now() - start;
        if (!shown) {
            state.SkipWithError("the node never showed the last value's image");
            break;
        }
        drag += Seconds(took);
        state.SetIterationTime(Seconds(took));
        if (!ShowsEverywhere(*node, last)) {
            state.SkipWithError("the shown image is not the last value's everywhere");
            break;
        }

        start = Clock::now();
        level.setValue(bridgeValue ? 1.0f : 0.99f);
        bridge.enqueueGraph(*instances[0]);
        bridge.startRun(0, 0);
        const bool taken = instances[0]->outputs()[0]->takeResult() != nullptr;
        alone += Seconds(Clock::now() - start);
        bridgeValue = !bridgeValue;
        if (!taken) {
            state.SkipWithError("the bridge gave no result");
            break;
        }

        // Back to the first position, shown again.
        slider->setValue(0);
        if (!WaitUntilShown(*node, first)) {
            state.SkipWithError("the node never showed the first value's image again");
            break;
        }
    }
    cleanUp();
    state.counters["drag_ms"] = state.iterations() > 0 ? 1e3 * drag / static_cast<double>(state.iterations()) : 0;
    state.counters["bridge_ms"] = state.iterations() > 0 ? 1e3 * alone / static_cast<double>(state.iterations()) : 0;
    state.counters["ratio_to_bridge"] = alone > 0 ? drag / alone : 0;
    state.counters["goal_ratio"] = 3;
}

} // namespace

BENCHMARK(BM_SliderDragUntilTheLastValueIsShown)->UseManualTime()->Unit(benchmark::kMillisecond);
