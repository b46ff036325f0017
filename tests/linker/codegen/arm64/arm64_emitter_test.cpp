/*
 * Checks the machine code the ARM64 emitter makes from short instruction lists with registers
 * already assigned. Golden rows pass through emitFunction and one shared disassembly, and each
 * listing is compared with the expected text, for some rows the raw words too. A second test looks
 * at the fix-ups and the MOVZ words they point to. The last runs a loop that reloads from a spill
 * slot under emulation, at sizes that force long branches and far stack offsets.
 */
#include "linker/codegen/arm64/arm64_emitter.h"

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

IrInstruction instruction(IrOp op, std::uint32_t width, std::uint32_t d, std::uint32_t a = 0, std::uint32_t b = 0,
                          std::uint32_t imm = 0, std::uint32_t flags = 0, std::uint32_t c = 0)
{
    return TestKit::assigned(op, width, d, a, b, imm, flags, c);
}
using TestKit::assignedLoad;
using TestKit::assignedStore;

struct EmittedFunction {
    Bytes code;
    std::vector<ImageFixup> fixups;
};

// Fills the program first, then constructs the emitter, emits in list order and calls finish()
// before reading the bytes. The 285-register row passes an empty list and still expects the full
// frame code and ret, so those come from construction and finish(), not from emit().
EmittedFunction emitFunction(GeneratedProgramInfo info, const std::vector<IrInstruction>& list)
{
    IrProgram program;
    for (const IrInstruction& i : list) {
        program.instructions.push_back(i);
    }
    CodeBuffer code;
    Arm64Emitter emitter(nullptr, code.cursor, info, program, 1);
    for (const IrInstruction& i : list) {
        emitter.emit(i);
    }
    emitter.finish();
    return {code.bytes(), code.fixups()};
}

// Expected listing for saving (str) or restoring (ldr) count registers from d8 upwards, 8 bytes
// apart above the spill area. With count 2 and no spill bytes the offsets are [sp] and [sp, #8]: a
// zero offset is not printed. The trailing separator lets the caller append the next instruction.
std::string savedRegisters(const char* op, unsigned count, unsigned spillBytes)
{
    std::string text;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned offset = spillBytes + 8 * i;
        text += std::string(op) + " d" + std::to_string(8 + i) + ", [sp" +
                (offset == 0 ? std::string("]") : ", #" + std::to_string(offset) + "]") + "; ";
    }
    return text;
}

struct FrameRow {
    std::string built;
    // The first number is the register count, which sets the frame size: registers past 32 take
    // 16-byte spill slots, and the used ones of d8 to d15 are saved above them. For 285 registers
    // that is 253 * 16 + 64 = 4112 bytes, or 4096 + 16, hence one SUB shifted by 12 bits and one
    // plain.
    GeneratedProgramInfo info;
    // A node input reference is 4 * slot + lane and lies at byte 4 * (slot + lane). 4 * 3 + 1 is
    // byte 16, a direct offset for a 4-byte load; 4 * 1 + 1 is byte 8, no multiple of 16, so the
    // 16-byte load goes through x2. 4 * 20000 + 1 is byte 80004 = 0x13884, split into 0x3884 and
    // 0x1.
    std::vector<IrInstruction> list;
    // Branch targets are counted from the start of the function, not from the branch. In the loop
    // row the CBNZ at byte 4 skips two words and prints as .+12, and the B at byte 8 goes back two
    // words and prints as .+0.
    std::string mnemonic;
    // Raw words in hex; null leaves the row to the listing alone.
    const char* words = nullptr;
};

