// The renderer's implementation: the graph states, the engine instance, the
// run queue and the render thread. Every operation is called from one
// caller thread; everything the render thread shares with it is guarded by
// the renderer lock or atomic. Lock order: the renderer lock may be held
// while the engine instance takes its own locks, never the other way.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/base/sync.h"
#include "framework/render/engine_instance.h"
#include "framework/render/graph_state_map.h"
#include "framework/render/render_budget.h"
#include "framework/render/render_run.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace Korvane {
class GraphInstance;
class RenderCallbacks;
} // namespace Korvane

namespace Korvane::Details {

class RendererImpl {
public:
    // Start flags.
    static constexpr std::uint32_t kAsynchronous = 1;
    static constexpr std::uint32_t kLeaveOutNewOutputs = 2;
    static constexpr std::uint32_t kNewRunFirst = 4;
    static constexpr std::uint32_t kKeepComputingRun = 8;

    enum ThreadState : std::uint32_t { kNoLoop = 0, kSleeping = 1, kRunning = 2 };

    RendererImpl(const RenderBudget& budget, HMODULE engineModule);
    // Cancels the run in flight, waits, drops this engine's queued results,
    // has the loop release the engine and joins the render thread.
    ~RendererImpl();
    RendererImpl(const RendererImpl&) = delete;
    RendererImpl& operator=(const RendererImpl&) = delete;

    bool enqueueGraph(GraphInstance& instance);
    std::uint32_t startRun(std::uint32_t flags, std::uint64_t userData);
    bool abortRun(std::uint32_t runUid);
    bool isRunQueued(std::uint32_t runUid);
    void waitUntilIdle();
    void pauseRendering();
    void continueRendering();
    bool applyBudget(const RenderBudget& budget);
    void attachCallbacks(RenderCallbacks* callbacks) { callbacks_ = callbacks; }
    bool replaceEngineModule(HMODULE engineModule);
    EngineVersionRecord& queryEngineVersion(EngineVersionRecord& out) const;
    void reapplyGraphicsStates() { engine_.restoreGraphicsStates(); }

    // The loop entries: the own thread keeps the loop alive between runs;
    // the host's thread runs it once, until nothing is left.
    static void renderLoopKeepAlive(RendererImpl* renderer);
    static void renderLoopOnce(RendererImpl* renderer);

    GraphStateMap& graphStates() { return graphStates_; }
    EngineInstance& engineInstance() { return engine_; }
    std::uint32_t threadState() const { return threadState_.load(); }
    std::uint64_t queuedRunCount() const { return runs_.size(); }

private:
    void renderLoop(bool keepAlive);
    RenderRun* processRuns(RenderRun* first);
    void launchRenderLoop();
    // Under the lock: a sleeping loop is set running and woken; false when no
    // loop exists (the caller launches one after releasing the lock).
    bool wakeIfSleeping();
    // Clears the pause and wakes (or launches) the loop when a run waits.
    void resume();
    void waitWhileBusy();
    void dropFinishedRuns();
    void shutdownRenderLoop();
    RenderRun* appendRun();

    GraphStateMap graphStates_;
    EngineInstance engine_;
    Deque<UniquePtr<RenderRun>> runs_;
    std::atomic<RenderRun*> current_{nullptr};
    std::atomic<std::uint32_t> threadState_{kNoLoop};
    std::atomic<std::uint8_t> paused_{0};
    std::atomic<std::uint8_t> cancelSeen_{0};
    std::atomic<std::uint8_t> budgetDirty_{0};
    std::atomic<std::uint8_t> shutdownRequest_{0};
    std::atomic<std::uint8_t> callerWaiting_{0};
    std::uint8_t launched_ = 0;
    Sync::condition wakeThread_;
    Sync::condition wakeCaller_;
    Sync::critical_section lock_;
    Sync::thread thread_;
    RenderCallbacks* callbacks_ = nullptr;
    std::uint32_t runCounter_ = 0;
};

} // namespace Korvane::Details
