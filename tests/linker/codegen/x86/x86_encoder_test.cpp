/*
 * Checks an x86 and x86-64 instruction encoder in two ways: the emitted bytes must equal a fixed
 * hex string, and a disassembler must read those same bytes as the expected instruction. Each row
 * carries a lambda that emits one instruction; encode runs it in a fresh buffer, and one table per
 * mode collects the results for a single disassembly. Entry i of a table belongs to row i, and
 * checkRow relies on that pairing. Two further tests cover what the rows cannot show: where fixups
 * are recorded, and that operands which cannot be encoded end the process.
 */
#include "linker/codegen/x86/x86_encoder.h"

#include "linker/image/binary_fixup_kinds.h"
#include "tests/kit/code_buffer.h"
#include "tests/kit/golden_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using TestKit::Bytes;
using TestKit::CodeBuffer;
using TestKit::DisassemblyTarget;
using TestKit::GoldenTable;
namespace G = X86Gpr;
namespace Op = X86Op;

// One expected encoding. The bytes and the mnemonic are checked separately, so a mistake copied
// into the hex string still shows up when the disassembler reads the emitted code.
struct X86Row {
    // Only a label: it is put in the failure trace and takes no part in the comparison.
    const char* built;
    // Runs when the golden table is built, not when the row list is, and must emit exactly one
    // instruction so that the disassembly of entry i stays the text of row i.
    std::function<void(X86Encoder&)> build;
    // Lowercase two-digit hex with single spaces, because it is compared as text with the output
    // of hexBytes. Displacements and immediates are little-endian, so 128 as a 32-bit value is
    // written 80 00 00 00.
    const char* bytes;
    // Immediates appear sign-extended to the operand size, so adding -8 to rsp reads
    // 0xfffffffffffffff8. Branch targets count from the start of the instruction while rel32
    // counts from its end: rel32 5 in a 6-byte jne is .+11, and rel32 -16 in a 5-byte jmp is .-11.
    const char* mnemonic;
    // The row that proves the comparison can fail: its mnemonic is wrong on
    // purpose and the check must report it.
    bool mismatchExpected = false;
};

// The first argument goes to the reg field of ModRM and the second to rm. With reg(1, 2), movss
// ends in ca, which is 11 001 010 in binary. The order matters where the two differ in kind: movd
// keeps the xmm register in reg and the general register in rm, and the immediate shifts put their
// opcode extension in reg and the shifted register in rm.
X86Operand reg(unsigned r, unsigned rm) { return x86RegisterOperand(r, rm); }
// The encoder picks the displacement size from the value: none for 0, one signed byte for -128 to
// 127, otherwise four bytes. Hence rsp+112 takes the single byte 70, but rsp+128 needs 80 00 00
// 00, since a lone 80 would mean -128.
X86Operand mem(unsigned r, unsigned base, std::int32_t disp) { return x86MemoryOperand(r, base, disp); }
// Turns a packed operation into its single-float form, which reads 4 bytes of memory instead of
// 16. For addps this adds the prefix f3, so 0f 58 41 10 becomes f3 0f 58 41 10 (addss); for
// roundps the opcode byte changes from 08 to 0a instead.
X86Operand scalar(X86Operand operand)
{
    // The operand was passed by value, so this changes the copy that is returned and not the
    // caller's operand.
    operand.scalar = 1;
    return operand;
}

// Assembles one row on its own. The buffer is new for each call, so no row depends on what another
// emitted. Only the bytes are returned: fixups recorded by the placeholder rows are dropped here,
// and those rows compare the unresolved displacement, such as 02 00 00 40 for 0x40000002.
Bytes encode(const X86Row& row, bool longMode)
{
    CodeBuffer code;
    // Room for any row: an x86 instruction is at most 15 bytes long and each row emits one.
    code.cursor.reserve(64);
    X86Encoder encoder(code.cursor, longMode);
    row.build(encoder);
    return code.bytes();
}

