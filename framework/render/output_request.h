// One output a graph push asks the engine for: its position among the graph
// instance's outputs, its value type, whether it is a hint, and the render
// token through which its result reaches the output instance's queue. The
// two pointers stay valid while the graph instance lives; callers cancel
// and wait until idle before they destroy an instance a run still renders.
#pragma once

#include "framework/model/render_token.h"

#include <cstdint>
#include <memory>

namespace Korvane {
class GraphInstance;
class OutputInstance;
} // namespace Korvane

namespace Korvane::Details {

struct OutputRequest {
    std::uint32_t position = 0;
    std::uint32_t valueType = 0;
    std::uint8_t hint = 0;
    std::shared_ptr<RenderToken> token;
    GraphInstance* instance = nullptr;
    OutputInstance* output = nullptr;
};

} // namespace Korvane::Details
