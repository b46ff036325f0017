// Type codes and slot references shared by the symbol table and the code
// generators. Type codes: 1 float, 2 integer, 3 boolean, 0 none; they follow
// the IR type bits 0x10000 float, 0x20000 integer, 0x40000 boolean.
#pragma once

#include "linker/function/function_graph.h"

#include <cstdint>

inline constexpr std::uint32_t kIrTypeFloat = 0x10000;
inline constexpr std::uint32_t kIrTypeInteger = 0x20000;
inline constexpr std::uint32_t kIrTypeBoolean = 0x40000;

// Type code of IR flags: only bits 16 to 18 count, and only one of them.
constexpr std::uint32_t slotFlagToCode(std::uint32_t flags)
{
    switch (flags & 0x70000u) {
    case kIrTypeFloat:
        return 1;
    case kIrTypeInteger:
        return 2;
    case kIrTypeBoolean:
        return 3;
    default:
        return 0;
    }
}

// IR type bits of a function-graph value type: boolean 0x40000, the
// integer types 0x20000, the float types 0x10000, none for the others.
constexpr std::uint32_t valueTypeFlags(FunctionValueType type)
{
    switch (type) {
    case FunctionValueType::Bool:
        return kIrTypeBoolean;
    case FunctionValueType::UInt:
    case FunctionValueType::Int:
    case FunctionValueType::Int2:
    case FunctionValueType::Int3:
    case FunctionValueType::Int4:
        return kIrTypeInteger;
    case FunctionValueType::Float:
    case FunctionValueType::Float2:
    case FunctionValueType::Float3:
    case FunctionValueType::Float4:
        return kIrTypeFloat;
    default:
        return 0;
    }
}

// IR kind (register space) of a slot category 0 to 3.
constexpr std::uint32_t resourceKindCode(std::uint32_t category)
{
    switch (category) {
    case 0:
        return 5;
    case 1:
        return 7;
    case 2:
        return 8;
    default:
        return 9;
    }
}

struct SlotComponent {
    std::uint32_t slot;
    std::uint32_t component;
};

// A slot reference packs a slot and a lane: slot * 4 + lane.
constexpr SlotComponent splitSlotComponent(std::uint32_t reference) { return {reference >> 2, reference & 3}; }
constexpr std::uint32_t combineSlotComponent(std::uint32_t slot, std::uint32_t component)
{
    return slot * 4 | component;
}
