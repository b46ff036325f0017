/*
 * Logs each variable operation, repeats included, and takes its slot from the compile context.
 */
#include "linker/function/usage_recorder.h"

#include "linker/function/function_compile_context.h"

std::uint16_t allocTempSlot(UsageRecorder& recorder, std::int32_t setFlag, std::uint16_t index)
{
    recorder.usage->variableOps.push_back(VarOp{setFlag, index});
    return recorder.context->variableSlot(index);
}

void pushBackUnlessLast(LinkerVector<std::uint32_t>& list, std::uint32_t value)
{
    // Appending 4, 4, 7, 4 keeps 4, 7, 4.
    if (list.empty() || list.back() != value) {
        list.push_back(value);
    }
}
