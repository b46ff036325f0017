// The runs the render thread computes in one engine start, from the current
// run along the chain: which is the last, whether the engine binary must be
// rebuilt first, and whether a pass was held back because it would change
// the format of an output already requested in the batch.
#pragma once

#include <cstdint>

namespace Korvane::Details {

class EngineSubmission;
class RenderRun;

struct RunBatch {
    explicit RunBatch(RenderRun* firstRun) : first(firstRun), last(firstRun) {}

    // False when every run of the chain waits on a prepared pass (the batch
    // only resumes the stopped computation); otherwise prepares passes from
    // each run's first pending pass on and sets the flags.
    bool scan();
    // Every run of the batch computes; each submits its passes in order
    // (a run that is not cancelled stops at its first unsubmitted pass).
    void markComputing(EngineSubmission& submission);

    RenderRun* first;
    RenderRun* last;
    std::uint8_t rebuildNeeded = 0;
    std::uint8_t formatConflict = 0;
};

} // namespace Korvane::Details
