// Eight counters the node translator fills during a build; the session keeps
// a copy of them after each build.
#pragma once

#include <cstdint>

struct LinkStatistics {
    std::uint32_t counters[8] = {};
};
static_assert(sizeof(LinkStatistics) == 32, "LinkStatistics crosses the linker interface");
