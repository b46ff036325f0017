// One operand of a shader model 4 instruction, and the token encoding of
// operands and instructions.
//
// Opcode token:
//   bits 0-10   opcode
//   bit  18     test non-zero (conditional instructions)
//   bits 24-30  instruction length in tokens, the opcode token included
// Operand token:
//   bits 0-1    component count code: 0 none, 1 one, 2 four
//   bits 2-3    selection mode: 0 write mask, 1 swizzle
//   bits 4-11   write mask, or swizzle of four 2-bit selectors
//   bits 12-19  operand type
//   bits 20-21  index dimension (indices are always immediate 32-bit)
//   bit  31     an extended operand token follows (source modifiers)
#pragma once

#include <cstdint>

namespace DxbcOperandType {
inline constexpr std::uint32_t Temp = 0;
inline constexpr std::uint32_t Input = 1;
inline constexpr std::uint32_t Output = 2;
inline constexpr std::uint32_t Immediate32 = 4;
inline constexpr std::uint32_t Sampler = 6;
inline constexpr std::uint32_t Resource = 7;
inline constexpr std::uint32_t ConstantBuffer = 8;
inline constexpr std::uint32_t Null = 13;
} // namespace DxbcOperandType

// Extended operand tokens: source modifiers.
namespace DxbcModifier {
inline constexpr std::uint32_t None = 0x01;
inline constexpr std::uint32_t Negate = 0x41;
inline constexpr std::uint32_t Absolute = 0x81;
} // namespace DxbcModifier

// Swizzles: four 2-bit selectors, component i in bits 2i and 2i+1.
namespace DxbcSwizzle {
inline constexpr std::uint32_t Xxxx = 0x00;
inline constexpr std::uint32_t Xyyy = 0x54;
inline constexpr std::uint32_t Xyzz = 0xA4;
inline constexpr std::uint32_t Xyzw = 0xE4;
} // namespace DxbcSwizzle

// The swizzle that reads the first width components (width 1 to 4),
// repeating the last: xxxx, xyyy, xyzz, xyzw.
std::uint32_t widthSwizzle(std::uint32_t width);
// Component i of the result is component s_i of t.
std::uint32_t composeSwizzle(std::uint32_t t, std::uint32_t s);
// The swizzle that shifts an operand to start at component comp (0 to 3):
// xyzw, yzww, zwww, wwww.
std::uint32_t shiftSwizzle(std::uint32_t comp);

struct DxbcOperand {
    std::uint32_t type = DxbcOperandType::Null;
    // 0, 1 or 2 (four components).
    std::uint32_t componentCode = 0;
    // 0 write mask, 1 swizzle.
    std::uint32_t selectionMode = 0;
    std::uint32_t selection = 0;
    // 0 when none.
    std::uint32_t extended = 0;
    // Indices, or an immediate's values.
    std::uint32_t values[4] = {};

    // rN with a write mask.
    static DxbcOperand tempMask(std::uint32_t index, std::uint32_t mask);
    // rN read through a swizzle.
    static DxbcOperand tempSwizzle(std::uint32_t index, std::uint32_t swizzle);
    static DxbcOperand outputMask(std::uint32_t index, std::uint32_t mask);
    static DxbcOperand inputSwizzle(std::uint32_t index, std::uint32_t swizzle);
    // cb{buffer}[index] read through a swizzle.
    static DxbcOperand constantBuffer(std::uint32_t buffer, std::uint32_t index, std::uint32_t swizzle);
    static DxbcOperand resource(std::uint32_t index, std::uint32_t swizzle);
    static DxbcOperand sampler(std::uint32_t index);
    static DxbcOperand null();
    // One value (count 1) or four.
    static DxbcOperand immediate(const std::uint32_t* values, std::uint32_t count);
    static DxbcOperand immediate4(std::uint32_t v0, std::uint32_t v1, std::uint32_t v2, std::uint32_t v3);

    bool isImmediate() const { return type == DxbcOperandType::Immediate32; }
    // Index dimension of the operand type.
    std::uint32_t indexDimension() const;
    // Tokens the operand takes, its own token included.
    std::uint32_t tokenCount() const;
    std::uint32_t token() const;
    // Writes tokenCount() tokens at out.
    void encode(std::uint32_t* out) const;

    // Reads the operand through swizzle s: a register's swizzle is composed,
    // an immediate's values are permuted (a one-value immediate is widened to
    // four first).
    void applySwizzle(std::uint32_t s);
    // Source modifiers: an immediate has its sign bits flipped or cleared,
    // any other operand gets or changes its extended token.
    void negate();
    void absolute();
};

std::uint32_t dxbcOpcodeToken(std::uint32_t opcode, std::uint32_t length, bool testNonZero);
