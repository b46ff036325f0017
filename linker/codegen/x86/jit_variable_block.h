// The head of the engine's variable block, the run-time slots a generated
// CPU function reads and writes: node inputs (IrKind 5) from offset 0 at
// 4-byte granularity, the image table pointer at 56, and further slots
// (engine values and the variable spaces, IrKinds 6 to 9) at the offsets the
// linker writes into the code. PointerWord as in BasicJitStateBlock.
#pragma once

#include <cstddef>
#include <cstdint>

template <class PointerWord>
struct BasicJitVariableBlock {
    std::uint32_t slots[14] = {};
    // The JitImageEntry table (8-byte aligned in 32-bit code too).
    alignas(8) PointerWord imageTable = 0;
};

using JitVariableBlock = BasicJitVariableBlock<std::uint64_t>;
using JitVariableBlock32 = BasicJitVariableBlock<std::uint32_t>;

static_assert(offsetof(JitVariableBlock, imageTable) == 56 && sizeof(JitVariableBlock) == 64);
static_assert(offsetof(JitVariableBlock32, imageTable) == 56);
