// The render service with graph texture maps that carry instances of the
// render fixture's package (the node's anim handle in the instance's user
// data, as package loading sets it), on the stand-in CPU engine switched to
// the bytecode platform. The test's thread is the host's main thread: the
// computed outputs wait in the host's task queue until the test pumps it.
#include "plugin/core/render_service.h"

#include "framework/model/graph_instance.h"
#include "framework/model/output_instance.h"
#include "framework/model/render_token.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/nodes/graph_node.h"
#include "tests/kit/render_fixture.h"

#include <Animatable.h>
#include <host_controls.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using Zel::Max::GetRenderService;
using Zel::Max::Nodes::GraphNode;

constexpr std::uint32_t kGateMs = 30000;
constexpr std::chrono::seconds kWait(30);

class RenderServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostControl::SetMainThread();
        Zel::Max::SetEngineModule(module.handle());
    }

    void TearDown() override
    {
        module.controls().openGate();
        Zel::Max::DestroyRenderService();
        // Deliveries still queued find their nodes (or nothing) before the
        // nodes go.
        while (HostControl::RunPendingMainThreadTasks() > 0) {
        }
        for (GraphNode* node : nodes) {
            if (node != nullptr) {
                node->DeleteThis();
            }
        }
        Zel::Max::SetEngineModule(nullptr);
    }

    // A node with one graph instance of the fixture package.
    GraphNode* MakeNode()
    {
        auto* node = static_cast<GraphNode*>(
            static_cast<Animatable*>(Zel::Max::Attributes::GetGraphNodeClassDesc()->Create(FALSE)));
        std::shared_ptr<Korvane::GraphInstance> instance = package.instance();
        instance->setUserData(Animatable::GetHandleByAnim(node));
        node->GetGraphInstances().push_back(instance);
        nodes.push_back(node);
        return node;
    }

    void DeleteNode(GraphNode*& node)
    {
        for (GraphNode*& kept : nodes) {
            if (kept == node) {
                kept = nullptr;
            }
        }
        node->DeleteThis();
        node = nullptr;
    }

    static Korvane::GraphInstance& Graph(GraphNode* node) { return *node->GetGraphInstances()[0]; }
    static Korvane::InputInstanceNumerical<float>& Level(GraphNode* node)
    {
        return static_cast<Korvane::InputInstanceNumerical<float>&>(*Graph(node).inputs()[0]);
    }

    // Results of the node's graph that wait in its output queues.
    static int Waiting(GraphNode* node)
    {
        int count = 0;
        for (Korvane::OutputInstance* output : Graph(node).outputs()) {
            for (const auto& token : output->resultQueue()) {
                count += token != nullptr && token->holdsResult() ? 1 : 0;
            }
        }
        return count;
    }

    std::size_t EngineStarts() const { return module.logOf({"Start "}).size(); }

    // Pumps the main-thread tasks, one at a time, until `done` holds.
    static bool PumpUntil(const std::function<bool()>& done) { return HostControl::PumpMainThreadTasks(done, kWait); }
    // Runs the first queued task alone (while nothing else posts).
    static bool RunOneTask()
    {
        const int queued = HostControl::PendingMainThreadTaskCount();
        return queued > 0 && PumpUntil([queued] { return HostControl::PendingMainThreadTaskCount() < queued; });
    }
    static void PumpAll()
    {
        while (HostControl::RunPendingMainThreadTasks() > 0) {
        }
    }
    // Pumps until no request is pending, no run of the service is queued and
    // no delivery waits.
    static void Settle(Zel::Max::RenderService& service)
    {
        EXPECT_TRUE(PumpUntil([&] {
            return service.PendingGraphs().empty() && !service.GetRenderer().isRunQueued(service.LastRunUid()) &&
                   HostControl::PendingMainThreadTaskCount() == 0;
        }));
        PumpAll();
    }

    TestKit::StandInModule& module = Korvane::Testing::bytecodeEngine();
    Korvane::Testing::TestPackage package;
    std::vector<GraphNode*> nodes;
};

