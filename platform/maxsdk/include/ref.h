// References between scene objects. A ReferenceMaker holds references in
// numbered slots (NumRefs, GetReference, SetReference); a ReferenceTarget
// knows the makers that refer to it (its dependents) and sends them messages
// (NotifyDependents, received by NotifyRefChanged). Messages the system does
// not know (custom ones) pass through like the others.
//
// Host behaviours chosen here:
// - ReplaceReference links the maker to the new target, unlinks the old one
//   and, when deleteOld is set and the old target is left without
//   dependents, deletes it (MaybeAutoDelete), as the host does with objects
//   nothing refers to.
// - Deleting a target (DeleteMe, DeleteThis or its destructor) sends
//   REFMSG_TARGET_DELETED to every dependent, then clears each slot of the
//   dependent that still holds it (SetReference(i, nullptr)).
// - Deleting a maker unlinks it from its targets and deletes those left
//   without dependents.
// - Cloning: Clone(RemapDir&) makes the copy; RemapDir::CloneRef clones each
//   target once per directory; post-patch procedures run, and the directory
//   is freed, by RemapDir::DeleteThis.
#pragma once

#include "Animatable.h"
#include "interval.h"
#include "ioapi.h"

#include <map>
#include <vector>

using RefResult = int;
constexpr RefResult REF_FAIL = 0;
constexpr RefResult REF_SUCCEED = 1;
constexpr RefResult REF_DONTCARE = 2;
constexpr RefResult REF_STOP = 3;
constexpr RefResult REF_INVALID = 4;

using RefMessage = unsigned int;
constexpr RefMessage REFMSG_TARGET_DELETED = 0x20;
constexpr RefMessage REFMSG_CHANGE = 0x50;
constexpr RefMessage REFMSG_REF_DELETED = 0x60;
constexpr RefMessage REFMSG_SUBANIM_STRUCTURE_CHANGED = 0xF9;
constexpr RefMessage REFMSG_USER = 0x00010000; // messages from here up are the plug-ins' own

using PartID = ULONG_PTR;
constexpr PartID PART_ALL = 0x800037FF;

constexpr SClass_ID NOTIFY_ALL = 0xFFFFFFF0;

class ReferenceTarget;
using RefTargetHandle = ReferenceTarget*;
using RefMakerHandle = class ReferenceMaker*;
class RemapDir;

class MAXSDK_API ReferenceMaker : public Animatable {
public:
    ~ReferenceMaker() override;

    virtual int NumRefs() { return 0; }
    virtual RefTargetHandle GetReference(int) { return nullptr; }
    // Points slot i at target, links and unlinks dependents; deleteOld lets
    // the old target go when nothing else refers to it.
    RefResult ReplaceReference(int which, RefTargetHandle target, bool deleteOld = true);
    // Drops every reference this maker holds.
    RefResult DeleteAllRefsFromMe();
    // Deletes the object the way the host does: dependents are told first.
    virtual void DeleteMe();
    virtual bool IsRefTarget() { return false; }
    virtual bool IsRealDependency(ReferenceTarget*) { return true; }
    // Weak makers do not keep a target alive.
    bool IsWeakMaker() const { return weak_; }

    // A message from a target this maker refers to.
    virtual RefResult NotifyRefChanged(const Interval& changeInterval, RefTargetHandle target, PartID& partId,
                                       RefMessage message, bool propagate) = 0;

    virtual void SetReference(int, RefTargetHandle) {}
    // The object's own chunks in a scene file (references are the host's).
    virtual IOResult Save(ISave*) { return IO_OK; }
    virtual IOResult Load(ILoad*) { return IO_OK; }

protected:
    void MarkWeak() { weak_ = true; }

private:
    friend class ReferenceTarget;
    bool weak_ = false;
    // What each slot was linked to through ReplaceReference: the system's
    // own record, independent of what GetReference answers.
    std::map<int, ReferenceTarget*> slots_;
    void link(int slot, ReferenceTarget* target);
    // Forgets the slot; returns the target it held, still alive.
    ReferenceTarget* unlinkSlot(int slot);
};

class MAXSDK_API DependentEnumProc {
public:
    enum { DEP_ENUM_CONTINUE = 0, DEP_ENUM_HALT = 1, DEP_ENUM_SKIP = 2 };
    virtual ~DependentEnumProc() = default;
    virtual int proc(ReferenceMaker* maker) = 0;
};

