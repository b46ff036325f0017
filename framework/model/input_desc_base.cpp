/*
 * Supplies the neutral answers of the base description, which a kind overrides where it differs,
 * and the component count of a value type.
 */
#include "framework/model/input_desc_base.h"

namespace Korvane {

// The parameter is unsigned, so a negative code such as -1 wraps to a huge number and ends in the
// default case.
std::uint32_t componentCount(std::uint32_t valueType)
{
    switch (valueType) {
    case kFloat:
    case kInteger:
        return 1;
    case kFloat2:
    case kInteger2:
        return 2;
    case kFloat3:
    case kInteger3:
        return 3;
    case kFloat4:
    case kInteger4:
        return 4;
    default:
        return 0;
    }
}

InputDescBase::~InputDescBase() = default;

bool InputDescBase::holdsNumber() const { return false; }
bool InputDescBase::holdsImage() const { return false; }
bool InputDescBase::holdsText() const { return false; }
const void* InputDescBase::defaultRaw() const { return nullptr; }

Text InputDescBase::firstChannelName() const
{
    return channelUsageNames.empty() ? Text("UNKNOWN") : channelUsageNames.front();
}

} // namespace Korvane
