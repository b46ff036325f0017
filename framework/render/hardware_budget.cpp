#include "framework/render/hardware_budget.h"

#include <algorithm>
#include <cstring>

namespace Korvane::Details {

HardwareBudget makeHardwareBudget(const RenderBudget& budget)
{
    HardwareBudget record;
    std::memset(&record, 0, sizeof record);
    // Core 0 stays enabled even for a count of 0; counts above 32 enable all.
    const std::uint64_t enabled = std::max<std::uint64_t>(budget.coreCount, 1);
    for (std::uint64_t core = 0; core < sizeof record.coreDisabled; ++core) {
        record.coreDisabled[core] = core < enabled ? 0 : 1;
    }
    record.memoryBytes = budget.memoryBytes | kBudgetMemoryFlag;
    record.memoryBytesAgain = record.memoryBytes;
    return record;
}

} // namespace Korvane::Details
