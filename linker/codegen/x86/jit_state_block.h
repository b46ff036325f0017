// The second argument of a generated CPU function: where its constant pool
// and variable block are, the seed slot and the output values. The engine
// fills and reads it; the code addresses it at the fixed offsets asserted
// below. PointerWord is std::uint64_t for 64-bit code and std::uint32_t for
// 32-bit code, whose offsets are given in brackets.
#pragma once

#include <cstddef>
#include <cstdint>

template <class PointerWord>
struct BasicJitStateBlock {
    static constexpr std::uint32_t kOutputWords = 16;

    PointerWord constantPool = 0;  // 0 [0]: base of pool constant operands (IrKind 4)
    PointerWord variableBlock = 0; // 8 [4]: the JitVariableBlock
    alignas(16) std::uint32_t seed[4] = {};    // 16 [16]: seed slot (IrKind 10)
    // 32 [32]: output value i at 32 + 4 * i (IrKind 1; the output stride is
    // 4 bytes at the width of 1 every caller uses).
    std::uint32_t outputs[kOutputWords] = {};
};

using JitStateBlock = BasicJitStateBlock<std::uint64_t>;
using JitStateBlock32 = BasicJitStateBlock<std::uint32_t>;

static_assert(offsetof(JitStateBlock, constantPool) == 0);
static_assert(offsetof(JitStateBlock, variableBlock) == 8);
static_assert(offsetof(JitStateBlock, seed) == 16);
static_assert(offsetof(JitStateBlock, outputs) == 32);
static_assert(sizeof(JitStateBlock) == 96 && alignof(JitStateBlock) == 16);
static_assert(offsetof(JitStateBlock32, variableBlock) == 4);
static_assert(offsetof(JitStateBlock32, seed) == 16);
static_assert(offsetof(JitStateBlock32, outputs) == 32);
static_assert(sizeof(JitStateBlock32) == 96);
