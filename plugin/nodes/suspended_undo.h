// Undo suspended for a scope: the changes made meanwhile (rebuilt or
// refilled run-time blocks) are not the user's to undo. The host counts
// suspensions, so nested scopes are fine.
#pragma once

#include <hold.h>

namespace Zel::Max::Nodes {

class SuspendedUndo {
public:
    SuspendedUndo() { theHold.Suspend(); }
    ~SuspendedUndo() { theHold.Resume(); }
    SuspendedUndo(const SuspendedUndo&) = delete;
    SuspendedUndo& operator=(const SuspendedUndo&) = delete;
};

} // namespace Zel::Max::Nodes
