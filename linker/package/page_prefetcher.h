// Brings the pages of a freshly allocated block into memory on a second
// thread while the owner writes the block from its front, so the page faults
// of a block of several megabytes (an extracted entry) overlap the decoding
// that fills it instead of adding to it. The second thread only makes pages
// present; it never writes to them, so it cannot race with the writer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

class PagePrefetcher {
public:
    PagePrefetcher() = default;
    ~PagePrefetcher();
    PagePrefetcher(const PagePrefetcher&) = delete;
    PagePrefetcher& operator=(const PagePrefetcher&) = delete;

    // Starts bringing in the pages of [start, start + n), after waiting for
    // a range still in progress; without a second thread it does nothing.
    void prefetch(void* start, std::size_t n);
    // Waits until no range is in progress (before the block may go away).
    void wait();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread worker_;
    bool started_ = false;
    bool pending_ = false;  // a range is being brought in
    bool stopping_ = false; // the prefetcher is going away
    void* start_ = nullptr;
    std::size_t size_ = 0;
};
