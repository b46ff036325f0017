// The output override of one output as the renderer last saw it (in a graph
// state) or as the next link applies it (in an output binding), with the
// flag that says whether an override was set at all.
#pragma once

#include "framework/model/output_override.h"

#include <cstdint>

namespace Korvane {
class OutputInstance;
}

namespace Korvane::Details {

struct OutputFormatState {
    // Default: keep format, mipmaps and size, mode 0, identity channels.
    OutputOverride override;
    std::uint8_t overridden = 0;

    // Copies the instance's override when it has one set or this state had
    // one; then takes the instance's override-set flag.
    void assignFrom(const OutputInstance& output);

    // Equal flags and, when set, equal overrides; two states without an
    // override are equal whatever their records hold.
    bool sameAs(const OutputFormatState& other) const;
};

// Integers compared as integers, channel levels as floats (NaN equals
// nothing, -0.0 equals 0.0).
bool sameOverride(const OutputOverride& a, const OutputOverride& b);

// Channel k reads channel k of the output itself, at full range.
bool isIdentityChannel(const ChannelSource& channel, std::int32_t k);

} // namespace Korvane::Details
