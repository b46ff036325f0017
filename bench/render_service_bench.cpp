// The render service on the stand-in CPU engine (bytecode platform), against
// the render bridge's own synchronous hand-off measured in the same run:
//  - one request of a graph texture map until its outputs are applied on the
//    main thread, as a ratio to one hand-off of that graph (goal: within
//    1.2 times);
//  - 100 requests over 8 nodes while a run computes: the runs started (goal
//    2) and the time to the last delivery, as a ratio to one hand-off of the
//    8 graphs together (goal: within 2 times).
// The benchmark's thread is the host's main thread and pumps its tasks.
#include "bench/plugin_bench.h"
#include "framework/model/graph_instance.h"
#include "framework/model/output_instance.h"
#include "framework/model/render_token.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/render_service.h"
#include "plugin/nodes/graph_node.h"
#include "tests/kit/render_fixture.h"

#include <Animatable.h>
#include <host_controls.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace {

using Bench::Seconds;

using Clock = std::chrono::steady_clock;
using Zel::Max::Nodes::GraphNode;

// Graph texture maps carrying instances of the render fixture's package, the
// render service on the bytecode engine, and every output rendered once.
struct Scene {
    explicit Scene(std::size_t count) : module(Korvane::Testing::bytecodeEngine())
    {
        HostControl::SetMainThread();
        Zel::Max::SetEngineModule(module.handle());
        for (std::size_t i = 0; i < count; ++i) {
            auto* node = static_cast<GraphNode*>(
                static_cast<Animatable*>(Zel::Max::Attributes::GetGraphNodeClassDesc()->Create(FALSE)));
            std::shared_ptr<Korvane::GraphInstance> instance = package.instance();
            instance->setUserData(Animatable::GetHandleByAnim(node));
            node->GetGraphInstances().push_back(instance);
            nodes.push_back(node);
        }
        HandOff(); // the first link
    }
    ~Scene()
    {
        Zel::Max::DestroyRenderService();
        while (HostControl::RunPendingMainThreadTasks() > 0) {
        }
        for (GraphNode* node : nodes) {
            node->DeleteThis();
        }
        Zel::Max::SetEngineModule(nullptr);
    }

    Korvane::GraphInstance& Graph(std::size_t i) const { return *nodes[i]->GetGraphInstances()[0]; }
    Zel::Max::RenderService& Service() const { return Zel::Max::GetRenderService(); }

    void DirtyAll() const
    {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            for (Korvane::OutputInstance* output : Graph(i).outputs()) {
                output->markDirty();
            }
        }
    }

    // The bridge's own hand-off: every graph enqueued, one synchronous run,
    // every result taken. The number of results.
    std::size_t HandOff() const
    {
        DirtyAll();
        Korvane::Renderer& renderer = Service().GetRenderer();
        renderer.attachCallbacks(nullptr);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            renderer.enqueueGraph(Graph(i));
        }
        renderer.startRun(0, 0);
        renderer.attachCallbacks(Zel::Max::GetRenderCallbacks());
        std::size_t taken = 0;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            for (Korvane::OutputInstance* output : Graph(i).outputs()) {
                taken += output->takeResult() != nullptr ? 1 : 0;
            }
        }
        return taken;
    }

    // Runs the main-thread tasks as they arrive until the service has no run
    // in flight, nothing pending and no delivery left in the queue; notes
    // the uid of every run the service started meanwhile. Gives up after
    // ten seconds, so a request that is never served fails the benchmark
    // (AllDelivered) instead of hanging it.
    void PumpDeliveries(std::set<std::uint32_t>& runs) const
    {
        Zel::Max::RenderService& service = Service();
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < giveUp) {
            HostControl::RunPendingMainThreadTasks();
            runs.insert(service.LastRunUid());
            // The run is asked first: a run posts its deliveries before it
            // ends, so once it has ended its tasks are in the queue.
            if (!service.GetRenderer().isRunQueued(service.LastRunUid()) &&
                HostControl::PendingMainThreadTaskCount() == 0 && service.PendingGraphs().empty()) {
                runs.erase(0);
                return;
            }
            HostControl::WaitForMainThreadTask(std::chrono::microseconds(50));
        }
    }

    // Whether every output of every graph has handed its result over.
    bool AllDelivered() const
    {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            for (Korvane::OutputInstance* output : Graph(i).outputs()) {
                if (output->dirty()) {
                    return false;
                }
                for (const auto& token : output->resultQueue()) {
                    if (token != nullptr && token->holdsResult()) {
                        return false;
                    }
                }
            }
        }
        return true;
    }

    TestKit::StandInModule& module;
    Korvane::Testing::TestPackage package;
    std::vector<GraphNode*> nodes;
};

void BM_QueueGraphRenderToAppliedOutput(benchmark::State& state)
{
    Scene scene(1);
    double service = 0;
    double handOff = 0;
    for (auto _ : state) {
        scene.DirtyAll();
        Clock::time_point start = Clock::now();
        scene.Service().QueueGraphRender(scene.Graph(0));
        std::set<std::uint32_t> runs;
        scene.PumpDeliveries(runs);
        Clock::duration took = Clock::now() - start;
        service += Seconds(took);
        state.SetIterationTime(Seconds(took));
        if (!scene.AllDelivered()) {
            state.SkipWithError("an output was not delivered");
            break;
        }
        start = Clock::now();
        if (scene.HandOff() != 2) {
            state.SkipWithError("the hand-off missed an output");
            break;
        }
        handOff += Seconds(Clock::now() - start);
    }
    state.counters["ratio_to_handoff"] = handOff > 0 ? service / handOff : 0;
    state.counters["goal_ratio"] = 1.2;
}

void BM_HundredRequestsOverEightNodes(benchmark::State& state)
{
    constexpr std::size_t kNodes = 8;
    constexpr int kRequests = 100;
    Scene scene(kNodes);
    double service = 0;
    double handOff = 0;
    double runs = 0;
    for (auto _ : state) {
        scene.DirtyAll();
        Clock::time_point start = Clock::now();
        std::set<std::uint32_t> started;
        for (int i = 0; i < kRequests; ++i) {
            Korvane::GraphInstance& graph = scene.Graph(static_cast<std::size_t>(i) % kNodes);
            if (i >= static_cast<int>(kNodes)) {
                // Later requests are edits: the output the input alters is dirty again.
                auto& level = static_cast<Korvane::InputInstanceNumerical<float>&>(*graph.inputs()[0]);
                level.setValue(level.value() == 0.75f ? 0.25f : 0.75f);
            }
            scene.Service().QueueGraphRender(graph);
            started.insert(scene.Service().LastRunUid());
        }
        scene.PumpDeliveries(started);
        Clock::duration took = Clock::now() - start;
        service += Seconds(took);
        state.SetIterationTime(Seconds(took));
        runs += static_cast<double>(started.size());
        if (!scene.AllDelivered()) {
            state.SkipWithError("an output was not delivered");
            break;
        }
        start = Clock::now();
        if (scene.HandOff() != kNodes * 2) {
            state.SkipWithError("the hand-off missed an output");
            break;
        }
        handOff += Seconds(Clock::now() - start);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["runs_started"] = iterations > 0 ? runs / iterations : 0;
    state.counters["goal_runs"] = 2;
    state.counters["ratio_to_handoff_of_8"] = handOff > 0 ? service / handOff : 0;
    state.counters["goal_ratio"] = 2;
}

} // namespace

BENCHMARK(BM_QueueGraphRenderToAppliedOutput)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HundredRequestsOverEightNodes)->UseManualTime()->Unit(benchmark::kMicrosecond);
