// The host's undo system, `theHold`. Only what the plug-in uses: suspension,
// counted (each Suspend needs one Resume; a Resume without a Suspend does
// nothing), and restore objects put while holding. The suspend count is
// readable so a caller's balance can be checked.
#pragma once

#include "strclass.h"

#include <memory>
#include <vector>

class MAXSDK_API RestoreObj {
public:
    virtual ~RestoreObj() = default;
    virtual void Restore(int isUndo) = 0;
    virtual void Redo() = 0;
    virtual int Size() { return 1; }
    virtual MSTR Description() { return MSTR(_M("RestoreObj")); }
};

class MAXSDK_API Hold {
public:
    void Suspend() { ++suspendCount_; }
    void Resume()
    {
        if (suspendCount_ > 0) {
            --suspendCount_;
        }
    }
    int IsSuspended() const { return suspendCount_ > 0 ? 1 : 0; }
    int SuspendCount() const { return suspendCount_; }

    void Begin() { ++beginDepth_; }
    // Holding: inside Begin and not suspended.
    int Holding() const { return beginDepth_ > 0 && suspendCount_ == 0 ? 1 : 0; }
    // Takes ownership; kept while holding, deleted otherwise.
    void Put(RestoreObj* record);
    // Ends the outermost Begin, keeping (Accept) or undoing (Cancel) the
    // records put since; both tolerate a missing Begin.
    void Accept(const MCHAR* name);
    void Cancel();
    // Undoes the last accepted group, newest record first.
    bool Undo();
    int AcceptedGroupCount() const { return static_cast<int>(accepted_.size()); }

private:
    using Group = std::vector<std::unique_ptr<RestoreObj>>;
    int suspendCount_ = 0;
    int beginDepth_ = 0;
    Group open_;
    std::vector<Group> accepted_;
};

MAXSDK_API extern Hold theHold;
