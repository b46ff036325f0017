/*
 * Passes ownership of results between threads through atomic exchanges, so a stored result has one
 * owner at a time, while the counters decide when queue entries may go.
 */
#include "framework/model/render_token.h"

namespace Korvane::Details {

RenderToken::~RenderToken() { deleteResult(result_.exchange(nullptr, std::memory_order_acq_rel)); }

void RenderToken::storeResult(RenderResultBase* result)
{
    RenderResultBase* previous = result_.exchange(result, std::memory_order_acq_rel);
    // Set after the exchange: computed with an empty slot means taken, so the other order could
    // make releaseQueueEntry drop an entry too early.
    computed_.store(true, std::memory_order_release);
    deleteResult(previous);
}

RenderResultPtr RenderToken::takeResult()
{
    if (livePushes_ == 0 || result_.load(std::memory_order_acquire) == nullptr) {
        return RenderResultPtr();
    }
    return RenderResultPtr(result_.exchange(nullptr, std::memory_order_acq_rel));
}

bool RenderToken::releaseQueueEntry()
{
    const bool taken = computed() && !holdsResult();
    // A fresh token (1 reference, 1 push) is refused; after addPendingPush, 2 references allow one
    // release.
    if (!taken && queueReferences_ < 2 && livePushes_ != 0) {
        return false;
    }
    if (queueReferences_ != 0) {
        --queueReferences_;
    }
    return true;
}

void RenderToken::addPendingPush()
{
    ++queueReferences_;
    ++livePushes_;
}

void RenderToken::dropPendingPush()
{
    if (livePushes_ != 0) {
        --livePushes_;
    }
}

bool RenderToken::discardEngineResult(std::uint32_t engineUid)
{
    RenderResultBase* result = result_.load(std::memory_order_acquire);
    if (result == nullptr || !result->madeByEngineInstance(engineUid)) {
        return false;
    }
    // A failed exchange leaves the newer result in the slot, undeleted.
    if (!result_.compare_exchange_strong(result, nullptr, std::memory_order_acq_rel)) {
        return false; // the render thread replaced it meanwhile
    }
    deleteResult(result);
    return true;
}

} // namespace Korvane::Details
