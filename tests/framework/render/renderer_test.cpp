// The renderer end to end: real links of test packages, the stand-in engine
// and the render thread. Every test runs under a watchdog, and every gate of
// the engine has a timeout.
#include "framework/model/output_instance.h"
#include "framework/model/output_override.h"
#include "framework/model/package_desc.h"
#include "framework/render/render_callbacks.h"
#include "framework/render/render_result_image.h"
#include "framework/render/renderer.h"
#include "framework/render/renderer_impl.h"
#include "tests/framework/render/watchdog.h"
#include "tests/kit/render_fixture.h"
#include "tests/kit/stand_in_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Korvane {
namespace {

using Testing::bytecodeEngine;
using Testing::TestGraph;
using Testing::TestPackage;
using TestKit::StandInModule;
using ::testing::ElementsAre;

constexpr std::uint32_t kGateMs = 10000;

// Callbacks that record what the renderer reports, from any thread.
class RecordingCallbacks : public RenderCallbacks {
public:
    void outputComputed(std::uint32_t runUid, std::uint64_t, const GraphInstance*, OutputInstance* output) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        computed.push_back({runUid, output->desc()->uid});
    }
    void runFinished(std::uint32_t runUid, std::uint64_t userData) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished.push_back({runUid, userData});
    }
    void renderStageChanged(std::int32_t stage) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stages.push_back(stage);
    }
    template <class F> auto read(F f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return f();
    }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> computed;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> finished;
    std::vector<std::int32_t> stages;

private:
    std::mutex mutex_;
};

// Callbacks that hold the render thread in its first output report (or in
// its first report of one render stage) until the test releases it, or ten
// seconds pass, so a test can act while the engine is inside a job or the
// loop is at that stage. Without `wait` the render thread only signals and
// goes on.
class HoldingCallbacks : public RenderCallbacks {
public:
    explicit HoldingCallbacks(int stage = -1, bool waitForRelease = true) : stage_(stage), wait_(waitForRelease) {}

    void outputComputed(std::uint32_t, std::uint64_t, const GraphInstance*, OutputInstance* output) override
    {
        if (stage_ < 0) {
            hold(output);
        }
    }
    void renderStageChanged(std::int32_t stage) override
    {
        if (stage == stage_) {
            hold(nullptr);
        }
    }
    void hold(OutputInstance* output)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (held_) {
            return; // only the first report is held
        }
        held_ = true;
        heldOutput = output;
        changed_.notify_all();
        if (wait_) {
            changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
        }
    }
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    OutputInstance* heldOutput = nullptr; // read after waitUntilHeld

private:
    int stage_;
    bool wait_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// The pixels of an image result, or nothing.
std::vector<std::uint8_t> pixelsOf(const RenderResultPtr& result)
{
    if (!result || result->type() != 5) {
        return {};
    }
    const EngineTextureDescription& texture = static_cast<const RenderResultImage&>(*result).texture().texture;
    const auto* bytes = static_cast<const std::uint8_t*>(texture.pixels);
    return std::vector<std::uint8_t>(bytes, bytes + 4u * texture.width * texture.height);
}

// A second graph without inputs: one 32 x 16 image output 200. Linked
// together with the test graph, it changes the binary but none of the test
// graph's inputs.
struct PlainPackage {
    PlainPackage()
    {
        TestKit::EngineGraphWriter g(0x5678);
        g.imageOutput(200, g.uniform(true, 5, 4), 0, 0);
        const TestKit::Bytes assembly = g.build();
        const std::string text = "<qntdescription asmuid=\"22136\"><graphs><graph><outputs>"
                                 "<output uid=\"200\" identifier=\"plain\" format=\"0\"/>"
                                 "</outputs><inputs/></graph></graphs></qntdescription>";
        package = std::make_unique<PackageDesc>(assembly.data(), assembly.size(), text.c_str(), PixelFormatPolicy{});
    }
    std::unique_ptr<PackageDesc> package;
};