// Every form the 64-bit code uses: SSE2 and SSE4.1 register and memory
// forms, scalar forms, REX bits, the three displacement sizes, indexed
// loads, the integer moves and immediates, branches.
const std::vector<X86Row>& longModeRows()
{
    // Several rows pin down ModRM exceptions. An rm of 100 announces a SIB byte, so rsp and r12 as
    // base need the extra byte 24. Base rbp without a displacement would mean something else, so a
    // zero byte is kept: 8b 45 00. Registers 8 to 15 put their fourth bit in the REX prefix, which
    // stands after 66, f2 or f3 and directly before the opcode, as in 66 45 0f 76 c9. The list is
    // built once, and later calls return the same rows in the same order.
    static const std::vector<X86Row> rows = {
        {"sse pxor d d", [](X86Encoder& e) { e.sse(Op::kPxor, reg(0, 0)); }, "66 0f ef c0", "pxor xmm0,xmm0"},
        {"sse pcmpeqd high registers", [](X86Encoder& e) { e.sse(Op::kPcmpeqd, reg(9, 9)); }, "66 45 0f 76 c9",
         "pcmpeqd xmm9,xmm9"},
        {"movd load disp8", [](X86Encoder& e) { e.sse(Op::kMovdToXmm, mem(3, G::kCx, 0x1C)); }, "66 0f 6e 59 1c",
         "movd xmm3,DWORD PTR [rcx+0x1c]"},
        {"movq load is movd with REX.W", [](X86Encoder& e) { e.sse(Op::kMovdToXmm, mem(2, G::kAx, 8), true); },
         "66 48 0f 6e 50 08", "movq xmm2,QWORD PTR [rax+0x8]"},
        {"movq store", [](X86Encoder& e) { e.sse(Op::kMovdFromXmm, mem(2, G::kSi, 0x20), true); },
         "66 48 0f 7e 56 20", "movq QWORD PTR [rsi+0x20],xmm2"},
        {"movsd load", [](X86Encoder& e) { e.sse(Op::kMovsdLoad, mem(1, G::kSi, 0x24)); }, "f2 0f 10 4e 24",
         "movsd xmm1,QWORD PTR [rsi+0x24]"},
        {"movsd store", [](X86Encoder& e) { e.sse(Op::kMovsdStore, mem(1, G::kSi, 0x24)); }, "f2 0f 11 4e 24",
         "movsd QWORD PTR [rsi+0x24],xmm1"},
        {"spill slot 7 keeps disp8", [](X86Encoder& e) { e.sse(Op::kMovdqaLoad, mem(4, G::kSp, 112)); },
         "66 0f 6f 64 24 70", "movdqa xmm4,XMMWORD PTR [rsp+0x70]"},
        {"spill slot 8 takes disp32", [](X86Encoder& e) { e.sse(Op::kMovdqaStore, mem(4, G::kSp, 128)); },
         "66 0f 7f a4 24 80 00 00 00", "movdqa XMMWORD PTR [rsp+0x80],xmm4"},
        {"spill slot 0 has no displacement", [](X86Encoder& e) { e.sse(Op::kMovdqaStore, mem(15, G::kSp, 0)); },
         "66 44 0f 7f 3c 24", "movdqa XMMWORD PTR [rsp],xmm15"},
        {"engine value placeholder lane 2",
         [](X86Encoder& e) { e.sse(Op::kMovdquLoad, x86FixupOperand(5, G::kR8, 0x40000002, kFixupInputSlotDisplacement, 0x44)); },
         "f3 41 0f 6f a8 02 00 00 40", "movdqu xmm5,XMMWORD PTR [r8+0x40000002]"},
        {"pool constant placeholder",
         [](X86Encoder& e) { e.sse(Op::kMovdqaLoad, x86FixupOperand(12, G::kAx, 0x40000000, kFixupPoolDisplacement, 3)); },
         "66 44 0f 6f a0 00 00 00 40", "movdqa xmm12,XMMWORD PTR [rax+0x40000000]"},
        {"movdqu store", [](X86Encoder& e) { e.sse(Op::kMovdquStore, mem(0, G::kCx, 4)); }, "f3 0f 7f 41 04",
         "movdqu XMMWORD PTR [rcx+0x4],xmm0"},
        {"movss register", [](X86Encoder& e) { e.sse(Op::kMovss, reg(1, 2)); }, "f3 0f 10 ca", "movss xmm1,xmm2"},
        {"movdqa register", [](X86Encoder& e) { e.sse(Op::kMovdqaLoad, reg(8, 1)); }, "66 44 0f 6f c1",
         "movdqa xmm8,xmm1"},
        {"punpcklqdq", [](X86Encoder& e) { e.sse(Op::kPunpcklqdq, reg(8, 15)); }, "66 45 0f 6c c7",
         "punpcklqdq xmm8,xmm15"},
        {"punpckhqdq", [](X86Encoder& e) { e.sse(Op::kPunpckhqdq, reg(0, 1)); }, "66 0f 6d c1", "punpckhqdq xmm0,xmm1"},
        {"punpckldq", [](X86Encoder& e) { e.sse(Op::kPunpckldq, reg(0, 1)); }, "66 0f 62 c1", "punpckldq xmm0,xmm1"},
        {"punpckhdq", [](X86Encoder& e) { e.sse(Op::kPunpckhdq, reg(0, 1)); }, "66 0f 6a c1", "punpckhdq xmm0,xmm1"},
        {"punpcklwd", [](X86Encoder& e) { e.sse(Op::kPunpcklwd, reg(0, 1)); }, "66 0f 61 c1", "punpcklwd xmm0,xmm1"},
        {"punpckhwd", [](X86Encoder& e) { e.sse(Op::kPunpckhwd, reg(0, 1)); }, "66 0f 69 c1", "punpckhwd xmm0,xmm1"},
        {"punpcklbw", [](X86Encoder& e) { e.sse(Op::kPunpcklbw, reg(0, 1)); }, "66 0f 60 c1", "punpcklbw xmm0,xmm1"},
        {"punpckhbw", [](X86Encoder& e) { e.sse(Op::kPunpckhbw, reg(0, 1)); }, "66 0f 68 c1", "punpckhbw xmm0,xmm1"},
        {"pshufd imm", [](X86Encoder& e) { e.sseImm8(Op::kPshufd, reg(0, 1), 0x39); }, "66 0f 70 c1 39",
         "pshufd xmm0,xmm1,0x39"},
        {"shufps even lanes", [](X86Encoder& e) { e.sseImm8(Op::kShufps, reg(3, 4), 0x88); }, "0f c6 dc 88",
         "shufps xmm3,xmm4,0x88"},
        {"pslld imm /6", [](X86Encoder& e) { e.sseImm8(Op::kShiftImm, reg(Op::kPslldImmExt, 10), 7); },
         "66 41 0f 72 f2 07", "pslld xmm10,0x7"},
        {"psrad imm /4", [](X86Encoder& e) { e.sseImm8(Op::kShiftImm, reg(Op::kPsradImmExt, 1), 31); },
         "66 0f 72 e1 1f", "psrad xmm1,0x1f"},
        {"psrld imm /2", [](X86Encoder& e) { e.sseImm8(Op::kShiftImm, reg(Op::kPsrldImmExt, 1), 9); },
         "66 0f 72 d1 09", "psrld xmm1,0x9"},
        {"pslld var", [](X86Encoder& e) { e.sse(Op::kPslld, reg(1, 2)); }, "66 0f f2 ca", "pslld xmm1,xmm2"},
        {"psrad var", [](X86Encoder& e) { e.sse(Op::kPsrad, reg(1, 2)); }, "66 0f e2 ca", "psrad xmm1,xmm2"},
        {"psrld var", [](X86Encoder& e) { e.sse(Op::kPsrld, reg(1, 2)); }, "66 0f d2 ca", "psrld xmm1,xmm2"},
        {"pand", [](X86Encoder& e) { e.sse(Op::kPand, reg(0, 1)); }, "66 0f db c1", "pand xmm0,xmm1"},
        {"pandn", [](X86Encoder& e) { e.sse(Op::kPandn, reg(0, 1)); }, "66 0f df c1", "pandn xmm0,xmm1"},
        {"por", [](X86Encoder& e) { e.sse(Op::kPor, reg(0, 1)); }, "66 0f eb c1", "por xmm0,xmm1"},
        {"cvtdq2ps", [](X86Encoder& e) { e.sse(Op::kCvtdq2ps, reg(0, 1)); }, "0f 5b c1", "cvtdq2ps xmm0,xmm1"},
        {"cvttps2dq", [](X86Encoder& e) { e.sse(Op::kCvttps2dq, reg(0, 1)); }, "f3 0f 5b c1", "cvttps2dq xmm0,xmm1"},
        {"addps", [](X86Encoder& e) { e.sse(Op::kAddps, reg(0, 1)); }, "0f 58 c1", "addps xmm0,xmm1"},
        {"addps scalar memory is addss", [](X86Encoder& e) { e.sse(Op::kAddps, scalar(mem(0, G::kCx, 16))); },
         "f3 0f 58 41 10", "addss xmm0,DWORD PTR [rcx+0x10]"},
        {"addps vector memory", [](X86Encoder& e) { e.sse(Op::kAddps, mem(0, G::kCx, 16)); }, "0f 58 41 10",
         "addps xmm0,XMMWORD PTR [rcx+0x10]"},
        {"subps", [](X86Encoder& e) { e.sse(Op::kSubps, reg(0, 1)); }, "0f 5c c1", "subps xmm0,xmm1"},
        {"mulps", [](X86Encoder& e) { e.sse(Op::kMulps, reg(0, 1)); }, "0f 59 c1", "mulps xmm0,xmm1"},
        {"divps scalar", [](X86Encoder& e) { e.sse(Op::kDivps, scalar(mem(2, G::kR8, 8))); }, "f3 41 0f 5e 50 08",
         "divss xmm2,DWORD PTR [r8+0x8]"},
        {"rcpps", [](X86Encoder& e) { e.sse(Op::kRcpps, reg(0, 1)); }, "0f 53 c1", "rcpps xmm0,xmm1"},
        {"rsqrtps", [](X86Encoder& e) { e.sse(Op::kRsqrtps, reg(0, 1)); }, "0f 52 c1", "rsqrtps xmm0,xmm1"},
        {"sqrtps", [](X86Encoder& e) { e.sse(Op::kSqrtps, reg(0, 0)); }, "0f 51 c0", "sqrtps xmm0,xmm0"},
        {"minps", [](X86Encoder& e) { e.sse(Op::kMinps, reg(0, 1)); }, "0f 5d c1", "minps xmm0,xmm1"},
        {"maxps", [](X86Encoder& e) { e.sse(Op::kMaxps, reg(0, 1)); }, "0f 5f c1", "maxps xmm0,xmm1"},
        {"cmpps eq", [](X86Encoder& e) { e.sseImm8(Op::kCmpps, reg(2, 3), 0); }, "0f c2 d3 00", "cmpeqps xmm2,xmm3"},
        {"cmpps nlt", [](X86Encoder& e) { e.sseImm8(Op::kCmpps, reg(2, 3), 5); }, "0f c2 d3 05", "cmpnltps xmm2,xmm3"},
        {"cmpps scalar le", [](X86Encoder& e) { e.sseImm8(Op::kCmpps, scalar(mem(2, G::kAx, 4)), 2); },
         "f3 0f c2 50 04 02", "cmpless xmm2,DWORD PTR [rax+0x4]"},
        {"paddd", [](X86Encoder& e) { e.sse(Op::kPaddd, reg(0, 1)); }, "66 0f fe c1", "paddd xmm0,xmm1"},
        {"psubd", [](X86Encoder& e) { e.sse(Op::kPsubd, reg(0, 1)); }, "66 0f fa c1", "psubd xmm0,xmm1"},
        {"pmuludq", [](X86Encoder& e) { e.sse(Op::kPmuludq, reg(0, 1)); }, "66 0f f4 c1", "pmuludq xmm0,xmm1"},
        {"pmulld 0F38", [](X86Encoder& e) { e.sse(Op::kPmulld, reg(1, 2)); }, "66 0f 38 40 ca", "pmulld xmm1,xmm2"},
        {"pminsd 0F38", [](X86Encoder& e) { e.sse(Op::kPminsd, reg(1, 2)); }, "66 0f 38 39 ca", "pminsd xmm1,xmm2"},
        {"pmaxsd 0F38 memory", [](X86Encoder& e) { e.sse(Op::kPmaxsd, mem(14, G::kCx, 16)); }, "66 44 0f 38 3d 71 10",
         "pmaxsd xmm14,XMMWORD PTR [rcx+0x10]"},
        {"roundps 0F3A", [](X86Encoder& e) { e.sseImm8(Op::kRoundps, reg(0, 1), 1); }, "66 0f 3a 08 c1 01",
         "roundps xmm0,xmm1,0x1"},
        {"roundps scalar memory is roundss", [](X86Encoder& e) { e.sseImm8(Op::kRoundps, scalar(mem(0, G::kCx, 4)), 3); },
         "66 0f 3a 0a 41 04 03", "roundss xmm0,DWORD PTR [rcx+0x4],0x3"},
        {"movd to scratch", [](X86Encoder& e) { e.sse(Op::kMovdFromXmm, reg(3, G::kBp)); }, "66 0f 7e dd",
         "movd ebp,xmm3"},
        {"movd from high xmm", [](X86Encoder& e) { e.sse(Op::kMovdFromXmm, reg(11, G::kBp)); }, "66 44 0f 7e dd",
         "movd ebp,xmm11"},
        {"movd scratch to xmm", [](X86Encoder& e) { e.sse(Op::kMovdToXmm, reg(3, G::kBp)); }, "66 0f 6e dd",
         "movd xmm3,ebp"},
        {"pool base load", [](X86Encoder& e) { e.gpr(X86IntOp::kMovLoad, mem(G::kAx, G::kSi, 0), true); }, "48 8b 06",
         "mov rax,QWORD PTR [rsi]"},
        {"variable base load", [](X86Encoder& e) { e.gpr(X86IntOp::kMovLoad, mem(G::kCx, G::kSi, 8), true); },
         "48 8b 4e 08", "mov rcx,QWORD PTR [rsi+0x8]"},
        {"image cursor load", [](X86Encoder& e) { e.gpr(X86IntOp::kMovLoad, mem(G::kR9, G::kCx, 0x38), true); },
         "4c 8b 49 38", "mov r9,QWORD PTR [rcx+0x38]"},
        {"image data load", [](X86Encoder& e) { e.gpr(X86IntOp::kMovLoad, mem(G::kR10, G::kR9, 0), true); },
         "4d 8b 11", "mov r10,QWORD PTR [r9]"},
        {"rbp save", [](X86Encoder& e) { e.gpr(X86IntOp::kMovStore, mem(G::kBp, G::kSp, 0x20), true); },
         "48 89 6c 24 20", "mov QWORD PTR [rsp+0x20],rbp"},
        {"rbp base keeps a zero disp8", [](X86Encoder& e) { e.gpr(X86IntOp::kMovLoad, mem(G::kAx, G::kBp, 0), false); },
         "8b 45 00", "mov eax,DWORD PTR [rbp+0x0]"},
        {"r12 base takes SIB", [](X86Encoder& e) { e.sse(Op::kMovdqaLoad, mem(0, G::kR12, 0)); }, "66 41 0f 6f 04 24",
         "movdqa xmm0,XMMWORD PTR [r12]"},
        {"add rsp imm8", [](X86Encoder& e) { e.gprImmediate(X86IntOp::kAddExt, G::kSp, -8, true); }, "48 83 c4 f8",
         "add rsp,0xfffffffffffffff8"},
        {"add rsp imm32", [](X86Encoder& e) { e.gprImmediate(X86IntOp::kAddExt, G::kSp, -200, true); },
         "48 81 c4 38 ff ff ff", "add rsp,0xffffffffffffff38"},
        {"add r9 imm32", [](X86Encoder& e) { e.gprImmediate(X86IntOp::kAddExt, G::kR9, 128, true); },
         "49 81 c1 80 00 00 00", "add r9,0x80"},
        {"add r9 negative imm8", [](X86Encoder& e) { e.gprImmediate(X86IntOp::kAddExt, G::kR9, -64, true); },
         "49 83 c1 c0", "add r9,0xffffffffffffffc0"},
        {"index doubled", [](X86Encoder& e) { e.gpr(X86IntOp::kAddLoad, reg(G::kBp, G::kBp), true); }, "48 03 ed",
         "add rbp,rbp"},
        {"movzx byte indexed", [](X86Encoder& e) { e.gpr0F(X86IntOp::kMovzxByte, x86IndexedOperand(G::kBp, G::kR10, G::kBp, 1), false); },
         "41 0f b6 2c 2a", "movzx ebp,BYTE PTR [r10+rbp*1]"},
        {"movzx word indexed", [](X86Encoder& e) { e.gpr0F(X86IntOp::kMovzxWord, x86IndexedOperand(G::kBp, G::kR10, G::kBp, 2), false); },
         "41 0f b7 2c 6a", "movzx ebp,WORD PTR [r10+rbp*2]"},
        {"movss indexed", [](X86Encoder& e) { e.sse(Op::kMovss, x86IndexedOperand(3, G::kR10, G::kBp, 4)); },
         "f3 41 0f 10 1c aa", "movss xmm3,DWORD PTR [r10+rbp*4]"},
        {"movq indexed", [](X86Encoder& e) { e.sse(Op::kMovqLoad, x86IndexedOperand(3, G::kR10, G::kBp, 8)); },
         "f3 41 0f 7e 1c ea", "movq xmm3,QWORD PTR [r10+rbp*8]"},
        {"movaps indexed high xmm", [](X86Encoder& e) { e.sse(Op::kMovaps, x86IndexedOperand(9, G::kR10, G::kBp, 8)); },
         "45 0f 28 0c ea", "movaps xmm9,XMMWORD PTR [r10+rbp*8]"},
        {"indexed with high index", [](X86Encoder& e) { e.sse(Op::kMovss, x86IndexedOperand(0, G::kAx, G::kR11, 4)); },
         "f3 42 0f 10 04 98", "movss xmm0,DWORD PTR [rax+r11*4]"},
        {"test scratch", [](X86Encoder& e) { e.gpr(X86IntOp::kTest, reg(G::kBp, G::kBp), false); }, "85 ed",
         "test ebp,ebp"},
        {"jnz placeholder", [](X86Encoder& e) { e.jccRel32(X86Condition::kNotZero, 0); }, "0f 85 00 00 00 00",
         "jne .+6"},
        {"jnz patched", [](X86Encoder& e) { e.patchRel32(e.jccRel32(X86Condition::kNotZero, 0), 5); },
         "0f 85 05 00 00 00", "jne .+11"},
        {"jmp back", [](X86Encoder& e) { e.jmpRel32(-16); }, "e9 f0 ff ff ff", "jmp .-11"},
        {"ret", [](X86Encoder& e) { e.ret(); }, "c3", "ret"},
        {"the comparison can fail", [](X86Encoder& e) { e.sse(Op::kPxor, reg(0, 0)); }, "66 0f ef c0",
         "pxor xmm0,xmm1", true},
    };
    return rows;
}

