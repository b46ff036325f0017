/*
 * Stores each instruction at the cursor in the order the processor reads it: prefix, REX, opcode,
 * ModRM, SIB, displacement, immediate. The instruction forms pick the opcode and leave the memory
 * or register part to one shared writer, which takes its layout from the ModRM byte alone. Jumps
 * hand back the place of their displacement, so a forward jump can be written first and patched
 * once its target is known.
 */
#include "linker/codegen/x86/x86_encoder.h"

#include "linker/codegen/encoding_field.h"
#include "linker/image/image_cursor.h"

void X86Encoder::byte(std::uint32_t value)
{
    cursor_.put(static_cast<std::uint8_t>(unsignedField(value, 8, "byte")));
}

void X86Encoder::dword(std::int32_t value)
{
    // The cast keeps the two's complement bits, so -1 is stored as FF FF FF FF.
    cursor_.put(static_cast<std::uint32_t>(value));
}

// The REX byte goes after the mandatory prefix and right before the opcode
// (or its 0F escape); it is written only when it carries a bit.
void X86Encoder::prefixAndRex(std::uint8_t prefix, std::uint8_t rex, bool wide)
{
    if (prefix != 0) {
        byte(prefix);
    }
    // 0x48 is the REX marker 0x40 plus W: rex 0 becomes 48 and rex 41 becomes 49 when wide.
    const std::uint8_t full = static_cast<std::uint8_t>(wide ? (rex | 0x48) : rex);
    if (full == 0) {
        return;
    }
    if (!longMode_) {
        encodingFieldOverflow("REX prefix in 32-bit code", full, 0);
    }
    byte(full);
}

void X86Encoder::escape(X86Map map)
{
    byte(0x0F);
    if (map == X86Map::k0F38) {
        byte(0x38);
    } else if (map == X86Map::k0F3A) {
        byte(0x3A);
    }
}

// ModRM, then SIB when the memory form names rm 100, then the displacement
// that mod selects (none for 00 and 11, one byte for 01, four for 10). A
// fix-up is recorded at the four displacement bytes.
void X86Encoder::operand(const X86Operand& operand)
{
    byte(operand.modrm);
    if (x86HasSib(operand)) {
        byte(operand.sib);
    }
    switch (x86Mod(operand)) {
    case 1:
        byte(signedField(operand.displacement, 8, "disp8"));
        break;
    case 2:
        if (operand.fixupKind != 0) {
            // The fix-up goes first, while the cursor still stands on the first displacement byte.
            cursor_.addFixup(static_cast<std::int32_t>(operand.fixupKind), operand.fixupTarget);
        }
        dword(operand.displacement);
        break;
    default:
        break;
    }
}

void X86Encoder::sse(const X86Opcode& op, const X86Operand& operand, bool wide)
{
    // With the scalar bit set, kAddps is written as F3 0F 58, while kPaddd has no scalar opcode
    // and stays 66 0F FE.
    const bool scalarForm = (operand.scalar & 1) != 0 && op.scalarCode != 0;
    prefixAndRex(scalarForm ? op.scalarPrefix : op.prefix, operand.rex, wide);
    escape(op.map);
    byte(scalarForm ? op.scalarCode : op.code);
    this->operand(operand);
}

void X86Encoder::sseImm8(const X86Opcode& op, const X86Operand& operand, std::uint32_t imm8)
{
    sse(op, operand);
    byte(unsignedField(imm8, 8, "imm8"));
}

void X86Encoder::gpr(std::uint8_t opcode, const X86Operand& operand, bool wide)
{
    prefixAndRex(0, operand.rex, wide);
    byte(opcode);
    this->operand(operand);
}

void X86Encoder::gpr0F(std::uint8_t opcode, const X86Operand& operand, bool wide)
{
    prefixAndRex(0, operand.rex, wide);
    byte(0x0F);
    byte(opcode);
    this->operand(operand);
}

void X86Encoder::gprImmediate(unsigned extension, unsigned rm, std::int32_t value, bool wide)
{
    // The extension takes the place of reg and is held to three bits, so it adds no REX.R. With
    // extension 4, rm 4 and value -16 the bytes are 83 E4 F0.
    const X86Operand target = x86RegisterOperand(unsignedField(extension, 3, "group-1 extension"), rm);
    prefixAndRex(0, target.rex, wide);
    if (fitsSigned(value, 8)) {
        byte(0x83);
        byte(target.modrm);
        byte(signedField(value, 8, "imm8"));
    } else {
        byte(0x81);
        byte(target.modrm);
        dword(value);
    }
}

std::uint64_t X86Encoder::jccRel32(X86Condition condition, std::int32_t displacement)
{
    byte(0x0F);
    byte(0x80 | unsignedField(static_cast<unsigned>(condition), 4, "condition code"));
    // Taken after the opcode bytes, so it names the displacement itself. The processor counts
    // rel32 from the end of the instruction, which is this position plus 4.
    const std::uint64_t at = cursor_.position();
    dword(displacement);
    return at;
}

std::uint64_t X86Encoder::jmpRel32(std::int32_t displacement)
{
    byte(0xE9);
    const std::uint64_t at = cursor_.position();
    dword(displacement);
    return at;
}

void X86Encoder::ret()
{
    byte(0xC3);
}

void X86Encoder::patchRel32(std::uint64_t at, std::int32_t displacement)
{
    const std::uint64_t end = cursor_.position();
    cursor_.setPosition(at);
    dword(displacement);
    // Without this the next instruction would overwrite the code after the patched jump.
    cursor_.setPosition(end);
}
