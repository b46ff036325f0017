/*
 * Collects engine textures under a lock until they are flushed or the queue is closed.
 */
#include "framework/render/texture_release_queue.h"

namespace Korvane::Details {

void TextureReleaseQueue::push(const EngineTextureRecord& texture)
{
    Sync::scoped_lock lock(lock_);
    if (closed_) {
        return;
    }
    records_.push_back(texture);
    // Set under the lock after the record is in, so a flush that sees the flag finds the record.
    pending_.exchange(1);
}

std::uint64_t TextureReleaseQueue::size()
{
    Sync::scoped_lock lock(lock_);
    return records_.size();
}

void TextureReleaseQueue::close()
{
    Sync::scoped_lock lock(lock_);
    closed_ = true;
    records_.clear();
    pending_.exchange(0);
}

} // namespace Korvane::Details
