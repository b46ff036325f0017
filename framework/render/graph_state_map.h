// The renderer's map from graph instance uid to that instance's render
// state. A state is made the first time the instance is enqueued and the
// map then registers with the instance, which asks it to forget the state
// when the instance is destroyed. Runs take snapshots of all states.
//
// Used only on the thread that drives the renderer; clear, discard and
// destruction run while the render thread is idle or gone.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/model/graph_state_owner.h"
#include "framework/render/graph_state.h"

#include <cstdint>

namespace Korvane {
class GraphInstance;
}

namespace Korvane::Details {

class GraphStateMap final : public GraphStateOwner {
public:
    GraphStateMap() = default;
    // As clear().
    ~GraphStateMap() override;
    GraphStateMap(const GraphStateMap&) = delete;
    GraphStateMap& operator=(const GraphStateMap&) = delete;

    // The instance's state, made and registered with the instance on first use.
    GraphState& acquire(GraphInstance& instance);
    // Drops the entry of that instance (called by the instance's destructor).
    void forget(std::uint32_t instanceUid) override;
    // Unregisters from every instance and drops every entry.
    void clear();
    // Drops the queued image results of that engine instance from every
    // output of every known instance.
    void discardEngineResults(std::uint32_t engineUid);
    // Appends every state once, ascending by state uid (creation order).
    void snapshot(Vector<SharedGraphState>& out) const;
    // The registered instance of that uid; null when it has none.
    GraphInstance* findInstance(std::uint32_t instanceUid) const;

    std::uint64_t size() const { return entries_.size(); }

private:
    struct Entry {
        SharedGraphState state;
        GraphInstance* instance;
    };
    Map<std::uint32_t, Entry> entries_;
};

} // namespace Korvane::Details