// The 32-bit forms: no REX, the frame set-up through esp, 32-bit bases.
const std::vector<X86Row>& legacyModeRows()
{
    // These rows use only registers 0 to 7 and 32-bit operand size, because anything else needs a
    // REX prefix. The base registers have the same numbers as in 64-bit code but are printed as
    // esp or ebx. The two add esp rows straddle the one-byte limit: -47 fits as d1, while -175
    // lies below -128 and becomes 51 ff ff ff.
    static const std::vector<X86Row> rows = {
        {"mov eax esp", [](X86Encoder& e) { e.gpr(X86IntOp::kMovLoad, reg(G::kAx, G::kSp), false); }, "8b c4",
         "mov eax,esp"},
        {"add esp imm8", [](X86Encoder& e) { e.gprImmediate(X86IntOp::kAddExt, G::kSp, -47, false); }, "83 c4 d1",
         "add esp,0xffffffd1"},
        {"add esp imm32", [](X86Encoder& e) { e.gprImmediate(X86IntOp::kAddExt, G::kSp, -175, false); },
         "81 c4 51 ff ff ff", "add esp,0xffffff51"},
        {"and esp", [](X86Encoder& e) { e.gprImmediate(X86IntOp::kAndExt, G::kSp, -16, false); }, "83 e4 f0",
         "and esp,0xfffffff0"},
        {"save caller esp", [](X86Encoder& e) { e.gpr(X86IntOp::kMovStore, mem(G::kAx, G::kSp, 0x10), false); },
         "89 44 24 10", "mov DWORD PTR [esp+0x10],eax"},
        {"restore esp", [](X86Encoder& e) { e.gpr(X86IntOp::kMovLoad, mem(G::kSp, G::kSp, 0x10), false); },
         "8b 64 24 10", "mov esp,DWORD PTR [esp+0x10]"},
        {"pool base", [](X86Encoder& e) { e.gpr(X86IntOp::kMovLoad, mem(G::kAx, G::kDx, 0), false); }, "8b 02",
         "mov eax,DWORD PTR [edx]"},
        {"variable base", [](X86Encoder& e) { e.gpr(X86IntOp::kMovLoad, mem(G::kBx, G::kDx, 4), false); }, "8b 5a 04",
         "mov ebx,DWORD PTR [edx+0x4]"},
        {"movsd load", [](X86Encoder& e) { e.sse(Op::kMovsdLoad, mem(1, G::kBx, 8)); }, "f2 0f 10 4b 08",
         "movsd xmm1,QWORD PTR [ebx+0x8]"},
        {"movdqa spill", [](X86Encoder& e) { e.sse(Op::kMovdqaStore, mem(7, G::kSp, 0x70)); }, "66 0f 7f 7c 24 70",
         "movdqa XMMWORD PTR [esp+0x70],xmm7"},
        {"engine value placeholder",
         [](X86Encoder& e) { e.sse(Op::kMovdToXmm, x86FixupOperand(0, G::kBx, 0x40000001, kFixupInputSlotDisplacement, 7)); },
         "66 0f 6e 83 01 00 00 40", "movd xmm0,DWORD PTR [ebx+0x40000001]"},
        {"movd index", [](X86Encoder& e) { e.sse(Op::kMovdFromXmm, reg(0, G::kBp)); }, "66 0f 7e c5", "movd ebp,xmm0"},
        {"movzx indexed", [](X86Encoder& e) { e.gpr0F(X86IntOp::kMovzxByte, x86IndexedOperand(G::kBp, G::kDi, G::kBp, 1), false); },
         "0f b6 2c 2f", "movzx ebp,BYTE PTR [edi+ebp*1]"},
        {"add image", [](X86Encoder& e) { e.gprImmediate(X86IntOp::kAddExt, G::kSi, 192, false); }, "81 c6 c0 00 00 00",
         "add esi,0xc0"},
        {"jnz", [](X86Encoder& e) { e.jccRel32(X86Condition::kNotZero, 5); }, "0f 85 05 00 00 00", "jne .+11"},
        {"ret", [](X86Encoder& e) { e.ret(); }, "c3", "ret"},
    };
    return rows;
}