// A shuffle immediate holds two bits per result lane, lane 0 lowest. 0x28 asks for source lanes 0,
// 2, 2, 0: trn1 of v2 with itself gives 0, 0, 2, 2, and ext by 4 bytes rotates that into place.
// For Select, bsl overwrites the mask with the result, so the mask is first copied to the
// destination unless it is already there.
const std::vector<FrameRow>& frameRows()
{
    // SelectImage moves x11 relative to the image chosen before, 64 bytes an image: images 0, 2, 1
    // in turn give steps of 0, +128 and -64. In the LoadIndirect immediate 0x204 the 2 is the lane
    // of the index and the 4 the bytes loaded.
    static const std::vector<FrameRow> rows = {
        {"eight registers: no frame, base loads, body, ret; the pool constant through MOVZ",
         {8, 0x1, 0},
         {assignedLoad(4, 0, IrKind::Pool, 0), assignedStore(4, 0, IrKind::Output, 0)},
         "ldr x9, [x1]; mov x2, #0x0; ldr q0, [x9, w2, uxtw]; str q0, [x1, #32]; ret",
         "f9400029 d2800002 3ce24920 3d800820 d65f03c0"},
        {"twelve registers save d8 to d11",
         {12, 0, 0},
         {instruction(IrOp::Zero, 4, 11)},
         "sub sp, sp, #0x20; " + savedRegisters("str", 4, 0) + "movi v11.2d, #0x0; " + savedRegisters("ldr", 4, 0) +
             "add sp, sp, #0x20; ret"},
        {"forty registers: eight spill slots and d8 to d15 in 192 bytes",
         {40, 0, 0},
         {assignedStore(4, 3, IrKind::Spill, 7), assignedLoad(1, 4, IrKind::Spill, 0)},
         "sub sp, sp, #0xc0; " + savedRegisters("str", 8, 128) + "str q3, [sp, #112]; ldr q4, [sp]; " +
             savedRegisters("ldr", 8, 128) + "add sp, sp, #0xc0; ret"},
        {"a frame of 4112 bytes takes two SUBs",
         {285, 0, 0},
         {},
         "sub sp, sp, #0x1, lsl #12; sub sp, sp, #0x10; " + savedRegisters("str", 8, 4048) +
             savedRegisters("ldr", 8, 4048) + "add sp, sp, #0x1, lsl #12; add sp, sp, #0x10; ret"},
        {"a break right before its loop end branches over the closing B",
         {1, 0x100, 0},
         {instruction(IrOp::LoopBegin, 4, 0, 0, 0, 3), instruction(IrOp::BreakIf, 1, 0, 0, 0, 3),
          instruction(IrOp::LoopEnd, 4, 0, 0, 0, 3)},
         "mov w13, v0.s[0]; cbnz w13, .+12; b .+0; ret",
         "0e043c0d 3500004d 17fffffe d65f03c0"},
        {"the twelve shuffles",
         {3, 0, 0},
         {instruction(IrOp::Shuffle, 4, 1, 2, 0, 0x00), instruction(IrOp::Shuffle, 4, 1, 2, 0, 0x01),
          instruction(IrOp::Shuffle, 4, 1, 2, 0, 0x02), instruction(IrOp::Shuffle, 4, 1, 2, 0, 0x03),
          instruction(IrOp::Shuffle, 4, 1, 2, 0, 0x28), instruction(IrOp::Shuffle, 4, 1, 2, 0, 0x39),
          instruction(IrOp::Shuffle, 4, 1, 2, 0, 0x40), instruction(IrOp::Shuffle, 4, 1, 2, 0, 0x50),
          instruction(IrOp::Shuffle, 4, 1, 2, 0, 0x55), instruction(IrOp::Shuffle, 4, 1, 2, 0, 0xC6),
          instruction(IrOp::Shuffle, 4, 1, 2, 0, 0xF5), instruction(IrOp::Shuffle, 4, 1, 2, 0, 0xFA)},
         "dup v1.4s, v2.s[0]; "
         "dup v1.4s, v2.s[0]; mov v1.s[0], v2.s[1]; "
         "dup v1.4s, v2.s[0]; mov v1.s[0], v2.s[2]; "
         "dup v1.4s, v2.s[0]; mov v1.s[0], v2.s[3]; "
         "trn1 v1.4s, v2.4s, v2.4s; ext v1.16b, v1.16b, v1.16b, #4; "
         "ext v1.16b, v2.16b, v2.16b, #4; "
         "dup v1.4s, v2.s[0]; mov v1.s[3], v2.s[1]; "
         "zip1 v1.4s, v2.4s, v2.4s; "
         "dup v1.4s, v2.s[1]; "
         "rev64 v1.4s, v2.4s; ext v1.16b, v1.16b, v1.16b, #12; "
         "uzp2 v1.4s, v2.4s, v2.4s; zip1 v1.4s, v1.4s, v1.4s; "
         "zip2 v1.4s, v2.4s, v2.4s; ret"},
        {"operand orders: AndNot, Lt, Le, Ne, Select, ShlVar, InsertLane0",
         {6, 0, 0},
         {instruction(IrOp::AndNot, 4, 0, 1, 2), instruction(IrOp::Lt, 4, 0, 1, 2), instruction(IrOp::Le, 4, 0, 1, 2),
          instruction(IrOp::Ne, 4, 0, 1, 2), instruction(IrOp::Select, 4, 0, 1, 2, 0, 0, 3),
          instruction(IrOp::Select, 4, 1, 1, 2, 0, 0, 3), instruction(IrOp::Select, 4, 0, 1, 4, 0, 0, 4),
          instruction(IrOp::ShlVar, 4, 0, 1, 5), instruction(IrOp::InsertLane0, 4, 0, 1, 2)},
         "bic v0.16b, v2.16b, v1.16b; fcmgt v0.4s, v2.4s, v1.4s; fcmge v0.4s, v2.4s, v1.4s; "
         "fcmeq v0.4s, v1.4s, v2.4s; mvn v0.16b, v0.16b; "
         "mov v0.16b, v1.16b; bsl v0.16b, v2.16b, v3.16b; bsl v1.16b, v2.16b, v3.16b; mov v0.16b, v4.16b; "
         "dup v5.4s, v5.s[0]; ushl v0.4s, v1.4s, v5.4s; mov v0.s[0], v1.s[0]; ret"},
        {"images: SelectImage forwards and back, LoadIndirect lane 2",
         {2, 0x1080, 2},
         {instruction(IrOp::SelectImage, 4, 0, 0, 0, 0), instruction(IrOp::SelectImage, 4, 0, 0, 0, 2),
          instruction(IrOp::LoadIndirect, 1, 1, 0, 0, 0x204), instruction(IrOp::SelectImage, 4, 0, 0, 0, 1),
          instruction(IrOp::LoadIndirect, 1, 1, 0, 0, 1)},
         "ldr x10, [x1, #8]; ldr x11, [x10, #56]; sub x11, x11, #0x0; ldr x12, [x11]; add x11, x11, #0x80; "
         "ldr x12, [x11]; mov w13, v0.s[2]; ldr s1, [x12, x13, lsl #2]; sub x11, x11, #0x40; ldr x12, [x11]; "
         "mov w13, v0.s[0]; ldr b1, [x12, w13, uxtw]; ret"},
        {"a node input past the 16 bits of MOVZ takes its high half from a MOVK",
         {1, 0x80, 0},
         {assignedLoad(1, 0, IrKind::NodeInput, 4 * 20000 + 1)},
         "ldr x10, [x1, #8]; mov x2, #0x3884; movk x2, #0x1, lsl #16; ldr s0, [x10, w2, uxtw]; ret"},
        {"direct and fix-up forms by kind",
         {2, 0x80, 0},
         {assignedLoad(1, 0, IrKind::NodeInput, 4 * 3 + 1), assignedLoad(4, 0, IrKind::NodeInput, 4 * 1 + 1),
          assignedLoad(4, 1, IrKind::EngineValue, 0x44, 2u << 8), assignedStore(2, 1, IrKind::Variable3, 8), assignedLoad(4, 1, IrKind::Seed, 0),
          assignedLoad(4, 1, IrKind::Fixed, 57), assignedLoad(4, 1, IrKind::RandomPair, 31), assignedLoad(2, 1, IrKind::ImageEntry, 16)},
         "ldr x10, [x1, #8]; ldr s0, [x10, #16]; mov x2, #0x8; ldr q0, [x10, w2, uxtw]; mov x2, #0x2; "
         "ldr q1, [x10, w2, uxtw]; mov x2, #0x0; str d1, [x10, w2, uxtw]; ldr q1, [x1, #16]; ldr q1, [x0, #944]; "
         "ldr q1, [x0, #1456]; ldr d1, [x11, #16]; ret"},
    };
    return rows;
}

