// What a compiled function reads and writes: the live graph inputs and the
// graph-variable operations, recorded while the function compiles and later
// handed to the emitter's variable tracking.
#pragma once

#include "linker/base/linker_allocator.h"

#include <cstdint>

class FunctionCompileContext;

struct VarOp {
    // Non-zero for SET, 0 for GET.
    std::int32_t set = 0;
    std::uint16_t index = 0;
};

struct UsageLists {
    // Every live graph input the function reads, consecutive repeats removed.
    LinkerVector<std::uint32_t> inputUids;
    // Variable operations in compile order.
    LinkerVector<VarOp> variableOps;
};

// The pair a function compiler records through.
struct UsageRecorder {
    UsageLists* usage = nullptr;
    FunctionCompileContext* context = nullptr;
};

// Records {setFlag, index} and returns the emitter's temporary slot of graph
// variable `index` (index + the graph's slot base, 16-bit), raising the
// category-1 slot count to cover it.
std::uint16_t allocTempSlot(UsageRecorder& recorder, std::int32_t setFlag, std::uint16_t index);

// Appends value unless it equals the last element.
void pushBackUnlessLast(LinkerVector<std::uint32_t>& list, std::uint32_t value);
