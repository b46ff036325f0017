#include "framework/render/run_batch.h"

#include "framework/render/engine_pass.h"
#include "framework/render/render_run.h"

namespace Korvane::Details {

namespace {

// The first pass whose status is pending, or null.
EnginePass* firstPendingPass(const RenderRun& run)
{
    const bool cancelled = run.isCancelled();
    for (const UniquePtr<EnginePass>& pass : run.passes) {
        if (pass->status(cancelled) == EnginePass::kPending) {
            return pass.get();
        }
    }
    return nullptr;
}

bool waitsOnPreparedPass(const RenderRun& run)
{
    if (run.isCancelled() || run.passes.empty()) {
        return false;
    }
    const EnginePass* pass = firstPendingPass(run);
    return pass != nullptr && (pass->flags.load() & EnginePass::kPrepared) != 0;
}

} // namespace

bool RunBatch::scan()
{
    bool allPrepared = true;
    for (RenderRun* run = first; run != nullptr; run = run->nextRun()) {
        if (!waitsOnPreparedPass(*run)) {
            allPrepared = false;
            break;
        }
        last = run;
    }
    if (allPrepared) {
        return false;
    }
    last = first;
    for (RenderRun* run = first; run != nullptr; run = run->nextRun()) {
        bool pending = false;
        const bool cancelled = run->isCancelled();
        for (const UniquePtr<EnginePass>& pass : run->passes) {
            pending = pending || pass->status(cancelled) == EnginePass::kPending;
            if (!pending) {
                continue;
            }
            switch (pass->prepare()) {
            case EnginePass::kServed:
                last = run;
                break;
            case EnginePass::kRebuild:
                rebuildNeeded = 1;
                last = run;
                break;
            case EnginePass::kFormatConflict:
                formatConflict = 1;
                return true;
            default:
                break;
            }
        }
        if (run->passes.empty() || !pending) {
            last = run;
        }
    }
    return true;
}

void RunBatch::markComputing(EngineSubmission& submission, EngineInstance* engine)
{
    for (RenderRun* run = first; run != nullptr; run = run->nextRun()) {
        run->state.store(RenderRun::kComputing);
        run->engine = engine;
        const bool cancelled = run->isCancelled();
        for (const UniquePtr<EnginePass>& pass : run->passes) {
            if (!pass->submit(submission, cancelled) && !cancelled) {
                break;
            }
        }
        if (run == last) {
            break;
        }
    }
}

} // namespace Korvane::Details
