// The session's owned holder of its workspace, with the statistics copy the
// build takes right after the workspace build.
#pragma once

#include "linker/link_statistics.h"
#include "linker/link_workspace.h"

struct LinkWorkspaceRef {
    LinkWorkspace workspace;
    LinkStatistics statistics;

    LinkWorkspaceRef(std::uint32_t platformId, const std::uint64_t* options, LinkSession* session)
        : workspace(platformId, options, session)
    {
    }
};
