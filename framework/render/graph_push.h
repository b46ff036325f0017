// One enqueue of one graph within a run: the outputs that needed rendering,
// each with a new render token queued on its output instance, and the input
// and output format changes captured against the graph's render state at
// that moment (and applied to it at once).
#pragma once

#include "framework/render/input_change_list.h"
#include "framework/render/output_request.h"

#include <cstdint>

namespace Korvane {
class GraphInstance;
}

namespace Korvane::Details {

class GraphState;

class GraphPush {
public:
    // Requests every enabled, dirty output (taking its dirty flag); when it
    // requests anything, builds the change list and applies it to the state.
    GraphPush(GraphState& graphState, GraphInstance& instance);
    // A copy's push: the same state and uid, a copy of the changes, no requests.
    GraphPush(GraphState* graphState, std::uint32_t instance, const InputChangeList& copiedChanges);
    GraphPush(const GraphPush&) = delete;
    GraphPush& operator=(const GraphPush&) = delete;

    bool hasPendingRequest() const;

    GraphState* state;
    std::uint32_t instanceUid;
    InputChangeList changes;
    Vector<OutputRequest> requests;
};

} // namespace Korvane::Details
