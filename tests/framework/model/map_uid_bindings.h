// The graph bindings of the stand-in relink context: the slot that holds
// each output and input uid's translation.
#pragma once

#include "framework/render/relink_context.h"

#include <map>

namespace Korvane::Details {

class GraphBindings {
public:
    std::map<std::uint32_t, std::uint32_t> outputs;
    std::map<std::uint32_t, std::uint32_t> inputs;
};

} // namespace Korvane::Details