// Encodes all 64-bit rows and hands them to the disassembler together. The static local makes this
// happen on the first call only, so calling it again for each row in the test loop costs nothing
// more.
const GoldenTable& longModeTable()
{
    // The lambda is called on the spot, which lets the table be const although a loop is needed to
    // fill its input.
    static const GoldenTable table = [] {
        std::vector<Bytes> bytes;
        for (const X86Row& row : longModeRows()) {
            // Entries are appended in row order, with no row skipped. Leaving one out here would
            // shift every later entry against its row in checkRow.
            bytes.push_back(encode(row, true));
        }
        return GoldenTable(DisassemblyTarget::X86_64, std::move(bytes));
    }();
    return table;
}

// The 32-bit counterpart needs its own table because the target changes how bytes are read: 40 to
// 4f are REX prefixes in 64-bit code but inc and dec instructions in 32-bit code, and 8b 02 loads
// from rdx in one and from edx in the other.
const GoldenTable& legacyModeTable()
{
    static const GoldenTable table = [] {
        std::vector<Bytes> bytes;
        for (const X86Row& row : legacyModeRows()) {
            // False selects 32-bit encoding and has to agree with the I386 target below.
            bytes.push_back(encode(row, false));
        }
        return GoldenTable(DisassemblyTarget::I386, std::move(bytes));
    }();
    return table;
}