TEST_F(RenderServiceTest, RequestsDuringARunWaitAndGoOutTogetherAfterItsFirstDelivery)
{
    GraphNode* a = MakeNode();
    GraphNode* b = MakeNode();
    Zel::Max::RenderService& service = GetRenderService();
    module.controls().closeGate(kGateMs);

    service.QueueGraphRender(Graph(a));
    const std::uint32_t first = service.LastRunUid();
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(service.PendingGraphs().empty());
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));

    // Two edits on the computing node and a request of another: two
    // entries, no run.
    Level(a).setValue(0.75f);
    service.QueueGraphRender(Graph(a));
    Level(a).setValue(0.25f);
    service.QueueGraphRender(Graph(a));
    service.QueueGraphRender(Graph(b));
    EXPECT_EQ(service.PendingGraphs(), (std::vector<Korvane::GraphInstance*> {&Graph(a), &Graph(b)}));
    EXPECT_EQ(service.LastRunUid(), first);
    EXPECT_EQ(EngineStarts(), 1u);

    module.controls().openGate();
    service.GetRenderer().waitUntilIdle();
    // The results wait in the output queues until the main thread pumps;
    // the run's end waits behind them.
    EXPECT_EQ(Waiting(a), 2);
    EXPECT_EQ(HostControl::PendingMainThreadTaskCount(), 3);

    // The first delivery starts the next run, for both nodes. The gate holds
    // that run, so only the first run's two remaining tasks wait.
    module.controls().closeGate(kGateMs);
    ASSERT_TRUE(PumpUntil([&] { return service.LastRunUid() != first; }));
    EXPECT_EQ(HostControl::PendingMainThreadTaskCount(), 2);
    EXPECT_NE(service.LastRunUid(), 0u);
    EXPECT_TRUE(service.PendingGraphs().empty());
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));
    module.controls().openGate();
    service.GetRenderer().waitUntilIdle();
    EXPECT_EQ(Waiting(b), 2);
    PumpAll();
    EXPECT_EQ(Waiting(a), 0);
    EXPECT_EQ(Waiting(b), 0);
    EXPECT_EQ(EngineStarts(), 2u);
    EXPECT_FALSE(service.GetRenderer().isRunQueued(service.LastRunUid()));
}

TEST_F(RenderServiceTest, ATaskForANodeLoadingOrGoneAppliesNothingAndStartsNoRun)
{
    GraphNode* loading = MakeNode();
    GraphNode* waiting = MakeNode();
    Zel::Max::RenderService& service = GetRenderService();
    module.controls().closeGate(kGateMs);
    service.QueueGraphRender(Graph(loading));
    const std::uint32_t first = service.LastRunUid();
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));
    service.QueueGraphRender(Graph(waiting));

    // A package reload is under way when the results arrive: the two
    // deliveries take nothing and start nothing.
    loading->MarkLoading();
    module.controls().openGate();
    service.GetRenderer().waitUntilIdle();
    module.controls().closeGate(kGateMs);
    ASSERT_EQ(HostControl::PendingMainThreadTaskCount(), 3);
    ASSERT_TRUE(RunOneTask());
    ASSERT_TRUE(RunOneTask());
    EXPECT_EQ(Waiting(loading), 2); // nothing taken
    EXPECT_EQ(service.LastRunUid(), first);
    EXPECT_EQ(service.PendingGraphs().size(), 1u);
    EXPECT_EQ(EngineStarts(), 1u);

    // The run's end sends the waiting request; a node made meanwhile waits
    // behind it.
    PumpAll();
    const std::uint32_t second = service.LastRunUid();
    EXPECT_NE(second, first);
    EXPECT_TRUE(service.PendingGraphs().empty());
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));
    GraphNode* gone = MakeNode();
    service.QueueGraphRender(Graph(gone));

    // A node deleted before its results reach the main thread, and one
    // deleted while pending: the deliveries start nothing.
    module.controls().openGate();
    service.GetRenderer().waitUntilIdle();
    module.controls().closeGate(kGateMs);
    PumpAll(); // `waiting`'s results; the first starts the run for `gone`
    const std::uint32_t third = service.LastRunUid();
    EXPECT_NE(third, second);
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));
    Level(waiting).setValue(0.75f);
    service.QueueGraphRender(Graph(waiting));
    GraphNode* later = MakeNode();
    service.QueueGraphRender(Graph(later));
    module.controls().openGate();
    service.GetRenderer().waitUntilIdle();
    module.controls().closeGate(kGateMs);
    // The two deliveries of `gone`, then the run's end.
    ASSERT_EQ(HostControl::PendingMainThreadTaskCount(), 3);
    DeleteNode(gone);
    DeleteNode(waiting);
    ASSERT_TRUE(RunOneTask());
    ASSERT_TRUE(RunOneTask());
    EXPECT_EQ(service.LastRunUid(), third);
    EXPECT_EQ(service.PendingGraphs(), std::vector<Korvane::GraphInstance*> {&Graph(later)});
    EXPECT_EQ(EngineStarts(), 3u);
    // The run's end sends `later`.
    module.controls().openGate();
    PumpAll();
    EXPECT_NE(service.LastRunUid(), third);
    service.GetRenderer().waitUntilIdle();
    PumpAll();
    EXPECT_EQ(Waiting(later), 0);
    EXPECT_EQ(EngineStarts(), 4u);
}

// A run whose starts report nothing delivers no output; the requests made
// while it computed go out when its end reaches the main thread.
TEST_F(RenderServiceTest, RequestsMadeDuringARunThatDeliversNothingGoOutWhenItEnds)
{
    GraphNode* a = MakeNode();
    GraphNode* b = MakeNode();
    Zel::Max::RenderService& service = GetRenderService();
    module.controls().silentStarts(true);
    module.controls().closeGate(kGateMs);
    service.QueueGraphRender(Graph(a));
    const std::uint32_t first = service.LastRunUid();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));
    service.QueueGraphRender(Graph(b));
    module.controls().openGate();
    service.GetRenderer().waitUntilIdle();
    EXPECT_FALSE(service.GetRenderer().isRunQueued(first));
    module.controls().silentStarts(false);

    ASSERT_TRUE(PumpUntil([&] { return service.PendingGraphs().empty(); }));
    EXPECT_NE(service.LastRunUid(), first);
    service.GetRenderer().waitUntilIdle();
    PumpAll();
    EXPECT_EQ(Waiting(b), 0);
    for (Korvane::OutputInstance* output : Graph(b).outputs()) {
        EXPECT_FALSE(output->dirty());
    }
    EXPECT_EQ(EngineStarts(), 2u);
}

