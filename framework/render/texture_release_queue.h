// The engine textures waiting to go back to the engine that made them. The
// engine instance shares it with every image result it made, so a result
// that outlives its renderer still has a queue to put its texture in: once
// the engine instance is gone the queue is closed and drops what it gets
// (the engine released that memory with its context).
//
// Threads: any thread pushes; the render thread flushes. The queue's own
// lock guards the records; the pending flag is a fast check without it.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/base/sync.h"
#include "framework/render/engine_api.h"

#include <atomic>
#include <cstdint>

namespace Korvane::Details {

class TextureReleaseQueue {
public:
    TextureReleaseQueue() = default;
    TextureReleaseQueue(const TextureReleaseQueue&) = delete;
    TextureReleaseQueue& operator=(const TextureReleaseQueue&) = delete;

    void push(const EngineTextureRecord& texture);
    // Hands every queued record to `release`, under the lock, and empties
    // the queue.
    template <class Release> void flush(Release release)
    {
        if (pending_.load() == 0) {
            return;
        }
        Sync::scoped_lock lock(lock_);
        for (EngineTextureRecord& texture : records_) {
            release(texture);
        }
        records_.clear();
        pending_.exchange(0);
    }
    std::uint64_t size();
    // Drops what is queued; later pushes are dropped too.
    void close();

private:
    Sync::critical_section lock_;
    Deque<EngineTextureRecord> records_;
    std::atomic<std::uint8_t> pending_{0};
    bool closed_ = false;
};

} // namespace Korvane::Details
