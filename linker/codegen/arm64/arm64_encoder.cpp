/*
 * Builds each instruction as a 32-bit word by ORing checked fields into an opcode constant whose
 * fields are zero; word() then puts it at the cursor, and everything written here passes through
 * it. A branch whose target is not known yet is written with a placeholder offset, and the caller
 * keeps the position that cbnz or b returns. patchCbnz and patchB later go back to that position,
 * rewrite the word and return the cursor to the end, so emission continues where it stopped.
 */
#include "linker/codegen/arm64/arm64_encoder.h"

#include "linker/codegen/encoding_field.h"
#include "linker/image/image_cursor.h"

#include <cstring>

namespace {

std::uint32_t rd(unsigned r) { return unsignedField(r, 5, "Rd/Rt"); }
std::uint32_t rn(unsigned r) { return unsignedField(r, 5, "Rn") << 5; }
std::uint32_t rm(unsigned r) { return unsignedField(r, 5, "Rm") << 16; }
// imm5 of an element form naming S lane `lane`.
std::uint32_t sLane(unsigned lane) { return (unsignedField(lane, 2, "S lane") << 3 | 4) << 16; }

} // namespace

void Arm64Encoder::word(std::uint32_t value)
{
    cursor_.put(value);
}

void Arm64Encoder::threeRegister(std::uint32_t opcode, unsigned d, unsigned n, unsigned m)
{
    word(opcode | rm(m) | rn(n) | rd(d));
}

void Arm64Encoder::twoRegister(std::uint32_t opcode, unsigned d, unsigned n)
{
    word(opcode | rn(n) | rd(d));
}

void Arm64Encoder::oneRegister(std::uint32_t opcode, unsigned d)
{
    word(opcode | rd(d));
}

void Arm64Encoder::dupElement(unsigned d, unsigned n, unsigned lane)
{
    word(Arm64Op::kDupElement_4S | sLane(lane) | rn(n) | rd(d));
}

void Arm64Encoder::insElement(unsigned d, unsigned dLane, unsigned n, unsigned nLane)
{
    // The source lane occupies the upper two bits of imm4, hence a shift of 13 and not 11: lane 3
    // gives imm4 = 12.
    word(Arm64Op::kInsElement_S | sLane(dLane) | unsignedField(nLane, 2, "INS source lane") << 13 | rn(n) | rd(d));
}

void Arm64Encoder::umov(unsigned d, unsigned n, unsigned lane)
{
    word(Arm64Op::kUmov_S | sLane(lane) | rn(n) | rd(d));
}

void Arm64Encoder::ext(unsigned d, unsigned n, unsigned m, unsigned index)
{
    word(Arm64Op::kExt_16B | rm(m) | unsignedField(index, 4, "EXT index") << 11 | rn(n) | rd(d));
}

void Arm64Encoder::shiftLeft(std::uint32_t opcode, unsigned d, unsigned n, unsigned shift)
{
    // The 32 marks the lane size, so it is added after the range check: a shift of 5 is stored as
    // 37.
    word(opcode | (32 + unsignedField(shift, 5, "SHL shift")) << 16 | rn(n) | rd(d));
}

void Arm64Encoder::shiftRight(std::uint32_t opcode, unsigned d, unsigned n, unsigned shift)
{
    // The field check alone is not enough: a shift of 33 would give 31, which fits six bits but
    // encodes a narrower lane size.
    if (shift == 0 || shift > 32) {
        encodingFieldOverflow("right shift (1 to 32)", shift, 6);
    }
    word(opcode | unsignedField(64 - std::uint64_t{shift}, 6, "right shift") << 16 | rn(n) | rd(d));
}

void Arm64Encoder::loadStoreOffset(std::uint32_t opcode, unsigned t, unsigned n, std::uint32_t byteOffset,
                                   unsigned accessBytes)
{
    // The division below would drop a remainder silently: offset 20 with 16-byte accesses would
    // address byte 16. The access size must be nonzero and match the opcode; the largest offset is
    // 4095 times that size.
    if (byteOffset % accessBytes != 0) {
        encodingFieldOverflow("load/store offset not a multiple of the access size", byteOffset, 12);
    }
    word(opcode | unsignedField(byteOffset / accessBytes, 12, "imm12 offset") << 10 | rn(n) | rd(t));
}

void Arm64Encoder::loadStoreRegister(std::uint32_t opcode, unsigned t, unsigned n, unsigned m)
{
    word(opcode | rm(m) | rn(n) | rd(t));
}

void Arm64Encoder::movz(unsigned d, std::uint32_t imm16)
{
    word(Arm64Op::kMovz_X | unsignedField(imm16, 16, "MOVZ imm16") << 5 | rd(d));
}

void Arm64Encoder::movkHigh(unsigned d, std::uint32_t imm16)
{
    word(Arm64Op::kMovkLsl16_X | unsignedField(imm16, 16, "MOVK imm16") << 5 | rd(d));
}

void Arm64Encoder::addSubImmediate(std::uint32_t opcode, unsigned d, unsigned n, std::uint32_t imm12)
{
    word(opcode | unsignedField(imm12, 12, "imm12") << 10 | rn(n) | rd(d));
}

std::uint64_t Arm64Encoder::cbnz(unsigned t, std::int32_t offsetWords)
{
    // Read before the word is written, so that the caller gets the branch's own position, from
    // which its offset counts.
    const std::uint64_t at = cursor_.position();
    word(Arm64Op::kCbnz_W | signedField(offsetWords, 19, "CBNZ offset") << 5 | rd(t));
    return at;
}

std::uint64_t Arm64Encoder::b(std::int32_t offsetWords)
{
    const std::uint64_t at = cursor_.position();
    word(Arm64Op::kB | signedField(offsetWords, 26, "B offset"));
    return at;
}

void Arm64Encoder::ret()
{
    word(Arm64Op::kRet);
}

void Arm64Encoder::patchCbnz(std::uint64_t at, std::int32_t offsetWords)
{
    std::uint32_t existing = 0;
    // The old word is read back because the caller passes only the offset; opcode and tested
    // register must survive.
    std::memcpy(&existing, cursor_.base() + at, 4);
    const std::uint32_t field = signedField(offsetWords, 19, "CBNZ offset") << 5;
    const std::uint64_t end = cursor_.position();
    cursor_.setPosition(at);
    // The old imm19 is cleared before the new one is merged, so patching twice does not mix two
    // offsets.
    word((existing & ~(0x7FFFFu << 5)) | field);
    cursor_.setPosition(end);
}

void Arm64Encoder::patchB(std::uint64_t at, std::int32_t offsetWords)
{
    const std::uint64_t end = cursor_.position();
    cursor_.setPosition(at);
    // B has no field besides its offset, so the word is rebuilt without reading the old one.
    word(Arm64Op::kB | signedField(offsetWords, 26, "B offset"));
    cursor_.setPosition(end);
}
