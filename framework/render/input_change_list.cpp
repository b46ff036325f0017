/*
 * Captures the differences between a graph's render state and its instance as before/after pairs,
 * and merges such lists. Image and text values are indexes into the list's own tables, which share
 * ownership of the objects, so a list stays usable after the state has released its slots.
 * Whenever a value moves from a state or another list, its index has to be rewritten for this
 * list's tables. Building produces entries in ascending position, which the merge relies on and
 * keeps.
 */
#include "framework/render/input_change_list.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_desc_base.h"
#include "framework/model/input_instance_base.h"
#include "framework/model/output_instance.h"
#include "framework/render/graph_state.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Korvane::Details {

namespace {

// An index outside the table yields null, as an empty entry does.
const void* tableEntry(const InputValueState& state, const InputChangeList& list)
{
    const std::uint64_t index = state.index();
    if (state.typeCode() == 5) {
        return index < list.images.size() ? list.images[index].get() : nullptr;
    }
    return index < list.texts.size() ? list.texts[index].get() : nullptr;
}

// Walks both lists in ascending position and builds the merged list:
// entries only in `own` stay; entries only in `incoming` are copied (reversed
// for undo) and adopted; for a position in both the mode decides.
template <class Entry, class Adopt, class Same>
Vector<Entry> mergeByPosition(const Vector<Entry>& own, const Vector<Entry>& incoming, std::uint32_t mode,
                              Adopt adopt, Same same)
{
    Vector<Entry> result;
    result.reserve(own.size() + incoming.size());
    auto mine = own.begin();
    auto theirs = incoming.begin();
    while (mine != own.end() || theirs != incoming.end()) {
        if (theirs == incoming.end() || (mine != own.end() && mine->position < theirs->position)) {
            result.push_back(*mine++);
            continue;
        }
        if (mine == own.end() || theirs->position < mine->position) {
            Entry copy = *theirs++;
            if (mode == InputChangeList::kUndo) {
                // Incoming 1 to 4 becomes 4 to 1, which takes the value back.
                std::swap(copy.before, copy.after);
            }
            // The copy still holds indexes into the incoming list's tables; both sides need their
            // own entry here.
            adopt(copy.before);
            adopt(copy.after);
            result.push_back(copy);
            continue;
        }
        Entry entry = *mine++;
        const Entry& next = *theirs++;
        // Append chains the two steps: own 1 to 2 and incoming 2 to 5 give 1 to 5, while incoming
        // 2 to 1 removes the entry. In a mode other than append or undo, the own entry stays as it
        // is.
        if (mode == InputChangeList::kAppend) {
            if (same(next.after, entry.before)) {
                continue; // a round trip: no change left at this position
            }
            entry.after = next.after;
            adopt(entry.after);
        } else if (mode == InputChangeList::kUndo) {
            // With the incoming change still in effect, the own one starts from its result:
            // incoming 1 to 4 and own 1 to 7 give 4 to 7.
            entry.before = next.after;
            adopt(entry.before);
        }
        result.push_back(entry);
    }
    return result;
}

} // namespace

// Only the type of `a` is looked at, so both values must have the same type. Each index is
// resolved in its own list, because equal numbers in two lists can mean different objects.
bool sameValue(const InputValueState& a, const InputChangeList& aList, const InputValueState& b,
               const InputChangeList& bList)
{
    if (!a.refersToTable()) {
        // Compares the bits of the used components, 4 bytes each, so two components compare 8
        // bytes and the rest of the array is ignored.
        return std::memcmp(a.value, b.value, 4 * componentCount(a.typeCode())) == 0;
    }
    const bool aNone = a.index() == InputValueState::kNoIndex;
    const bool bNone = b.index() == InputValueState::kNoIndex;
    if (aNone || bNone) {
        return aNone && bNone;
    }
    // Identity, not content: two separate images with the same pixels count as different.
    return tableEntry(a, aList) == tableEntry(b, bList);
}

