/*
 * Owns the link between live graph instances and their render states, keyed by instance uid.
 * Acquiring creates the state and registers the map with the instance, so that both sides can end
 * the link: the instance through forget(), the map through clear(). Entries hold a plain instance
 * pointer but share the state, so a snapshot outlives its entry.
 */
#include "framework/render/graph_state_map.h"

#include "framework/model/graph_instance.h"
#include "framework/model/output_instance.h"

#include <algorithm>

namespace Korvane::Details {

// Instances may outlive the map, so they must drop their pointer to it.
GraphStateMap::~GraphStateMap() { clear(); }

GraphState& GraphStateMap::acquire(GraphInstance& instance)
{
    auto found = entries_.find(instance.uid());
    if (found != entries_.end()) {
        return *found->second.state;
    }
    Entry entry{makeShared<GraphState>(instance), &instance};
    // The reference stays good after the entry is moved, because the state lives on the heap and
    // only its shared pointer moves.
    GraphState& state = *entry.state;
    entries_.emplace(instance.uid(), std::move(entry));
    instance.registerStateMap(this);
    return state;
}

// No unregistering here, since the caller is the instance being destroyed.
void GraphStateMap::forget(std::uint32_t instanceUid) { entries_.erase(instanceUid); }

void GraphStateMap::clear()
{
    // Unregistering needs the instance pointers, so it precedes the erase.
    for (auto& [uid, entry] : entries_) {
        entry.instance->unregisterStateMap(this);
    }
    entries_.clear();
}

void GraphStateMap::discardEngineResults(std::uint32_t engineUid)
{
    for (auto& [uid, entry] : entries_) {
        for (OutputInstance* output : entry.instance->outputs()) {
            output->discardEngineResults(engineUid);
        }
    }
}

// The whole vector is sorted and deduped, including what the caller already had in it: state 2 in
// `out` and states 1 and 2 in the map give 1, 2.
void GraphStateMap::snapshot(Vector<SharedGraphState>& out) const
{
    out.reserve(out.size() + entries_.size());
    for (const auto& [uid, entry] : entries_) {
        out.push_back(entry.state);
    }
    const auto byUid = [](const SharedGraphState& a, const SharedGraphState& b) { return a->uid < b->uid; };
    const auto sameUid = [](const SharedGraphState& a, const SharedGraphState& b) { return a->uid == b->uid; };
    std::sort(out.begin(), out.end(), byUid);
    out.erase(std::unique(out.begin(), out.end(), sameUid), out.end());
}

GraphInstance* GraphStateMap::findInstance(std::uint32_t instanceUid) const
{
    auto found = entries_.find(instanceUid);
    return found != entries_.end() ? found->second.instance : nullptr;
}

} // namespace Korvane::Details
