/*
 * Builds the live counterpart of a graph description and owns its output and input instances until
 * destruction. create is the entry point: the constructor takes a uid, reports to the parent
 * package and runs build, and create hands out the instance only if that completed. Outputs can be
 * added later from a template and an override; they join the same lists but have descriptions of
 * their own. State maps register themselves so that the destructor can tell them to forget this
 * uid.
 */
#include "framework/model/graph_instance.h"

#include "framework/model/graph_state_owner.h"
#include "framework/model/input_desc_base.h"
#include "framework/model/input_instance_base.h"
#include "framework/model/output_instance.h"
#include "framework/model/package_desc.h"
#include "framework/model/package_graph_desc.h"

#include <algorithm>
#include <new>
#include <utility>

namespace Korvane {

namespace Details {
// Incremented before use, so the first instance gets 1 combined with kUidBit; the bit goes into
// the uid only, not into the counter.
std::uint32_t graphInstanceCounter = 0;
std::uint32_t extraOutputCounter = 0;
} // namespace Details

std::shared_ptr<GraphInstance> GraphInstance::create(const PackageGraphDesc& desc)
{
    try {
        std::shared_ptr<GraphInstance> instance = Details::makeShared<make_constructible<GraphInstance>>(desc);
        // Returning null drops the only reference, so the destructor runs and releases whatever
        // build had made before it stopped.
        if (!instance->complete_) {
            return nullptr;
        }
        return instance;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

GraphInstance::GraphInstance(const PackageGraphDesc& desc) : desc_(&desc)
{
    uid_ = ++Details::graphInstanceCounter | kUidBit;
    if (desc_->parentPackage != nullptr) {
        desc_->parentPackage->noteGraphInstanceCreated();
    }
    // The exception must not leave the constructor: the destructor would then not run, the
    // instances made so far would leak and the package would never hear of the destruction that
    // matches its creation note.
    try {
        complete_ = build();
    } catch (const std::bad_alloc&) {
        complete_ = false;
    }
}

bool GraphInstance::build()
{
    // All room is taken before any instance exists, so the later push_back calls cannot throw
    // while a new raw pointer is still without an owner.
    outputs_.reserve(desc_->outputs.size());
    imageOutputs_.reserve(desc_->outputs.size());
    otherOutputs_.reserve(desc_->outputs.size());
    inputs_.reserve(desc_->inputs.size());
    for (const GraphOutputDesc& output : desc_->outputs) {
        // Outputs are stored in description order, which lets outputByUid use a description
        // position directly as an index.
        OutputInstance* instance = makeOutputInstance(this, &output, false);
        if (instance == nullptr) {
            return false;
        }
        outputs_.push_back(instance);
    }
    for (OutputInstance* output : outputs_) {
        (output->desc()->isImage() ? imageOutputs_ : otherOutputs_).push_back(output);
    }
    for (const InputDescBase* input : desc_->inputs) {
        InputInstanceBase* instance = input->makeInstance(this);
        if (instance == nullptr) {
            return false;
        }
        inputs_.push_back(instance);
    }
    return true;
}

GraphInstance::~GraphInstance()
{
    if (desc_->parentPackage != nullptr) {
        desc_->parentPackage->noteGraphInstanceDestroyed();
    }
    // A map that unregisters itself while forgetting finds the list empty.
    Vector<Details::GraphStateOwner*> maps = std::exchange(stateMaps_, {});
    // The maps are told while the outputs and inputs still exist.
    for (Details::GraphStateOwner* map : maps) {
        map->forget(uid_);
    }
    // outputs_ is the owning list; imageOutputs_ and otherOutputs_ hold the same pointers and must
    // not be deleted as well.
    for (OutputInstance* output : outputs_) {
        Details::deleteObject(output);
    }
    for (InputInstanceBase* input : inputs_) {
        Details::deleteObject(input);
    }
}

OutputInstance* GraphInstance::makeOutputInstance(GraphInstance* owner, const GraphOutputDesc* desc, bool extra)
{
    return Details::newObject<OutputInstance>(desc, owner, extra);
}

OutputInstance* GraphInstance::outputByUid(std::uint32_t uid) const
{
    const std::uint64_t position = desc_->outputPosition(uid);
    // The second bound keeps to the described outputs: those added by addOverriddenOutput sit
    // behind them and are not found here. The first covers a list that build left short.
    return position < outputs_.size() && position < desc_->outputs.size() ? outputs_[position] : nullptr;
}

InputInstanceBase* GraphInstance::inputByUid(std::uint32_t uid) const
{
    const std::uint64_t position = desc_->inputPosition(uid);
    return position < inputs_.size() ? inputs_[position] : nullptr;
}

void GraphInstance::appendOutput(OutputInstance* output)
{
    outputs_.push_back(output);
    (output->desc()->isImage() ? imageOutputs_ : otherOutputs_).push_back(output);
}

// The new uid is one more than the largest of the seed and the uids in use: a seed of 40 and a
// highest uid of 57 give 58. Null means that memory ran out or no instance was made, and then no
// output has been added.
OutputInstance* GraphInstance::addOverriddenOutput(const OutputOverride& outputOverride, const GraphOutputDesc& templateDesc)
{
    const std::uint32_t seed = Details::extraOutputCounter++ | kUidBit;
    std::uint32_t candidate = seed;
    for (const OutputInstance* output : outputs_) {
        candidate = std::max(candidate, output->desc()->uid);
    }
    try {
        // Reserving first means appendOutput cannot fail once the output exists.
        outputs_.reserve(outputs_.size() + 1);
        (templateDesc.isImage() ? imageOutputs_ : otherOutputs_).reserve(outputs_.size() + 1);
        extraOutputDescs_.push_back(templateDesc);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The output keeps working with this very element, so it must stay at its address for as long
    // as the output lives.
    GraphOutputDesc& desc = extraOutputDescs_.back();
    desc.uid = candidate + 1;
    OutputInstance* output = makeOutputInstance(this, &desc, true);
    if (output == nullptr) {
        extraOutputDescs_.pop_back();
        return nullptr;
    }

    // A copy, because the caller's override is const and "self" has to become the template's uid,
    // not the new output's.
    OutputOverride applied = outputOverride;
    for (ChannelSource& source : applied.channels) {
        if (source.sourceUid == ChannelSource::kSelf) {
            source.sourceUid = templateDesc.uid;
        }
    }
    output->applyOverride(applied);

    // The sources as the caller named them: applying the override drops the
    // ones it cannot follow (extra outputs, unknown uids) to "none", which
    // would lose an extra output's inputs and let an unknown uid match an
    // output whose uid is 0.
    if (desc.alteringInputs.empty()) {
        collectAlteringInputs(desc, applied);
    }
    // Appended last, so the search in collectAlteringInputs cannot find the new output itself.
    appendOutput(output);
    return output;
}

// Merges the input lists of all source outputs: lists 7, 3 and 3, 9 become 3, 7, 9. A source uid
// that matches no output adds nothing.
void GraphInstance::collectAlteringInputs(GraphOutputDesc& desc, const OutputOverride& applied) const
{
    try {
        for (const ChannelSource& source : applied.channels) {
            if (source.sourceUid == ChannelSource::kNone) {
                continue; // an empty channel
            }
            for (const OutputInstance* other : outputs_) {
                if (other->desc()->uid == source.sourceUid) {
                    const auto& inputs = other->desc()->alteringInputs;
                    desc.alteringInputs.insert(desc.alteringInputs.end(), inputs.begin(), inputs.end());
                    break;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        desc.alteringInputs.clear(); // the output then follows no input
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(desc.alteringInputs.begin(), desc.alteringInputs.end());
    desc.alteringInputs.erase(std::unique(desc.alteringInputs.begin(), desc.alteringInputs.end()), desc.alteringInputs.end());
}

void GraphInstance::registerStateMap(Details::GraphStateOwner* map) { stateMaps_.push_back(map); }

void GraphInstance::unregisterStateMap(Details::GraphStateOwner* map)
{
    auto it = std::find(stateMaps_.begin(), stateMaps_.end(), map);
    // A map that is not in the list is ignored, which covers calls made during the destructor's
    // walk.
    if (it != stateMaps_.end()) {
        stateMaps_.erase(it);
    }
}

} // namespace Korvane