// Compares entry index of the table with its row. The caller must pass the row at that same index
// from the list the table was built from; nothing here checks the pairing.
void checkRow(const GoldenTable& table, std::size_t index, const X86Row& row)
{
    // A failed assertion leaves only this helper, not the caller's loop, so a table that could not
    // be built is reported once for every row. It also keeps the lines below from reading entries
    // of such a table.
    ASSERT_TRUE(table.ok()) << table.error();
    // Non-fatal, so a wrong byte string and a wrong mnemonic are both reported in one run. The row
    // with the deliberately wrong mnemonic has to pass this check too, as its bytes are right.
    EXPECT_EQ(TestKit::hexBytes(table.bytes(index)), row.bytes);
    // An empty result means the texts agree; otherwise it describes the difference, which gtest
    // then prints.
    const std::string mismatch = TestKit::goldenMismatch(row.mnemonic, table.text(index));
    // For this row the bytes 66 0f ef c0 are pxor xmm0,xmm0 while the row claims xmm0,xmm1. If
    // goldenMismatch came to accept everything, the ordinary rows would still pass and only this
    // one would fail.
    if (row.mismatchExpected) {
        EXPECT_NE(mismatch, "") << "a wrong mnemonic must be reported";
    } else {
        EXPECT_EQ(mismatch, "");
    }
}

