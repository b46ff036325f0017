// One instruction of the code generators' intermediate form: eighteen u32
// fields. The linker only stores instructions in the program record and
// swaps operands; the operations, register spaces, flag bits and the builder
// that fills the use chains belong to code generation.
#pragma once

#include <cstdint>

struct IrInstruction {
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::uint32_t op = 0;
    // Lanes, 1 to 4.
    std::uint32_t width = 0;
    // Indices of the instructions whose values are read; kNone for none.
    std::uint32_t operandA = kNone;
    std::uint32_t operandB = kNone;
    std::uint32_t operandC = kNone;
    std::uint32_t imm = 0;
    std::uint32_t flags = 0;
    // Use chain of this instruction's value.
    std::uint32_t firstUse = kNone;
    std::uint32_t lastUse = kNone;
    // Next reader of the value named by each operand, after this one.
    std::uint32_t nextUseA = kNone;
    std::uint32_t nextUseB = kNone;
    std::uint32_t nextUseC = kNone;
    // Registers, set by register assignment.
    std::uint32_t destinationRegister = 0;
    std::uint32_t registerA = 0;
    std::uint32_t registerB = 0;
    std::uint32_t registerC = 0;
    std::uint32_t valueRegister = 0;
    std::uint32_t useCursor = 0;
};

static_assert(sizeof(IrInstruction) == 18 * 4);
