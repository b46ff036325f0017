// Brings the pages of a freshly allocated block into memory on a second
// thread while the owner writes the block from its front, so the page faults
// of a block of several megabytes (an extracted entry) overlap the decoding
// that fills it instead of adding to it. The second thread only makes pages
// present; it never writes to them, so it cannot race with the writer.
#pragma once

#include "linker/package/background_job.h"

#include <cstddef>

class PagePrefetcher {
public:
    // Starts bringing in the pages of [start, start + n), after waiting for
    // a range still in progress; without a second thread it does nothing.
    void prefetch(void* start, std::size_t n);
    // Waits until no range is in progress (before the block may go away).
    void wait() { job_.wait(); }

private:
    BackgroundJob job_;
};