class RendererTest : public ::testing::Test {
protected:
    OutputInstance& output(std::size_t position) const { return *graph.instance->outputs()[position]; }
    void dirtyAll() const
    {
        for (OutputInstance* o : graph.instance->outputs()) {
            o->markDirty();
        }
    }
    std::size_t countLog(const std::string& prefix) const { return module.logOf({prefix}).size(); }
    // Renders output 1 ("mixed") of the test graph again and returns its pixels.
    std::vector<std::uint8_t> renderMixed()
    {
        output(1).markDirty();
        EXPECT_TRUE(renderer->enqueueGraph(*graph.instance));
        renderer->startRun(0, 0);
        return pixelsOf(output(1).takeResult());
    }

    Testing::Watchdog watchdog;
    StandInModule& module = bytecodeEngine();
    TestPackage package;
    TestGraph graph{package};
    std::unique_ptr<Renderer> renderer = std::make_unique<Renderer>(RenderBudget{256ull << 20, 2, 15}, module.handle());
};

TEST_F(RendererTest, ASynchronousRunReturnsWithEveryResultInItsQueue)
{
    EXPECT_EQ(renderer->startRun(0, 0), 0u); // nothing enqueued
    ASSERT_TRUE(renderer->enqueueGraph(*graph.instance));
    const std::uint32_t uid = renderer->startRun(0, 0);
    EXPECT_EQ(uid & 0x80000000u, 0x80000000u);
    EXPECT_FALSE(renderer->isRunQueued(uid));
    RenderResultPtr base = output(0).takeResult();
    RenderResultPtr mixed = output(1).takeResult();
    ASSERT_NE(base, nullptr);
    ASSERT_NE(mixed, nullptr);
    const auto& texture = static_cast<const RenderResultImage&>(*base).texture().texture;
    EXPECT_EQ(texture.width, 32u);
    EXPECT_EQ(texture.height, 16u);
    EXPECT_EQ(texture.pixelFormat, 0u);
    // Nothing is dirty any more: the graph requests nothing.
    EXPECT_FALSE(renderer->enqueueGraph(*graph.instance));
    EXPECT_EQ(renderer->startRun(0, 0), 0u);

    EngineVersionRecord version{};
    EXPECT_EQ(renderer->queryEngineVersion(version).platformId, Testing::kBytecodePlatform);
    EXPECT_EQ(version.buildHash, 0x5EED1234u);
}

TEST_F(RendererTest, AnAsynchronousRunReportsStagesOutputsAndItsEnd)
{
    RecordingCallbacks callbacks;
    renderer->attachCallbacks(&callbacks);
    ASSERT_TRUE(renderer->enqueueGraph(*graph.instance));
    const std::uint32_t uid = renderer->startRun(1, 77);
    ASSERT_NE(uid, 0u);
    ASSERT_TRUE(Testing::eventually([&] { return callbacks.read([&] { return !callbacks.finished.empty(); }); }));
    renderer->waitUntilIdle();
    EXPECT_THAT(callbacks.stages, ElementsAre(0, 1, 2, 3));
    EXPECT_EQ(callbacks.computed.size(), 2u);
    EXPECT_THAT(callbacks.finished, ElementsAre(std::make_pair(uid, std::uint64_t{77})));
    EXPECT_NE(output(1).takeResult(), nullptr);
    renderer->attachCallbacks(nullptr);
}

TEST_F(RendererTest, AChangedInputChangesTheNextImageWithoutARelink)
{
    renderer->enqueueGraph(*graph.instance);
    renderer->startRun(0, 0);
    EXPECT_NE(output(0).takeResult(), nullptr);
    const std::vector<std::uint8_t> before = pixelsOf(output(1).takeResult());
    ASSERT_FALSE(before.empty());

    graph.level().setValue(0.9f); // marks output 101 dirty
    ASSERT_TRUE(renderer->enqueueGraph(*graph.instance));
    renderer->startRun(0, 0);
    const std::vector<std::uint8_t> after = pixelsOf(output(1).takeResult());
    EXPECT_NE(before, after);
    EXPECT_EQ(output(0).takeResult(), nullptr); // not dirty, not rendered again
    EXPECT_EQ(countLog("HandleInit"), 1u);
    // The first run's value was the default: only the edit reached the engine.
    EXPECT_THAT(module.logOf({"PushSetInput h1 0x0"}), ElementsAre("PushSetInput h1 0x0 #0 type 0 user"));
}

