// The state of one output of a graph instance: whether it must be computed
// again (dirty), the queue through which the renderer hands computed results
// back, an optional override, and the outputs whose overrides read it.
//
// Used on the caller's (main) thread only: the renderer takes the dirty flag
// and queues tokens when the graph is enqueued, and results are taken there;
// the render thread touches only the tokens.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/model/graph_output_desc.h"
#include "framework/model/output_override.h"
#include "framework/model/render_result.h"

#include <cstdint>
#include <memory>

namespace Korvane {

class GraphInstance;

namespace Details {
class RenderToken;
}

class OutputInstance {
public:
    using TokenQueue = Deque<std::shared_ptr<Details::RenderToken>>;

    // Enabled, requested, dirty, no override, empty queue.
    OutputInstance(const GraphOutputDesc* desc, GraphInstance* parent, bool extra);
    // Drops the queue's shares of its tokens.
    ~OutputInstance();
    OutputInstance(const OutputInstance&) = delete;
    OutputInstance& operator=(const OutputInstance&) = delete;

    // Sets the dirty flag of this output and of every dependant (one level).
    void markDirty();
    // Returns the dirty flag and clears it.
    bool takeDirty();

    // Appends the token at the back of the result queue, sharing it; an
    // empty pointer is not queued.
    void queueToken(const std::shared_ptr<Details::RenderToken>& token);
    // Drops entries from the front while their token lets them go, then
    // returns the first result a remaining entry yields (its entry stays);
    // null when none is ready.
    RenderResultPtr takeResult();
    // Removes the entries whose token held an image result of that engine
    // instance (the result is deleted and its texture released).
    void discardEngineResults(std::uint32_t engineUid);

    // Applies an override to an image output (other outputs ignore it):
    // copies the record, re-links this output as a dependant of the outputs
    // its channels read (a source uid naming no output becomes 0) and marks
    // the output overridden and dirty.
    void applyOverride(const OutputOverride& outputOverride);
    const OutputOverride& currentOverride() const { return override_; }
    bool overrideSet() const { return overrideSet_; }

    const GraphOutputDesc* desc() const { return desc_; }
    GraphInstance* parent() const { return parent_; }
    bool isExtra() const { return extra_; }

    // The renderer requests only enabled outputs.
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // Copied by the renderer into every request it makes for this output.
    bool requested() const { return requested_; }
    void setRequested(bool requested) { requested_ = requested; }
    // The owner's handle of whatever shows the output; never read here.
    std::uint64_t userData() const { return userData_; }
    void setUserData(std::uint64_t userData) { userData_ = userData; }
    bool dirty() const { return dirty_; }
    void setDirty(bool dirty) { dirty_ = dirty; }

    const TokenQueue& resultQueue() const { return queue_; }
    const Vector<OutputInstance*>& dependants() const { return dependants_; }

private:
    void addDependant(OutputInstance* output);
    void removeDependant(const OutputInstance* output);

    const GraphOutputDesc* desc_;
    GraphInstance* parent_;
    bool enabled_ = true;
    bool requested_ = true;
    std::uint64_t userData_ = 0;
    bool dirty_ = true;
    TokenQueue queue_;
    OutputOverride override_;
    bool overrideSet_ = false;
    bool extra_;
    Vector<OutputInstance*> dependants_;
};

} // namespace Korvane
