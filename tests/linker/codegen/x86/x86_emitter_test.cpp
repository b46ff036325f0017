/*
 * Checks x86 machine code written from short instruction lists whose registers are already chosen.
 * emitFunction feeds a list to an X86Emitter and returns the bytes with their fixups, which the
 * tests examine in three ways. The golden test disassembles the rows of frameRows, one table per
 * word size, and compares the text by row index. The fixup test reads the placeholders out of the
 * bytes, and the loop test prepares and runs a whole function. Bit 0 of the mode selects 64-bit
 * code throughout, so it also picks the disassembler and the register count.
 */
#include "linker/codegen/x86/x86_emitter.h"

#include "linker/codegen/core/ir_op.h"
#include "linker/image/binary_fixup_kinds.h"
#include "tests/kit/assigned_instructions.h"
#include "tests/kit/code_buffer.h"
#include "tests/kit/golden_table.h"
#include "tests/kit/jit_harness.h"
#include "tests/kit/loop_spill_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using TestKit::Bytes;
using TestKit::CodeBuffer;
using TestKit::DisassemblyTarget;
using TestKit::GoldenTable;

// The operands are final register numbers, and no register assignment runs before the emitter. A
// number at or past the count of real registers, 16 in 64-bit code and 8 in 32-bit code, names a
// spill slot.
IrInstruction instruction(IrOp op, std::uint32_t width, std::uint32_t d, std::uint32_t a = 0, std::uint32_t b = 0,
                          std::uint32_t imm = 0, std::uint32_t flags = 0)
{
    return TestKit::assigned(op, width, d, a, b, imm, flags);
}
using TestKit::assignedLoad;
using TestKit::assignedStore;
using TestKit::foldedB;

struct EmittedFunction {
    Bytes code;
    std::vector<ImageFixup> fixups;
};

// Emits instructions (all of them, in order) as one function. Folded loads
// name their instruction by operand index, so the list doubles as the
// program's instruction vector.
EmittedFunction emitFunction(std::uint32_t mode, GeneratedProgramInfo info, const std::vector<IrInstruction>& list,
                             const std::vector<bool>& skipped = {})
{
    // The whole list is copied, skipped entries included, because a folded operand finds its load
    // by position; leaving the skipped ones out would shift the indices.
    IrProgram program;
    for (const IrInstruction& i : list) {
        program.instructions.push_back(i);
    }
    CodeBuffer code;
    X86Emitter emitter(X86Mode(1, mode), code.cursor, info, program, 1);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The skip list may be shorter than the instruction list, and entries past its end are
        // emitted. An empty one skips nothing.
        if (i < skipped.size() && skipped[i]) {
            continue;
        }
        emitter.emit(list[i]);
    }
    // No instruction in a list stands for the return, so the function is complete only after this
    // call, and the bytes must be read after it.
    emitter.finish();
    return {code.bytes(), code.fixups()};
}

// One golden case. The info holds the register count, the flags and the texture count, and the
// expected prologue depends on them: in the 64-bit rows flag 0x1 goes with loading rax from the
// block and 0x80 with loading rcx.
struct FrameRow {
    const char* built;
    std::uint32_t mode;
    GeneratedProgramInfo info;
    std::vector<IrInstruction> list;
    std::vector<bool> skipped;
    const char* mnemonic;
    // Hex bytes, checked when given.
    const char* bytes = nullptr;
};