// Built on the first call and then reused; entry i belongs to frameRows()[i].
const GoldenTable& frameTable()
{
    static const GoldenTable table = [] {
        std::vector<Bytes> bytes;
        for (const FrameRow& row : frameRows()) {
            bytes.push_back(emitFunction(row.info, row.list).code);
        }
        return GoldenTable(DisassemblyTarget::Aarch64, std::move(bytes));
    }();
    return table;
}

// One objdump run for the table: every function is checked in one test.
TEST(Arm64EmitterGolden, Functions)
{
    REQUIRE_DISASSEMBLER(DisassemblyTarget::Aarch64);
    ASSERT_TRUE(frameTable().ok()) << frameTable().error();
    for (std::size_t i = 0; i < frameRows().size(); ++i) {
        const FrameRow& row = frameRows()[i];
        SCOPED_TRACE(row.built);
        EXPECT_EQ(TestKit::goldenMismatch(row.mnemonic, frameTable().text(i)), "");
        if (row.words != nullptr) {
            EXPECT_EQ(TestKit::hexWords(frameTable().bytes(i)), row.words);
        }
    }
}

TEST(Arm64Emitter, FixupsPointAtTheMovzWord)
{
    const EmittedFunction f = emitFunction({2, 0x81, 0}, {assignedLoad(4, 0, IrKind::Pool, 3),
                                                          assignedLoad(1, 1, IrKind::EngineValue, 0x44, 1u << 8),
                                                          assignedStore(4, 1, IrKind::Variable1, 4 * 5 + 2)});
    const std::int32_t kinds[] = {kFixupPoolImmediate, kFixupInputSlotImmediate, kFixupCategory1Immediate};
    // The variable reference 4 * 5 + 2 becomes target 5 + 2 = 7; the pool index and the input slot
    // pass unchanged.
    const std::uint64_t targets[] = {3, 0x44, 7};
    // The engine value's lane, 1 from the flags 1u << 8, stays in the instruction as its
    // immediate; the other two start at 0.
    const std::uint32_t placeholders[] = {0, 1, 0};
    ASSERT_EQ(f.fixups.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(f.fixups[i].kind, kinds[i]);
        EXPECT_EQ(f.fixups[i].target, targets[i]);
        std::uint32_t word = 0;
        std::memcpy(&word, &f.code[f.fixups[i].offset], 4);
        EXPECT_EQ(word, 0xD2800002u | placeholders[i] << 5) << "MOVZ x2, #placeholder";
    }
}

