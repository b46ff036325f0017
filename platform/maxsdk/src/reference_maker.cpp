/*
 * Keeps the links between a maker and its targets the same on both sides. The maker's slots_ maps
 * slot numbers to targets, and a target's dependents_ lists each maker once, however many slots it
 * uses. Replacing or dropping a reference also calls SetReference, so that the derived class
 * updates its own pointer. Targets left without dependents are deleted only after the links are
 * undone.
 */
#include <ref.h>

#include <algorithm>

ReferenceMaker::~ReferenceMaker()
{
    // Unlink from every target; a target left with no dependents goes too.
    std::vector<ReferenceTarget*> orphans;
    // SetReference is not called here, since the derived part of the object is already gone.
    while (!slots_.empty()) {
        ReferenceTarget* target = unlinkSlot(slots_.begin()->first);
        if (target != nullptr && !weak_ && !target->HasDependents()) {
            orphans.push_back(target);
        }
    }
    for (ReferenceTarget* orphan : orphans) {
        orphan->MaybeAutoDelete();
    }
}

// Needs a target that is not null and a slot already unlinked, because the old entry is simply
// overwritten.
void ReferenceMaker::link(int slot, ReferenceTarget* target)
{
    slots_[slot] = target;
    auto& dependents = target->dependents_;
    if (std::find(dependents.begin(), dependents.end(), this) == dependents.end()) {
        dependents.push_back(this);
    }
}

ReferenceTarget* ReferenceMaker::unlinkSlot(int slot)
{
    auto found = slots_.find(slot);
    if (found == slots_.end()) {
        return nullptr;
    }
    ReferenceTarget* target = found->second;
    slots_.erase(found);
    // If slots 0 and 2 hold the same target, unlinking 0 leaves this maker in its dependents and
    // unlinking 2 removes it.
    bool stillReferred = std::any_of(slots_.begin(), slots_.end(), [&](const auto& s) { return s.second == target; });
    if (!stillReferred) {
        auto& dependents = target->dependents_;
        dependents.erase(std::remove(dependents.begin(), dependents.end(), this), dependents.end());
    }
    return target;
}

RefResult ReferenceMaker::ReplaceReference(int which, RefTargetHandle target, bool deleteOld)
{
    auto found = slots_.find(which);
    ReferenceTarget* old = found != slots_.end() ? found->second : nullptr;
    // The link stays untouched, so the target is never without its dependent and cannot be deleted
    // by being set again.
    if (old == target) {
        SetReference(which, target);
        return REF_SUCCEED;
    }
    if (old != nullptr) {
        unlinkSlot(which);
    }
    SetReference(which, target);
    if (target != nullptr) {
        link(which, target);
    }
    // Comes last, with the new target in place, because the old one may be gone after this call. A
    // weak maker does not delete.
    if (old != nullptr && deleteOld && !weak_ && !old->HasDependents()) {
        old->MaybeAutoDelete();
    }
    return REF_SUCCEED;
}

RefResult ReferenceMaker::DeleteAllRefsFromMe()
{
    std::vector<ReferenceTarget*> orphans;
    while (!slots_.empty()) {
        int slot = slots_.begin()->first;
        SetReference(slot, nullptr);
        ReferenceTarget* target = unlinkSlot(slot);
        if (target != nullptr && !weak_ && !target->HasDependents() &&
            std::find(orphans.begin(), orphans.end(), target) == orphans.end()) {
            orphans.push_back(target);
        }
    }
    // Waits until slots_ is empty, so that deleting a target finds no link back to this maker.
    for (ReferenceTarget* orphan : orphans) {
        orphan->MaybeAutoDelete();
    }
    return REF_SUCCEED;
}

// The references are released while the derived object is still whole; DeleteThis comes last, as
// the object may not outlive it.
void ReferenceMaker::DeleteMe()
{
    DeleteAllRefsFromMe();
    DeleteThis();
}