// One objdump run per table: every row is checked in one test.
TEST(X86EncoderGolden, LongModeRows)
{
    // Stands ahead of the loop because the first call of longModeTable is what builds the table
    // and needs the disassembler.
    REQUIRE_DISASSEMBLER(DisassemblyTarget::X86_64);
    for (std::size_t i = 0; i < longModeRows().size(); ++i) {
        // All rows fail at the same source lines in checkRow, so this label is what tells them
        // apart. It lasts for one turn of the loop.
        SCOPED_TRACE(longModeRows()[i].built);
        checkRow(longModeTable(), i, longModeRows()[i]);
    }
}

// Works like the 64-bit test on the I386 table. No row in this list is marked as an expected
// mismatch, so every one must agree in both bytes and text.
TEST(X86EncoderGolden, LegacyModeRows)
{
    REQUIRE_DISASSEMBLER(DisassemblyTarget::I386);
    for (std::size_t i = 0; i < legacyModeRows().size(); ++i) {
        SCOPED_TRACE(legacyModeRows()[i].built);
        checkRow(legacyModeTable(), i, legacyModeRows()[i]);
    }
}

// The golden rows compare bytes only and would not notice a fixup with a wrong offset, kind or
// target. Whoever resolves a fixup has to find the four displacement bytes through its offset, so
// the offset must skip prefixes, opcode and ModRM.
TEST(X86Encoder, FixupsAreRecordedAtTheDisplacementBytes)
{
    CodeBuffer code;
    code.cursor.reserve(32);
    X86Encoder encoder(code.cursor, true);
    // Moves the next instruction away from offset 0, so an offset counted from the start of the
    // instruction instead of the start of the buffer would give 5 and fail.
    encoder.ret();
    // The two numbers go to different places: 0x40000002 is written into the code as the
    // displacement, and 0x44 is kept in the fixup as its target.
    encoder.sse(Op::kMovdquLoad, x86FixupOperand(5, G::kR8, 0x40000002, kFixupInputSlotDisplacement, 0x44));
    encoder.sse(Op::kMovdqaStore, x86FixupOperand(1, G::kCx, 0x40000000, kFixupCategory2Displacement, 9));
    // Fatal on purpose, since the checks below index both entries and would read past the end of a
    // shorter list.
    ASSERT_EQ(code.fixups().size(), 2u);
    // ret (1), F3 41 0F 6F ModRM (5): displacement at 6; then 9 bytes more,
    // 66 0F 7F ModRM (4): displacement at 14.
    EXPECT_EQ(code.fixups()[0].offset, 6u);
    EXPECT_EQ(code.fixups()[0].kind, kFixupInputSlotDisplacement);
    EXPECT_EQ(code.fixups()[0].target, 0x44u);
    // The first displacement fills bytes 6 to 9, so the second instruction starts at 10 and its
    // own displacement follows 4 bytes later.
    EXPECT_EQ(code.fixups()[1].offset, 14u);
    EXPECT_EQ(code.fixups()[1].kind, kFixupCategory2Displacement);
    EXPECT_EQ(code.fixups()[1].target, 9u);
}

