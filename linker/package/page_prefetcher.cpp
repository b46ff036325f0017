#include "linker/package/page_prefetcher.h"

#include <windows.h>
#include <memoryapi.h>
#include <processthreadsapi.h>

#include <system_error>

PagePrefetcher::~PagePrefetcher()
{
    if (!started_) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void PagePrefetcher::prefetch(void* start, std::size_t n)
{
    if (!started_) {
        try {
            worker_ = std::thread(&PagePrefetcher::loop, this);
        } catch (const std::system_error&) {
            return; // no thread: the pages fault in as they are written
        }
        started_ = true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !pending_; });
    start_ = start;
    size_ = n;
    pending_ = true;
    lock.unlock();
    wake_.notify_all();
}

void PagePrefetcher::wait()
{
    if (!started_) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !pending_; });
}

void PagePrefetcher::loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pending_; });
        if (stopping_) {
            return;
        }
        WIN32_MEMORY_RANGE_ENTRY range {start_, size_};
        lock.unlock();
        // Only advice: pages it leaves out fault in when they are written.
        (void)PrefetchVirtualMemory(GetCurrentProcess(), 1, &range, 0);
        lock.lock();
        pending_ = false;
        wake_.notify_all();
    }
}
