/*
 * Queues render runs for the caller and computes them on a render loop, which runs on its own
 * thread or on one the host provides. A start snapshots the graph states, links the new run and
 * copies of cancelled ones behind the chain, and wakes the loop. The loop takes batches from the
 * current run on and moves that pointer past what finished. The deque owns the runs and is touched
 * by the caller alone, while both sides walk the chain of next pointers. Waits, pauses and
 * shutdown meet the loop through flags and two conditions under one lock.
 */
#include "framework/render/renderer_impl.h"

#include "framework/render/engine_submission.h"
#include "framework/render/render_callbacks.h"
#include "framework/render/requested_output_set.h"
#include "framework/render/run_batch.h"
#include "framework/render/run_copy_context.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace Korvane::Details {

namespace {

// Merges a run's snapshot into a set ascending by state uid, each state once.
void mergeSnapshot(Vector<SharedGraphState>& set, const Vector<SharedGraphState>& snapshot)
{
    if (set.empty()) {
        set = snapshot;
        return;
    }
    // The union needs both inputs ascending by uid. A uid found in both keeps the reference
    // already in the set: 1, 3 merged with 3, 4 gives 1, 3, 4.
    Vector<SharedGraphState> merged;
    merged.reserve(set.size() + snapshot.size());
    std::set_union(set.begin(), set.end(), snapshot.begin(), snapshot.end(), std::back_inserter(merged),
                   [](const SharedGraphState& a, const SharedGraphState& b) { return a->uid < b->uid; });
    set = std::move(merged);
}

} // namespace

RendererImpl::RendererImpl(const RenderBudget& budget, HMODULE engineModule) : engine_(budget, engineModule) {}

RendererImpl::~RendererImpl()
{
    {
        Sync::scoped_lock lock(lock_);
        RenderRun* current = current_.load();
        if (current != nullptr && current->cancel(true)) {
            cancelSeen_.store(1);
            engine_.stopComputation();
        }
    }
    // The wait also lifts a pause, so the loop can work off the cancelled chain before the results
    // are dropped. The runs are freed last, once no loop can reach them.
    waitUntilIdle();
    graphStates_.discardEngineResults(engine_.uid());
    shutdownRenderLoop();
    runs_.clear();
}

RenderRun* RendererImpl::appendRun()
{
    // The counter is raised before use, so the first run gets uid 1 and 0 stays free to mean no
    // run.
    UniquePtr<RenderRun> run(newObject<RenderRun>(++runCounter_, callbacks_));
    if (!run) {
        return nullptr;
    }
    runs_.push_back(std::move(run));
    return runs_.back().get();
}

bool RendererImpl::enqueueGraph(GraphInstance& instance)
{
    // Graphs collect in the last run while it is still building; once that run has been started,
    // the next graph opens a new one.
    RenderRun* run = !runs_.empty() && runs_.back()->state.load() == RenderRun::kBuilding ? runs_.back().get()
                                                                                          : appendRun();
    if (run == nullptr) {
        return false;
    }
    return run->enqueueGraph(graphStates_.acquire(instance), instance);
}

