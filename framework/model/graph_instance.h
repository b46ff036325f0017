// The usable, changeable form of one graph: it refers to its description
// and owns one output instance per output and one input instance per input,
// in the description's order, plus the extra outputs added by overrides.
// Always held through a shared pointer made with the framework allocator.
//
// Graph instances are created, changed and destroyed on one thread (the
// host's main thread); the uid counters are plain integers for that reason.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/model/graph_output_desc.h"
#include "framework/model/output_override.h"

#include <cstdint>
#include <memory>

namespace Korvane {

class InputInstanceBase;
class OutputInstance;
class PackageGraphDesc;

namespace Details {

class GraphStateOwner;

// Numbers the graph instances of the process (0 at load): instance n gets
// the uid n OR 0x80000000.
extern std::uint32_t graphInstanceCounter;
// Seeds the uids of the outputs added by overrides (0 at load).
extern std::uint32_t extraOutputCounter;

} // namespace Details

class GraphInstance {
public:
    // Top bit of every graph instance uid (0 means none).
    static constexpr std::uint32_t kUidBit = 0x80000000u;

    // A new instance of the graph; empty when an output or input instance
    // could not be allocated (an instance is never handed out with missing
    // outputs or inputs, so positions always match the description's).
    static std::shared_ptr<GraphInstance> create(const PackageGraphDesc& desc);

    // Lowers the package's live count, asks every registered state map to
    // forget this instance (before any output dies), then destroys the
    // output and input instances.
    ~GraphInstance();
    GraphInstance(const GraphInstance&) = delete;
    GraphInstance& operator=(const GraphInstance&) = delete;

    const PackageGraphDesc* desc() const { return desc_; }
    std::uint32_t uid() const { return uid_; }
    // Set by the owner after creation; never read by the framework.
    std::uint64_t userData() const { return userData_; }
    void setUserData(std::uint64_t userData) { userData_ = userData; }

    // Described outputs in description order, then extra outputs in the
    // order they were added; the image outputs (value type 5) and the other
    // outputs in the same order.
    const Vector<OutputInstance*>& outputs() const { return outputs_; }
    const Vector<OutputInstance*>& imageOutputs() const { return imageOutputs_; }
    const Vector<OutputInstance*>& otherOutputs() const { return otherOutputs_; }
    // One per input description, same order.
    const Vector<InputInstanceBase*>& inputs() const { return inputs_; }
    const Vector<Details::GraphStateOwner*>& stateMaps() const { return stateMaps_; }

    // The instance of the described output (input) of that uid; null when
    // the description has none. Extra outputs are not found here.
    OutputInstance* outputByUid(std::uint32_t uid) const;
    InputInstanceBase* inputByUid(std::uint32_t uid) const;

    // Adds an extra output made from a copy of `templateDesc` under a new
    // uid (above every output uid and the extra-output seed), with the
    // override applied; null when it cannot be allocated.
    OutputInstance* addOverriddenOutput(const OutputOverride& outputOverride, const GraphOutputDesc& templateDesc);

    // A new output instance bound to `owner`; null when the allocation fails.
    static OutputInstance* makeOutputInstance(GraphInstance* owner, const GraphOutputDesc* desc, bool extra);

    // The renderer's state maps that keep render state for this instance.
    // Registering appends (no duplicate check); unregistering removes the
    // first occurrence (nothing when the map is not registered).
    void registerStateMap(Details::GraphStateOwner* map);
    void unregisterStateMap(Details::GraphStateOwner* map);

protected:
    explicit GraphInstance(const PackageGraphDesc& desc);

private:
    bool build();
    void appendOutput(OutputInstance* output);
    // The altering inputs of the outputs the override's channels read, in
    // ascending order without repeats.
    void collectAlteringInputs(GraphOutputDesc& desc, const OutputOverride& applied) const;

    const PackageGraphDesc* desc_;
    std::uint32_t uid_;
    std::uint64_t userData_ = 0;
    Vector<OutputInstance*> outputs_;
    Vector<OutputInstance*> imageOutputs_;
    Vector<OutputInstance*> otherOutputs_;
    Vector<InputInstanceBase*> inputs_;
    Vector<Details::GraphStateOwner*> stateMaps_;
    // Output instances point into it, so its elements never move.
    Deque<GraphOutputDesc> extraOutputDescs_;
    bool complete_ = false;
};

} // namespace Korvane
