/*
 * Keeps undo records in groups: Put collects them while a hold is open, Accept turns them into one
 * undoable group, and Cancel and Undo restore them newest first.
 */
#include <hold.h>

Hold theHold;

void Hold::Put(RestoreObj* record)
{
    std::unique_ptr<RestoreObj> owned(record);
    if (owned != nullptr && Holding()) {
        open_.push_back(std::move(owned));
    }
}

void Hold::Accept(const MCHAR*)
{
    if (beginDepth_ == 0) {
        return;
    }
    // Nested holds merge: with a depth of 2, the first Accept only lowers it to 1.
    if (--beginDepth_ == 0 && !open_.empty()) {
        accepted_.push_back(std::move(open_));
        open_.clear();
    }
}

void Hold::Cancel()
{
    if (beginDepth_ == 0) {
        return;
    }
    if (--beginDepth_ == 0) {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
            (*it)->Restore(FALSE);
        }
        open_.clear();
    }
}

bool Hold::Undo()
{
    if (accepted_.empty()) {
        return false;
    }
    Group group = std::move(accepted_.back());
    accepted_.pop_back();
    for (auto it = group.rbegin(); it != group.rend(); ++it) {
        (*it)->Restore(TRUE);
    }
    return true;
}
