/*
 * Carries the output requests and input changes of one pass through the engine and back to the
 * requesters' tokens. Graph pushes are gathered or copied from a cancelled run; prepare then
 * writes format changes and request marks into the graph bindings, and submit turns binding
 * positions into engine indices. The engine answers through passFinished and outputReady, which
 * rely on the job count and the slot table that submit filled. Progress is kept in the atomic
 * flags, a prepared bit plus a pushed and a done bit for inputs and for outputs, and status is
 * worked out from them. A run that is not cancelled has to be prepared before it can be submitted.
 */
#include "framework/render/engine_pass.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_image.h"
#include "framework/model/output_instance.h"
#include "framework/render/engine_submission.h"
#include "framework/render/graph_state.h"
#include "framework/render/graph_state_map.h"
#include "framework/render/render_callbacks.h"
#include "framework/render/render_run.h"
#include "framework/render/requested_output_set.h"
#include "framework/render/run_copy_context.h"

#include <algorithm>

namespace Korvane::Details {

namespace {

// The value the engine reads for an input change: the number's words, the
// image's texture description, or the text's code points; null for none.
const void* engineValue(const InputValueState& after, const InputChangeList& changes)
{
    // For type codes 5 and 6 the state holds a position in the change list's images or texts, not
    // the value itself. Nothing is copied here, so the change list has to stay alive while the
    // engine may read the pointer.
    const std::uint64_t index = after.index();
    switch (after.typeCode()) {
    case 5: {
        if (index >= changes.images.size() || !changes.images[index]) {
            return nullptr;
        }
        InputImageToken* token = changes.images[index]->token();
        return token != nullptr ? &token->record().texture : nullptr;
    }
    case 6:
        return index < changes.texts.size() && changes.texts[index] ? changes.texts[index]->data() : nullptr;
    default:
        return after.value;
    }
}

} // namespace

EnginePass::EnginePass(RenderRun* owner) : run(owner) {}

// Each kept request takes a new live push on its token and a new entry in the output's queue. The
// two are made together, so the token's count matches the pushes that can still deliver it.
EnginePass::EnginePass(RenderRun* owner, const EnginePass& old, RunCopyContext& context) : run(owner)
{
    for (const UniquePtr<GraphPush>& push : old.pushes) {
        GraphInstance* instance = context.states->findInstance(push->instanceUid);
        if (instance == nullptr) {
            continue; // the graph instance is gone
        }
        UniquePtr<GraphPush> copy(newObject<GraphPush>(push->state, push->instanceUid, push->changes));
        if (!copy) {
            continue;
        }
        const Vector<std::uint32_t>* excluded =
            context.requested != nullptr ? context.requested->find(push->instanceUid) : nullptr;
        // Both lists are walked once in step, which works only while both ascend by position. With
        // excluded positions 1 and 4 and requests 0, 1, 3 and 4, requests 0 and 3 are kept.
        std::size_t next = 0;
        for (const OutputRequest& request : push->requests) {
            if (request.token->computed()) {
                handOutComputed(request, *instance);
                continue;
            }
            if (excluded != nullptr) {
                while (next < excluded->size() && (*excluded)[next] < request.position) {
                    ++next;
                }
                if (next < excluded->size() && (*excluded)[next] == request.position) {
                    continue; // the new run renders it
                }
            }
            if (request.position >= instance->outputs().size()) {
                continue;
            }
            copy->requests.push_back(request);
            request.token->addPendingPush();
            instance->outputs()[request.position]->queueToken(request.token);
        }
        // A push without requests is dropped, but its input changes still matter to later pushes
        // of the same instance, so they are handed to the context first.
        if (copy->requests.empty()) {
            context.carry(push->instanceUid, copy->changes);
            continue;
        }
        // Carried changes are applied before the state takes the list, since applyChanges reads
        // the same copy->changes.
        context.applyCarried(push->instanceUid, copy->changes);
        if (context.putFirst) {
            copy->state->applyChanges(copy->changes);
        }
        pushes.push_back(std::move(copy));
    }
}

EnginePass::~EnginePass() = default;

void EnginePass::handOutComputed(const OutputRequest& request, GraphInstance& instance)
{
    // The cancel took the live push of a result the engine had already
    // stored; nothing will ask for that output again, so the result is
    // handed out after all, through one more queue entry.
    if (!request.token->holdsResult() || request.token->livePushes() != 0 ||
        request.position >= instance.outputs().size()) {
        return;
    }
    request.token->addPendingPush();
    instance.outputs()[request.position]->queueToken(request.token);
}

void EnginePass::keepFormatChanges()
{
    for (const UniquePtr<GraphPush>& push : pushes) {
        GraphBindings* bindings = push->state->bindings.get();
        if (bindings == nullptr || push->changes.formatChanges.empty()) {
            continue;
        }
        for (const OutputFormatChange& change : push->changes.formatChanges) {
            if (change.position < bindings->outputs.size()) {
                bindings->outputs[change.position].format = change.after;
            }
        }
        bindings->linked = 0; // the next pass over the graph rebuilds with the new format
    }
}

// The push collects its requests while it is constructed. One without requests is freed again on
// return, so the pass never stores an empty push from here; false also covers a failed allocation.
bool EnginePass::addGraph(GraphState& state, GraphInstance& instance)
{
    UniquePtr<GraphPush> push(newObject<GraphPush>(state, instance));
    if (!push || push->requests.empty()) {
        return false;
    }
    pushes.push_back(std::move(push));
    return true;
}

// Gives up the live push of every request, computed or not. A token can therefore end up holding a
// result with no live push, which handOutComputed picks up when the pass is copied.
void EnginePass::cancel()
{
    for (const UniquePtr<GraphPush>& push : pushes) {
        for (const OutputRequest& request : push->requests) {
            request.token->dropPendingPush();
        }
    }
}

void EnginePass::dropUndelivered()
{
    for (const UniquePtr<GraphPush>& push : pushes) {
        for (const OutputRequest& request : push->requests) {
            if (!request.token->computed()) {
                request.token->dropPendingPush();
            }
        }
    }
}

void EnginePass::markUndeliveredDirty(const GraphStateMap& states) const
{
    for (const UniquePtr<GraphPush>& push : pushes) {
        GraphInstance* instance = states.findInstance(push->instanceUid);
        if (instance == nullptr) {
            continue; // the graph instance is gone
        }
        for (const OutputRequest& request : push->requests) {
            const RenderToken& token = *request.token;
            // Computed but no longer holding a result means somebody took it, so the output stays
            // clean. A result still held without a live push counts as undelivered. The copying
            // constructor adds live pushes, so running this before the copy would also mark
            // outputs the copy is going to deliver.
            const bool taken = token.computed() && !token.holdsResult();
            if (token.livePushes() != 0 || taken || request.position >= instance->outputs().size()) {
                continue;
            }
            instance->outputs()[request.position]->setDirty(true);
        }
    }
}

void EnginePass::collectRequestedOutputs(RequestedOutputSet& set) const
{
    for (const UniquePtr<GraphPush>& push : pushes) {
        Vector<std::uint32_t> positions;
        for (const OutputRequest& request : push->requests) {
            positions.push_back(request.position);
        }
        set.add(push->instanceUid, positions);
    }
}

void EnginePass::collectInputChanges(RunCopyContext& context) const
{
    for (const UniquePtr<GraphPush>& push : pushes) {
        context.collect(push->instanceUid, push->changes);
    }
}

bool EnginePass::hasPendingRequest() const
{
    return std::any_of(pushes.begin(), pushes.end(),
                       [](const UniquePtr<GraphPush>& push) { return push->hasPendingRequest(); });
}

std::uint32_t EnginePass::prepare()
{
    const bool prepared = (flags.load() & kPrepared) != 0;
    // All conflicts are looked for before anything is written, so a conflict leaves the bindings
    // and the prepared bit untouched. If output 2 is already marked as requested and this pass
    // changes its format, the answer is kFormatConflict. A prepared pass skips the check, because
    // its own request marks could otherwise conflict with its own format changes.
    if (!prepared) {
        for (const UniquePtr<GraphPush>& push : pushes) {
            const GraphBindings* bindings = push->state->bindings.get();
            for (const OutputFormatChange& change : push->changes.formatChanges) {
                if (bindings != nullptr && change.position < bindings->outputs.size() &&
                    bindings->outputs[change.position].requested != 0) {
                    return kFormatConflict;
                }
            }
        }
    }
    bool rebuild = false;
    for (const UniquePtr<GraphPush>& push : pushes) {
        GraphBindings* bindings = push->state->bindings.get();
        if (bindings == nullptr) {
            continue;
        }
        if (!prepared) {
            // A graph that is not linked needs a rebuild even without format changes. Once
            // prepared, a pass reports kServed on later calls and only renews its request marks.
            rebuild = rebuild || bindings->linked == 0;
            for (const OutputFormatChange& change : push->changes.formatChanges) {
                if (change.position < bindings->outputs.size()) {
                    bindings->outputs[change.position].format = change.after;
                    rebuild = true;
                }
            }
        }
        for (const OutputRequest& request : push->requests) {
            if (request.position < bindings->outputs.size()) {
                bindings->outputs[request.position].requested = 1;
            }
        }
    }
    flags.fetch_or(kPrepared);
    return rebuild ? kRebuild : kServed;
}

bool EnginePass::submit(EngineSubmission& submission, bool cancelled)
{
    const std::uint32_t current = flags.load();
    // Nothing has been pushed or reset at this point, so the caller can prepare the pass and
    // submit it again.
    if ((current & kPrepared) == 0 && !cancelled) {
        return false;
    }
    if ((current & kPrepared) == 0) {
        // A cancelled run's pass that no scan prepared: its graph state has
        // taken its format changes as applied, so they must reach the
        // bindings now, or they would be lost for every later run.
        keepFormatChanges();
    }
    // Done is judged as the status judges it: a cancelled run waits only for
    // its input jobs, so a pass whose output job ended but whose input jobs
    // did not is pushed again (its inputs only), else it would never end.
    if (current != 0 && current != kPrepared && status(cancelled) == kComplete) {
        return true; // the last submission is done
    }
    submission.userData = this;
    // The slots point at requests of the previous submission. Clearing them makes outputReady
    // discard a result for an index that this submission does not request.
    std::fill(slots.begin(), slots.end(), nullptr);
    pendingJobs = 0;
    // Clears the four job bits and keeps kPrepared: 19 (prepared, inputs pushed and done) becomes
    // 16.
    flags.fetch_and(~15u);

    Vector<std::uint32_t> outputs;
    Vector<std::uint32_t> hints;
    for (const UniquePtr<GraphPush>& push : pushes) {
        const GraphBindings* bindings = push->state->bindings.get();
        if (bindings == nullptr) {
            continue;
        }
        for (const InputChange& change : push->changes.inputChanges) {
            if (change.position >= bindings->inputs.size() || bindings->inputs[change.position].engineIndex < 0) {
                continue;
            }
            const auto index = static_cast<std::uint32_t>(bindings->inputs[change.position].engineIndex);
            // Only an input that setInput confirms counts as a job. Counting others would keep
            // pendingJobs above zero, and the done bits would never be set.
            if (submission.setInput(index, change.after, engineValue(change.after, push->changes))) {
                ++pendingJobs;
                flags.fetch_or(kInputsPushed);
            }
        }
        if (cancelled) {
            continue;
        }
        for (OutputRequest& request : push->requests) {
            // Computed requests are left out, so a repeated submission asks only for what is
            // missing. A negative engine index means the output has no place in the linked binary.
            if (request.token->computed() || request.position >= bindings->outputs.size() ||
                bindings->outputs[request.position].engineIndex < 0) {
                continue;
            }
            const auto index = static_cast<std::uint32_t>(bindings->outputs[request.position].engineIndex);
            outputs.push_back(index);
            if (request.hint != 0) {
                hints.push_back(index);
            }
            flags.fetch_or(kOutputsPushed);
            // The table grows to the highest index in use: index 5 on an empty table gives six
            // entries, the first five null.
            if (slots.size() <= index) {
                slots.resize(index + 1, nullptr);
            }
            // Points into the push's own request list, which must not grow or shrink until the
            // next submission clears the slots.
            slots[index] = &request;
        }
    }
    // The outputs of all graphs go out as one job after every input, the order passFinished needs
    // to tell the two kinds apart.
    if (!outputs.empty() && submission.pushOutputs(outputs) != 0) {
        // A refused push is never reported: its job ends here, without results.
        endOutputJobWithoutResults();
    }
    if (!hints.empty()) {
        submission.addHintOutputs(std::move(hints));
    }
    return true;
}

std::uint32_t EnginePass::status(bool cancelled) const
{
    const std::uint32_t current = flags.load();
    if (current == 0) {
        return kPending;
    }
    if (current == kPrepared) {
        return kPreparedOnly;
    }
    // When outputs were pushed and the run is not cancelled, only the output pair counts;
    // otherwise the input pair does. Flags 23 (prepared, both pushed, inputs done) are pending for
    // a live run, as 23 & 12 is 4, but complete for a cancelled one, as 23 & 3 is 3.
    const std::uint32_t mask = !cancelled && (current & kOutputsPushed) != 0 ? kOutputsPushed | kOutputJobDone
                                                                              : kInputsPushed | kInputJobsDone;
    return (current & mask) == mask ? kComplete : kPending;
}

void EnginePass::endOutputJobWithoutResults() { flags.fetch_or(kOutputJobDone); }

void EnginePass::endJobsWithoutReports() { flags.fetch_or(kInputJobsDone | kOutputJobDone); }

bool EnginePass::awaitingReports(bool cancelled) const
{
    // The pushed bits are tested as well because status also answers kPending for a pass with no
    // flags at all.
    return (flags.load() & (kInputsPushed | kOutputsPushed)) != 0 && status(cancelled) == kPending;
}

void EnginePass::passFinished()
{
    // Reports carry no job kind, so the count decides. With two inputs it goes 2, 1, 0, which ends
    // the input jobs, and then -1, which ends the output job. Without inputs the first report
    // already gives -1.
    --pendingJobs;
    if (pendingJobs == 0) {
        flags.fetch_or(kInputJobsDone);
    } else if (pendingJobs == -1) {
        flags.fetch_or(kOutputJobDone);
    }
}

void EnginePass::outputReady(std::uint32_t engineOutputIndex, RenderResultBase* result)
{
    OutputRequest* request = engineOutputIndex < slots.size() ? slots[engineOutputIndex] : nullptr;
    if (request == nullptr) {
        // The result is owned here, so one that no request wants has to be freed.
        deleteResult(result);
        return;
    }
    // Stored before the callback runs, so the token already has the result when the callback is
    // told of it.
    request->token->storeResult(result);
    if (run->callbacks != nullptr) {
        run->callbacks->outputComputed(run->uid, run->userData, request->instance, request->output);
    }
}

EngineInstance* EnginePass::engineInstance() const { return run->engine; }

bool EnginePass::outputType(std::uint32_t engineOutputIndex, std::uint32_t& valueType) const
{
    // On false, valueType is left as the caller passed it.
    if (engineOutputIndex >= slots.size() || slots[engineOutputIndex] == nullptr) {
        return false;
    }
    valueType = slots[engineOutputIndex]->valueType;
    return true;
}

} // namespace Korvane::Details
