/*
 * Keeps the last sent input values and output formats of a graph, indexed by position in the
 * instance's lists. Construction fills them with defaults, and applying a change list then moves
 * them forward. Images and texts live in slot tables owned by the state, so an index in a change
 * list has to be translated into a slot when it is stored.
 */
#include "framework/render/graph_state.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_base.h"
#include "framework/model/link_data.h"
#include "framework/model/package_desc.h"
#include "framework/model/package_graph_desc.h"
#include "framework/render/input_change_list.h"

#include <cstring>

namespace Korvane::Details {

std::uint32_t graphStateUidCounter = 0;

// The increment comes before the OR, so the first state gets 0x80000001 and the high bit is set in
// each uid.
GraphState::GraphState(const GraphInstance& instance)
    : uid(++graphStateUidCounter | 0x80000000u), bindings(newObject<GraphBindings>(instance))
{
    const PackageGraphDesc* desc = instance.desc();
    // An instance without a description or parent package leaves the link data null.
    if (desc != nullptr && desc->parentPackage != nullptr) {
        linkData = desc->parentPackage->linkData();
    }
    inputValues.reserve(instance.inputs().size());
    for (const InputInstanceBase* input : instance.inputs()) {
        InputValueState& value = inputValues.emplace_back();
        value.typeWord = static_cast<std::uint32_t>(input->desc()->valueType) & InputValueState::kTypeMask;
        value.fillFromDefault(*input->desc());
    }
    outputFormats.resize(instance.outputs().size());
}

// Members go in reverse order: the bindings first, the link data last.
GraphState::~GraphState() = default;

// Type code 5 goes through the image table, 6 through the text table, and others are copied
// inline. The stored type word is not assigned, so the list's unchanged and reset flags do not end
// up in the state. Positions beyond the state's lists are ignored.
void GraphState::applyChanges(const InputChangeList& changes)
{
    for (const InputChange& change : changes.inputChanges) {
        if ((change.after.typeWord & InputValueState::kUnchanged) != 0 || change.position >= inputValues.size()) {
            continue;
        }
        InputValueState& stored = inputValues[change.position];
        const std::uint64_t next = change.after.index();
        switch (change.after.typeCode()) {
        case 5:
            // The old slot is given back first; once the index is overwritten nothing would refer
            // to it any more.
            if (stored.index() != InputValueState::kNoIndex) {
                imageSlots.release(stored.index());
            }
            // The incoming index counts in the list's own table. With 3 images, index 2 is stored
            // and its new slot number kept, while index 3 is out of range and becomes no index.
            stored.setIndex(next != InputValueState::kNoIndex && next < changes.images.size()
                                ? imageSlots.store(changes.images[next])
                                : InputValueState::kNoIndex);
            break;
        case 6:
            if (stored.index() != InputValueState::kNoIndex) {
                textSlots.release(stored.index());
            }
            stored.setIndex(next != InputValueState::kNoIndex && next < changes.texts.size()
                                ? textSlots.store(changes.texts[next])
                                : InputValueState::kNoIndex);
            break;
        default:
            // Copies the whole value array, not just the components its type uses.
            std::memcpy(stored.value, change.after.value, sizeof stored.value);
            break;
        }
    }
    for (const OutputFormatChange& change : changes.formatChanges) {
        if (change.position < outputFormats.size()) {
            outputFormats[change.position] = change.after;
        }
    }
}

} // namespace Korvane::Details
