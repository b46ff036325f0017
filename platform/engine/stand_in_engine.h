// The stand-in engine behind the exported entry points: contexts with their
// registered callbacks, and handles over one engine binary each. A handle
// answers descriptions from the binary's rows, keeps the input values it
// was pushed, records output pushes as jobs and reports the jobs, in push
// order, during a start. Output images and values are a function of the
// output's uid and the current input values, so a changed input changes
// the result.
//
// Threads: everything but the stop, state, budget and node-size entries
// runs on the caller's render thread; those four touch only atomics and
// the log, so another thread may call them at any time.
#pragma once

#include "framework/render/engine_api.h"
#include "platform/engine/engine_binary_view.h"
#include "platform/engine/stand_in_controls.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace StandInEngine {

using Korvane::EngineTextureDescription;
using Korvane::EngineTextureRecord;
using Korvane::EngineVersionRecord;
using Korvane::Details::HardwareBudget;

class StandInContext {
public:
    explicit StandInContext(std::uint32_t parameter) : parameter_(parameter) {}

    void setCallback(std::uint32_t type, Korvane::Details::EngineCallbackFn callback);
    template <class F> F callback(std::uint32_t type) const
    {
        return type < kCallbackSlots ? reinterpret_cast<F>(callbacks_[type]) : nullptr;
    }
    std::uint32_t parameter() const { return parameter_; }

    // Texture memory through the registered allocation callbacks when both
    // exist, else the engine's own heap.
    void* allocatePixels(std::uint64_t size);
    void releasePixels(void* pixels, bool throughCallbacks);
    bool allocatesThroughCallbacks() const;

private:
    static constexpr std::uint32_t kCallbackSlots = 12;
    Korvane::Details::EngineCallbackFn callbacks_[kCallbackSlots] = {};
    std::uint32_t parameter_;
};

// One input value as the engine holds it.
struct InputValue {
    std::uint32_t valueType = 0;
    std::uint32_t words[4] = {};
    const EngineTextureDescription* image = nullptr;
    std::vector<std::uint32_t> text; // code points, without the final 0
    std::uint64_t imageHash = 0; // of the pixels read at the last start
};

struct Job {
    enum Kind { SetInput, ResetInput, PushOutputs } kind = SetInput;
    std::uint32_t index = 0; // input jobs
    InputValue value; // SetInput
    std::vector<std::uint32_t> outputs; // PushOutputs
    void* userData = nullptr;
};

class StandInHandle {
public:
    StandInHandle(StandInContext* context, std::uint32_t number, const std::uint8_t* binary, std::uint64_t size,
                  EngineBinaryView view);

    std::uint32_t number() const { return number_; }
    StandInContext* context() const { return context_; }
    const EngineBinaryView& view() const { return view_; }

    // Checks that the binary is still the one the handle was made from.
    void checkBinary() const;

    std::uint32_t pushInput(std::uint32_t flags, std::uint32_t index, std::uint32_t valueType, const void* value,
                            void* userData);
    std::uint32_t pushOutputs(std::uint32_t flags, const std::uint32_t* indices, std::uint32_t count, void* userData);
    void flush() { jobs_.clear(); }
    std::uint32_t start();
    // Interrupts a running start; the rest of its jobs wait for the next one.
    void stop() { stopRequested_.store(true); }
    std::uint32_t getOutput(std::uint32_t flags, std::uint32_t index, void* out);

    void* userData = nullptr;

private:
    void runJob(Job& job);
    void readImage(InputValue& value);
    std::uint64_t outputSeed(std::uint32_t outputIndex) const;
    bool fillImage(std::uint32_t outputIndex, EngineTextureRecord& record);
    void fillValue(std::uint32_t outputIndex, std::uint8_t* out) const;
    void resetToDefault(std::uint32_t index);
    bool waitAtGate();

    StandInContext* context_;
    std::uint32_t number_;
    const std::uint8_t* binary_;
    std::uint64_t size_;
    std::uint64_t hash_;
    EngineBinaryView view_;
    std::vector<InputValue> inputs_;
    std::deque<Job> jobs_;
    std::atomic<bool> stopRequested_{false};
};

// Process-wide state of one loaded stand-in library: the log, the test
// switches and the counters.
class StandInState {
public:
    static StandInState& get();

    void log(std::string line);
    std::uint64_t logSize();
    const char* logLine(std::uint64_t index);

    void reset();
    std::uint32_t nextHandleNumber() { return ++handleCounter_; }

    std::atomic<std::uint32_t> platformId;
    std::atomic<std::uint32_t> stateBits{0};
    std::atomic<bool> refuseInputs{false};
    std::atomic<bool> refuseOutputs{false};
    std::atomic<bool> silentStarts{false};
    std::atomic<std::uint64_t> texturesMade{0};
    std::atomic<std::uint64_t> texturesReleased{0};
    std::atomic<std::uint64_t> badTextureReleases{0};
    std::atomic<std::uint64_t> binaryChanges{0};
    std::atomic<std::int64_t> liveContexts{0};
    std::atomic<std::int64_t> liveHandles{0};

    // The gate held at the beginning of a start.
    void closeGate(std::uint32_t timeoutMs);
    void openGate();
    // Lets a start held at the gate look at its stop flag again.
    void wakeGate();
    bool waitUntilHeld(std::uint32_t timeoutMs);
    // Waits while the gate is closed; false when it ended by a stop or the
    // timeout. `stopped` is polled.
    bool passGate(const std::atomic<bool>& stopped);

private:
    StandInState();

    std::mutex logMutex_;
    std::deque<std::string> log_;
    std::atomic<std::uint32_t> handleCounter_{0};

    std::mutex gateMutex_;
    std::condition_variable gateChanged_;
    bool gateClosed_ = false;
    bool held_ = false;
    std::uint32_t gateTimeoutMs_ = 0;
};

// "h3", or "h0" for no handle.
std::string handleName(const StandInHandle* handle);

} // namespace StandInEngine