class MAXSDK_API ReferenceTarget : public ReferenceMaker {
public:
    ~ReferenceTarget() override;
    bool IsRefTarget() override { return true; }

    // Sends the message to every dependent, in the order they were linked.
    RefResult NotifyDependents(const Interval& changeInterval, PartID partId, RefMessage message,
                               SClass_ID superClass = NOTIFY_ALL, bool propagate = true, RefTargetHandle target = nullptr);
    // Calls proc for this target, then, unless it answered DEP_ENUM_SKIP,
    // for each dependent and its dependents in turn, each object once,
    // until it answers DEP_ENUM_HALT; true when it halted.
    bool DoEnumDependents(DependentEnumProc* proc);
    std::vector<ReferenceMaker*> Dependents() const { return dependents_; }
    bool HasDependents() const;
    // Deletes the object when nothing (but weak makers) refers to it.
    void MaybeAutoDelete();
    void DeleteMe() override;

    // The copy of this object; the host's default makes none.
    virtual RefTargetHandle Clone(RemapDir& remap);
    // Copies what every object shares (here: the remap entry), as the host's
    // BaseClone does.
    virtual void BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap);

private:
    friend class ReferenceMaker;
    void announceDeletion();
    std::vector<ReferenceMaker*> dependents_;
    bool deleting_ = false;
};

// Walks the direct dependents of a target.
class MAXSDK_API DependentIterator {
public:
    explicit DependentIterator(ReferenceTarget* target) : dependents_(target != nullptr ? target->Dependents() : std::vector<ReferenceMaker*>()) {}
    ReferenceMaker* Next() { return next_ < dependents_.size() ? dependents_[next_++] : nullptr; }
    void Reset() { next_ = 0; }

private:
    std::vector<ReferenceMaker*> dependents_;
    std::size_t next_ = 0;
};

class MAXSDK_API PostPatchProc {
public:
    virtual ~PostPatchProc() = default;
    virtual int Proc(RemapDir& remap) = 0;
};

class MAXSDK_API RemapDir {
public:
    virtual ~RemapDir();
    // The clone of target made through this directory, made on first request.
    virtual RefTargetHandle CloneRef(RefTargetHandle target);
    virtual RefTargetHandle FindMapping(RefTargetHandle from);
    virtual void AddEntry(RefTargetHandle from, RefTargetHandle to);
    virtual void AddPostPatchProc(PostPatchProc* proc, bool toDelete);
    // Runs the post-patch procedures (once).
    virtual void Backpatch();
    // Runs the post-patch procedures, then frees the directory.
    virtual void DeleteThis();

private:
    std::vector<std::pair<RefTargetHandle, RefTargetHandle>> map_;
    std::vector<std::pair<PostPatchProc*, bool>> procs_;
    bool patched_ = false;
};

MAXSDK_API RemapDir* NewRemapDir(bool useWorkFlag = false);

// Clones target through a fresh directory and frees the directory.
MAXSDK_API RefTargetHandle CloneRefHierarchy(RefTargetHandle target);

namespace MaxSDK {

// A reference that does not keep its target: it reads null once the target
// is deleted.
class MAXSDK_API SingleWeakRefMaker : public ReferenceMaker {
public:
    SingleWeakRefMaker() { MarkWeak(); }
    ~SingleWeakRefMaker() override;
    void SetRef(RefTargetHandle target);
    RefTargetHandle GetRef() const { return target_; }

    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? target_ : nullptr; }
    void SetReference(int i, RefTargetHandle target) override
    {
        if (i == 0) {
            target_ = target;
        }
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override
    {
        return REF_SUCCEED;
    }

private:
    RefTargetHandle target_ = nullptr;
};

} // namespace MaxSDK

// A reference that keeps its target: a target nothing else refers to goes
// when the maker lets it go (another SetRef, or the maker deleted); a target
// deleted meanwhile reads null.
class MAXSDK_API SingleRefMaker : public ReferenceMaker {
public:
    SingleRefMaker() = default;
    ~SingleRefMaker() override;
    void SetRef(RefTargetHandle target);
    RefTargetHandle GetRef() const { return target_; }

    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? target_ : nullptr; }
    void SetReference(int i, RefTargetHandle target) override
    {
        if (i == 0) {
            target_ = target;
        }
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override
    {
        return REF_SUCCEED;
    }

private:
    RefTargetHandle target_ = nullptr;
};
