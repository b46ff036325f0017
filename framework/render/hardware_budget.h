// The engine's hardware record made from the renderer's budget: which of
// 32 cores the engine may use and its memory, handed to the handle creation
// and to budget switches. The node size limit travels separately.
#pragma once

#include "framework/render/engine_api.h"
#include "framework/render/render_budget.h"

namespace Korvane::Details {

// Set in both memory fields of every hardware record.
inline constexpr std::uint64_t kBudgetMemoryFlag = 0x4000;

HardwareBudget makeHardwareBudget(const RenderBudget& budget);

} // namespace Korvane::Details
