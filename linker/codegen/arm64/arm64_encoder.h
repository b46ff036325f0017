// Writes AArch64 instruction words at an image cursor, one function per
// instruction form; every register, immediate and offset goes through a
// field helper that refuses a value that does not fit. The caller reserves
// the bytes first (4 per word).
#pragma once

#include "linker/codegen/arm64/arm64_opcodes.h"

#include <cstdint>

class ImageCursor;

class Arm64Encoder {
public:
    explicit Arm64Encoder(ImageCursor& cursor) : cursor_(cursor) {}

    //  31          21 20  16 15      10 9    5 4    0
    // +--------------+------+----------+------+------+
    // |    opcode    |  Rm  |  opcode  |  Rn  |  Rd  |   three registers
    // +--------------+------+----------+------+------+
    void threeRegister(std::uint32_t opcode, unsigned d, unsigned n, unsigned m);
    // The same without Rm.
    void twoRegister(std::uint32_t opcode, unsigned d, unsigned n);
    // Only Rd (MOVI).
    void oneRegister(std::uint32_t opcode, unsigned d);

    //  31      21 20  16 15 14  11 10 9    5 4    0
    // +----------+------+--+------+--+------+------+
    // |  opcode  | imm5 |0 | imm4 |1 |  Rn  |  Rd  |   element forms (S lanes:
    // +----------+------+--+------+--+------+------+   imm5 = lane << 3 | 100)
    // DUP Vd.4S, Vn.S[lane]
    void dupElement(unsigned d, unsigned n, unsigned lane);
    // INS Vd.S[dLane], Vn.S[nLane]
    void insElement(unsigned d, unsigned dLane, unsigned n, unsigned nLane);
    // UMOV Wd, Vn.S[lane]
    void umov(unsigned d, unsigned n, unsigned lane);
    // EXT Vd.16B, Vn.16B, Vm.16B, #index (imm4 in bits 11-14)
    void ext(unsigned d, unsigned n, unsigned m, unsigned index);

    //  31      23 22      16 15    10 9    5 4    0
    // +----------+----------+--------+------+------+
    // |  opcode  | immh:immb| opcode |  Rn  |  Rd  |   shifts of .4S lanes
    // +----------+----------+--------+------+------+
    // SHL: immh:immb = 32 + shift (0..31).
    void shiftLeft(std::uint32_t opcode, unsigned d, unsigned n, unsigned shift);
    // SSHR, USHR: immh:immb = 64 - shift (1..32).
    void shiftRight(std::uint32_t opcode, unsigned d, unsigned n, unsigned shift);

    //  31      22 21          10 9    5 4    0
    // +----------+--------------+------+------+
    // |  opcode  |    imm12     |  Rn  |  Rt  |   load/store, unsigned offset
    // +----------+--------------+------+------+   imm12 = byteOffset / access
    void loadStoreOffset(std::uint32_t opcode, unsigned t, unsigned n, std::uint32_t byteOffset,
                         unsigned accessBytes);
    //  31      21 20  16 15    10 9    5 4    0
    // +----------+------+--------+------+------+
    // |  opcode  |  Rm  | option |  Rn  |  Rt  |   load/store, register offset
    // +----------+------+--------+------+------+
    void loadStoreRegister(std::uint32_t opcode, unsigned t, unsigned n, unsigned m);

    //  31     23 22 21                5 4    0
    // +---------+-----+----------------+------+
    // | 110100101| hw |     imm16      |  Rd  |   MOVZ Xd, #imm16 (hw 0)
    // +---------+-----+----------------+------+
    void movz(unsigned d, std::uint32_t imm16);
    // MOVK Xd, #imm16, LSL #16 (hw 1): bits 16 to 31 of Xd, the rest kept.
    void movkHigh(unsigned d, std::uint32_t imm16);
    //  31      22 21          10 9    5 4    0
    // +----------+--------------+------+------+
    // |  opcode  |    imm12     |  Rn  |  Rd  |   ADD/SUB Xd, Xn, #imm12 [, LSL #12]
    // +----------+--------------+------+------+
    void addSubImmediate(std::uint32_t opcode, unsigned d, unsigned n, std::uint32_t imm12);

    //  31    24 23                 5 4    0
    // +--------+--------------------+------+
    // | opcode |       imm19        |  Rt  |   CBNZ Wt, offset (in words)
    // +--------+--------------------+------+
    // Returns the word's position.
    std::uint64_t cbnz(unsigned t, std::int32_t offsetWords);
    //  31   26 25                          0
    // +-------+-----------------------------+
    // |000101 |           imm26             |   B offset (in words)
    // +-------+-----------------------------+
    std::uint64_t b(std::int32_t offsetWords);
    void ret();
    // Sets the imm19 field of the CBNZ at position at (written with offset
    // 0), leaving the cursor where it was.
    void patchCbnz(std::uint64_t at, std::int32_t offsetWords);
    // Sets the imm26 field of the B at position at, the cursor kept.
    void patchB(std::uint64_t at, std::int32_t offsetWords);

private:
    void word(std::uint32_t value);

    ImageCursor& cursor_;
};
