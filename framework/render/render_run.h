// One render request as the renderer's caller sees it: the graphs enqueued
// between two starts, grouped into engine passes, with a uid the caller can
// test and cancel and a user data value handed back in the callbacks. Runs
// are owned by the renderer's run queue and chained through `next` in the
// order the render thread processes them.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/render/engine_pass.h"
#include "framework/render/graph_state.h"

#include <atomic>
#include <cstdint>

namespace Korvane {
class GraphInstance;
class RenderCallbacks;
} // namespace Korvane

namespace Korvane::Details {

class EngineInstance;
class EngineSubmission;
class GraphStateMap;
class RunCopyContext;
struct RequestedOutputSet;
struct RunBatch;

class RenderRun {
public:
    enum State : std::uint32_t { kBuilding = 0, kQueued = 1, kComputing = 2, kFinished = 3 };

    // A building run with uid `number | 0x80000000`.
    RenderRun(std::uint32_t number, RenderCallbacks* runCallbacks);
    // What is left to do of a cancelled run, under its uid and user data.
    RenderRun(const RenderRun& cancelledRun, RunCopyContext& context, RenderCallbacks* runCallbacks);
    // Requests that can no longer deliver give up their live push, so the
    // output instances drop their entries.
    ~RenderRun();
    RenderRun(const RenderRun&) = delete;
    RenderRun& operator=(const RenderRun&) = delete;

    // The n-th enqueue of a graph goes into pass n; true when it requests
    // at least one output.
    bool enqueueGraph(GraphState& state, GraphInstance& instance);
    void snapshotGraphStates(const GraphStateMap& map);
    // Queued; `previous` (when given) is chained to this run. Returns the
    // state before.
    std::uint32_t enqueueAfter(RenderRun* previous);
    // Cancels this run (and with `chain` every run after it, from the end);
    // true when something was newly cancelled.
    bool cancel(bool chain);
    // Caller thread, after this run was cancelled: see
    // EnginePass::markUndeliveredDirty.
    void markUndeliveredDirty(const GraphStateMap& states) const;
    bool isFinished() const;
    void markFinished();
    void collectInputChanges(RunCopyContext& context) const;
    void collectRequestedOutputs(RequestedOutputSet& set) const;

    // The batch steps for this run (render thread). The first pass whose
    // status is pending, or null.
    EnginePass* firstPendingPass() const;
    // Not cancelled, and its first pending pass exists and is prepared: the
    // run only waits for a stopped computation to go on.
    bool hasPreparedPendingPass() const;
    // Prepares the passes from the first pending one on, noting in `batch`
    // whether the binary must be rebuilt and which run is the last so far;
    // false when a pass was held back by a format conflict (the batch ends
    // before it).
    bool scanPasses(RunBatch& batch);
    // Computing on the submission's engine instance; submits the passes in
    // order (a run that is not cancelled stops at its first unsubmitted one).
    void markComputing(EngineSubmission& submission);
    EngineInstance* engineInstance() const { return engine; }

    bool isCancelled() const { return cancelled.load() != 0; }
    RenderRun* nextRun() const { return next.load(); }

    std::uint32_t uid;
    std::uint64_t userData = 0;
    std::atomic<std::uint32_t> state{kBuilding};
    std::atomic<std::uint8_t> cancelled{0};
    std::atomic<RenderRun*> next{nullptr};
    Vector<UniquePtr<EnginePass>> passes;
    Map<std::uint32_t, std::uint32_t> pushesPerGraph;
    Vector<SharedGraphState> snapshot;
    RenderCallbacks* callbacks;
    // Set when the run starts computing; read by the engine's output callback.
    EngineInstance* engine = nullptr;
};

} // namespace Korvane::Details
