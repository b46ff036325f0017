// The render bridge with the stand-in CPU engine on the bytecode platform:
// the hand-off of each output from enqueueing its graph to taking its
// result, and on a scene of 50 graph instances the cost of rendering again
// after one input change (the value is pushed, nothing is relinked) and of
// the relink when one graph is added.
#include "framework/model/output_instance.h"
#include "framework/render/renderer.h"
#include "tests/kit/render_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Korvane::GraphInstance;
using Korvane::RenderBudget;
using Korvane::Renderer;
using Korvane::Testing::TestGraph;
using Korvane::Testing::TestPackage;

constexpr std::size_t kSceneGraphs = 50;

// A renderer on the bytecode engine with `count` instances of the test
// package's graph, every output rendered once (the first link).
struct Scene {
    explicit Scene(std::size_t count)
        : module(Korvane::Testing::bytecodeEngine()),
          renderer(std::make_unique<Renderer>(RenderBudget{256ull << 20, 2, 15}, module.handle()))
    {
        for (std::size_t i = 0; i < count; ++i) {
            graphs.push_back(std::make_unique<TestGraph>(package));
        }
        dirtyAll();
        rendered = render(graphs);
    }
    ~Scene() { renderer.reset(); }

    void dirtyAll() const
    {
        for (const auto& graph : graphs) {
            for (Korvane::OutputInstance* output : graph->instance->outputs()) {
                output->markDirty();
            }
        }
    }

    // Enqueues the graphs, renders synchronously and takes every result;
    // the number of results taken.
    std::size_t render(const std::vector<std::unique_ptr<TestGraph>>& which) const
    {
        for (const auto& graph : which) {
            renderer->enqueueGraph(*graph->instance);
        }
        renderer->startRun(0, 0);
        std::size_t taken = 0;
        for (const auto& graph : which) {
            for (Korvane::OutputInstance* output : graph->instance->outputs()) {
                taken += output->takeResult() != nullptr ? 1 : 0;
            }
        }
        return taken;
    }

    std::uint64_t engineLoads() const { return module.logOf({"HandleInit"}).size(); }

    TestKit::StandInModule& module;
    TestPackage package;
    std::vector<std::unique_ptr<TestGraph>> graphs;
    std::unique_ptr<Renderer> renderer;
    std::size_t rendered = 0;
};

// Every output of `range(0)` graphs rendered again in one synchronous run:
// enqueue, link check, input and output pushes, the engine's start, the
// reports and the results taken from the output queues.
void BM_RenderHandOff(benchmark::State& state)
{
    Scene scene(static_cast<std::size_t>(state.range(0)));
    const std::size_t outputs = scene.graphs.size() * 2;
    if (scene.rendered != outputs) {
        state.SkipWithError("the first run did not compute every output");
        return;
    }
    for (auto _ : state) {
        scene.dirtyAll();
        if (scene.render(scene.graphs) != outputs) {
            state.SkipWithError("an output had no result");
            break;
        }
    }
    state.counters["per_output"] = benchmark::Counter(static_cast<double>(state.iterations()) * outputs,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One float input of one graph of the scene changes, and the output it
// alters is rendered again: the value goes to the engine as an input push,
// the binary stays.
void BM_RenderAfterInputChange(benchmark::State& state)
{
    Scene scene(kSceneGraphs);
    const std::uint64_t loads = scene.engineLoads();
    std::size_t next = 0;
    for (auto _ : state) {
        TestGraph& graph = *scene.graphs[next];
        next = (next + 1) % scene.graphs.size();
        graph.level().setValue(graph.level().value() == 0.75f ? 0.25f : 0.75f);
        scene.renderer->enqueueGraph(*graph.instance);
        scene.renderer->startRun(0, 0);
        if (graph.instance->outputs()[1]->takeResult() == nullptr) {
            state.SkipWithError("the changed output had no result");
            break;
        }
    }
    if (scene.engineLoads() != loads) {
        state.SkipWithError("an input change relinked the scene");
    }
}

// A graph instance joins the scene and is rendered: every graph is linked
// into a new binary that the engine loads before the start. The instance
// added in the previous round is destroyed outside the timing, so each
// round links the 50 graphs of the scene and one more.
void BM_RelinkOneGraphAdded(benchmark::State& state)
{
    Scene scene(kSceneGraphs);
    const std::uint64_t loads = scene.engineLoads();
    std::vector<std::unique_ptr<TestGraph>> added;
    for (auto _ : state) {
        state.PauseTiming();
        added.clear();
        added.push_back(std::make_unique<TestGraph>(scene.package));
        state.ResumeTiming();
        if (scene.render(added) != 2) {
            state.SkipWithError("the added graph had no result");
            break;
        }
    }
    if (scene.engineLoads() - loads != static_cast<std::uint64_t>(state.iterations())) {
        state.SkipWithError("an added graph did not relink the scene");
    }
    state.counters["graphs"] = static_cast<double>(kSceneGraphs + 1);
}

} // namespace

// The work happens on the render thread: timed in wall time.
BENCHMARK(BM_RenderHandOff)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderAfterInputChange)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelinkOneGraphAdded)->UseRealTime()->Unit(benchmark::kMicrosecond);
