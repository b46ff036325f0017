// What changed in one graph's inputs and output overrides since the graph
// was last asked to render: built against the graph's render state when a
// graph push is made, applied to that state at once, and sent to the engine
// when the push is submitted. Lists of one graph merge in three modes when
// cancelled runs are re-created.
//
// A list refers to images and texts only through its own tables, which only
// grow while the list lives.
#pragma once

#include "framework/render/input_value_state.h"
#include "framework/render/output_format_state.h"

#include <cstdint>

namespace Korvane {
class GraphInstance;
}

namespace Korvane::Details {

class GraphState;

struct InputChange {
    // The input's position in the graph instance's input order.
    std::uint64_t position = 0;
    InputValueState before;
    InputValueState after;
};

struct OutputFormatChange {
    // The output's position among all outputs of the graph instance.
    std::uint64_t position = 0;
    OutputFormatState before;
    OutputFormatState after;
};

class InputChangeList {
public:
    enum MergeMode : std::uint32_t {
        // Fill gaps: the incoming list adds only positions this one lacks.
        kFillGaps = 0,
        // Append a later list: a position in both goes from this list's
        // `before` to the incoming `after`, and disappears when that is no
        // change.
        kAppend = 1,
        // Accumulate undo: incoming entries are reversed; a position in both
        // starts from the incoming `after`.
        kUndo = 2,
    };

    // Fills this empty list from the instance's inputs and output overrides
    // compared with the state; takes the instance's pending input changes.
    void build(const GraphState& state, GraphInstance& instance);
    void merge(const InputChangeList& incoming, std::uint32_t mode);
    void mergeInputChanges(const InputChangeList& incoming, std::uint32_t mode);
    void mergeFormatChanges(const InputChangeList& incoming, std::uint32_t mode);
    // Re-points a state copied from `source` into this list's tables.
    void adoptValue(InputValueState& state, const InputChangeList& source);

    bool empty() const { return inputChanges.empty() && formatChanges.empty(); }

    Vector<InputChange> inputChanges;
    Vector<SharedImage> images;
    Vector<SharedCodePoints> texts;
    Vector<OutputFormatChange> formatChanges;
};

// Equal values of two lists (or of a list and a state's tables): numbers
// byte by byte over their components, images and texts by identity.
bool sameValue(const InputValueState& a, const InputChangeList& aList, const InputValueState& b,
               const InputChangeList& bList);

} // namespace Korvane::Details
