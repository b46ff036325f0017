// One pass of a run: at most one graph push per graph instance (the n-th
// enqueue of a graph within a run goes into the n-th pass). On the render
// thread a pass is prepared (does the binary serve it?) and submitted: it
// pushes its changed inputs and requested outputs with itself as the
// engine's user data, and the engine reports finished jobs and computed
// outputs back to it during the start.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/render/engine_job_listener.h"
#include "framework/render/graph_push.h"

#include <atomic>
#include <cstdint>

namespace Korvane {
class GraphInstance;
}

namespace Korvane::Details {

class EngineSubmission;
class GraphState;
class GraphStateMap;
class RenderRun;
class RunCopyContext;
struct RequestedOutputSet;

class EnginePass final : public EngineJobListener {
public:
    enum Flag : std::uint32_t {
        kInputsPushed = 1,
        kInputJobsDone = 2,
        kOutputsPushed = 4,
        kOutputJobDone = 8,
        kPrepared = 16,
    };
    enum Status : std::uint32_t { kPending = 0, kComplete = 1, kPreparedOnly = 2 };
    enum Prepare : std::uint32_t { kServed = 0, kRebuild = 1, kFormatConflict = 2 };

    explicit EnginePass(RenderRun* owner);
    // What is left of a cancelled run's pass: pushes of instances that still
    // exist, without requests already computed or requested by the new run.
    EnginePass(RenderRun* owner, const EnginePass& old, RunCopyContext& context);
    ~EnginePass();
    EnginePass(const EnginePass&) = delete;
    EnginePass& operator=(const EnginePass&) = delete;

    // Caller thread.
    bool addGraph(GraphState& state, GraphInstance& instance);
    void cancel();
    // Requests whose token was not computed give up their live push.
    void dropUndelivered();
    // After a cancel: the outputs of requests that no push can deliver any
    // more, and whose result was not taken, are dirty again (instances still
    // registered in `states` only), so the next enqueue requests them.
    void markUndeliveredDirty(const GraphStateMap& states) const;
    void collectRequestedOutputs(RequestedOutputSet& set) const;
    void collectInputChanges(RunCopyContext& context) const;
    bool hasPendingRequest() const;

    // Render thread.
    std::uint32_t prepare();
    bool submit(EngineSubmission& submission, bool cancelled);
    std::uint32_t status(bool cancelled) const;
    // The last submission's output job ended without reports: the engine
    // refused the push or its start returned without them.
    void endOutputJobWithoutResults();
    // The start returned without the reports of this pass's last submission
    // and was not stopped: its jobs ended without results.
    void endJobsWithoutReports();
    // Submitted and still waiting for reports.
    bool awaitingReports(bool cancelled) const;

    void passFinished() override;
    void outputReady(std::uint32_t engineOutputIndex, RenderResultBase* result) override;
    EngineInstance* engineInstance() const override;
    bool outputType(std::uint32_t engineOutputIndex, std::uint32_t& valueType) const override;

    bool empty() const { return pushes.empty(); }

    RenderRun* run;
    std::atomic<std::uint32_t> flags{0};
    Vector<UniquePtr<GraphPush>> pushes;
    Vector<OutputRequest*> slots;
    std::int32_t pendingJobs = 0;

private:
    // Copy: a computed result whose live push the cancel took goes to the
    // output instance once more.
    static void handOutComputed(const OutputRequest& request, GraphInstance& instance);
    // Render thread: the output format changes of a pass that was never
    // prepared go into the bindings, and the graph is relinked next time.
    void keepFormatChanges();
};

} // namespace Korvane::Details
