// The session's owned holder of its workspace, with the statistics copy the
// build takes right after the workspace build.
#pragma once

#include "linker/workspace/link_statistics.h"
#include "linker/workspace/link_workspace.h"

struct LinkWorkspaceRef {
    LinkWorkspace workspace;
    LinkStatistics statistics;

    LinkWorkspaceRef(std::uint32_t platformId, const std::uint64_t* options, UidCollisionListener* listener)
        : workspace(platformId, options, listener)
    {
    }
};
