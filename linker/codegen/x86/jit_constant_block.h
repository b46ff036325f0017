// The first argument of a generated CPU function: the fixed constant table
// and the random-number constants, each value 16 bytes, read by fixed-
// constant (IrKind 3) and random-constant (IrKind 11) operands. The engine
// fills it once; its first 32 bytes are not read.
#pragma once

#include <cstddef>
#include <cstdint>

struct JitConstantBlock {
    static constexpr std::uint32_t kFixedSlots = 58;
    // Pair p gives constants 2p (multiplier) and 2p + 1 (increment).
    static constexpr std::uint32_t kRandomConstants = 32;

    alignas(16) std::uint32_t unused[8] = {};
    // Slot k of the fixed constant table at 32 + 16 * k.
    std::uint32_t fixed[kFixedSlots][4] = {};
    // Random-number constant j, in all four lanes, at 960 + 16 * j.
    std::uint32_t random[kRandomConstants][4] = {};
};

static_assert(offsetof(JitConstantBlock, fixed) == 32);
static_assert(offsetof(JitConstantBlock, random) == 960);
static_assert(sizeof(JitConstantBlock) == 960 + 16 * 32 && alignof(JitConstantBlock) == 16);
