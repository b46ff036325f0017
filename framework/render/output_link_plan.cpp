/*
 * Turns one output binding into a link plan by testing the simplest answers first and returning at
 * the first that fits. Without an override the described values decide; with one, its format and
 * mipmap count are resolved, then its mode, size and channels are checked. What cannot be
 * expressed as a configuration becomes a derivation request, whose channel sources are rewritten
 * from the binding's and the context's translated uids.
 */
#include "framework/render/output_link_plan.h"

#include "framework/model/relink_context.h"
#include "framework/render/graph_bindings.h"

#include <algorithm>
#include <iterator>

namespace Korvane::Details {

namespace {

// An override field of -1 means keep the described value: with 9 mipmaps described, -1 gives 9 and
// 1 gives 1.
std::int32_t orDescribed(std::int32_t value, std::int32_t described) { return value == -1 ? described : value; }

bool remapsChannels(const OutputOverride& override)
{
    for (std::int32_t k = 0; k < 4; ++k) {
        if (!isIdentityChannel(override.channels[k], k)) {
            return true;
        }
    }
    return false;
}

// Plain float comparisons: a NaN level never counts as 0.0 or 1.0.
bool levelsUsed(const OutputOverride& override)
{
    return std::any_of(std::begin(override.channels), std::end(override.channels),
                       [](const Korvane::ChannelSource& c) { return !(c.low == 0.0f) || !(c.high == 1.0f); });
}

} // namespace

OutputLinkPlan planOutputLink(const OutputBinding& binding, RelinkContext& context)
{
    OutputLinkPlan plan;
    if (binding.format.overridden == 0) {
        if (binding.formatChanged != 0) {
            plan.action = OutputLinkPlan::kConfigure;
            plan.format = binding.describedFormat;
            plan.mipmaps = binding.describedMipmaps;
        }
        // With no override and no changed format the plan keeps its defaults: choose, with format
        // and mipmaps at -1.
        return plan;
    }
    const OutputOverride& override = binding.format.override;
    plan.format = orDescribed(override.pixelFormat, binding.describedFormat);
    plan.mipmaps = orDescribed(override.mipmapCount, binding.describedMipmaps);
    const bool remap = remapsChannels(override);
    if (override.mode == 0 && override.width == -1 && override.height == -1 && !remap) {
        plan.action = OutputLinkPlan::kConfigure;
        return plan;
    }
    plan.action = OutputLinkPlan::kDerive;
    OutputDerivation& request = plan.derivation;
    request.format = plan.format;
    request.mipmaps = plan.mipmaps;
    request.mode = override.mode;
    request.width = override.width;
    request.height = override.height;
    request.remap = remap ? 1 : 0;
    request.sourceOutputUid = binding.translatedUid;
    // Without a remap the request's channels and levels keep their defaults, and the remap flag of
    // 0 says so.
    if (remap) {
        for (int k = 0; k < 4; ++k) {
            const Korvane::ChannelSource& from = override.channels[k];
            ::ChannelSource& to = request.channels[k];
            // The two marker values must be caught before translation, as they are not uids of
            // outputs: self becomes this output's own translated uid and none becomes 0.
            if (from.sourceUid == Korvane::ChannelSource::kSelf) {
                to.sourceOutputUid = binding.translatedUid;
            } else if (from.sourceUid == Korvane::ChannelSource::kNone) {
                to.sourceOutputUid = 0;
            } else {
                to.sourceOutputUid = static_cast<std::uint32_t>(context.translateUid(true, from.sourceUid, true));
            }
            to.sourceChannel = from.sourceChannel;
            to.low = from.low;
            to.high = from.high;
        }
        // Levels are flagged apart from the remap: swapping two channels at 0 to 1 gives remap 1
        // and levels 0, while a low of 0.25 gives 1 for both.
        request.levels = levelsUsed(override) ? 1 : 0;
    }
    return plan;
}

} // namespace Korvane::Details
