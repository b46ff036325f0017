// IR instructions with their registers already assigned, for emitter tests
// that bypass lowering and register assignment.
#pragma once

#include "linker/codegen/core/ir_op.h"
#include "linker/function/ir_instruction.h"

#include <cstdint>

namespace TestKit {

inline IrInstruction assigned(IrOp op, std::uint32_t width, std::uint32_t d, std::uint32_t a = 0, std::uint32_t b = 0,
                              std::uint32_t imm = 0, std::uint32_t flags = 0, std::uint32_t c = 0)
{
    IrInstruction i;
    i.op = irOpIndex(op);
    i.width = width;
    i.destinationRegister = d;
    i.registerA = a;
    i.registerB = b;
    i.registerC = c;
    i.imm = imm;
    i.flags = flags;
    return i;
}

// Load into d from index imm of the kind's space; more: further flag bits.
inline IrInstruction assignedLoad(std::uint32_t width, std::uint32_t d, std::uint32_t kind, std::uint32_t imm,
                                  std::uint32_t more = 0)
{
    return assigned(IrOp::Load, width, d, 0, 0, imm, kind | more);
}

// Store of the value in register value to index imm of the kind's space.
inline IrInstruction assignedStore(std::uint32_t width, std::uint32_t value, std::uint32_t kind, std::uint32_t imm)
{
    return assigned(IrOp::Store, width, kIrNone, value, 0, imm, kind);
}

// Operand b of i is the load at index `load`, folded into the operand.
inline IrInstruction foldedB(IrInstruction i, std::uint32_t load)
{
    i.operandB = load;
    i.registerB = kIrNone;
    return i;
}

} // namespace TestKit