const std::vector<FrameRow>& frameRows()
{
    // Frame sizes can be worked out. Nine spill slots take 144 bytes, and 8 more bring rsp back to
    // a multiple of 16 after the pushed return address, hence 0x98; movdqa faults on an unaligned
    // address. Slot 7 at 0x70 fits a signed byte, slot 8 at 0x80 does not. Four saved registers
    // give 64 + 8 = 0x48. The 32-bit code aligns esp itself: subtracting 31 reserves 16 bytes plus
    // up to 15 lost to rounding, and the old esp is stored for the epilogue.
    static const std::vector<FrameRow> rows = {
        {"64-bit without frame: base loads, body, ret",
         1,
         {1, 0x1, 0},
         {assignedLoad(4, 0, IrKind::Pool, 0), assignedStore(4, 0, IrKind::Output, 0)},
         {},
         "mov rax,QWORD PTR [rsi]; movdqa xmm0,XMMWORD PTR [rax+0x40000000]; movdqa XMMWORD PTR [rsi+0x20],xmm0; ret"},
        {"mode 3 with six registers has no frame",
         3,
         {6, 0, 0},
         {instruction(IrOp::Zero, 4, 5), assignedStore(1, 5, IrKind::Output, 1)},
         {},
         "pxor xmm5,xmm5; movd DWORD PTR [rdx+0x24],xmm5; ret"},
        {"32-bit always has a frame",
         0,
         {1, 0, 0},
         {instruction(IrOp::Zero, 4, 0), assignedStore(1, 0, IrKind::Output, 2)},
         {},
         "mov eax,esp; add esp,0xffffffe1; and esp,0xfffffff0; mov DWORD PTR [esp],eax; pxor xmm0,xmm0; "
         "movd DWORD PTR [edx+0x28],xmm0; mov esp,DWORD PTR [esp]; ret"},
        {"spill slot 7 is disp8 and slot 8 disp32",
         1,
         {25, 0, 0},
         {assignedStore(4, 3, IrKind::Spill, 7), assignedLoad(4, 4, IrKind::Spill, 8)},
         {},
         "add rsp,0xffffffffffffff68; movdqa XMMWORD PTR [rsp+0x70],xmm3; movdqa xmm4,XMMWORD PTR [rsp+0x80]; "
         "add rsp,0x98; ret"},
        {"mode 3 with ten registers saves xmm6 to xmm9",
         3,
         {10, 0, 0},
         {instruction(IrOp::Zero, 4, 9)},
         {},
         "add rsp,0xffffffffffffffb8; movdqa XMMWORD PTR [rsp],xmm6; movdqa XMMWORD PTR [rsp+0x10],xmm7; "
         "movdqa XMMWORD PTR [rsp+0x20],xmm8; movdqa XMMWORD PTR [rsp+0x30],xmm9; pxor xmm9,xmm9; "
         "movdqa xmm6,XMMWORD PTR [rsp]; movdqa xmm7,XMMWORD PTR [rsp+0x10]; movdqa xmm8,XMMWORD PTR [rsp+0x20]; "
         "movdqa xmm9,XMMWORD PTR [rsp+0x30]; add rsp,0x48; ret"},
        {"a break right before its loop end skips the closing jump",
         1,
         {1, 0x100, 0},
         {instruction(IrOp::LoopBegin, 4, 0, 0, 0, 7), instruction(IrOp::BreakIf, 1, 0, 0, 0, 7),
          instruction(IrOp::LoopEnd, 4, 0, 0, 0, 7)},
         {},
         "add rsp,0xffffffffffffffe8; mov QWORD PTR [rsp],rbp; movd ebp,xmm0; test ebp,ebp; jne .+25; jmp .+8; "
         "mov rbp,QWORD PTR [rsp]; add rsp,0x18; ret",
         "48 83 c4 e8 48 89 2c 24 66 0f 7e c5 85 ed 0f 85 05 00 00 00 e9 ef ff ff ff 48 8b 2c 24 48 83 c4 18 c3"},
        {"SelectImage right after the prologue loads only the data pointer",
         1,
         {2, 0x1080, 1},
         {instruction(IrOp::SelectImage, 4, 0, 0, 0, 0), instruction(IrOp::LoadIndirect, 1, 1, 0, 0, 4),
          instruction(IrOp::SelectImage, 4, 0, 0, 0, 2), instruction(IrOp::SelectImage, 4, 0, 0, 0, 2)},
         {},
         "add rsp,0xffffffffffffffe8; mov QWORD PTR [rsp],rbp; mov rcx,QWORD PTR [rsi+0x8]; "
         "mov r9,QWORD PTR [rcx+0x38]; mov r10,QWORD PTR [r9]; movd ebp,xmm0; movss xmm1,DWORD PTR [r10+rbp*4]; "
         "add r9,0x80; mov r10,QWORD PTR [r9]; mov rbp,QWORD PTR [rsp]; add rsp,0x18; ret"},
        {"32-bit with images saves ebx esi edi ebp",
         2,
         {2, 0x1080, 1},
         {instruction(IrOp::SelectImage, 4, 0, 0, 0, 1), instruction(IrOp::LoadIndirect, 1, 1, 0, 0, 16)},
         {},
         "mov eax,esp; add esp,0xffffffd1; and esp,0xfffffff0; mov DWORD PTR [esp],eax; "
         "mov DWORD PTR [esp+0x4],ebx; mov DWORD PTR [esp+0x8],esi; mov DWORD PTR [esp+0xc],edi; "
         "mov DWORD PTR [esp+0x10],ebp; mov ebx,DWORD PTR [edx+0x4]; mov esi,DWORD PTR [ebx+0x38]; "
         "add esi,0x40; mov edi,DWORD PTR [esi]; movd ebp,xmm0; add ebp,ebp; movaps xmm1,XMMWORD PTR [edi+ebp*8]; "
         "mov edi,DWORD PTR [esp+0xc]; mov ebp,DWORD PTR [esp+0x10]; mov esi,DWORD PTR [esp+0x8]; "
         "mov ebx,DWORD PTR [esp+0x4]; mov esp,DWORD PTR [esp]; ret"},
        {"folded loads: fixed constant, scalar node input, spill slot",
         1,
         {17, 0x80, 0},
         {assignedLoad(4, 0, IrKind::Fixed, 5), foldedB(instruction(IrOp::Add, 4, 0, 0), 0), assignedLoad(1, 0, IrKind::NodeInput, 21),
          foldedB(instruction(IrOp::Mul, 4, 0, 0), 2), instruction(IrOp::Sub, 4, 0, 0, 16)},
         {true, false, true, false, false},
         "add rsp,0xffffffffffffffe8; mov rcx,QWORD PTR [rsi+0x8]; addps xmm0,XMMWORD PTR [rdi+0x70]; "
         "mulss xmm0,DWORD PTR [rcx+0x18]; subps xmm0,XMMWORD PTR [rsp]; add rsp,0x18; ret"},
        {"engine value lane 2 is unaligned, a variable of space 2 too",
         1,
         {2, 0x80, 0},
         {assignedLoad(4, 0, IrKind::EngineValue, 0x44, 2u << 8), assignedLoad(4, 1, IrKind::Variable2, 9), assignedLoad(2, 1, IrKind::Output, 2)},
         {},
         "mov rcx,QWORD PTR [rsi+0x8]; movdqu xmm0,XMMWORD PTR [rcx+0x40000002]; "
         "movdqu xmm1,XMMWORD PTR [rcx+0x40000000]; movq xmm1,QWORD PTR [rsi+0x28]; ret"},
        {"width 2 in 32-bit code is movsd; seed and random constants",
         0,
         {2, 0, 0},
         {assignedLoad(2, 0, IrKind::Output, 2), assignedLoad(4, 1, IrKind::Seed, 0), assignedLoad(4, 1, IrKind::RandomPair, 3)},
         {},
         "mov eax,esp; add esp,0xffffffe1; and esp,0xfffffff0; mov DWORD PTR [esp],eax; "
         "movsd xmm0,QWORD PTR [edx+0x28]; movdqa xmm1,XMMWORD PTR [edx+0x10]; "
         "movdqa xmm1,XMMWORD PTR [ecx+0x3f0]; mov esp,DWORD PTR [esp]; ret"},
    };
    return rows;
}

