// Function bytecode: the stack-machine program of little-endian 32-bit words
// that CPU engines without generated machine code interpret.
//
// Instruction word:
//
//   31              16 15               0
//   +-----------------+-----------------+
//   |  operand (u16)  |  opcode field   |
//   +-----------------+-----------------+
//
// The opcode field holds a BytecodeOp; for SampleMono and SampleRgba bit 8
// also carries the sampling mode. PushImmediate and LoopBegin are followed by
// one extra word. Slot operands are completed by fix-ups of the block; branch
// operands are signed word counts from the word after the branch to its target.
//
// A function block is [seed part][main part]. A seed part ends with SetSeed
// (absolute seed) or AddSeed (relative seed); the main part begins with
// InitRandom when it uses Random and ends with End, leaving the result's
// components on the stack, component 0 deepest.
#pragma once

#include <cstdint>

enum class BytecodeOp : std::uint16_t {
    End = 0,
    PushImmediate = 1, // extra word: the value
    Pop = 2,
    Dup = 3,
    Over = 4,
    Load = 5,  // slot
    Store = 6, // slot; keeps the value on the stack
    Add = 7,
    Sub = 8,
    Mul = 9,
    Div = 10,
    Neg = 11,
    Mod = 12,
    Min = 13,
    Max = 14,
    Less = 15,
    Greater = 16,
    Equal = 17,
    NotEqual = 18,
    And = 19,
    Or = 20,
    Not = 21,
    Jump = 22,   // branch offset
    JumpIf = 23, // branch offset; pops the condition
    Random = 24,
    Abs = 25,
    Floor = 26, // also every conversion to an integer type
    Ceil = 27,
    Cos = 28,
    Sin = 29,
    Sqrt = 30,
    Tan = 31,
    Ln = 32,
    Exp = 33,
    Exp2 = 34,
    Atan2 = 35,
    FromPolar = 36, // r t -> r*cos t, r*sin t
    InitRandom = 37,
    SetSeed = 38,
    AddSeed = 39,
    LoadInteger = 40, // slot; integer input converted to float
    LoadBool = 41,    // slot
    PushZero = 42,
    PushOne = 43,
    SampleMono = 44, // dense input number; x y -> value
    SampleRgba = 45, // dense input number; x y -> r g b a
    Log2 = 46,
    LoopBegin = 47, // extra word: iteration limit (0: none)
    LoopBack = 48,  // branch offset back to the first body word
    LoopEnd = 49,
    Pow = 50,
};

// Bit 8 of the opcode field of the sampling instructions: the sampling mode.
inline constexpr std::uint16_t kBytecodeSamplingModeBit = 0x100;

// Fix-up kinds on bytecode slot and branch operands (the operand field is the
// fix-up's position).
namespace BytecodeFixup {
// target: input uid; operand := operand + the input's slot.
inline constexpr std::int32_t InputSlot = 3;
// target: temporary slot; operand := target + first slot of category 1.
inline constexpr std::int32_t Category1 = 4;
// target: variable slot + component; operand := target + first slot of category 2.
inline constexpr std::int32_t Category2 = 5;
// target: slot; operand := target + first slot of category 3 (variable
// space 3 and the generator's local slots).
inline constexpr std::int32_t Category3 = 6;
// target: position of the branch instruction in the block; replaced by the
// branch offset before the generator returns.
inline constexpr std::int32_t Branch = 17;
} // namespace BytecodeFixup

// One instruction word.
constexpr std::uint32_t bytecodeWord(std::uint16_t opcodeField, std::uint16_t operand = 0)
{
    return static_cast<std::uint32_t>(opcodeField) | (static_cast<std::uint32_t>(operand) << 16);
}
constexpr std::uint32_t bytecodeWord(BytecodeOp op, std::uint16_t operand = 0)
{
    return bytecodeWord(static_cast<std::uint16_t>(op), operand);
}

constexpr std::uint16_t bytecodeOpcodeField(std::uint32_t word) { return static_cast<std::uint16_t>(word & 0xFFFFu); }
constexpr std::uint16_t bytecodeOperand(std::uint32_t word) { return static_cast<std::uint16_t>(word >> 16); }

// Branch operand for a branch word at block position `branch` whose target
// word is at block position `target`: the word count from the word after the
// branch to the target, computed on the unsigned 32-bit difference and
// truncated to 16 bits (negative for backward branches).
constexpr std::uint16_t bytecodeBranchOffset(std::uint64_t branch, std::uint64_t target)
{
    const std::uint32_t difference = static_cast<std::uint32_t>(target) - static_cast<std::uint32_t>(branch);
    return static_cast<std::uint16_t>((difference >> 2) - 1u);
}

// The instructions followed by one extra word.
constexpr bool bytecodeHasExtraWord(std::uint16_t opcodeField)
{
    return opcodeField == static_cast<std::uint16_t>(BytecodeOp::PushImmediate) ||
           opcodeField == static_cast<std::uint16_t>(BytecodeOp::LoopBegin);
}
