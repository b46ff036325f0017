// The operand part of an x86 instruction: REX bits, ModRM, SIB and the
// displacement, with the fix-up that the displacement may carry. Builders
// below make the three forms the code generator uses; the encoder writes
// them (X86Encoder).
//
//   REX    7      4   3   2   1   0      ModRM  7  6 5     3 2    0
//        +---------+---+---+---+---+           +-----+-------+------+
//        |  0100   | W | R | X | B |           | mod |  reg  |  rm  |
//        +---------+---+---+---+---+           +-----+-------+------+
//   SIB    7   6 5     3 2    0
//        +-------+-------+------+     R extends reg, X index, B rm or base.
//        | scale | index | base |     mod 11: rm is a register; 00, 01, 10:
//        +-------+-------+------+     memory with no, 8-bit, 32-bit offset.
#pragma once

#include <cstdint>

struct X86Operand {
    // REX byte (0x40 | R << 2 | X << 1 | B), or 0 when no bit is needed.
    std::uint8_t rex = 0;
    std::uint8_t modrm = 0;
    std::uint8_t sib = 0;
    std::int32_t displacement = 0;
    // 0, or the fix-up kind recorded at the four displacement bytes.
    std::uint32_t fixupKind = 0;
    std::uint64_t fixupTarget = 0;
    // Bit 0: a one-component memory value; instructions with a scalar-single
    // form switch to it.
    std::uint32_t scalar = 0;
};

// Register numbers of the integer registers (rax..r15; eax..edi in 32-bit
// code) as they go into reg, rm, base and index fields.
namespace X86Gpr {
constexpr unsigned kAx = 0, kCx = 1, kDx = 2, kBx = 3, kSp = 4, kBp = 5, kSi = 6, kDi = 7;
constexpr unsigned kR8 = 8, kR9 = 9, kR10 = 10, kR11 = 11, kR12 = 12, kR13 = 13, kR14 = 14, kR15 = 15;
} // namespace X86Gpr

// Register-direct: mod 11, reg and rm are registers (or reg an opcode
// extension).
X86Operand x86RegisterOperand(unsigned reg, unsigned rm);

// [base + displacement] with the shortest displacement: none for 0, one byte
// for -128..127, four otherwise. A base of esp/rsp/r12 takes the SIB byte
// 0x24; a base of ebp/rbp/r13 has no no-displacement form and takes a zero
// byte instead.
X86Operand x86MemoryOperand(unsigned reg, unsigned base, std::int32_t displacement);

// [base + placeholder] with a four-byte displacement whatever its value,
// carrying the fix-up (kind, target) that the linker resolves into it.
X86Operand x86FixupOperand(unsigned reg, unsigned base, std::int32_t placeholder, std::uint32_t kind,
                           std::uint64_t target);

// [base + index * scale] without displacement (scale 1, 2, 4 or 8). The
// index cannot be esp/rsp and the base cannot be ebp/rbp/r13 (both mean
// something else in this form).
X86Operand x86IndexedOperand(unsigned reg, unsigned base, unsigned index, unsigned scale);

// Fields of the operand as the encoder reads them back.
inline unsigned x86Mod(const X86Operand& operand) { return operand.modrm >> 6; }
inline bool x86HasSib(const X86Operand& operand) { return x86Mod(operand) != 3 && (operand.modrm & 7) == 4; }
