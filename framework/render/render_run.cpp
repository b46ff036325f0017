/*
 * Carries a render request from the caller's graph pushes to its completion. While the run is
 * building, pushes are spread over passes; it is then queued and linked behind the previous run.
 * The render thread scans its passes to form a batch, submits them to an engine instance and
 * finally marks the run finished. Cancelling may come in between, so the state, the cancel flag
 * and the link are atomic, and a new run can be built from what a cancelled one left undone. The
 * end of the file merges requested output positions per graph instance.
 */
#include "framework/render/render_run.h"

#include "framework/render/engine_submission.h"
#include "framework/render/graph_state_map.h"
#include "framework/render/render_callbacks.h"
#include "framework/render/requested_output_set.h"
#include "framework/render/run_batch.h"
#include "framework/render/run_copy_context.h"

#include <algorithm>

namespace Korvane::Details {

// The top bit is set on every new run, so number 5 becomes 0x80000005 and a uid is never 0.
RenderRun::RenderRun(std::uint32_t number, RenderCallbacks* runCallbacks)
    : uid(number | 0x80000000u), callbacks(runCallbacks)
{
}

RenderRun::RenderRun(const RenderRun& cancelledRun, RunCopyContext& context, RenderCallbacks* runCallbacks)
    : uid(cancelledRun.uid), userData(cancelledRun.userData), callbacks(runCallbacks)
{
    if (context.snapshot != nullptr) {
        snapshot = *context.snapshot;
    }
    for (const UniquePtr<EnginePass>& pass : cancelledRun.passes) {
        UniquePtr<EnginePass> copy(newObject<EnginePass>(this, *pass, context));
        // Passes with nothing left to deliver are left out, so a pass may sit at a lower position
        // here than in the cancelled run.
        if (copy && copy->hasPendingRequest()) {
            passes.push_back(std::move(copy));
        }
    }
}

RenderRun::~RenderRun()
{
    // A cancelled run leaves its requests alone, because a re-created run may still deliver them.
    if (cancelled.load() == 0) {
        for (const UniquePtr<EnginePass>& pass : passes) {
            pass->dropUndelivered(); // what was not delivered by now never will be
        }
    }
}

// Pushing graph A twice fills passes 0 and 1; a first push of graph B then joins A in pass 0. This
// way one pass does not receive the same graph twice.
bool RenderRun::enqueueGraph(GraphState& graphState, GraphInstance& instance)
{
    std::uint32_t& count = pushesPerGraph[graphState.uid];
    const std::uint32_t n = count++;
    bool created = false;
    if (n == passes.size()) {
        UniquePtr<EnginePass> pass(newObject<EnginePass>(this));
        if (!pass) {
            --count;
            return false;
        }
        passes.push_back(std::move(pass));
        created = true;
    }
    if (n < passes.size() && passes[n]->addGraph(graphState, instance)) {
        return true;
    }
    // A pass made just for this push is removed again together with its number. If the count
    // stayed raised, the graph's next number would lie beyond the end of the list and both tests
    // above would fail.
    if (created) {
        passes.pop_back();
        --count;
    }
    return false;
}

void RenderRun::snapshotGraphStates(const GraphStateMap& map) { map.snapshot(snapshot); }

std::uint32_t RenderRun::enqueueAfter(RenderRun* previous)
{
    // The state is set before the link, so a thread that arrives through the previous run finds
    // this one already queued.
    const std::uint32_t before = state.exchange(kQueued);
    if (previous != nullptr) {
        previous->next.store(this);
    }
    return before;
}

bool RenderRun::cancel(bool chain)
{
    bool cancelledSomething = false;
    // Recursing first cancels a chain A, B, C in the order C, B, A, so no later run is still live
    // when an earlier one is cancelled.
    if (chain) {
        if (RenderRun* following = next.load()) {
            cancelledSomething = following->cancel(true);
        }
    }
    // The exchange lets a single call win, so the passes are cancelled once even when two threads
    // cancel together.
    if (cancelled.exchange(1) != 0) {
        return cancelledSomething;
    }
    for (auto pass = passes.rbegin(); pass != passes.rend(); ++pass) {
        (*pass)->cancel();
    }
    return true;
}

void RenderRun::markUndeliveredDirty(const GraphStateMap& states) const
{
    for (const UniquePtr<EnginePass>& pass : passes) {
        pass->markUndeliveredDirty(states);
    }
}

bool RenderRun::isFinished() const
{
    const bool isCancelled = cancelled.load() != 0;
    // The last pass that is more than prepared decides for the whole run: complete, pending,
    // prepared only gives false because of the middle one. A run without such a pass counts as
    // finished.
    for (auto pass = passes.rbegin(); pass != passes.rend(); ++pass) {
        const std::uint32_t status = (*pass)->status(isCancelled);
        if (status != EnginePass::kPreparedOnly) {
            return status == EnginePass::kComplete;
        }
    }
    return true;
}

void RenderRun::markFinished()
{
    // Stored before the callback, so a host that tests the run from inside it already sees it
    // finished.
    state.store(kFinished);
    if (callbacks != nullptr) {
        callbacks->runFinished(uid, userData);
    }
}

void RenderRun::collectInputChanges(RunCopyContext& context) const
{
    for (const UniquePtr<EnginePass>& pass : passes) {
        pass->collectInputChanges(context);
    }
}

void RenderRun::collectRequestedOutputs(RequestedOutputSet& set) const
{
    for (const UniquePtr<EnginePass>& pass : passes) {
        pass->collectRequestedOutputs(set);
    }
}

EnginePass* RenderRun::firstPendingPass() const
{
    const bool isCancelled = cancelled.load() != 0;
    for (const UniquePtr<EnginePass>& pass : passes) {
        if (pass->status(isCancelled) == EnginePass::kPending) {
            return pass.get();
        }
    }
    return nullptr;
}

bool RenderRun::hasPreparedPendingPass() const
{
    if (isCancelled() || passes.empty()) {
        return false;
    }
    const EnginePass* pass = firstPendingPass();
    return pass != nullptr && (pass->flags.load() & EnginePass::kPrepared) != 0;
}

bool RenderRun::scanPasses(RunBatch& batch)
{
    bool pending = false;
    const bool isCancelled = cancelled.load() != 0;
    for (const UniquePtr<EnginePass>& pass : passes) {
        // Once one pass is pending this stays true, so every later pass is prepared as well,
        // whatever its own status.
        pending = pending || pass->status(isCancelled) == EnginePass::kPending;
        if (!pending) {
            continue;
        }
        switch (pass->prepare()) {
        case EnginePass::kServed:
            batch.last = this;
            break;
        case EnginePass::kRebuild:
            batch.rebuildNeeded = 1;
            batch.last = this;
            break;
        case EnginePass::kFormatConflict:
            batch.formatConflict = 1;
            return false;
        default:
            break;
        }
    }
    // A run with nothing to do still becomes the last one, so the batch can move past it.
    if (passes.empty() || !pending) {
        batch.last = this;
    }
    return true;
}

void RenderRun::markComputing(EngineSubmission& submission)
{
    state.store(kComputing);
    // Must be set before the passes are submitted, since the engine's output callback reads it.
    engine = &submission.engineInstance();
    const bool isCancelled = cancelled.load() != 0;
    for (const UniquePtr<EnginePass>& pass : passes) {
        if (!pass->submit(submission, isCancelled) && !isCancelled) {
            break;
        }
    }
}

RequestedOutputSet::RequestedOutputSet(const RenderRun& run) { run.collectRequestedOutputs(*this); }

void RequestedOutputSet::add(std::uint32_t instanceUid, const Vector<std::uint32_t>& positions)
{
    Vector<std::uint32_t>& entry = outputs[instanceUid];
    Vector<std::uint32_t> merged;
    merged.reserve(entry.size() + positions.size());
    // The union needs both lists in ascending order and keeps the result so: {0, 2} and {1, 2}
    // give {0, 1, 2}.
    std::set_union(entry.begin(), entry.end(), positions.begin(), positions.end(), std::back_inserter(merged));
    entry = std::move(merged);
}

const Vector<std::uint32_t>* RequestedOutputSet::find(std::uint32_t instanceUid) const
{
    auto found = outputs.find(instanceUid);
    // Null means the instance was never added; one added without positions yields an empty list
    // instead.
    return found != outputs.end() ? &found->second : nullptr;
}

} // namespace Korvane::Details
