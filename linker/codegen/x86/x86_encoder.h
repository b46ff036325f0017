// Writes x86 and x64 instructions at an image cursor, one function per
// instruction form. The caller reserves the bytes first (15 cover any
// instruction); the encoder only stores. Fix-ups carried by an operand are
// recorded at the position of their four displacement bytes.
//
// In 32-bit code no REX prefix exists: an operand or form that would need
// one (a register above 7, a 64-bit operation) ends the process.
#pragma once

#include "linker/codegen/x86/x86_opcodes.h"
#include "linker/codegen/x86/x86_operand.h"

#include <cstdint>

class ImageCursor;

class X86Encoder {
public:
    X86Encoder(ImageCursor& cursor, bool longMode) : cursor_(cursor), longMode_(longMode) {}

    // SSE register, register-or-memory:
    //   [66|F2|F3] [REX] 0F [38|3A] opcode ModRM [SIB] [disp8|disp32]
    // The scalar form's prefix and opcode are taken when the operand is
    // scalar and the row has one; REX.W when wide (MOVQ to and from a
    // general register).
    void sse(const X86Opcode& op, const X86Operand& operand, bool wide = false);
    // The same followed by an 8-bit immediate:
    //   [prefix] [REX] 0F [38|3A] opcode ModRM [SIB] [disp] ib
    void sseImm8(const X86Opcode& op, const X86Operand& operand, std::uint32_t imm8);

    // Integer register, register-or-memory, one-byte opcode:
    //   [REX|REX.W] opcode ModRM [SIB] [disp]
    void gpr(std::uint8_t opcode, const X86Operand& operand, bool wide);
    // The same with a 0F opcode:
    //   [REX|REX.W] 0F opcode ModRM [SIB] [disp]
    void gpr0F(std::uint8_t opcode, const X86Operand& operand, bool wide);
    // Group-1 operation with an immediate on a register, sign-extended:
    //   [REX.W] 83 /ext ib      when the value fits a signed byte
    //   [REX.W] 81 /ext id      otherwise
    void gprImmediate(unsigned extension, unsigned rm, std::int32_t value, bool wide);

    // Conditional near jump:  0F 80+cc rel32.  Returns the position of the
    // displacement.
    std::uint64_t jccRel32(X86Condition condition, std::int32_t displacement);
    // Near jump:  E9 rel32.  Returns the position of the displacement.
    std::uint64_t jmpRel32(std::int32_t displacement);
    // Near return:  C3.
    void ret();
    // Rewrites the rel32 at position at (a position jccRel32 or jmpRel32
    // returned) and leaves the cursor where it was.
    void patchRel32(std::uint64_t at, std::int32_t displacement);

    bool longMode() const { return longMode_; }

private:
    void byte(std::uint32_t value);
    void dword(std::int32_t value);
    void prefixAndRex(std::uint8_t prefix, std::uint8_t rex, bool wide);
    void escape(X86Map map);
    void operand(const X86Operand& operand);

    ImageCursor& cursor_;
    bool longMode_;
};