const GoldenTable& frameTable(bool longMode)
{
    auto build = [](bool wanted) {
        std::vector<Bytes> bytes;
        for (const FrameRow& row : frameRows()) {
            const bool rowLong = (row.mode & 1) != 0;
            // Rows of the other word size get an empty entry instead of being left out, so a row
            // has the same index in both tables and in frameRows.
            bytes.push_back(rowLong == wanted ? emitFunction(row.mode, row.info, row.list, row.skipped).code : Bytes{});
        }
        return GoldenTable(wanted ? DisassemblyTarget::X86_64 : DisassemblyTarget::I386, std::move(bytes));
    };
    // Both tables are built on the first call, whichever is asked for, and kept for later calls.
    // The test therefore requires both disassemblers before it touches either table.
    static const GoldenTable longTable = build(true);
    static const GoldenTable legacyTable = build(false);
    return longMode ? longTable : legacyTable;
}

// One objdump run per mode: every function is checked in one test.
TEST(X86EmitterGolden, Functions)
{
    REQUIRE_DISASSEMBLER(DisassemblyTarget::X86_64);
    REQUIRE_DISASSEMBLER(DisassemblyTarget::I386);
    for (std::size_t i = 0; i < frameRows().size(); ++i) {
        const FrameRow& row = frameRows()[i];
        SCOPED_TRACE(row.built);
        const GoldenTable& table = frameTable((row.mode & 1) != 0);
        ASSERT_TRUE(table.ok()) << table.error();
        EXPECT_EQ(TestKit::goldenMismatch(row.mnemonic, table.text(i)), "");
        if (row.bytes != nullptr) {
            // The bytes show what the text hides. Jump targets in the text count from the start of
            // the function, so the break row's 25 and 8 are stored as the distances 5 and -17,
            // each in a four-byte field.
            EXPECT_EQ(TestKit::hexBytes(table.bytes(i)), row.bytes);
        }
    }
}