std::uint32_t RendererImpl::startRun(std::uint32_t flags, std::uint64_t userData)
{
    dropFinishedRuns();
    const bool building = !runs_.empty() && runs_.back()->state.load() == RenderRun::kBuilding;
    // Reading the flag also clears it. A changed budget gets a run even when no graph was
    // enqueued; without one, a run that has no passes is not started.
    if (budgetDirty_.exchange(0) != 0) {
        if (!building && appendRun() == nullptr) {
            return 0;
        }
    } else if (!building || runs_.back()->passes.empty()) {
        return 0;
    }

    // Finds the first run the new one may cancel and the end of the chain. With runs 4
    // (cancelled), 5 (computing) and 6 (queued), the first live run is 5, or 6 when the computing
    // run is to be left alone.
    RenderRun* firstLive = nullptr;
    RenderRun* tail = nullptr;
    for (RenderRun* run = current_.load(); run != nullptr; run = run->nextRun()) {
        const bool skipped =
            run->isCancelled() || ((flags & kKeepComputingRun) != 0 && run->state.load() == RenderRun::kComputing);
        if (firstLive == nullptr && !skipped) {
            firstLive = run;
        }
        tail = run;
    }

    RenderRun* newRun = runs_.back().get();
    newRun->snapshotGraphStates(graphStates_);
    newRun->userData = userData;
    RenderRun* head = newRun;
    // Only the two flags that reorder or thin out older work lead to cancelling and copying;
    // otherwise the new run simply goes behind the tail.
    if (firstLive != nullptr && (flags & (kLeaveOutNewOutputs | kNewRunFirst)) != 0 && firstLive->cancel(true)) {
        cancelSeen_.store(1);
        if ((flags & kKeepComputingRun) == 0) {
            engine_.stopComputation();
        }
        std::optional<RequestedOutputSet> requested;
        if ((flags & kLeaveOutNewOutputs) != 0) {
            requested.emplace(*newRun);
        }
        const bool newFirst = (flags & kNewRunFirst) != 0;
        RunCopyContext context(&newRun->snapshot, requested ? &*requested : nullptr, &graphStates_, newFirst);
        // The input changes of all cancelled runs are gathered before the first copy is made,
        // because the copies draw on the same context.
        for (RenderRun* run = firstLive; run != nullptr; run = run->nextRun()) {
            run->collectInputChanges(context);
        }
        UniquePtr<RenderRun> heldBack;
        // When the copies go first, the new run leaves the deque while they are added. This keeps
        // the deque in chain order, which dropping finished runs from the front relies on.
        if (!newFirst) {
            heldBack = std::move(runs_.back());
            runs_.pop_back();
        }
        RenderRun* previousCopy = nullptr;
        for (RenderRun* run = firstLive; run != nullptr; run = run->nextRun()) {
            UniquePtr<RenderRun> copy(newObject<RenderRun>(*run, context, callbacks_));
            // A copy left without passes is dropped, and the chain closes over the gap.
            if (!copy || copy->passes.empty()) {
                continue;
            }
            RenderRun* kept = copy.get();
            runs_.push_back(std::move(copy));
            // With runs 5 and 6 cancelled and 7 new, the chain becomes 7, 5, 6 if the new run goes
            // first, and 5, 6, 7 with the first copy as head if not.
            if (previousCopy != nullptr) {
                previousCopy->next.store(kept);
            } else if (newFirst) {
                newRun->next.store(kept);
            } else {
                head = kept;
            }
            previousCopy = kept;
        }
        if (!newFirst) {
            runs_.push_back(std::move(heldBack));
            if (previousCopy != nullptr) {
                previousCopy->next.store(newRun);
            }
        }
    }
    // Every run of the new chain is queued, so later enqueues start a new run.
    for (RenderRun* run = head->nextRun(); run != nullptr; run = run->nextRun()) {
        run->state.store(RenderRun::kQueued);
    }
    // The new chain is attached last, when its links and states are complete, because the render
    // thread may walk into it from the tail right away.
    head->enqueueAfter(tail);

    bool launch = false;
    {
        Sync::scoped_lock lock(lock_);
        // The loop may have run out of work before or after the chain was attached. The state
        // check keeps a head it has already finished from becoming current again.
        if (current_.load() == nullptr && head->state.load() == RenderRun::kQueued) {
            current_.store(head);
        }
        // A pause outlasts only an asynchronous start; a synchronous one lifts it, since its wait
        // below would otherwise return with the run uncomputed.
        paused_.store(paused_.load() != 0 && (flags & kAsynchronous) != 0 ? 1 : 0);
        if (paused_.load() == 0) {
            launch = !wakeIfSleeping();
        }
    }
    if (launch) {
        launchRenderLoop();
    }
    if ((flags & kAsynchronous) == 0) {
        waitWhileBusy();
    }
    return newRun->uid;
}

