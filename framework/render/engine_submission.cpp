/*
 * Input values and requested outputs go to the engine as soon as they are handed in, while resets
 * and hints are only collected. The start sorts and dedupes both collections, pushes them with the
 * resend flag and then starts the engine. So the pushes of a batch have to come before its start.
 * One counter of accepted pushes, shared by both immediate paths, tells whether a start has work.
 */
#include "framework/render/engine_submission.h"

#include "framework/render/engine_instance.h"
#include "framework/render/input_value_state.h"

#include <algorithm>

namespace Korvane::Details {

EngineSubmission::EngineSubmission(EngineInstance& engine, bool flush) : engine_(engine)
{
    // Flushing here, ahead of any push, keeps it from dropping what this submission itself sends.
    if (flush) {
        engine_.flushHandle();
    }
}

bool EngineSubmission::setInput(std::uint32_t engineIndex, const InputValueState& state, const void* value)
{
    bool accepted = false;
    const std::uint32_t type = state.typeCode();
    if ((state.typeWord & InputValueState::kUnchanged) == 0) {
        accepted = engine_.api().call<kHandlePushSetInput>(engine_.handle(), 0u, engineIndex, type, value, userData) ==
                   0;
    }
    // Independent of the push above: an unchanged or refused input is still remembered for its
    // reset.
    if ((state.typeWord & InputValueState::kReset) != 0) {
        // Type 5 on input 3 packs to 0x305; start() unpacks index 3 and type 5 again. The type has
        // to fit in 8 bits, or it would spill into the index.
        resets_.push_back(type | (engineIndex << 8));
    }
    acceptedPushes_ += accepted ? 1 : 0;
    return accepted;
}

std::uint32_t EngineSubmission::pushOutputs(const Vector<std::uint32_t>& engineIndices)
{
    const std::uint32_t result = engine_.api().call<kHandlePushOutputs>(
        engine_.handle(), 0u, engineIndices.data(), static_cast<std::uint32_t>(engineIndices.size()), userData);
    acceptedPushes_ += result == 0 ? 1 : 0;
    return result;
}

void EngineSubmission::addHintOutputs(Vector<std::uint32_t>&& engineIndices)
{
    if (hints_.empty()) {
        hints_ = std::move(engineIndices);
    } else {
        hints_.insert(hints_.end(), engineIndices.begin(), engineIndices.end());
    }
}

std::uint32_t EngineSubmission::start()
{
    const EngineApiTable& api = engine_.api();
    EngineHandlePtr handle = engine_.handle();
    // unique() drops only adjacent repeats, hence the sort; with the index in the high bits it
    // orders by input first.
    std::sort(resets_.begin(), resets_.end());
    resets_.erase(std::unique(resets_.begin(), resets_.end()), resets_.end());
    for (std::uint32_t entry : resets_) {
        api.call<kHandlePushSetInput>(handle, kEnginePushResend, entry >> 8, entry & 0xFFu,
                                      static_cast<const void*>(nullptr), static_cast<void*>(nullptr));
    }
    if (!hints_.empty()) {
        std::sort(hints_.begin(), hints_.end());
        // The vector keeps its length, so the count comes from the distinct range: 7, 3, 7 sends
        // 3, 7 with count 2.
        const auto distinct = std::unique(hints_.begin(), hints_.end());
        api.call<kHandlePushOutputs>(handle, kEnginePushResend, static_cast<const std::uint32_t*>(hints_.data()),
                                     static_cast<std::uint32_t>(distinct - hints_.begin()),
                                     static_cast<void*>(nullptr));
    }
    return api.call<kHandleStart>(handle, 0u);
}

} // namespace Korvane::Details
