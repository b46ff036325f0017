// The outputs one run requests: per graph instance uid, the ascending output
// positions without repeats.
#pragma once

#include "framework/base/aligned_allocator.h"

#include <cstdint>

namespace Korvane::Details {

class RenderRun;

struct RequestedOutputSet {
    RequestedOutputSet() = default;
    explicit RequestedOutputSet(const RenderRun& run);

    // Adds positions (ascending) to the entry of that graph instance.
    void add(std::uint32_t instanceUid, const Vector<std::uint32_t>& positions);
    // The entry of that graph instance, or null.
    const Vector<std::uint32_t>* find(std::uint32_t instanceUid) const;

    Map<std::uint32_t, Vector<std::uint32_t>> outputs;
};

} // namespace Korvane::Details
