/*
 * Reads the front of the parallel usage lists, with a fixed fallback so callers need no empty
 * check.
 */
#include "framework/model/graph_output_desc.h"

namespace Korvane {

std::int32_t GraphOutputDesc::firstChannelUsage() const
{
    return channelUsageCodes.empty() ? kUnknownUsage : channelUsageCodes.front();
}

Text GraphOutputDesc::firstChannelName() const
{
    return channelUsageNames.empty() ? Text("UNKNOWN") : channelUsageNames.front();
}

} // namespace Korvane
