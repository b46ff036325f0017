// What the engine may use, as the renderer's caller states it.
#pragma once

#include <cstdint>

namespace Korvane {

struct RenderBudget {
    // Bytes of memory.
    std::uint64_t memoryBytes = 0;
    // CPU cores the engine may use.
    std::uint64_t coreCount = 0;
    // The largest intermediate image the engine may allocate, as a base-2
    // exponent.
    std::uint64_t maxNodeSize = 0;
};

} // namespace Korvane
