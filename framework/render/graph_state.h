// The render-side state of one graph instance in one renderer: the input
// values and output overrides as of the last render request that asked for
// outputs of the graph (the next request sends only what differs), the
// package's link data, and the bindings to the linked engine binary.
//
// Shared by reference count between the renderer's graph state map and the
// snapshots of queued runs, so a run in flight keeps it, and the link data,
// after the graph instance is gone. It holds no pointer to the instance.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/render/graph_bindings.h"
#include "framework/render/input_value_state.h"
#include "framework/render/output_format_state.h"
#include "framework/render/slot_table.h"

#include <cstdint>
#include <memory>

namespace Korvane {
class GraphInstance;
}

namespace Korvane::Details {

class InputChangeList;
class LinkData;

// Numbers the graph states of the process (0 at load): state n gets n | 0x80000000.
extern std::uint32_t graphStateUidCounter;

class GraphState {
public:
    // Description defaults for every input, default formats for every
    // output, fresh bindings, not linked.
    explicit GraphState(const GraphInstance& instance);
    ~GraphState();
    GraphState(const GraphState&) = delete;
    GraphState& operator=(const GraphState&) = delete;

    // Stores the `after` values of the list (skipping unchanged ones) and
    // its output format changes.
    void applyChanges(const InputChangeList& changes);

    std::uint32_t uid;
    std::shared_ptr<LinkData> linkData;
    Vector<InputValueState> inputValues;
    SlotTable<InputImage> imageSlots;
    SlotTable<CodePoints> textSlots;
    Vector<OutputFormatState> outputFormats;
    UniquePtr<GraphBindings> bindings;
};

using SharedGraphState = std::shared_ptr<GraphState>;

} // namespace Korvane::Details