TEST_F(RenderServiceTest, ANodeDeletedWhilePendingLeavesThePendingSet)
{
    GraphNode* a = MakeNode();
    GraphNode* b = MakeNode();
    Zel::Max::RenderService& service = GetRenderService();
    module.controls().closeGate(kGateMs);
    service.QueueGraphRender(Graph(a));
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));
    service.QueueGraphRender(Graph(b));
    DeleteNode(b);
    EXPECT_TRUE(service.PendingGraphs().empty());
    // The deliveries of the running run start nothing: no freed instance
    // is enqueued.
    module.controls().openGate();
    service.GetRenderer().waitUntilIdle();
    PumpAll();
    EXPECT_EQ(Waiting(a), 0);
    EXPECT_EQ(EngineStarts(), 1u);
}

TEST_F(RenderServiceTest, CancellingTakesTheGraphOutAndAbortsTheRunInFlight)
{
    GraphNode* a = MakeNode();
    GraphNode* b = MakeNode();
    Zel::Max::RenderService& service = GetRenderService();
    module.controls().closeGate(kGateMs);
    service.QueueGraphRender(Graph(a));
    const std::uint32_t first = service.LastRunUid();
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));
    service.QueueGraphRender(Graph(b));
    service.CancelGraphRender(Graph(b));
    // `b` is out; `a`, whose outputs the aborted run did not deliver, waits
    // for the next run, which the aborted run's end sends.
    EXPECT_EQ(service.PendingGraphs(), std::vector<Korvane::GraphInstance*> {&Graph(a)});
    EXPECT_FALSE(service.GetRenderer().isRunQueued(first));
    EXPECT_EQ(Waiting(a), 0);
    module.controls().openGate();
    ASSERT_TRUE(PumpUntil([&] { return service.PendingGraphs().empty(); }));
    EXPECT_NE(service.LastRunUid(), first);
    Settle(service);
    EXPECT_EQ(Waiting(a), 0);
    for (Korvane::OutputInstance* output : Graph(a).outputs()) {
        EXPECT_FALSE(output->dirty());
    }
    // A graph that is not pending is cancelled all the same: the run in
    // flight ends before the call returns. (The gate stays open: a
    // cancelled run may still start the engine to finish its input push.)
    Level(a).setValue(0.75f);
    service.QueueGraphRender(Graph(a));
    const std::uint32_t second = service.LastRunUid();
    EXPECT_NE(second, 0u);
    service.CancelGraphRender(Graph(b));
    EXPECT_FALSE(service.GetRenderer().isRunQueued(second));
    // Whether the abort caught that run or not, `a`'s new level is rendered.
    Settle(service);
    EXPECT_TRUE(service.PendingGraphs().empty());
    for (Korvane::OutputInstance* output : Graph(a).outputs()) {
        EXPECT_FALSE(output->dirty());
    }
}

TEST_F(RenderServiceTest, DestroyingTheServiceWithARunHeldInTheEngineReturns)
{
    GraphNode* a = MakeNode();
    module.controls().closeGate(kGateMs);
    GetRenderService().QueueGraphRender(Graph(a));
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));
    std::future<void> destroyed = std::async(std::launch::async, [] { Zel::Max::DestroyRenderService(); });
    const bool returned = destroyed.wait_for(kWait) == std::future_status::ready;
    EXPECT_TRUE(returned);
    module.controls().openGate();
    destroyed.get();
    EXPECT_EQ(module.controls().liveHandles(), 0);
    // A second destruction finds nothing; a delivery without a service
    // starts nothing.
    Zel::Max::DestroyRenderService();
    Zel::Max::RenderPendingGraphs();
    PumpAll();
}

// Nodes deleted on the main thread while their run computes and delivers
// (run under ThreadSanitizer as well).
TEST_F(RenderServiceTest, NodesDeletedDuringDeliveries)
{
    std::vector<GraphNode*> scene;
    for (int i = 0; i < 8; ++i) {
        scene.push_back(MakeNode());
    }
    Zel::Max::RenderService& service = GetRenderService();
    for (GraphNode* node : scene) {
        service.QueueGraphRender(Graph(node));
    }
    for (GraphNode*& node : scene) {
        HostControl::PumpMainThreadTasks([] { return true; }, std::chrono::milliseconds(50));
        DeleteNode(node);
    }
    service.GetRenderer().waitUntilIdle();
    PumpAll();
    EXPECT_TRUE(service.PendingGraphs().empty());
    EXPECT_EQ(HostControl::PendingMainThreadTaskCount(), 0);
}

} // namespace