void InputChangeList::build(const GraphState& state, GraphInstance& instance)
{
    const auto& inputs = instance.inputs();
    // The smaller count keeps both lookups by position in range.
    const std::uint64_t inputCount = std::min<std::uint64_t>(inputs.size(), state.inputValues.size());
    for (std::uint64_t i = 0; i < inputCount; ++i) {
        InputInstanceBase& input = *inputs[i];
        const InputValueState& stored = state.inputValues[i];
        // Called once per input and remembered, as the result is needed again below to fill the
        // new value.
        const bool changed = input.consumeChange(stored.value);
        if (!changed && !input.forceResend()) {
            continue;
        }
        InputChange& change = inputChanges.emplace_back();
        change.position = i;
        change.before = stored;
        // The stored index is a slot of the state, meaningless in this list. The object is shared
        // into the list's table and the index set to its size before the push: with 2 images held,
        // the new one gets index 2.
        if (stored.refersToTable() && stored.index() != InputValueState::kNoIndex) {
            if (stored.typeCode() == 5) {
                change.before.setIndex(images.size());
                images.push_back(state.imageSlots.at(stored.index()));
            } else {
                change.before.setIndex(texts.size());
                texts.push_back(state.textSlots.at(stored.index()));
            }
        }
        // Starts from the bare type code, so flags are set only by the cases below.
        change.after.typeWord = stored.typeCode();
        if (changed) {
            change.after.fillFromInstance(input, images, texts);
        } else {
            // A forced resend without a change: the value is copied after `before` was re-indexed,
            // so both sides name the same table entry. The flag makes applyChanges() skip it.
            std::memcpy(change.after.value, change.before.value, sizeof change.after.value);
            change.after.typeWord |= InputValueState::kUnchanged;
        }
        if (!input.dollarIdentifier()) {
            change.after.typeWord |= InputValueState::kReset;
        }
    }

    const auto& outputs = instance.outputs();
    const std::uint64_t outputCount = std::min<std::uint64_t>(outputs.size(), state.outputFormats.size());
    for (std::uint64_t j = 0; j < outputCount; ++j) {
        const OutputFormatState& previous = state.outputFormats[j];
        const OutputInstance& output = *outputs[j];
        const bool setNow = output.overrideSet();
        // No change when both sides have no override, or both have the same one. With none set,
        // leftover override contents are not compared.
        if ((previous.overridden != 0) == setNow &&
            (!setNow || sameOverride(previous.override, output.currentOverride()))) {
            continue;
        }
        OutputFormatChange& change = formatChanges.emplace_back();
        change.position = j;
        change.before = previous;
        change.after.assignFrom(output);
    }
}

// Re-homes one value from the tables of `source` into this list's. With 4 images held here, source
// index 0 becomes 4. An index beyond the source's table gets an empty entry, so the new index
// still points at something.
void InputChangeList::adoptValue(InputValueState& state, const InputChangeList& source)
{
    if (!state.refersToTable() || state.index() == InputValueState::kNoIndex) {
        return;
    }
    // Read before setIndex() overwrites it.
    const std::uint64_t index = state.index();
    if (state.typeCode() == 5) {
        state.setIndex(images.size());
        images.push_back(index < source.images.size() ? source.images[index] : SharedImage());
    } else {
        state.setIndex(texts.size());
        texts.push_back(index < source.texts.size() ? source.texts[index] : SharedCodePoints());
    }
}

void InputChangeList::merge(const InputChangeList& incoming, std::uint32_t mode)
{
    mergeInputChanges(incoming, mode);
    mergeFormatChanges(incoming, mode);
}

void InputChangeList::mergeInputChanges(const InputChangeList& incoming, std::uint32_t mode)
{
    // Adopting only appends to the tables, so indexes in entries already held stay right during
    // the merge. Objects of dropped or replaced entries remain in the tables.
    inputChanges = mergeByPosition(
        inputChanges, incoming.inputChanges, mode, [&](InputValueState& state) { adoptValue(state, incoming); },
        [&](const InputValueState& next, const InputValueState& own) { return sameValue(next, incoming, own, *this); });
}

void InputChangeList::mergeFormatChanges(const InputChangeList& incoming, std::uint32_t mode)
{
    // Format states are copied whole and use none of the list's tables, so adopting them does
    // nothing.
    formatChanges = mergeByPosition(
        formatChanges, incoming.formatChanges, mode, [](OutputFormatState&) {},
        [](const OutputFormatState& next, const OutputFormatState& own) { return next.sameAs(own); });
}

} // namespace Korvane::Details
