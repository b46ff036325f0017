// What the shader writers read of an IR instruction beyond its fields: the
// register space, folded operands, the sampler state, and the slot and
// constant lookups they share.
#pragma once

#include "linker/codegen/core/ir_op.h"
#include "linker/function/ir_program.h"
#include "linker/function/ir_type_codes.h"
#include "linker/function/program_constant_rows.h"

#include <algorithm>
#include <cstdint>
#include <vector>

constexpr IrOp irOpOf(std::uint32_t op) { return static_cast<IrOp>(op); }
constexpr std::uint32_t irKindOf(std::uint32_t flags) { return flags & IrFlag::KindMask; }
// Operand k (0 a, 1 b, 2 c) names a skipped instruction whose value the
// writer places in the operand itself.
constexpr bool isOperandFolded(std::uint32_t flags, unsigned k) { return (flags & (IrFlag::InlineA << k)) != 0; }
// Sampler state 0 to 3: linear filtering + 2 x clamp-to-edge addressing.
constexpr std::uint32_t samplerStateOf(std::uint32_t flags) { return (flags >> IrFlag::SamplerShift) & 3; }

// Statements yield no value; every other operation does.
constexpr bool irOpYieldsValue(IrOp op)
{
    return op != IrOp::Store && op != IrOp::SelectImage && op != IrOp::LoopBegin && op != IrOp::LoopEnd &&
           op != IrOp::BreakIf;
}

// The slot word of a symbol table row; a slot beyond the row reads as an
// unused slot.
inline const SlotWord& slotOf(const SlotRow& row, std::uint32_t slot)
{
    static const SlotWord kMissing{};
    return slot < row.slots.size() ? row.slots[slot] : kMissing;
}

// A slot's number within its section; 0 for a slot that has none.
constexpr std::uint32_t slotIndex(const SlotWord& word) { return word.id == SlotWord::kNoId ? 0 : word.id; }

constexpr std::uint32_t operandIndex(const IrInstruction& instruction, unsigned k)
{
    return k == 0 ? instruction.operandA : k == 1 ? instruction.operandB : instruction.operandC;
}

constexpr std::uint32_t operandRegister(const IrInstruction& instruction, unsigned k)
{
    return k == 0 ? instruction.registerA : k == 1 ? instruction.registerB : instruction.registerC;
}

// Lane selector i of a swizzle of four 2-bit selectors.
constexpr std::uint32_t swizzleSelector(std::uint32_t swizzle, std::uint32_t i) { return swizzle >> (2 * i) & 3; }

// The four words a load of a fixed or pool constant reads; zeros for an
// entry that does not exist.
inline const std::uint32_t* constantWords(const IrProgram& program, const IrInstruction& load)
{
    static constexpr std::uint32_t kZero[4] = {};
    if (irKindOf(load.flags) == IrKind::Pool) {
        return load.imm < program.constants.size() ? program.constants[load.imm].value : kZero;
    }
    const std::uint32_t* row = fixedConstantRow(load.imm);
    return row != nullptr ? row : kZero;
}

// Word imm & 1 of random constant pair imm >> 1.
inline std::uint32_t randomPairWord(std::uint32_t imm)
{
    std::uint32_t pair[2];
    randomConstantPair(pair, imm >> 1);
    return pair[imm & 1];
}

// The slots of a row that stay uniforms (used, not turned into variables),
// in the order of their index words.
inline std::vector<const SlotWord*> uniformSlotsInIndexOrder(const SlotRow& row)
{
    std::vector<const SlotWord*> used;
    for (const SlotWord& slot : row.slots) {
        if (isSlotWordUsed(slot) && slot.flags != SlotWord::kGlobal) {
            used.push_back(&slot);
        }
    }
    std::stable_sort(used.begin(), used.end(), [](const SlotWord* a, const SlotWord* b) { return a->id < b->id; });
    return used;
}
