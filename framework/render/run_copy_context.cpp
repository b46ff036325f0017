/*
 * Keeps input changes alive when the pushes that held them are cancelled or dropped, one list per
 * graph instance. They gather here until a kept push of the same graph takes them over.
 */
#include "framework/render/run_copy_context.h"

namespace Korvane::Details {

void RunCopyContext::collect(std::uint32_t instanceUid, const InputChangeList& changes)
{
    carried[instanceUid].merge(changes, InputChangeList::kUndo);
}

void RunCopyContext::carry(std::uint32_t instanceUid, const InputChangeList& changes)
{
    auto found = carried.find(instanceUid);
    if (found == carried.end()) {
        carried.emplace(instanceUid, changes);
        return;
    }
    found->second.merge(changes, InputChangeList::kAppend);
    // Changes can cancel out in the merge, and an empty list has nothing to pass on.
    if (found->second.empty()) {
        carried.erase(found);
    }
}

void RunCopyContext::applyCarried(std::uint32_t instanceUid, InputChangeList& changes)
{
    auto found = carried.find(instanceUid);
    if (found != carried.end()) {
        changes.merge(found->second, InputChangeList::kFillGaps);
        // Erased once handed over, so a later push does not get the same changes twice.
        carried.erase(found);
    }
}

} // namespace Korvane::Details