TEST_F(RendererTest, UnchangedInputsGiveTheSameImageAlsoAfterARelinkThatKeepsTheGraph)
{
    graph.level().setValue(0.9f);
    const std::vector<std::uint8_t> first = renderMixed();
    ASSERT_FALSE(first.empty());
    // Nothing changed: the engine still holds the value pushed before.
    EXPECT_EQ(renderMixed(), first);

    // A second graph makes a new binary; the graph keeps its image.
    PlainPackage plain;
    std::shared_ptr<GraphInstance> other = GraphInstance::create(plain.package->graphDescs()[0]);
    ASSERT_TRUE(renderer->enqueueGraph(*other));
    renderer->startRun(0, 0);
    EXPECT_FALSE(pixelsOf(other->outputs()[0]->takeResult()).empty());
    EXPECT_EQ(countLog("HandleInit"), 2u);
    EXPECT_EQ(renderMixed(), first);
    // The value went to the engine once, before the first image.
    EXPECT_EQ(countLog("PushSetInput h1 0x0"), 1u);
    EXPECT_EQ(countLog("PushSetInput h2 0x0"), 0u);
}

TEST_F(RendererTest, AGraphWhoseInputChangedBetweenTwoRelinksShowsTheNewValue)
{
    // The image of the graph at 0.9 as a renderer of its own makes it.
    std::vector<std::uint8_t> expected;
    {
        TestGraph alone{package};
        alone.level().setValue(0.9f);
        Renderer own(RenderBudget{256ull << 20, 2, 15}, module.handle());
        ASSERT_TRUE(own.enqueueGraph(*alone.instance));
        own.startRun(0, 0);
        expected = pixelsOf(alone.instance->outputs()[1]->takeResult());
        ASSERT_FALSE(expected.empty());
    }
    const std::vector<std::uint8_t> before = renderMixed();
    EXPECT_NE(before, expected);

    graph.level().setValue(0.9f);
    PlainPackage plain;
    std::shared_ptr<GraphInstance> other = GraphInstance::create(plain.package->graphDescs()[0]);
    ASSERT_TRUE(renderer->enqueueGraph(*other));
    ASSERT_TRUE(renderer->enqueueGraph(*graph.instance)); // relinks, then pushes the change
    renderer->startRun(0, 0);
    EXPECT_EQ(pixelsOf(output(1).takeResult()), expected);
    EXPECT_EQ(renderMixed(), expected);
}

TEST_F(RendererTest, TwoEnqueuesOfOneGraphGiveTwoPassesInOneStart)
{
    ASSERT_TRUE(renderer->enqueueGraph(*graph.instance));
    graph.level().setValue(0.25f);
    ASSERT_TRUE(renderer->enqueueGraph(*graph.instance));
    renderer->startRun(0, 0);
    EXPECT_EQ(countLog("Start"), 1u);
    EXPECT_THAT(module.logOf({"PushOutputs h1 0x0"}), ElementsAre("PushOutputs h1 0x0 #0 #1 user",
                                                                  "PushOutputs h1 0x0 #1 user"));
    // Both results are queued; the older (0.5) is taken before the newer (0.25).
    const std::vector<std::uint8_t> older = pixelsOf(output(1).takeResult());
    const std::vector<std::uint8_t> newer = pixelsOf(output(1).takeResult());
    ASSERT_FALSE(older.empty());
    EXPECT_NE(older, newer);
    EXPECT_EQ(renderMixed(), newer);
}