bool RendererImpl::abortRun(std::uint32_t runUid)
{
    // The lock keeps the loop from advancing the current run while the chain is searched and
    // cancelled.
    Sync::scoped_lock lock(lock_);
    RenderRun* run = current_.load();
    if (run == nullptr) {
        return false;
    }
    // The runs this call cancels; their undelivered outputs are dirty again
    // afterwards, so no later run leaves them out.
    Vector<RenderRun*> cancelledNow;
    bool cancelled = false;
    if (runUid == 0) {
        // The live runs are listed before the cancel, since afterwards they could not be told from
        // runs cancelled earlier.
        for (RenderRun* live = run; live != nullptr; live = live->nextRun()) {
            if (!live->isCancelled()) {
                cancelledNow.push_back(live);
            }
        }
        cancelled = run->cancel(true);
    } else {
        // A cancelled run re-created behind a new one left a copy under its
        // uid further down the chain: the live one is meant.
        while (run != nullptr && (run->uid != runUid || run->isCancelled())) {
            run = run->nextRun();
        }
        if (run != nullptr) {
            cancelledNow.push_back(run);
        }
        cancelled = run != nullptr && run->cancel(false);
    }
    if (cancelled) {
        cancelSeen_.store(1);
        engine_.stopComputation();
    }
    for (const RenderRun* done : cancelledNow) {
        done->markUndeliveredDirty(graphStates_);
    }
    return cancelled;
}

bool RendererImpl::isRunQueued(std::uint32_t runUid)
{
    Sync::scoped_lock lock(lock_);
    // Searching from the back finds the newest run under a uid, so a copy answers instead of the
    // cancelled run it came from. A run still being built counts as queued, a dropped one does
    // not.
    for (auto run = runs_.rbegin(); run != runs_.rend(); ++run) {
        if ((*run)->uid == runUid) {
            return (*run)->state.load() != RenderRun::kFinished;
        }
    }
    return false;
}

bool RendererImpl::wakeIfSleeping()
{
    const std::uint32_t state = threadState_.load();
    if (state == kSleeping) {
        // The state changes before the wake, so a caller that waits right after this sees a busy
        // loop and does not return early.
        threadState_.store(kRunning);
        wakeThread_.wakeOne();
    }
    return state != kNoLoop;
}

void RendererImpl::resume()
{
    bool launch = false;
    {
        Sync::scoped_lock lock(lock_);
        const bool waiting = paused_.load() != 0 && current_.load() != nullptr;
        paused_.store(0);
        if (waiting) {
            launch = !wakeIfSleeping();
        }
    }
    if (launch) {
        launchRenderLoop();
    }
}

void RendererImpl::waitUntilIdle()
{
    // A paused loop sleeps with runs still unfinished, so the pause has to be lifted before
    // waiting for it.
    resume();
    waitWhileBusy();
    dropFinishedRuns();
}

void RendererImpl::continueRendering() { resume(); }

void RendererImpl::pauseRendering()
{
    // The flag is set before the stop, so the loop finds it when the stopped start returns and
    // goes to sleep. This call does not wait for that.
    paused_.store(1);
    engine_.stopComputation();
}

bool RendererImpl::applyBudget(const RenderBudget& budget)
{
    const bool settled = engine_.applyBudget(budget);
    // An unsettled budget leaves the flag set for the next start. The result is the flag's earlier
    // value, so it tells whether a previous change was still waiting.
    return budgetDirty_.exchange(settled ? 0 : 1) != 0;
}

bool RendererImpl::replaceEngineModule(HMODULE engineModule)
{
    waitUntilIdle();
    // Results are discarded while the engine still has the uid they were made under, and the loop
    // releases the engine before the module changes. A later start launches a new loop.
    graphStates_.discardEngineResults(engine_.uid());
    graphStates_.clear();
    shutdownRenderLoop();
    return engine_.replaceModule(engineModule);
}

