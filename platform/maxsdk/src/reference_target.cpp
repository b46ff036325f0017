/*
 * Carries messages and deletion from a target to the makers that refer to it. NotifyDependents
 * climbs the graph through dependents_, enumDependents walks the same graph for a callback, and
 * announceDeletion tells the dependents that a target goes and empties their slots. Deletion can
 * begin in MaybeAutoDelete, DeleteMe or the destructor, and deleting_ stops MaybeAutoDelete from
 * starting it again. Handlers may change the links while they run, so the notifying loops work on
 * a copy of the list.
 */
#include <ref.h>

#include <algorithm>
#include <set>

namespace {

bool contains(const std::vector<ReferenceTarget*>& list, ReferenceTarget* target)
{
    return std::find(list.begin(), list.end(), target) != list.end();
}

} // namespace

ReferenceTarget::~ReferenceTarget()
{
    // Set first, so that a handler which lets go of the target does not start a second deletion.
    // After DeleteMe the list is normally empty, and the announcement then has nothing to do.
    deleting_ = true;
    announceDeletion();
}

// Tells every dependent that this target goes, then clears the slots that
// still hold it.
void ReferenceTarget::announceDeletion()
{
    // Each maker of the copy is looked up in the live list before it is touched, because one that
    // has left it may no longer exist.
    std::vector<ReferenceMaker*> dependents = dependents_;
    for (ReferenceMaker* maker : dependents) {
        if (std::find(dependents_.begin(), dependents_.end(), maker) == dependents_.end()) {
            continue; // unlinked by an earlier handler
        }
        PartID part = PART_ALL;
        maker->NotifyRefChanged(FOREVER, this, part, REFMSG_TARGET_DELETED, true);
        // The slot numbers are collected first: unlinkSlot erases from the map that this loop
        // walks.
        std::vector<int> slots;
        for (const auto& [slot, target] : maker->slots_) {
            if (target == this) {
                slots.push_back(slot);
            }
        }
        for (int slot : slots) {
            // The maker's own pointer is cleared before the link is removed.
            maker->SetReference(slot, nullptr);
            maker->unlinkSlot(slot);
        }
    }
    dependents_.clear();
}

// Weak makers do not count, so they receive messages but do not keep a target alive.
bool ReferenceTarget::HasDependents() const
{
    return std::any_of(dependents_.begin(), dependents_.end(), [](ReferenceMaker* maker) { return !maker->IsWeakMaker(); });
}

void ReferenceTarget::MaybeAutoDelete()
{
    if (deleting_ || HasDependents()) {
        return;
    }
    deleting_ = true;
    DeleteMe();
}

// Dependents are told while the object is still whole; the base then releases this target's own
// references and calls DeleteThis.
void ReferenceTarget::DeleteMe()
{
    deleting_ = true;
    announceDeletion();
    ReferenceMaker::DeleteMe();
}

RefResult ReferenceTarget::NotifyDependents(const Interval& changeInterval, PartID partId, RefMessage message,
                                            SClass_ID superClass, bool propagate, RefTargetHandle target)
{
    // Messages climb the dependency graph while handlers answer success;
    // the visited list stops cycles.
    thread_local std::vector<ReferenceTarget*>* visited = nullptr;
    std::vector<ReferenceTarget*> own;
    // Nested calls on the same thread find the pointer set and share the list of the outermost
    // call.
    bool outermost = visited == nullptr;
    if (outermost) {
        visited = &own;
    }
    // Marked on entry: if A notifies B and B leads back to A, the climb ends there. A target
    // reached along two paths passes the message on once.
    visited->push_back(this);
    std::vector<ReferenceMaker*> dependents = dependents_;
    for (ReferenceMaker* maker : dependents) {
        if (std::find(dependents_.begin(), dependents_.end(), maker) == dependents_.end()) {
            continue;
        }
        // A maker of another superclass is left out, and so is the branch above it.
        if (superClass != NOTIFY_ALL && maker->SuperClassID() != superClass) {
            continue;
        }
        // Each maker starts from the caller's value. What its handler leaves in part travels up
        // through that maker only, not to its siblings.
        PartID part = partId;
        RefResult result = maker->NotifyRefChanged(changeInterval, target != nullptr ? target : this, part, message, propagate);
        // Stops the climb through this maker alone; the other dependents still get the message.
        if (result == REF_STOP) {
            continue;
        }
        // A deletion message stays with the direct dependents. Further up, the null target makes
        // next the one named as changed.
        if (propagate && message != REFMSG_TARGET_DELETED && maker->IsRefTarget()) {
            auto* next = static_cast<ReferenceTarget*>(maker);
            if (!contains(*visited, next)) {
                next->NotifyDependents(changeInterval, part, message, superClass, propagate, nullptr);
            }
        }
    }
    // The list is a local of this call, so the pointer must not outlive it.
    if (outermost) {
        visited = nullptr;
    }
    return REF_SUCCEED;
}

namespace {

// Visits the maker, then its dependents when it is a target and was not
// skipped; true once the walk halts.
bool enumDependents(ReferenceMaker* maker, DependentEnumProc* proc, std::set<ReferenceMaker*>& visited)
{
    // A failed insert means the maker was seen before, which ends cycles and calls proc once for
    // each maker.
    if (!visited.insert(maker).second) {
        return false;
    }
    const int answer = proc->proc(maker);
    if (answer == DependentEnumProc::DEP_ENUM_HALT) {
        return true;
    }
    // Skipping leaves out only what lies above this maker, while a halt returns true through all
    // levels of the recursion.
    if (answer == DependentEnumProc::DEP_ENUM_SKIP || !maker->IsRefTarget()) {
        return false;
    }
    for (ReferenceMaker* dependent : static_cast<ReferenceTarget*>(maker)->Dependents()) {
        if (enumDependents(dependent, proc, visited)) {
            return true;
        }
    }
    return false;
}

} // namespace

// The walk begins with this target itself. True means that proc halted it; a null proc gives
// false.
bool ReferenceTarget::DoEnumDependents(DependentEnumProc* proc)
{
    if (proc == nullptr) {
        return false;
    }
    std::set<ReferenceMaker*> visited;
    return enumDependents(this, proc, visited);
}

// Makes no copy at this level and returns null.
RefTargetHandle ReferenceTarget::Clone(RemapDir&) { return nullptr; }

void ReferenceTarget::BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap)
{
    // An existing mapping is kept, so the first clone recorded for a source stays the valid one.
    if (from != nullptr && to != nullptr && remap.FindMapping(from) == nullptr) {
        remap.AddEntry(from, to);
    }
}
