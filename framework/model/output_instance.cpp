/*
 * Tracks whether an output needs computing and hands its finished results to the caller. Queued
 * tokens stay in order; takeResult drops those at the front that are released and then asks the
 * rest for a result. applyOverride registers the output with the outputs its channels read, and
 * markDirty on such a source also flags its registered readers.
 */
#include "framework/model/output_instance.h"

#include "framework/model/graph_instance.h"
#include "framework/model/render_token.h"

#include <algorithm>

namespace Korvane {

OutputInstance::OutputInstance(const GraphOutputDesc* desc, GraphInstance* parent, bool extra)
    : desc_(desc), parent_(parent), extra_(extra)
{
}

OutputInstance::~OutputInstance() = default;

void OutputInstance::markDirty()
{
    dirty_ = true;
    for (OutputInstance* dependant : dependants_) {
        // Sets the flag directly instead of calling markDirty, so two outputs that read each other
        // cannot recurse without end.
        dependant->dirty_ = true;
    }
}

bool OutputInstance::takeDirty()
{
    const bool dirty = dirty_;
    dirty_ = false;
    return dirty;
}

void OutputInstance::queueToken(const std::shared_ptr<Details::RenderToken>& token)
{
    if (token) { // an empty request has no mailbox to read; queueing it would leave a hole in the walk
        queue_.push_back(token);
    }
}

RenderResultPtr OutputInstance::takeResult()
{
    // Only the front is trimmed: a releasable entry behind one that is still held waits for a
    // later call.
    while (!queue_.empty() && (!queue_.front() || queue_.front()->releaseQueueEntry())) {
        queue_.pop_front();
    }
    for (const std::shared_ptr<Details::RenderToken>& token : queue_) {
        if (RenderResultPtr result = token->takeResult()) {
            return result;
        }
    }
    return RenderResultPtr();
}

void OutputInstance::discardEngineResults(std::uint32_t engineUid)
{
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (*it && (*it)->discardEngineResult(engineUid)) {
            // erase returns the following entry, so the iterator is advanced by hand only when an
            // entry stays.
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
}

void OutputInstance::addDependant(OutputInstance* output)
{
    // Compares with the last entry only, so four channels of a first override that read one output
    // add a single entry to its list.
    if (dependants_.empty() || dependants_.back() != output) {
        dependants_.push_back(output);
    }
}

void OutputInstance::removeDependant(const OutputInstance* output)
{
    auto it = std::find(dependants_.begin(), dependants_.end(), output);
    if (it != dependants_.end()) {
        dependants_.erase(it);
    }
}

void OutputInstance::applyOverride(const OutputOverride& outputOverride)
{
    if (desc_ == nullptr || !desc_->isImage()) {
        return;
    }
    std::uint32_t previous[4];
    for (int k = 0; k < 4; ++k) {
        previous[k] = override_.channels[k].sourceUid;
    }
    override_ = outputOverride;
    for (int k = 0; k < 4; ++k) {
        const bool linked = previous[k] != ChannelSource::kNone && previous[k] != ChannelSource::kSelf;
        if (overrideSet_ && linked && parent_ != nullptr) {
            if (OutputInstance* source = parent_->outputByUid(previous[k])) {
                source->removeDependant(this);
            }
        }
        std::uint32_t& uid = override_.channels[k].sourceUid;
        if (uid == ChannelSource::kNone || uid == ChannelSource::kSelf) {
            continue;
        }
        OutputInstance* source = parent_ != nullptr ? parent_->outputByUid(uid) : nullptr;
        if (source != nullptr) {
            source->addDependant(this);
        } else {
            // An unknown uid is cleared in the stored override itself, so currentOverride shows 0
            // for that channel instead of the requested uid.
            uid = ChannelSource::kNone;
        }
    }
    overrideSet_ = true;
    dirty_ = true;
}

} // namespace Korvane