TEST_F(RendererTest, AbortAllStopsTheEngineAndTheRunsFinishWithoutResults)
{
    EXPECT_FALSE(renderer->abortAll()); // no current run
    module.controls().closeGate(kGateMs);
    renderer->enqueueGraph(*graph.instance);
    const std::uint32_t uid = renderer->startRun(1, 0);
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));
    EXPECT_TRUE(renderer->isRunQueued(uid));
    EXPECT_TRUE(renderer->abortAll());
    module.controls().openGate(); // whatever starts later is not held
    renderer->waitUntilIdle();
    EXPECT_FALSE(renderer->isRunQueued(uid));
    EXPECT_FALSE(renderer->abortRun(uid));
    EXPECT_EQ(output(0).takeResult(), nullptr);
    EXPECT_TRUE(output(0).resultQueue().empty()); // cancelled entries are dropped
}

// An abort takes the requests of every run it cancels, also those of a run
// queued behind the computing one with an input change. What they did not
// deliver is asked for by the next enqueue of the graph, with the changed
// input in effect.
TEST_F(RendererTest, OutputsAnAbortedRunDidNotDeliverAreRequestedByTheNextRun)
{
    TestGraph reference{package};
    reference.level().setValue(0.8f);
    renderer->enqueueGraph(*reference.instance);
    renderer->startRun(0, 0);
    const std::vector<std::uint8_t> expected = pixelsOf(reference.instance->outputs()[1]->takeResult());
    ASSERT_FALSE(expected.empty());

    module.controls().closeGate(kGateMs);
    ASSERT_TRUE(renderer->enqueueGraph(*graph.instance));
    renderer->startRun(1, 0);
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));
    graph.level().setValue(0.8f);
    ASSERT_TRUE(renderer->enqueueGraph(*graph.instance));
    renderer->startRun(15, 0);
    EXPECT_TRUE(renderer->abortAll());
    module.controls().openGate();
    renderer->waitUntilIdle();
    EXPECT_EQ(output(1).takeResult(), nullptr);

    ASSERT_TRUE(renderer->enqueueGraph(*graph.instance));
    renderer->startRun(0, 0);
    EXPECT_NE(output(0).takeResult(), nullptr);
    EXPECT_EQ(pixelsOf(output(1).takeResult()), expected);
}

TEST_F(RendererTest, AnAbortAfterThePassesOutputJobEndsTheRunInsteadOfHanging)
{
    // The abort lands while the engine reports the outputs of a pass that
    // pushed no input: its output job ends, its input jobs never existed.
    HoldingCallbacks holding;
    renderer->attachCallbacks(&holding);
    renderer->enqueueGraph(*graph.instance);
    const std::uint32_t uid = renderer->startRun(1, 0);
    ASSERT_TRUE(holding.waitUntilHeld());
    EXPECT_TRUE(renderer->abortAll());
    holding.release();
    EXPECT_TRUE(Testing::eventually([&] { return !renderer->isRunQueued(uid); }));
    renderer->waitUntilIdle();
    renderer->attachCallbacks(nullptr);
    // Nothing was left to push, so the engine was not started again.
    EXPECT_EQ(countLog("Start"), 1u);

    // A refused output push ends its output job at once; cancelled before its
    // start, the run ends as well.
    module.controls().refuseOutputs(true);
    module.controls().closeGate(kGateMs);
    dirtyAll();
    graph.level().setValue(0.3f); // one input job the gate holds back
    renderer->enqueueGraph(*graph.instance);
    const std::uint32_t refused = renderer->startRun(1, 0);
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));
    EXPECT_TRUE(renderer->abortAll());
    module.controls().openGate();
    EXPECT_TRUE(Testing::eventually([&] { return !renderer->isRunQueued(refused); }));
    renderer->waitUntilIdle();
}

TEST_F(RendererTest, AStartStoppedByAPauseKeepsItsJobsWhenRenderingContinuesRightAfterIt)
{
    // The pause stops the start; rendering continues while the render
    // thread is just past that start, before it looks at what the start did.
    HoldingCallbacks afterStart(3);
    renderer->attachCallbacks(&afterStart);
    module.controls().closeGate(kGateMs);
    renderer->enqueueGraph(*graph.instance);
    const std::uint32_t uid = renderer->startRun(1, 0);
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));
    renderer->pauseRendering();
    module.controls().openGate();
    ASSERT_TRUE(afterStart.waitUntilHeld());
    renderer->continueRendering();
    afterStart.release();
    renderer->waitUntilIdle();
    renderer->attachCallbacks(nullptr);
    EXPECT_FALSE(renderer->isRunQueued(uid));
    // The next start resumed the stopped jobs: nothing was lost.
    EXPECT_NE(output(0).takeResult(), nullptr);
    EXPECT_NE(output(1).takeResult(), nullptr);
}

