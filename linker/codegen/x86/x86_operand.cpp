/*
 * Packs register numbers, base, index and offset into the REX, ModRM and SIB bytes. The low three
 * bits of a register go into ModRM or SIB and its fourth bit into REX, so both halves must come
 * from the same number. Some low-bit patterns mean something other than a register, and the
 * builders either switch to another form or refuse them.
 */
#include "linker/codegen/x86/x86_operand.h"

#include "linker/codegen/encoding_field.h"

namespace {

std::uint8_t modrm(unsigned mod, unsigned reg, unsigned rm)
{
    return static_cast<std::uint8_t>(unsignedField(mod, 2, "ModRM.mod") << 6 | unsignedField(reg & 7, 3, "ModRM.reg") << 3 |
                                     unsignedField(rm & 7, 3, "ModRM.rm"));
}

// R from reg, X from index, B from rm or base: bit 3 of each register.
std::uint8_t rex(unsigned reg, unsigned index, unsigned base)
{
    const unsigned r = unsignedField(reg, 4, "register") >> 3;
    const unsigned x = unsignedField(index, 4, "index register") >> 3;
    const unsigned b = unsignedField(base, 4, "base register") >> 3;
    const unsigned bits = r << 2 | x << 1 | b;
    // reg 9 with base 12 sets R and B, giving 0x45; registers 0 to 7 give 0.
    return static_cast<std::uint8_t>(bits == 0 ? 0 : 0x40 | bits);
}

constexpr std::uint8_t kSibBaseOnly = 0x24; // scale 1, no index (100), base esp/rsp/r12

X86Operand memory(unsigned reg, unsigned base, unsigned mod, std::int32_t displacement)
{
    X86Operand operand;
    operand.rex = rex(reg, 0, base);
    operand.modrm = modrm(mod, reg, base);
    // rm 100 announces a SIB byte instead of naming a base, and r12 shares those low bits.
    if ((base & 7) == X86Gpr::kSp) {
        operand.sib = kSibBaseOnly;
    }
    operand.displacement = displacement;
    return operand;
}

} // namespace

X86Operand x86RegisterOperand(unsigned reg, unsigned rm)
{
    X86Operand operand;
    operand.rex = rex(reg, 0, rm);
    operand.modrm = modrm(3, reg, rm);
    return operand;
}

X86Operand x86MemoryOperand(unsigned reg, unsigned base, std::int32_t displacement)
{
    // mod 00 with rm 101 is the no-base (or rip-relative) form, so ebp, rbp
    // and r13 always carry a displacement.
    const bool needsDisplacement = displacement != 0 || (base & 7) == X86Gpr::kBp;
    // An offset of 127 gives mod 1 and 128 gives mod 2; r13 with offset 0 gives mod 1.
    const unsigned mod = !needsDisplacement ? 0 : fitsSigned(displacement, 8) ? 1 : 2;
    return memory(reg, base, mod, displacement);
}

X86Operand x86FixupOperand(unsigned reg, unsigned base, std::int32_t placeholder, std::uint32_t kind,
                           std::uint64_t target)
{
    // mod 2 is forced because the encoder records a fix-up only with a four-byte displacement.
    X86Operand operand = memory(reg, base, 2, placeholder);
    operand.fixupKind = kind;
    operand.fixupTarget = target;
    return operand;
}

X86Operand x86IndexedOperand(unsigned reg, unsigned base, unsigned index, unsigned scale)
{
    // The whole number is compared: r12 is a valid index, since REX.X tells it from rsp.
    if (index == X86Gpr::kSp) {
        encodingFieldOverflow("SIB.index (esp/rsp means no index)", index, 3);
    }
    if ((base & 7) == X86Gpr::kBp) {
        encodingFieldOverflow("SIB.base without displacement (ebp/rbp/r13 means none)", base, 3);
    }
    // Any other scale becomes 4, which does not fit the two-bit field. Scale 4, index 1 and base 3
    // give SIB 0x8B.
    const unsigned ss = scale == 1 ? 0 : scale == 2 ? 1 : scale == 4 ? 2 : scale == 8 ? 3 : 4;
    X86Operand operand;
    operand.rex = rex(reg, index, base);
    operand.modrm = modrm(0, reg, X86Gpr::kSp);
    operand.sib = static_cast<std::uint8_t>(unsignedField(ss, 2, "SIB.scale") << 6 | (index & 7) << 3 | (base & 7));
    return operand;
}
