#include "linker/usage_recorder.h"

#include "linker/node_context.h"

std::uint16_t allocTempSlot(UsageRecorder& recorder, std::int32_t setFlag, std::uint16_t index)
{
    recorder.usage->variableOps.push_back(VarOp{setFlag, index});
    EmitterState& emitter = recorder.context->emitterState();
    const auto slot = static_cast<std::uint16_t>(index + emitter.slotBase);
    const auto needed = static_cast<std::uint16_t>(slot + 1u);
    if (needed > emitter.slotCounters[1]) {
        emitter.slotCounters[1] = needed;
    }
    return slot;
}

void pushBackUnlessLast(LinkerVector<std::uint32_t>& list, std::uint32_t value)
{
    if (list.empty() || list.back() != value) {
        list.push_back(value);
    }
}