TEST_F(RendererTest, AResultComputedBeforeItsRunWasReplacedIsStillHandedOut)
{
    HoldingCallbacks holding;
    renderer->attachCallbacks(&holding);
    renderer->enqueueGraph(*graph.instance);
    renderer->startRun(1, 0);
    ASSERT_TRUE(holding.waitUntilHeld()); // one output's result is in its token
    OutputInstance* computed = holding.heldOutput;
    ASSERT_NE(computed, nullptr);
    // A new run replaces the computing one: cancelled, stopped, re-created
    // without what is already computed.
    TestGraph second{package};
    renderer->enqueueGraph(*second.instance);
    renderer->startRun(7, 0);
    holding.release();
    renderer->waitUntilIdle();
    renderer->attachCallbacks(nullptr);
    EXPECT_NE(computed->takeResult(), nullptr);
    OutputInstance* other = computed == &output(0) ? &output(1) : &output(0);
    EXPECT_NE(other->takeResult(), nullptr); // by the run or by its copy
    for (OutputInstance* o : second.instance->outputs()) {
        EXPECT_NE(o->takeResult(), nullptr);
    }
}

TEST_F(RendererTest, AFormatOverrideOfACancelledRunReachesTheNextRun)
{
    for (int round = 0; round < 2; ++round) { // the second render marks the outputs requested
        dirtyAll();
        renderer->enqueueGraph(*graph.instance);
        renderer->startRun(0, 0);
        ASSERT_NE(output(0).takeResult(), nullptr);
    }
    renderer->pauseRendering();
    OutputOverride wider;
    wider.pixelFormat = 12;
    output(0).applyOverride(wider);
    graph.level().setValue(0.7f);
    dirtyAll();
    renderer->enqueueGraph(*graph.instance);
    renderer->startRun(1, 0);
    EXPECT_TRUE(renderer->abortAll());

    dirtyAll();
    renderer->enqueueGraph(*graph.instance);
    renderer->startRun(0, 0);
    RenderResultPtr result = output(0).takeResult();
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->type(), 5);
    EXPECT_EQ(static_cast<const RenderResultImage&>(*result).texture().texture.pixelFormat, 12u);
}

TEST_F(RendererTest, AQueuedRunIsRecreatedBehindANewOneUnderItsUid)
{
    RecordingCallbacks callbacks;
    renderer->attachCallbacks(&callbacks);
    TestGraph second{package};
    module.controls().closeGate(kGateMs);
    renderer->enqueueGraph(*graph.instance);
    const std::uint32_t computing = renderer->startRun(1, 1);
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));
    renderer->enqueueGraph(*second.instance);
    const std::uint32_t waiting = renderer->startRun(1, 2);

    // A new run that requests the second graph's output 100 again.
    second.instance->outputs()[0]->markDirty();
    renderer->enqueueGraph(*second.instance);
    const std::uint32_t fresh = renderer->startRun(15, 3);
    EXPECT_TRUE(renderer->isRunQueued(waiting));
    EXPECT_TRUE(renderer->isRunQueued(computing));
    module.controls().openGate();
    renderer->waitUntilIdle();
    EXPECT_FALSE(renderer->isRunQueued(waiting));
    EXPECT_FALSE(renderer->isRunQueued(fresh));
    // The computing run went on; every requested output has a result.
    EXPECT_NE(output(0).takeResult(), nullptr);
    EXPECT_NE(second.instance->outputs()[0]->takeResult(), nullptr);
    EXPECT_NE(second.instance->outputs()[1]->takeResult(), nullptr);
    EXPECT_EQ(module.logOf({"Stop"}).size(), 0u);
    // The copy rendered, under the uid of the run it replaced, what the new
    // run did not: output 101 of the second graph.
    renderer->attachCallbacks(nullptr);
    const auto& computed = callbacks.computed;
    EXPECT_NE(std::find(computed.begin(), computed.end(), std::make_pair(waiting, 101u)), computed.end());
    EXPECT_EQ(std::find(computed.begin(), computed.end(), std::make_pair(waiting, 100u)), computed.end());
    EXPECT_NE(std::find(computed.begin(), computed.end(), std::make_pair(fresh, 100u)), computed.end());
}

