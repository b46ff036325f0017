/*
 * Chooses which runs of the chain go into one engine start and hands their passes over. The scan
 * sets the last run and the flags, and marking then walks exactly that range, so it has to come
 * second.
 */
#include "framework/render/run_batch.h"

#include "framework/render/render_run.h"

namespace Korvane::Details {

bool RunBatch::scan()
{
    bool allPrepared = true;
    for (RenderRun* run = first; run != nullptr; run = run->nextRun()) {
        if (!run->hasPreparedPendingPass()) {
            allPrepared = false;
            break;
        }
        last = run;
    }
    if (allPrepared) {
        return false;
    }
    // The check above may have moved the end already: with 5 and 6 prepared and 7 not, it stands
    // at 6, so the real scan begins again from the first run.
    last = first;
    for (RenderRun* run = first; run != nullptr; run = run->nextRun()) {
        if (!run->scanPasses(*this)) {
            break;
        }
    }
    return true;
}

void RunBatch::markComputing(EngineSubmission& submission)
{
    for (RenderRun* run = first; run != nullptr; run = run->nextRun()) {
        run->markComputing(submission);
        if (run == last) {
            break;
        }
    }
}

} // namespace Korvane::Details