// The kit's loop-and-spill program in ARM64 form; fill: instructions of
// filler (v12 zeroed, which the program does anyway) after the break.
std::vector<IrInstruction> loopSpillProgram(std::size_t fill)
{
    namespace Loop = TestKit::LoopSpillProgram;
    // A round ends the loop when v1 > v3; otherwise v1 is multiplied by the value reloaded from
    // the spill slot and v4 grows by v6. The slot is written before the loop, so its value has to
    // survive every round.
    std::vector<IrInstruction> list = {
        assignedLoad(4, 1, IrKind::NodeInput, 0),
        assignedLoad(4, 2, IrKind::Fixed, 6),
        assignedStore(4, 2, IrKind::Spill, 0),
        assignedLoad(4, 3, IrKind::Pool, 0),
        instruction(IrOp::Zero, 4, 4),
        instruction(IrOp::LoopBegin, 4, 0, 0, 0, Loop::kLoopId),
        instruction(IrOp::Gt, 4, 5, 1, 3),
        instruction(IrOp::BreakIf, 1, 0, 5, 0, Loop::kLoopId),
        assignedLoad(4, 7, IrKind::Spill, 0),
        instruction(IrOp::Mul, 4, 1, 1, 7),
        assignedLoad(4, 6, IrKind::Fixed, 5),
        instruction(IrOp::Add, 4, 4, 4, 6),
        instruction(IrOp::LoopEnd, 4, 0, 0, 0, Loop::kLoopId),
        assignedStore(4, 1, IrKind::Output, 0),
        assignedStore(1, 4, IrKind::Variable1, Loop::kCountReference),
        instruction(IrOp::Zero, 4, 12), // v12: its lower half is among the saved d8 to d15
    };
    // Index 8 is the instruction right after BreakIf, which puts the filler between the break and
    // the loop end. Adding or removing an entry before it shifts this index.
    list.insert(list.begin() + 8, fill, instruction(IrOp::Zero, 4, 12));
    return list;
}

// Under emulation: every operand in a register, so 2.0 is reloaded from the
// spill slot, and v12 is written so d12 is among the saved registers. With
// 300,000 words of filler the break lies more than the 1 MiB a CBNZ reaches
// before its loop end: it goes through an island of B words. With 2,100
// registers the saved d registers lie past the 4095 doublewords a scaled
// offset holds and are addressed through x2.
TEST(Arm64Emitter, LoopsAndSpillsRunUnderEmulation)
{
    namespace Loop = TestKit::LoopSpillProgram;
    struct Case {
        std::uint32_t registers;
        std::size_t fill;
    };
    // 33 registers give one spill slot. The filler is 1,200,000 bytes against a reach of
    // 1,048,576. 2,100 registers give 2068 * 16 = 33,088 bytes of slots, so d8 is saved at
    // doubleword 4136.
    for (const Case c : {Case{33, 0}, Case{33, 300000}, Case{2100, 0}}) {
        SCOPED_TRACE(testing::Message() << c.registers << " registers, fill " << c.fill);
        const EmittedFunction f = emitFunction({c.registers, 0x181, 0}, loopSpillProgram(c.fill));
        // If the emitter dropped the repeated zeroing, the branch would be short and the filler
        // case would prove nothing.
        EXPECT_GT(f.code.size(), 4 * c.fill);
        TestKit::JitCall call;
        std::string error;
        ASSERT_TRUE(Loop::prepareCall(f.code, f.fixups, call, error)) << error;
        EXPECT_EQ(Loop::checkResult(TestKit::runJitCode(TestKit::JitMachine::Arm64, call)), "");
    }
}

} // namespace
