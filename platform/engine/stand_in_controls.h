// The test controls of the stand-in engine libraries. A test resolves
// "standInEngineControls" from a loaded stand-in module and drives its
// switches and gate, and reads its call log and counters. Each loaded
// module has its own state.
#pragma once

#include <cstdint>

namespace StandInEngine {

struct Controls {
    // Empties the call log, zeroes the counters, opens the gate, clears
    // every switch and restores the variant's platform id and state bits.
    void (*reset)();

    // The call log: one line per entry-point call and per report made
    // during a start ("Start h1", "OutputReady h1 #0", "JobFinished h1").
    // Handles are named h1, h2... in creation order (h0: none). A line
    // stays valid until the next reset.
    std::uint64_t (*logSize)();
    const char* (*logLine)(std::uint64_t index);

    // Offset 0 of the version record (the engine platform id).
    void (*setPlatformId)(std::uint32_t platformId);
    // What the state query reports.
    void (*setStateBits)(std::uint32_t bits);
    // Input pushes (flag 0 and resets) and output pushes answer 1 and
    // record no job.
    void (*refuseInputs)(bool refuse);
    void (*refuseOutputs)(bool refuse);
    // Starts drop every queued job and report nothing.
    void (*silentStarts)(bool silent);

    // While closed, a start waits at its beginning until the gate opens,
    // the handle is stopped, or `gateTimeoutMs` passes.
    void (*closeGate)(std::uint32_t gateTimeoutMs);
    void (*openGate)();
    // True once a start is held at the gate; waits at most `timeoutMs`.
    bool (*waitUntilHeld)(std::uint32_t timeoutMs);

    // Output textures made by the output query / released through the
    // context; releases of textures this engine did not make (or twice).
    std::uint64_t (*texturesMade)();
    std::uint64_t (*texturesReleased)();
    std::uint64_t (*badTextureReleases)();
    // Calls that found a handle's binary changed since the handle was made.
    std::uint64_t (*binaryChanges)();
    // Contexts and handles created and not yet released.
    std::int64_t (*liveContexts)();
    std::int64_t (*liveHandles)();
};

} // namespace StandInEngine

// Exported by every stand-in engine library.
extern "C" const StandInEngine::Controls* standInEngineControls();