TEST(X86Emitter, FixupsCarryTheirKindsAndTargets)
{
    const EmittedFunction f = emitFunction(
        1, {4, 0x81, 0},
        {assignedLoad(4, 0, IrKind::Pool, 3), assignedLoad(1, 1, IrKind::EngineValue, 0x44, 1u << 8), assignedLoad(4, 2, IrKind::Variable1, 4 * 5 + 2),
         assignedLoad(4, 3, IrKind::Variable3, 8)});
    const std::int32_t kinds[] = {kFixupPoolDisplacement, kFixupInputSlotDisplacement, kFixupCategory1Displacement,
                                  kFixupCategory3Displacement};
    // The pool index and the engine value's number come through unchanged. The variable references
    // are converted: 4 * 5 + 2 is slot 5, lane 2, and expects 7, while 8 is slot 2, lane 0, and
    // expects 2.
    const std::uint64_t targets[] = {3, 0x44, 7, 2};
    ASSERT_EQ(f.fixups.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(f.fixups[i].kind, kinds[i]);
        EXPECT_EQ(f.fixups[i].target, targets[i]);
        std::uint32_t placeholder = 0;
        // The offset points at the four displacement bytes inside the instruction, which need not
        // be aligned, so they are copied out.
        std::memcpy(&placeholder, &f.code[f.fixups[i].offset], 4);
        // The engine value was loaded at lane 1, and that lane sits in the low bits of the
        // placeholder while the target names only the value. Code that resolves the fixup must not
        // lose it.
        EXPECT_EQ(placeholder, i == 1 ? 0x40000001u : 0x40000000u);
    }
}

// The kit's loop-and-spill program in x86 form, run in all four modes: the
// comparison works on a copy (Gt is destructive) and the doubling reads 2.0
// straight from the spill slot as a memory operand. With nine spill slots
// every esp-relative move of the 32-bit frame takes a 32-bit displacement,
// which the prologue and epilogue must have reserved room for (the cursor
// checks every store in debug and sanitizer builds).
TEST(X86Emitter, LoopsAndSpillsRunInEveryMode)
{
    namespace Loop = TestKit::LoopSpillProgram;
    // The low two bits of k run through the modes; the first four rounds have one spill slot and
    // the last four have nine.
    for (std::uint32_t k = 0; k < 8; ++k) {
        const std::uint32_t mode = k & 3u;
        const std::uint32_t spillSlots = k < 4 ? 1 : 9;
        SCOPED_TRACE(testing::Message() << "mode " << mode << " spill slots " << spillSlots);
        const std::uint32_t xmm = (mode & 1) != 0 ? 16 : 8;
        const std::uint32_t spill = xmm; // register number of spill slot 0
        // The loop tests before it doubles. An input of 3 would go through 6, 12, 24, 48 and 96 to
        // 192 and leave with a count of 6. The arithmetic is four lanes wide, but BreakIf looks at
        // the lowest lane of the comparison, so that lane decides when all four stop.
        const std::vector<IrInstruction> list = {
            assignedLoad(4, 1, IrKind::NodeInput, 0),               // x = inputs 0..3
            assignedLoad(4, 2, IrKind::Fixed, 6),                   // 2.0
            assignedStore(4, 2, IrKind::Spill, 0),                  // keep 2.0 in spill slot 0
            assignedLoad(4, 3, IrKind::Pool, 0),                    // limit 100
            instruction(IrOp::Zero, 4, 4),                          // count
            instruction(IrOp::LoopBegin, 4, 0, 0, 0, Loop::kLoopId),
            instruction(IrOp::Move, 4, 5, 1),
            instruction(IrOp::Gt, 4, 5, 5, 3),                      // x > 100
            instruction(IrOp::BreakIf, 1, 0, 5, 0, Loop::kLoopId),
            instruction(IrOp::Mul, 4, 1, 1, spill),                 // x *= 2.0 from the spill slot
            assignedLoad(4, 6, IrKind::Fixed, 5),
            instruction(IrOp::Add, 4, 4, 4, 6),                     // count += 1
            instruction(IrOp::LoopEnd, 4, 0, 0, 0, Loop::kLoopId),
            assignedStore(4, 1, IrKind::Output, 0),
            assignedStore(1, 4, IrKind::Variable1, Loop::kCountReference),
        };
        // Spill slots count as registers, so the total is 17 or 25 in 64-bit code and 9 or 17 in
        // 32-bit code. Only slot 0 is used; the other eight are there to enlarge the frame.
        const EmittedFunction f = emitFunction(mode, {xmm + spillSlots, 0x181, 0}, list);
        TestKit::JitCall call;
        std::string error;
        // Stops the test if the call could not be set up, so that unprepared code is never run.
        ASSERT_TRUE(Loop::prepareCall(f.code, f.fixups, call, error)) << error;
        EXPECT_EQ(Loop::checkResult(TestKit::runJitCode(TestKit::x86Machine(mode), call)), "");
    }
}

} // namespace
