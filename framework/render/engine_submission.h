// What one batch of runs sends to the engine before one engine start: the
// passes push their changed inputs and requested outputs through it, and the
// start re-sends, without values, the inputs to reset after the run and the
// outputs wanted as hints, then starts the engine. Render thread only.
#pragma once

#include "framework/base/aligned_allocator.h"

#include <cstdint>

namespace Korvane::Details {

class EngineInstance;
struct InputValueState;

class EngineSubmission {
public:
    // With `flush` the engine first drops the work it has pending.
    EngineSubmission(EngineInstance& engine, bool flush);
    EngineSubmission(const EngineSubmission&) = delete;
    EngineSubmission& operator=(const EngineSubmission&) = delete;

    // Pushes one input value unless it is marked unchanged; remembers inputs
    // marked for reset either way. True when the engine accepted the push.
    bool setInput(std::uint32_t engineIndex, const InputValueState& state, const void* value);
    // One engine push of all these outputs; the engine's answer.
    std::uint32_t pushOutputs(const Vector<std::uint32_t>& engineIndices);
    // Appends to the hint outputs (taking the vector over when none are held).
    void addHintOutputs(Vector<std::uint32_t>&& engineIndices);
    // Re-sends the resets (sorted, once each) and the hints (sorted, once
    // each), then starts the engine; the engine's answer to the start.
    std::uint32_t start();
    void setUserData(void* userData) { this->userData = userData; }
    EngineInstance& engineInstance() const { return engine_; }

    const Vector<std::uint32_t>& hintOutputs() const { return hints_; }
    const Vector<std::uint32_t>& resetInputs() const { return resets_; }
    // The engine accepted at least one input or output push: a start has
    // something to compute.
    bool pushedAnything() const { return acceptedPushes_ != 0; }

    // Given to the engine with every push of this submission's passes.
    void* userData = nullptr;

private:
    EngineInstance& engine_;
    Vector<std::uint32_t> hints_;
    // Value type code in bits 0-7, engine input index above.
    Vector<std::uint32_t> resets_;
    std::uint32_t acceptedPushes_ = 0;
};

} // namespace Korvane::Details
