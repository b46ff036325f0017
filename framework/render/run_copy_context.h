// What re-creating cancelled runs needs: the new run's graph state snapshot,
// the outputs the new run requests (when copies leave those out), the graph
// state map that tells which instances still exist, and, per graph
// instance, the input changes carried from pushes that were dropped.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/render/graph_state.h"
#include "framework/render/input_change_list.h"

#include <cstdint>

namespace Korvane::Details {

class GraphStateMap;
struct RequestedOutputSet;

class RunCopyContext {
public:
    RunCopyContext(const Vector<SharedGraphState>* newSnapshot, const RequestedOutputSet* requestedOutputs,
                   GraphStateMap* graphStates, bool first)
        : snapshot(newSnapshot), requested(requestedOutputs), states(graphStates), putFirst(first)
    {
    }
    RunCopyContext(const RunCopyContext&) = delete;
    RunCopyContext& operator=(const RunCopyContext&) = delete;

    // Accumulates the undo of a cancelled push's changes (merge mode 2).
    void collect(std::uint32_t instanceUid, const InputChangeList& changes);
    // Folds in the changes of a copied push that lost every request (mode 1);
    // an entry that ends up empty is erased.
    void carry(std::uint32_t instanceUid, const InputChangeList& changes);
    // Gives the carried changes of that graph to a kept push (mode 0, the
    // push's own entries win) and erases them.
    void applyCarried(std::uint32_t instanceUid, InputChangeList& changes);

    const Vector<SharedGraphState>* snapshot;
    const RequestedOutputSet* requested;
    GraphStateMap* states;
    Map<std::uint32_t, InputChangeList> carried;
    bool putFirst;
};

} // namespace Korvane::Details
