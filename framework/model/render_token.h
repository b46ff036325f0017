// The mailbox between one render request for an output and the result queue
// of that output's instance. The render thread stores results into it; the
// caller's thread (the one that drives the renderer) takes them out. Shared
// by reference count between the request and the queue entries.
//
// The result slot and the computed flag are atomic because the render
// thread writes them; the two counters are plain integers that only the
// caller's thread changes.
#pragma once

#include "framework/model/render_result.h"

#include <atomic>
#include <cstdint>

namespace Korvane::Details {

class RenderToken {
public:
    // Empty slot, not computed, one queue reference, one live push.
    RenderToken() = default;
    // Deletes a result that nobody took.
    ~RenderToken();
    RenderToken(const RenderToken&) = delete;
    RenderToken& operator=(const RenderToken&) = delete;

    // Render thread: puts `result` (owned) into the slot and marks the token
    // computed; a result still in the slot is deleted.
    void storeResult(RenderResultBase* result);

    // Caller thread: when the slot holds a result and a push is still alive,
    // empties the slot and hands the result over; otherwise null and
    // nothing changes.
    RenderResultPtr takeResult();

    // Caller thread: may the output instance drop one queue entry of this
    // token? True (and one queue reference fewer) when the token is computed
    // and its result was taken, when two or more queue references remain,
    // or when no push can deliver any more; false, with nothing changed,
    // for the last entry of a push that has not delivered yet.
    bool releaseQueueEntry();

    // Caller thread: a re-created run shares this token (one more queue
    // entry and one more live push) / a cancelled run's push is gone.
    void addPendingPush();
    void dropPendingPush();

    // Caller thread, render thread idle: when the slot holds an image
    // result made by the engine instance of that uid, deletes it (its
    // texture goes back for release), empties the slot and returns true;
    // otherwise false and nothing changes.
    bool discardEngineResult(std::uint32_t engineUid);

    bool computed() const { return computed_.load(std::memory_order_acquire); }
    bool holdsResult() const { return result_.load(std::memory_order_acquire) != nullptr; }
    std::uint64_t queueReferences() const { return queueReferences_; }
    std::uint64_t livePushes() const { return livePushes_; }

private:
    std::atomic<RenderResultBase*> result_{nullptr};
    std::atomic<bool> computed_{false};
    std::uint64_t queueReferences_ = 1;
    std::uint64_t livePushes_ = 1;
};

} // namespace Korvane::Details
