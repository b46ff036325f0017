// The SSE and integer opcodes the x86 code generator writes, one row per
// instruction, as in the processor manuals: mandatory prefix, opcode map,
// opcode byte, and the scalar-single form that a one-component memory
// operand switches to. The encoder (X86Encoder) turns a row and an operand
// into bytes.
#pragma once

#include <cstdint>

// The opcode map after 0F: none (two-byte opcodes), 38 or 3A.
enum class X86Map : std::uint8_t { k0F, k0F38, k0F3A };

struct X86Opcode {
    // 0 (none), 0x66, 0xF2 or 0xF3.
    std::uint8_t prefix;
    X86Map map;
    std::uint8_t code;
    // Prefix and opcode of the scalar-single form; scalarCode 0: no such
    // form, the row is written as it is for scalar operands too.
    std::uint8_t scalarPrefix = 0;
    std::uint8_t scalarCode = 0;
};

namespace X86Op {
using M = X86Map;
//                              prefix map     code  scalar form
// Moves.
constexpr X86Opcode kMovdToXmm   {0x66, M::k0F,   0x6E};             // MOVD xmm, r/m32; MOVQ with REX.W
constexpr X86Opcode kMovdFromXmm {0x66, M::k0F,   0x7E};             // MOVD r/m32, xmm; MOVQ with REX.W
constexpr X86Opcode kMovsdLoad   {0xF2, M::k0F,   0x10};             // MOVSD xmm, xmm/m64
constexpr X86Opcode kMovsdStore  {0xF2, M::k0F,   0x11};             // MOVSD xmm/m64, xmm
constexpr X86Opcode kMovqLoad    {0xF3, M::k0F,   0x7E};             // MOVQ xmm, xmm/m64
constexpr X86Opcode kMovdqaLoad  {0x66, M::k0F,   0x6F};             // MOVDQA xmm, xmm/m128
constexpr X86Opcode kMovdqaStore {0x66, M::k0F,   0x7F};             // MOVDQA xmm/m128, xmm
constexpr X86Opcode kMovdquLoad  {0xF3, M::k0F,   0x6F};             // MOVDQU xmm, xmm/m128
constexpr X86Opcode kMovdquStore {0xF3, M::k0F,   0x7F};             // MOVDQU xmm/m128, xmm
constexpr X86Opcode kMovss       {0xF3, M::k0F,   0x10};             // MOVSS xmm, xmm/m32
constexpr X86Opcode kMovaps      {0x00, M::k0F,   0x28};             // MOVAPS xmm, xmm/m128
// Lane shuffles.
constexpr X86Opcode kPunpcklqdq  {0x66, M::k0F,   0x6C};
constexpr X86Opcode kPunpckhqdq  {0x66, M::k0F,   0x6D};
constexpr X86Opcode kPunpckldq   {0x66, M::k0F,   0x62};
constexpr X86Opcode kPunpckhdq   {0x66, M::k0F,   0x6A};
constexpr X86Opcode kPunpcklwd   {0x66, M::k0F,   0x61};
constexpr X86Opcode kPunpckhwd   {0x66, M::k0F,   0x69};
constexpr X86Opcode kPunpcklbw   {0x66, M::k0F,   0x60};
constexpr X86Opcode kPunpckhbw   {0x66, M::k0F,   0x68};
constexpr X86Opcode kPshufd      {0x66, M::k0F,   0x70};             // ib
constexpr X86Opcode kShufps      {0x00, M::k0F,   0xC6};             // ib
// Shifts: the immediate forms take the operation in ModRM.reg (/6, /4, /2).
constexpr X86Opcode kShiftImm    {0x66, M::k0F,   0x72};             // ib
constexpr unsigned kPslldImmExt = 6, kPsradImmExt = 4, kPsrldImmExt = 2;
constexpr X86Opcode kPslld       {0x66, M::k0F,   0xF2};
constexpr X86Opcode kPsrad       {0x66, M::k0F,   0xE2};
constexpr X86Opcode kPsrld       {0x66, M::k0F,   0xD2};
// Bitwise.
constexpr X86Opcode kPand        {0x66, M::k0F,   0xDB};
constexpr X86Opcode kPandn       {0x66, M::k0F,   0xDF};
constexpr X86Opcode kPor         {0x66, M::k0F,   0xEB};
constexpr X86Opcode kPxor        {0x66, M::k0F,   0xEF};
// Conversions.
constexpr X86Opcode kCvtdq2ps    {0x00, M::k0F,   0x5B};
constexpr X86Opcode kCvttps2dq   {0xF3, M::k0F,   0x5B};
// Float arithmetic, with the SS form for scalar memory operands.
constexpr X86Opcode kAddps       {0x00, M::k0F,   0x58, 0xF3, 0x58};
constexpr X86Opcode kSubps       {0x00, M::k0F,   0x5C, 0xF3, 0x5C};
constexpr X86Opcode kMulps       {0x00, M::k0F,   0x59, 0xF3, 0x59};
constexpr X86Opcode kDivps       {0x00, M::k0F,   0x5E, 0xF3, 0x5E};
constexpr X86Opcode kRcpps       {0x00, M::k0F,   0x53, 0xF3, 0x53};
constexpr X86Opcode kRsqrtps     {0x00, M::k0F,   0x52, 0xF3, 0x52};
constexpr X86Opcode kSqrtps      {0x00, M::k0F,   0x51, 0xF3, 0x51};
constexpr X86Opcode kMinps       {0x00, M::k0F,   0x5D, 0xF3, 0x5D};
constexpr X86Opcode kMaxps       {0x00, M::k0F,   0x5F, 0xF3, 0x5F};
constexpr X86Opcode kCmpps       {0x00, M::k0F,   0xC2, 0xF3, 0xC2}; // ib: predicate
constexpr X86Opcode kRoundps     {0x66, M::k0F3A, 0x08, 0x66, 0x0A}; // ib: rounding mode; SSE4.1
// Integer arithmetic and comparison.
constexpr X86Opcode kPaddd       {0x66, M::k0F,   0xFE};
constexpr X86Opcode kPsubd       {0x66, M::k0F,   0xFA};
constexpr X86Opcode kPmuludq     {0x66, M::k0F,   0xF4};
constexpr X86Opcode kPcmpeqd     {0x66, M::k0F,   0x76};
constexpr X86Opcode kPmulld      {0x66, M::k0F38, 0x40};             // SSE4.1
constexpr X86Opcode kPminsd      {0x66, M::k0F38, 0x39};             // SSE4.1
constexpr X86Opcode kPmaxsd      {0x66, M::k0F38, 0x3D};             // SSE4.1
} // namespace X86Op

// One-byte integer opcodes with a ModRM operand.
namespace X86IntOp {
constexpr std::uint8_t kMovLoad = 0x8B;   // MOV r, r/m
constexpr std::uint8_t kMovStore = 0x89;  // MOV r/m, r
constexpr std::uint8_t kAddLoad = 0x03;   // ADD r, r/m
constexpr std::uint8_t kTest = 0x85;      // TEST r/m, r
// Two-byte (0F) integer opcodes.
constexpr std::uint8_t kMovzxByte = 0xB6; // MOVZX r32, r/m8
constexpr std::uint8_t kMovzxWord = 0xB7; // MOVZX r32, r/m16
// ModRM.reg extensions of the group-1 immediate forms (83 ib, 81 id).
constexpr unsigned kAddExt = 0;
constexpr unsigned kAndExt = 4;
} // namespace X86IntOp

// Condition codes of Jcc (0F 80+cc).
enum class X86Condition : std::uint8_t { kZero = 0x4, kNotZero = 0x5 };
