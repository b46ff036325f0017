/*
 * Copies a reference hierarchy so that a target already copied gives the same copy again. CloneRef
 * looks in the map, lets the target clone itself with this same directory, then records the pair.
 * Procedures added meanwhile wait for Backpatch, which DeleteThis runs before it destroys the
 * object, so the directory must have been made with new.
 */
#include <ref.h>

RemapDir::~RemapDir()
{
    for (auto& [proc, toDelete] : procs_) {
        if (toDelete) {
            delete proc;
        }
    }
}

RefTargetHandle RemapDir::CloneRef(RefTargetHandle target)
{
    if (target == nullptr) {
        return nullptr;
    }
    if (RefTargetHandle existing = FindMapping(target)) {
        return existing;
    }
    RefTargetHandle copy = target->Clone(*this);
    // Clone is handed this directory and may have recorded the pair itself; a second entry would
    // be dead weight, since FindMapping returns the first.
    if (copy != nullptr && FindMapping(target) == nullptr) {
        AddEntry(target, copy);
    }
    return copy;
}

RefTargetHandle RemapDir::FindMapping(RefTargetHandle from)
{
    for (const auto& [source, copy] : map_) {
        if (source == from) {
            return copy;
        }
    }
    return nullptr;
}

void RemapDir::AddEntry(RefTargetHandle from, RefTargetHandle to) { map_.emplace_back(from, to); }

void RemapDir::AddPostPatchProc(PostPatchProc* proc, bool toDelete)
{
    if (proc != nullptr) {
        procs_.emplace_back(proc, toDelete);
    }
}

void RemapDir::Backpatch()
{
    if (patched_) {
        return;
    }
    // Set before the loop, so that a procedure calling Backpatch again returns at once instead of
    // starting the list over.
    patched_ = true;
    for (std::size_t i = 0; i < procs_.size(); ++i) { // a procedure may add more
        procs_[i].first->Proc(*this);
    }
}

void RemapDir::DeleteThis()
{
    Backpatch();
    delete this;
}

RemapDir* NewRemapDir(bool) { return new RemapDir; }

RefTargetHandle CloneRefHierarchy(RefTargetHandle target)
{
    RemapDir* remap = NewRemapDir();
    RefTargetHandle copy = remap->CloneRef(target);
    remap->DeleteThis();
    return copy;
}

namespace MaxSDK {

SingleWeakRefMaker::~SingleWeakRefMaker() = default;

void SingleWeakRefMaker::SetRef(RefTargetHandle target) { ReplaceReference(0, target, false); }

} // namespace MaxSDK

SingleRefMaker::~SingleRefMaker() = default;

void SingleRefMaker::SetRef(RefTargetHandle target) { ReplaceReference(0, target, true); }