TEST_F(RendererTest, AbortingARecreatedRunByItsUidCancelsTheCopy)
{
    TestGraph second{package};
    module.controls().closeGate(kGateMs);
    renderer->enqueueGraph(*graph.instance);
    renderer->startRun(1, 1);
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));
    renderer->enqueueGraph(*second.instance);
    const std::uint32_t waiting = renderer->startRun(1, 2);
    second.instance->outputs()[0]->markDirty();
    renderer->enqueueGraph(*second.instance);
    renderer->startRun(15, 3);
    EXPECT_TRUE(renderer->abortRun(waiting));
    EXPECT_FALSE(renderer->abortRun(waiting)); // nothing left under that uid
    module.controls().openGate();
    renderer->waitUntilIdle();
    EXPECT_FALSE(renderer->isRunQueued(waiting));
    EXPECT_NE(second.instance->outputs()[0]->takeResult(), nullptr); // by the new run
    EXPECT_EQ(second.instance->outputs()[1]->takeResult(), nullptr); // the copy was cancelled
}

TEST_F(RendererTest, AnImageResultMayOutliveItsRenderer)
{
    renderer->enqueueGraph(*graph.instance);
    renderer->startRun(0, 0);
    RenderResultPtr kept = output(0).takeResult();
    ASSERT_NE(kept, nullptr);
    renderer.reset();
    EXPECT_EQ(module.controls().liveContexts(), 0);
    kept.reset(); // its texture went with the engine's context: nothing is given back
    EXPECT_EQ(module.controls().badTextureReleases(), 0u);
    EXPECT_TRUE(module.logOf({"Refused"}).empty());
}

TEST_F(RendererTest, BudgetAndGraphicsStateRequestsMayComeDuringARebuild)
{
    // The caller's thread changes the budget and restores the graphics
    // states while the render thread links and makes the context.
    HoldingCallbacks beforeRebuild(0, false);
    renderer->attachCallbacks(&beforeRebuild);
    renderer->enqueueGraph(*graph.instance);
    renderer->startRun(1, 0);
    ASSERT_TRUE(beforeRebuild.waitUntilHeld());
    EXPECT_FALSE(renderer->applyBudget({128ull << 20, 1, 12}));
    renderer->reapplyGraphicsStates();
    renderer->waitUntilIdle();
    renderer->attachCallbacks(nullptr);
    EXPECT_NE(output(0).takeResult(), nullptr);
}

TEST_F(RendererTest, APausedRendererComputesNothingUntilItContinues)
{
    renderer->pauseRendering();
    renderer->enqueueGraph(*graph.instance);
    const std::uint32_t uid = renderer->startRun(1, 0);
    EXPECT_TRUE(renderer->isRunQueued(uid));
    EXPECT_EQ(countLog("Start"), 0u);
    renderer->continueRendering();
    renderer->waitUntilIdle();
    EXPECT_FALSE(renderer->isRunQueued(uid));
    EXPECT_NE(output(0).takeResult(), nullptr);

    // A synchronous start ends the pause too.
    renderer->pauseRendering();
    dirtyAll();
    renderer->enqueueGraph(*graph.instance);
    renderer->startRun(0, 0);
    EXPECT_NE(output(0).takeResult(), nullptr);
}

