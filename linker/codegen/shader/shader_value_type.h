// The value types the typed shader writers (GLSL, Metal, SPIR-V) write
// operands and results under: 0 unspecified, 1 float, 2 unsigned integer,
// 3 boolean.
#pragma once

#include "linker/codegen/shader/shader_ir.h"
#include "linker/function/ir_instruction.h"
#include "linker/function/ir_type_codes.h"

#include <cstdint>

namespace ShaderType {
inline constexpr std::uint32_t None = 0;
inline constexpr std::uint32_t Float = 1;
inline constexpr std::uint32_t Uint = 2;
inline constexpr std::uint32_t Bool = 3;
} // namespace ShaderType

// The type of the value an instruction yields: fixed by the operation for
// conversions, arithmetic, comparisons and sampling, otherwise the
// instruction's own type bits.
constexpr std::uint32_t shaderResultType(const IrInstruction& instruction)
{
    switch (irOpOf(instruction.op)) {
    case IrOp::ShlImm:
    case IrOp::ShrImm:
    case IrOp::FloatToInt:
    case IrOp::FloatBitsToUint:
    case IrOp::IAdd:
    case IrOp::ISub:
    case IrOp::IMul:
        return ShaderType::Uint;
    case IrOp::IntToFloat:
    case IrOp::UintBitsToFloat:
    case IrOp::Add:
    case IrOp::Sub:
    case IrOp::Mul:
    case IrOp::Div:
    case IrOp::Log:
    case IrOp::Log2:
    case IrOp::Exp2:
    case IrOp::Sin:
    case IrOp::Cos:
    case IrOp::Abs:
    case IrOp::Neg:
    case IrOp::Ceil:
    case IrOp::Floor:
    case IrOp::RoundEven:
    case IrOp::Trunc:
    case IrOp::Rsqrt:
    case IrOp::Min:
    case IrOp::Max:
    case IrOp::Sample:
    case IrOp::Sqrt:
        return ShaderType::Float;
    case IrOp::Eq:
    case IrOp::Ne:
    case IrOp::Lt:
    case IrOp::Le:
    case IrOp::Ge:
    case IrOp::Gt:
    case IrOp::IEq:
        return ShaderType::Bool;
    default:
        return slotFlagToCode(instruction.flags);
    }
}
