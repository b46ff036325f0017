// The stand-in engine behind the exported entry points: contexts with their
// registered callbacks, and handles over one engine binary each. A handle
// answers descriptions from the binary's rows, keeps the input values it
// was pushed, records output pushes as jobs and reports the jobs, in push
// order, during a start. Output images are computed from the binary where
// it says what their pixels are (NodeComputer); everything else gets
// placeholder pixels that follow the inputs the output's node consumes.
//
// What the engine keeps: a pushed input value stays until another value is
// pushed for that input, over any number of starts; a push with flag 0x800
// (the reset the caller sends before a start) names an input it will change
// again and leaves its value alone; a new handle takes the values of the
// handle it replaces through the cache map of the transfer (inputs that are
// live in both binaries, and inputs that were constants and became live).
// The caller can therefore send only what changed.
//
// Threads: everything but the stop, state, budget and node-size entries
// runs on the caller's render thread; those four touch only atomics and
// the log, so another thread may call them at any time.
#pragma once

#include "framework/render/engine_api.h"
#include "platform/engine/cache_map_view.h"
#include "platform/engine/engine_binary_view.h"
#include "platform/engine/stand_in_controls.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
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

    // Releasing the context frees the pixels of every texture it handed out
    // and did not get back.
    ~StandInContext();

    // Texture memory through the registered allocation callbacks when both
    // exist, else the engine's own heap. The context remembers what it
    // handed out; a release of pixels it does not know is refused (false).
    // Released pixels of the engine's own heap are kept (a few, up to a
    // byte limit) and handed out again for a texture of the same size, so
    // an output computed at every start does not map and fault in fresh
    // pages each time; the caller writes every byte of what it gets.
    void* allocatePixels(std::uint64_t size);
    bool releasePixels(void* pixels);
    bool allocatesThroughCallbacks() const;

private:
    struct Texture {
        void* pixels = nullptr;
        std::uint64_t size = 0;
        bool throughCallbacks = false;
    };
    void freePixels(void* pixels, bool throughCallbacks);
    // Keeps own-heap pixels for reuse, freeing the oldest kept ones beyond
    // the limits. Called with texturesMutex_ held.
    void keepSpare(const Texture& texture);

    static constexpr std::uint32_t kCallbackSlots = 12;
    static constexpr std::size_t kMaxSpares = 4;
    static constexpr std::uint64_t kMaxSpareBytes = std::uint64_t{256} << 20;
    Korvane::Details::EngineCallbackFn callbacks_[kCallbackSlots] = {};
    std::uint32_t parameter_;
    std::mutex texturesMutex_; // textures go back from the render thread only, but stay safe
    std::vector<Texture> textures_; // handed out and not released
    std::vector<Texture> spares_; // released own-heap pixels, oldest first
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

class NodeComputer;
class NodeImage;

class StandInHandle {
public:
    StandInHandle(StandInContext* context, std::uint32_t number, const std::uint8_t* binary, std::uint64_t size,
                  EngineBinaryView view);
    ~StandInHandle();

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
    // A stop while no start runs reaches no later start.
    void stop() { stopRequested_.store(true); }
    bool inStart() const { return inStart_.load(); }
    std::uint32_t getOutput(std::uint32_t flags, std::uint32_t index, void* out);
    // Takes the input values of the handle this one replaces, as the cache
    // map pairs the two binaries' input slots.
    void takeOverInputs(const StandInHandle& old, const CacheMapView& map);

    void* userData = nullptr;

private:
    void runJob(Job& job);
    void readImage(InputValue& value);
    // The computed image of an output, or null with the reason in `why`.
    const NodeImage* computed(std::uint32_t outputIndex, std::string& why);
    bool fillImage(std::uint32_t outputIndex, EngineTextureRecord& record);
    void fillValue(std::uint32_t outputIndex, std::uint8_t* out);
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
    std::unique_ptr<NodeComputer> computer_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> inStart_{false};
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

    // The contexts and handles made and not yet released. A call that names
    // any other object is refused: the engine never touches it.
    void addContext(void* context);
    bool removeContext(void* context);
    bool isLiveContext(void* context);
    void addHandle(void* handle);
    bool removeHandle(void* handle);
    bool isLiveHandle(void* handle);
    // Calls `action` with the handle while it cannot be released; false
    // (and no call) for a handle that is not live.
    template <class F> bool withLiveHandle(void* handle, F action)
    {
        std::lock_guard<std::mutex> lock(objectsMutex_);
        if (handles_.count(handle) == 0) {
            return false;
        }
        action(static_cast<StandInHandle*>(handle));
        return true;
    }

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

    std::mutex objectsMutex_;
    std::set<void*> contexts_;
    std::set<void*> handles_;

    std::mutex gateMutex_;
    std::condition_variable gateChanged_;
    bool gateClosed_ = false;
    bool held_ = false;
    std::uint32_t gateTimeoutMs_ = 0;
};

// "h3", or "h0" for no handle.
std::string handleName(const StandInHandle* handle);

} // namespace StandInEngine