TEST_F(RendererTest, DestroyingTheRendererWhileTheEngineIsHeldInItsStart)
{
    module.controls().closeGate(kGateMs);
    renderer->enqueueGraph(*graph.instance);
    renderer->startRun(1, 0);
    ASSERT_TRUE(module.controls().waitUntilHeld(kGateMs));
    renderer.reset(); // cancels, stops the engine, releases it on the render thread, joins
    EXPECT_EQ(module.controls().liveHandles(), 0);
    EXPECT_EQ(module.controls().liveContexts(), 0);
    EXPECT_EQ(module.logOf({"Stop"}).size(), 1u);
    module.controls().openGate();
}

TEST_F(RendererTest, ReplacingTheEngineModuleReleasesOldTexturesIntoTheOldEngine)
{
    renderer->enqueueGraph(*graph.instance);
    renderer->startRun(0, 0); // two image results stay queued, untaken
    StandInModule& gpu = StandInModule::gpu();
    EXPECT_TRUE(renderer->replaceEngineModule(gpu.handle()));
    EXPECT_EQ(module.controls().texturesMade(), 2u);
    EXPECT_EQ(module.controls().texturesReleased(), 2u);
    EXPECT_EQ(module.controls().liveHandles(), 0);
    EXPECT_EQ(module.controls().liveContexts(), 0);
    EXPECT_TRUE(output(0).resultQueue().empty());
    EngineVersionRecord version{};
    EXPECT_EQ(renderer->queryEngineVersion(version).platformId, 11u);
}

// Callbacks whose host runs the render loop on a thread of its own.
class HostLoop : public RenderCallbacks {
public:
    bool startRenderLoop(RenderLoopFunction loop, Details::RendererImpl* renderer) override
    {
        ++offers;
        threads.emplace_back(loop, renderer);
        return true;
    }
    void joinAll()
    {
        for (std::thread& thread : threads) {
            thread.join();
        }
        threads.clear();
    }

    int offers = 0;
    std::vector<std::thread> threads;
};

TEST_F(RendererTest, TheHostsRenderLoopHookCreatesNoThread)
{
    HostLoop host;
    renderer->attachCallbacks(&host);
    renderer->enqueueGraph(*graph.instance);
    renderer->startRun(0, 0);
    EXPECT_EQ(host.offers, 1);
    EXPECT_NE(output(0).takeResult(), nullptr);
    host.joinAll(); // the one-shot loop returned with nothing left
    EXPECT_EQ(renderer->impl().threadState(), 0u);

    dirtyAll();
    renderer->enqueueGraph(*graph.instance);
    renderer->startRun(0, 0);
    EXPECT_EQ(host.offers, 2);
    host.joinAll();
    renderer.reset(); // the shut-down is offered to the host as well
    host.joinAll();
    EXPECT_EQ(host.offers, 3);
    EXPECT_EQ(module.controls().liveHandles(), 0);
}

TEST_F(RendererTest, ARefusedOutputPushOrASilentStartFinishesTheRunWithoutResults)
{
    struct Case {
        const char* what;
        void (*set)(const StandInEngine::Controls&, bool);
    } cases[] = {
        {"refused output push", [](const StandInEngine::Controls& c, bool on) { c.refuseOutputs(on); }},
        {"silent start", [](const StandInEngine::Controls& c, bool on) { c.silentStarts(on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(module.controls(), true);
        for (int round = 0; round < 3; ++round) {
            dirtyAll();
            ASSERT_TRUE(renderer->enqueueGraph(*graph.instance));
            const std::uint32_t uid = renderer->startRun(0, 0); // returns instead of hanging
            EXPECT_FALSE(renderer->isRunQueued(uid));
            EXPECT_EQ(output(0).takeResult(), nullptr);
        }
        // The empty entries go: the queue does not grow with every run.
        renderer->waitUntilIdle();
        EXPECT_EQ(output(0).takeResult(), nullptr);
        EXPECT_LE(output(0).resultQueue().size(), 1u);
        c.set(module.controls(), false);
        dirtyAll();
        renderer->enqueueGraph(*graph.instance);
        renderer->startRun(0, 0);
        EXPECT_NE(output(0).takeResult(), nullptr);
    }
}

} // namespace
} // namespace Korvane