EngineVersionRecord& RendererImpl::queryEngineVersion(EngineVersionRecord& out) const
{
    std::memcpy(&out, &engine_.version(), sizeof out);
    return out;
}

void RendererImpl::waitWhileBusy()
{
    Sync::scoped_lock lock(lock_);
    // The state is tested again after each wake, and the waiting flag tells the loop that someone
    // needs the signal.
    while (threadState_.load() == kRunning) {
        callerWaiting_.store(1);
        wakeCaller_.wait(lock_);
        callerWaiting_.store(0);
    }
}

void RendererImpl::dropFinishedRuns()
{
    // A finished run stays while it is current, because the loop still reads the next pointer of
    // the batch's last finished run. If 5 and 6 finished together and 5 is still current, 5 at the
    // front holds back 6 too.
    while (!runs_.empty() && runs_.front()->state.load() == RenderRun::kFinished &&
           runs_.front().get() != current_.load()) {
        runs_.pop_front();
    }
}

void RendererImpl::launchRenderLoop()
{
    launched_ = 1;
    // Marked running before any thread starts, so a wait that follows at once does not take the
    // loop for absent.
    threadState_.store(kRunning);
    if (callbacks_ != nullptr && callbacks_->startRenderLoop(&RendererImpl::renderLoopOnce, this)) {
        return;
    }
    thread_ = Sync::thread(&RendererImpl::renderLoopKeepAlive, this);
}

void RendererImpl::renderLoopKeepAlive(RendererImpl* renderer) { renderer->renderLoop(true); }

void RendererImpl::renderLoopOnce(RendererImpl* renderer) { renderer->renderLoop(false); }

void RendererImpl::renderLoop(bool keepAlive)
{
    RenderRun* lastFinished = nullptr;
    for (;;) {
        RenderRun* first = nullptr;
        {
            Sync::scoped_lock lock(lock_);
            // The chain advances only past finished runs. When none finished, the current run
            // stays and is taken up again, which is how a stopped computation resumes.
            if (lastFinished != nullptr) {
                current_.store(lastFinished->nextRun());
            }
            while (shutdownRequest_.load() != 0 || paused_.load() != 0 || current_.load() == nullptr) {
                // The engine is released on the loop's own thread. Clearing the request tells the
                // waiting caller that this is done, and the loop then ends even on its own thread.
                if (shutdownRequest_.load() != 0) {
                    engine_.releaseEngine();
                    keepAlive = false;
                    shutdownRequest_.store(0);
                }
                // The lock is held until the wait or the return below, so the woken caller sees
                // the state stored there.
                if (callerWaiting_.load() != 0) {
                    wakeCaller_.wakeOne();
                }
                if (!keepAlive) {
                    threadState_.store(kNoLoop);
                    return;
                }
                threadState_.store(kSleeping);
                wakeThread_.wait(lock_);
            }
            threadState_.store(kRunning);
            first = current_.load();
        }
        engine_.flushTextureReleases();
        // This turn of the loop takes up a changed budget, so the next start needs no empty run
        // for it.
        budgetDirty_.store(0);
        lastFinished = processRuns(first);
    }
}

