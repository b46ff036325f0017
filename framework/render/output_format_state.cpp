/*
 * Copies an output's override into a state and compares such copies, so a caller can tell whether
 * an output's format really changed. The set flag takes part in both: it decides whether the
 * record is copied and whether its content counts in a comparison.
 */
#include "framework/render/output_format_state.h"

#include "framework/model/output_instance.h"

namespace Korvane::Details {

void OutputFormatState::assignFrom(const OutputInstance& output)
{
    // This reads the old flag, so it must run before the flag is replaced below. An override that
    // was just cleared is copied one last time; after that the record is left alone.
    if (output.overrideSet() || overridden != 0) {
        override = output.currentOverride();
    }
    overridden = output.overrideSet() ? 1 : 0;
}

bool OutputFormatState::sameAs(const OutputFormatState& other) const
{
    return overridden == other.overridden && (overridden == 0 || sameOverride(override, other.override));
}

bool sameOverride(const OutputOverride& a, const OutputOverride& b)
{
    if (a.pixelFormat != b.pixelFormat || a.mipmapCount != b.mipmapCount || a.mode != b.mode || a.width != b.width ||
        a.height != b.height) {
        return false;
    }
    for (int k = 0; k < 4; ++k) {
        const ChannelSource& x = a.channels[k];
        const ChannelSource& y = b.channels[k];
        if (x.sourceUid != y.sourceUid || x.sourceChannel != y.sourceChannel || !(x.low == y.low) ||
            !(x.high == y.high)) {
            return false;
        }
    }
    return true;
}

bool isIdentityChannel(const ChannelSource& channel, std::int32_t k)
{
    return channel.sourceUid == ChannelSource::kSelf && channel.sourceChannel == k && channel.low == 0.0f &&
           channel.high == 1.0f;
}

} // namespace Korvane::Details
