/*
 * Copies the uids and output formats of a graph's description into binding records, then builds
 * two pointer indexes sorted by initial uid. Lookups are binary searches over these indexes and
 * lead to the record itself, so a translated uid or engine index written there is seen by whoever
 * walks the vectors. Resetting touches only the link-dependent fields; the initial uid is the sort
 * key and has to stay as constructed.
 */
#include "framework/render/graph_bindings.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_base.h"
#include "framework/model/output_instance.h"

#include <algorithm>

namespace Korvane::Details {

namespace {

template <class Binding>
void sortByInitialUid(Vector<Binding*>& index)
{
    std::sort(index.begin(), index.end(),
              [](const Binding* a, const Binding* b) { return a->initialUid < b->initialUid; });
}

// Needs an index sorted by sortByInitialUid(). lower_bound gives the first binding whose uid is
// not below the key, which may be a larger one: with uids 10 and 30, key 20 lands on 30, so the
// equality test turns it into null.
template <class Binding>
Binding* findByInitialUid(const Vector<Binding*>& index, std::uint32_t uid)
{
    auto it = std::lower_bound(index.begin(), index.end(), uid,
                               [](const Binding* binding, std::uint32_t key) { return binding->initialUid < key; });
    return (it != index.end() && (*it)->initialUid == uid) ? *it : nullptr;
}

} // namespace

GraphBindings::GraphBindings(const GraphInstance& instance)
{
    inputs.reserve(instance.inputs().size());
    for (const InputInstanceBase* input : instance.inputs()) {
        InputBinding& binding = inputs.emplace_back();
        // Until a link translates it, an input is known under its own uid.
        binding.initialUid = binding.translatedUid = input->desc()->uid;
    }
    outputs.reserve(instance.outputs().size());
    for (const OutputInstance* output : instance.outputs()) {
        const GraphOutputDesc& desc = *output->desc();
        OutputBinding& binding = outputs.emplace_back();
        binding.initialUid = binding.translatedUid = desc.uid;
        binding.describedFormat = desc.pixelFormat;
        binding.describedMipmaps = static_cast<std::int32_t>(desc.mipmapCount);
        binding.formatChanged = desc.formatChanged ? 1 : 0;
    }
    // Pointers are taken only once the vectors are full, since a reallocation while filling would
    // leave them dangling.
    for (InputBinding& binding : inputs) {
        inputsByUid.push_back(&binding);
    }
    for (OutputBinding& binding : outputs) {
        outputsByUid.push_back(&binding);
    }
    sortByInitialUid(inputsByUid);
    sortByInitialUid(outputsByUid);
}

// Undoes what a link wrote, for a new one to start from. The sort keys are untouched, so the
// indexes stay valid; the linked flag and request marks are left to clearRequestMarks().
void GraphBindings::resetTranslations()
{
    for (InputBinding& binding : inputs) {
        binding.translatedUid = binding.initialUid;
        binding.engineIndex = -1;
    }
    for (OutputBinding& binding : outputs) {
        binding.translatedUid = binding.initialUid;
        binding.engineIndex = -1;
    }
}

void GraphBindings::clearRequestMarks()
{
    linked = 0;
    for (OutputBinding& binding : outputs) {
        binding.requested = 0;
    }
}

InputBinding* GraphBindings::findInput(std::uint32_t initialUid) { return findByInitialUid(inputsByUid, initialUid); }

OutputBinding* GraphBindings::findOutput(std::uint32_t initialUid)
{
    return findByInitialUid(outputsByUid, initialUid);
}

// Inputs and outputs are searched separately, so the flag matters when both use the same uid. The
// result points into the binding, so a write through it changes the translation in place; it is
// null for an unknown uid.
std::uint32_t* GraphBindings::findTranslatedUid(bool isOutput, std::uint32_t initialUid)
{
    if (isOutput) {
        OutputBinding* binding = findOutput(initialUid);
        return binding != nullptr ? &binding->translatedUid : nullptr;
    }
    InputBinding* binding = findInput(initialUid);
    return binding != nullptr ? &binding->translatedUid : nullptr;
}

} // namespace Korvane::Details