// Values that do not fit their field stop the code generator instead of
// spilling into a neighbouring field.
TEST(X86EncoderDeathTest, FieldsThatDoNotFitAreRefused)
{
    // One operand or operation that has no encoding in the given mode. The operand is made inside
    // the lambda, so a refusal counts whether it comes while the operand is made or while it is
    // emitted.
    struct Refused {
        const char* what;
        bool longMode;
        std::function<void(X86Encoder&)> build;
    };
    // Each row breaks one limit of the format. Without REX a register number has 3 bits, with it
    // 4, so 8 fails in 32-bit code and 16 fails everywhere. An immediate byte ends at 255. In a
    // SIB byte, index 100 means no index, which rules out esp; the scale has two bits for 1, 2, 4
    // and 8, so 3 has no code; and base rbp without a displacement means no base at all.
    const Refused rows[] = {
        {"xmm8 in 32-bit code needs REX", false, [](X86Encoder& e) { e.sse(Op::kPxor, reg(8, 0)); }},
        {"64-bit operation in 32-bit code", false,
         [](X86Encoder& e) { e.gpr(X86IntOp::kMovLoad, mem(G::kAx, G::kSi, 0), true); }},
        {"register 16", true, [](X86Encoder& e) { e.sse(Op::kPxor, reg(16, 0)); }},
        {"shift count 256", true, [](X86Encoder& e) { e.sseImm8(Op::kShiftImm, reg(6, 0), 256); }},
        {"esp as index", true, [](X86Encoder& e) { e.sse(Op::kMovss, x86IndexedOperand(0, G::kAx, G::kSp, 4)); }},
        {"scale 3", true, [](X86Encoder& e) { e.sse(Op::kMovss, x86IndexedOperand(0, G::kAx, G::kBp, 3)); }},
        {"indexed rbp base", true, [](X86Encoder& e) { e.sse(Op::kMovss, x86IndexedOperand(0, G::kBp, G::kAx, 4)); }},
    };
    for (const Refused& row : rows) {
        SCOPED_TRACE(row.what);
        // The statement runs in a child process, so the loop goes on to the next row after each
        // death. The child must also print the given text on stderr: dying for some other reason,
        // such as a plain crash, does not pass.
        EXPECT_DEATH(
            {
                CodeBuffer code;
                code.cursor.reserve(32);
                X86Encoder encoder(code.cursor, row.longMode);
                row.build(encoder);
            },
            "does not fit");
    }
}

} // namespace