RenderRun* RendererImpl::processRuns(RenderRun* first)
{
    // Taken before the scan, so a cancel that arrives from here on sets the flag anew and is
    // noticed before the engine starts.
    const bool cancelled = cancelSeen_.exchange(0) != 0;
    RunBatch batch(first);
    const bool preparedNew = batch.scan();
    // With every pass already prepared and nothing cancelled, as after a pause, the engine
    // continues what it has and no pass is submitted again.
    const bool onlyResume = !preparedNew && !cancelled;
    RenderCallbacks* callbacks = first->callbacks;

    Vector<SharedGraphState> states;
    // The merged states are needed only to rebuild the binary or to clear request marks, so other
    // batches skip the merge.
    if (batch.rebuildNeeded != 0 || batch.formatConflict != 0) {
        for (RenderRun* run = first; run != nullptr; run = run->nextRun()) {
            mergeSnapshot(states, run->snapshot);
            if (run == batch.last) {
                break;
            }
        }
    }
    if (batch.rebuildNeeded != 0) {
        if (callbacks != nullptr) {
            callbacks->renderStageChanged(0);
        }
        engine_.rebuildBinary(callbacks, states);
        if (callbacks != nullptr) {
            callbacks->renderStageChanged(1);
        }
    }
    if (engine_.handle() != nullptr) {
        EngineSubmission submission(engine_, !onlyResume);
        if (!onlyResume) {
            batch.markComputing(submission);
        }
        // A batch whose passes pushed nothing has nothing to start; only a
        // resumed computation starts without pushes.
        if (cancelSeen_.load() == 0 && (onlyResume || submission.pushedAnything())) {
            if (callbacks != nullptr) {
                callbacks->renderStageChanged(2);
            }
            // Comparing counts catches a stop during the start even if the pause or cancel behind
            // it has been lifted since.
            const std::uint64_t stopsBefore = engine_.stopCount();
            submission.start();
            const bool stopped = engine_.stopCount() != stopsBefore;
            if (callbacks != nullptr) {
                callbacks->renderStageChanged(3);
            }
            // Every report arrives during the start. A start that no stop
            // reached and that still left a pass waiting will never report
            // it: those jobs ended without results. (A stopped start keeps
            // its jobs for the next one, whatever the flags say by now.)
            if (!stopped) {
                for (RenderRun* run = first; run != nullptr; run = run->nextRun()) {
                    for (const UniquePtr<EnginePass>& pass : run->passes) {
                        if (pass->awaitingReports(run->isCancelled())) {
                            pass->endJobsWithoutReports();
                        }
                    }
                    if (run == batch.last) {
                        break;
                    }
                }
            }
        }
    }
    // A pass was held back over an output format, so the marks of this batch are cleared before a
    // later batch scans that pass again.
    if (batch.formatConflict != 0 && cancelSeen_.load() == 0) {
        for (const SharedGraphState& state : states) {
            if (state->bindings) {
                state->bindings->clearRequestMarks();
            }
        }
    }
    RenderRun* lastFinished = nullptr;
    // Runs finish strictly in chain order. If 5 and 7 are finished but 6 is not, only 5 is marked
    // and returned, and the next turn begins at 6. Null means that even the first has work left.
    for (RenderRun* run = first; run != nullptr && run->isFinished(); run = run->nextRun()) {
        run->markFinished();
        lastFinished = run;
        if (run == batch.last) {
            break;
        }
    }
    return lastFinished;
}

void RendererImpl::shutdownRenderLoop()
{
    bool launch = false;
    {
        Sync::scoped_lock lock(lock_);
        // A host loop may have ended while the engine is still held. The launch mark covers that
        // case: a loop is started once more just to release it. If none ever ran, the request
        // stays 0 and the wait below falls through.
        const bool request = threadState_.load() != kNoLoop || launched_ != 0;
        shutdownRequest_.store(request ? 1 : 0);
        if (request) {
            launch = !wakeIfSleeping();
        }
    }
    if (launch) {
        launchRenderLoop();
    }
    {
        Sync::scoped_lock lock(lock_);
        while (shutdownRequest_.load() != 0) {
            callerWaiting_.store(1);
            wakeCaller_.wait(lock_);
            callerWaiting_.store(0);
        }
    }
    launched_ = 0;
    // The loop clears the request shortly before it returns, so its own thread still has to be
    // joined.
    if (thread_.joinable()) {
        thread_.join();
    }
}

} // namespace Korvane::Details
