/*
 * Turns lowered IR with registers already assigned into x86 or x64 machine code, written straight
 * to the image cursor. Construction writes the prologue, each emit call appends the code for one
 * IR instruction in program order, and finish writes the epilogue. Most operations are looked up
 * in a table of single SSE instructions, while memory, image and loop operations have their own
 * handlers. Operands go through one resolver that picks a register, a spill slot, a block field or
 * a placeholder with a fix-up. The frame sizes set in the prologue are reused by spill addressing
 * and the epilogue, and the emitter tracks which image the cursor register points at, so calls
 * cannot be reordered.
 */
#include "linker/codegen/x86/x86_emitter.h"

#include "linker/codegen/core/ir_op.h"
#include "linker/codegen/x86/x86_abi_register_table.h"
#include "linker/image/binary_fixup_kinds.h"
#include "linker/image/image_cursor.h"

#include <algorithm>

namespace {

// Bits of the driver's flags word the emitter reads: a pool constant, the
// variable block, a loop, one of the four sampler states (images) used.
constexpr std::uint32_t kUsesPool = 0x1u;
// In 32-bit code this bit also decides whether ebx, the variable base there, is saved and
// restored.
constexpr std::uint32_t kUsesVariables = 0x80u;
// Bits 12 to 15, tested as one mask: a single image in use is enough to load the table pointer.
constexpr std::uint32_t kReadsImages = 0xF000u;
// Images or loops: the scratch register (and in 32-bit code the image
// registers) is used and saved.
constexpr std::uint32_t kUsesScratch = kReadsImages | 0x100u;

// The architectural limit for one x86 instruction, so a reservation of this size holds any single
// instruction.
constexpr std::uint32_t kLongestInstruction = 15;
// The low bits are clear so that an engine value can OR its lane number in: lane 2 gives
// 0x40000002.
constexpr std::int32_t kPlaceholder = 0x40000000;
// The size of JitImageEntry, which is the same for both pointer widths; moving the image cursor by
// n entries adds n * 64.
constexpr std::int32_t kImageEntryBytes = 64;
// Offset of imageTable in the variable block, 56 in 32-bit and 64-bit code alike.
constexpr std::int32_t kImageTableOffset = 56;
// xmm6 and up are preserved in the Windows convention.
constexpr std::uint32_t kFirstSavedXmm = 6;

namespace Op = X86Op;
namespace Col = X86AbiColumn;
namespace G = X86Gpr;

// The instructions that are one SSE form on d and one operand: which
// operand (0 = a, 1 = b) and the immediate byte they carry, if any.
struct SseRow {
    IrOp op;
    X86Opcode code;
    std::uint8_t operand;
    // Wider than a byte so that -1 stays distinct from real immediates such as 0xDD.
    std::int16_t imm8; // -1: none
};

// These are two-operand forms that overwrite d. A row with operand 1 names only b, so a must
// already be in d: Sub computes d = d - b, and AndNot computes ~d & b. Shuffle control 0x88 takes
// lanes 0 and 2 of d, then lanes 0 and 2 of b; 0xDD takes lanes 1 and 3. PMULLD, PMINSD, PMAXSD
// and ROUNDPS need SSE4.1, which the emitter does not test, so the lowering must emit those ops
// only where it is available.
constexpr SseRow kSseRows[] = {
    // op                  opcode            operand imm8
    {IrOp::Move,          Op::kMovdqaLoad,  0, -1},
    {IrOp::InsertLane0,   Op::kMovss,       1, -1},
    {IrOp::UnpackLo64,    Op::kPunpcklqdq,  1, -1},
    {IrOp::UnpackHi64,    Op::kPunpckhqdq,  1, -1},
    {IrOp::UnpackLo32,    Op::kPunpckldq,   1, -1},
    {IrOp::UnpackHi32,    Op::kPunpckhdq,   1, -1},
    {IrOp::UnpackLo16,    Op::kPunpcklwd,   1, -1},
    {IrOp::UnpackHi16,    Op::kPunpckhwd,   1, -1},
    {IrOp::UnpackLo8,     Op::kPunpcklbw,   1, -1},
    {IrOp::UnpackHi8,     Op::kPunpckhbw,   1, -1},
    {IrOp::EvenLanes,     Op::kShufps,      1, 0x88},
    {IrOp::OddLanes,      Op::kShufps,      1, 0xDD},
    {IrOp::ShlVar,        Op::kPslld,       1, -1},
    {IrOp::SarVar,        Op::kPsrad,       1, -1},
    {IrOp::ShrVar,        Op::kPsrld,       1, -1},
    {IrOp::And,           Op::kPand,        1, -1},
    {IrOp::AndNot,        Op::kPandn,       1, -1},
    {IrOp::Or,            Op::kPor,         1, -1},
    {IrOp::Xor,           Op::kPxor,        1, -1},
    {IrOp::IntToFloat,    Op::kCvtdq2ps,    0, -1},
    {IrOp::FloatToInt,    Op::kCvttps2dq,   0, -1},
    {IrOp::Add,           Op::kAddps,       1, -1},
    {IrOp::Sub,           Op::kSubps,       1, -1},
    {IrOp::Mul,           Op::kMulps,       1, -1},
    {IrOp::Div,           Op::kDivps,       1, -1},
    {IrOp::Rcp,           Op::kRcpps,       0, -1},
    {IrOp::IAdd,          Op::kPaddd,       1, -1},
    {IrOp::ISub,          Op::kPsubd,       1, -1},
    {IrOp::MulEvenU32,    Op::kPmuludq,     1, -1},
    {IrOp::IMul,          Op::kPmulld,      1, -1},
    // CMPPS predicates; Ge and Gt are NLT and NLE, true for NaN operands.
    {IrOp::Eq,            Op::kCmpps,       1, 0},
    {IrOp::Ne,            Op::kCmpps,       1, 4},
    {IrOp::Lt,            Op::kCmpps,       1, 1},
    {IrOp::Le,            Op::kCmpps,       1, 2},
    {IrOp::Ge,            Op::kCmpps,       1, 5},
    {IrOp::Gt,            Op::kCmpps,       1, 6},
    {IrOp::IEq,           Op::kPcmpeqd,     1, -1},
    // ROUNDPS modes: 2 up, 1 down, 0 nearest even, 3 toward zero.
    {IrOp::Ceil,          Op::kRoundps,     0, 2},
    {IrOp::Floor,         Op::kRoundps,     0, 1},
    {IrOp::RoundEven,     Op::kRoundps,     0, 0},
    {IrOp::Trunc,         Op::kRoundps,     0, 3},
    {IrOp::Rsqrt,         Op::kRsqrtps,     0, -1},
    {IrOp::Min,           Op::kMinps,       1, -1},
    {IrOp::Max,           Op::kMaxps,       1, -1},
    {IrOp::IMin,          Op::kPminsd,      1, -1},
    {IrOp::IMax,          Op::kPmaxsd,      1, -1},
    {IrOp::Sqrt,          Op::kSqrtps,      0, -1},
};

// Linear search by operation index; null means the operation has no single-instruction form here.
const SseRow* findSseRow(std::uint32_t op)
{
    for (const SseRow& row : kSseRows) {
        if (irOpIndex(row.op) == op) {
            return &row;
        }
    }
    return nullptr;
}

// The low two bits are a word offset added to the slot number in the bits above them: reference 22
// is 5 + 2 = slot 7, which is byte offset 28 in the variable block.
std::uint32_t slotOfReference(std::uint32_t reference) { return (reference >> 2) + (reference & 3); }

} // namespace

// The cursor and the program's instruction list are held by reference and must outlive the
// emitter. Bit 0 of the mode sets the encoder's mode, the number of xmm registers and the pointer
// width together.
X86Emitter::X86Emitter(const X86Mode& mode, ImageCursor& cursor, const GeneratedProgramInfo& info,
                       const IrProgram& program, std::uint32_t width)
    : x86Mode_(mode), cursor_(cursor), encoder_(cursor, (mode.mode & 1) != 0), instructions_(program.instructions),
      registersUsed_(info.registerCount), flags_(info.flags),
      outputStride_(4 * width), xmmCount_((mode.mode & 1) != 0 ? 16 : 8),
      rexW_(static_cast<std::uint8_t>(mode.mode & 1)), abi_(x86AbiRegisterTable[mode.mode & 3])
{
    // Runs last because it reads the flags, register counts and ABI row initialised above.
    prologue();
}

// The frame's pointer moves and stack adjustments each reserve their own
// longest form: with a large spill area every esp-relative move takes a
// 32-bit displacement (7 or 8 bytes), so a shared reservation would not
// hold the callee-saved stores of 32-bit code.
void X86Emitter::movePointer(unsigned reg, unsigned base, std::int32_t displacement)
{
    cursor_.reserve(kLongestInstruction);
    encoder_.gpr(X86IntOp::kMovLoad, x86MemoryOperand(reg, base, displacement), longMode());
}

// Here reg is the source and [base + displacement] the destination.
void X86Emitter::storePointer(unsigned reg, unsigned base, std::int32_t displacement)
{
    cursor_.reserve(kLongestInstruction);
    encoder_.gpr(X86IntOp::kMovStore, x86MemoryOperand(reg, base, displacement), longMode());
}

// ADD r/m, imm8 (83 /0) or imm32 (81 /0), REX.W in 64-bit code.
void X86Emitter::addImmediate(unsigned reg, std::int32_t value)
{
    // ADD changes the CPU flags, so this must not be used between the TEST and the conditional
    // jump of a break.
    cursor_.reserve(kLongestInstruction);
    encoder_.gprImmediate(X86IntOp::kAddExt, reg, value, longMode());
}

// Frame from the stack pointer up: spill slots first, so slot i is at 16 * i, then the saved
// registers. In 64-bit code these are the xmm registers followed by rbp; in 32-bit code the
// caller's esp, ebx, esi, edi and ebp. The epilogue reads the same offsets and must change
// together with this.
void X86Emitter::prologue()
{
    // Each register number past the real xmm registers gets a 16-byte slot: 19 registers in 64-bit
    // code leave 3 slots, 48 bytes.
    spillBytes_ = registersUsed_ > xmmCount_ ? 16 * (registersUsed_ - xmmCount_) : 0;
    cursor_.reserve(32);
    const std::int32_t spill = static_cast<std::int32_t>(spillBytes_);
    if (!longMode()) {
        // A 16-aligned frame below the caller's esp, which is kept at
        // [esp + spill] with the callee-saved registers the code uses.
        frameBytes_ = spillBytes_ + ((flags_ & kUsesScratch) != 0 ? 32 : 16) + 15;
        // eax carries the caller's esp until it is stored below. It is also the pool register in
        // 32-bit code, so the pool load has to come after that store.
        encoder_.gpr(X86IntOp::kMovLoad, x86RegisterOperand(G::kAx, G::kSp), false);
        addImmediate(G::kSp, -static_cast<std::int32_t>(frameBytes_));
        cursor_.reserve(kLongestInstruction);
        // Rounding down only enlarges the frame, by an amount known only at run time; this is why
        // the old esp is saved rather than recomputed.
        encoder_.gprImmediate(X86IntOp::kAndExt, G::kSp, -16, false);
        storePointer(G::kAx, G::kSp, spill);
        if ((flags_ & kUsesVariables) != 0) {
            storePointer(G::kBx, G::kSp, spill + 4);
        }
        if ((flags_ & kUsesScratch) != 0) {
            storePointer(G::kSi, G::kSp, spill + 8);
            storePointer(G::kDi, G::kSp, spill + 12);
            storePointer(G::kBp, G::kSp, spill + 16);
        }
    } else {
        // The 16 bytes hold rbp and keep the size a multiple of 16. With 18 registers in mode 3
        // the frame is 32 spill + 160 xmm + 16 + 8 = 216 bytes, with rbp at offset 192.
        frameBytes_ = spillBytes_ + ((flags_ & kUsesScratch) != 0 ? 16 : 0);
        if ((x86Mode_.mode & 3) == 3) {
            const std::uint32_t used = std::min(xmmCount_, registersUsed_);
            // Registers are counted from xmm0, so 9 in use means xmm6 to xmm8 are saved, and 6 or
            // fewer means none.
            savedXmm_ = used > kFirstSavedXmm ? used - kFirstSavedXmm : 0;
            xmmSaveBytes_ = 16 * savedXmm_;
            frameBytes_ += xmmSaveBytes_;
        }
        // With a frame, rsp (8 below a multiple of 16 on entry) is realigned.
        if (frameBytes_ != 0) {
            // The sum so far is a multiple of 16, so the extra 8 puts rsp on a 16-byte boundary,
            // which the MOVDQA saves and spill accesses require.
            frameBytes_ += 8;
            addImmediate(G::kSp, -static_cast<std::int32_t>(frameBytes_));
            saveXmm();
            if ((flags_ & kUsesScratch) != 0) {
                storePointer(G::kBp, G::kSp, spill + static_cast<std::int32_t>(xmmSaveBytes_));
            }
        }
    }
    // The pool and variable registers differ from the state register in every ABI row, so these
    // loads leave the state pointer intact for the second load and for later output and seed
    // accesses.
    if ((flags_ & kUsesPool) != 0) {
        movePointer(abi(Col::kPool), abi(Col::kState), 0);
    }
    if ((flags_ & kUsesVariables) != 0) {
        movePointer(abi(Col::kVariables), abi(Col::kState), longMode() ? 8 : 4);
    }
    // Reads through the variable base, so it follows that load; a program that reads images must
    // have the variables flag set as well.
    reloadImageBase();
}

// Does nothing outside mode 3, where savedXmm_ stays 0. The saves start right above the spill
// slots.
void X86Emitter::saveXmm()
{
    for (std::uint32_t i = 0; i < savedXmm_; ++i) {
        cursor_.reserve(16);
        encoder_.sse(Op::kMovdqaStore,
                     x86MemoryOperand(kFirstSavedXmm + i, G::kSp, static_cast<std::int32_t>(spillBytes_ + 16 * i)));
    }
}

// Must run before the stack pointer is moved back, with the same offsets as saveXmm.
void X86Emitter::restoreXmm()
{
    for (std::uint32_t i = 0; i < savedXmm_; ++i) {
        cursor_.reserve(16);
        encoder_.sse(Op::kMovdqaLoad,
                     x86MemoryOperand(kFirstSavedXmm + i, G::kSp, static_cast<std::int32_t>(spillBytes_ + 16 * i)));
    }
}

// Every loop iteration and the code after a loop start from entry 0 of the
// image table, with no data pointer loaded.
void X86Emitter::reloadImageBase()
{
    if ((flags_ & kReadsImages) == 0) {
        return;
    }
    movePointer(abi(Col::kImageCursor), abi(Col::kVariables), kImageTableOffset);
    // Makes the next selectImage load the data pointer even for entry 0. Code at a loop head or
    // exit is reached from several places where the cursor may differ, so what was known about it
    // no longer holds.
    currentImage_ = kIrNone;
}

void X86Emitter::epilogue()
{
    const std::int32_t spill = static_cast<std::int32_t>(spillBytes_);
    if (!longMode()) {
        if ((flags_ & kUsesScratch) != 0) {
            movePointer(G::kDi, G::kSp, spill + 12);
            movePointer(G::kBp, G::kSp, spill + 16);
            movePointer(G::kSi, G::kSp, spill + 8);
        }
        if ((flags_ & kUsesVariables) != 0) {
            movePointer(G::kBx, G::kSp, spill + 4);
        }
        // Last, because the other restores address the frame through esp; it also undoes the
        // alignment step.
        movePointer(G::kSp, G::kSp, spill);
    } else if (frameBytes_ != 0) {
        // A function without a frame skips all of this and only returns.
        restoreXmm();
        if ((flags_ & kUsesScratch) != 0) {
            movePointer(G::kBp, G::kSp, spill + static_cast<std::int32_t>(xmmSaveBytes_));
        }
        addImmediate(G::kSp, static_cast<std::int32_t>(frameBytes_));
    }
    cursor_.reserve(1);
    encoder_.ret();
}

// Every loop must be closed by now: clearing the maps drops any break site that was not patched.
// The frame and spill sizes stay readable.
void X86Emitter::finish()
{
    epilogue();
    loopStart_.clear();
    breakSites_.clear();
}

// Register-direct, a load folded into the operand, or a spill slot.
X86Operand X86Emitter::operand(const IrInstruction& instruction, unsigned index) const
{
    const std::uint32_t r = index == 0 ? instruction.registerA : instruction.registerB;
    const std::uint32_t d = instruction.destinationRegister;
    if (r < xmmCount_) {
        return x86RegisterOperand(d, r);
    }
    // No register means the operand's Load was folded into this instruction, so the address comes
    // from the Load it refers to. This has to be tested before the spill case, which would take
    // the marker for a slot number.
    if (r == kIrNone) {
        const IrInstruction& load = instructions_[index == 0 ? instruction.operandA : instruction.operandB];
        return memoryOperand(d, load.flags, load.imm, load.width);
    }
    // In 64-bit code register 17 is spill slot 1, at [rsp + 16].
    return memoryOperand(d, IrKind::Spill, r - xmmCount_, 4);
}

// Blocks with a fixed layout give a final displacement; pool constants, engine values and variable
// spaces give a placeholder plus the fix-up kind and target that the linker needs to replace it.
X86Operand X86Emitter::memoryOperand(unsigned reg, std::uint32_t flags, std::uint32_t imm,
                                     std::uint32_t width) const
{
    auto direct = [&](unsigned base, std::int64_t displacement) {
        return x86MemoryOperand(reg, base, static_cast<std::int32_t>(displacement));
    };
    auto fixup = [&](unsigned base, std::int32_t placeholder, std::int32_t kind, std::uint64_t target) {
        X86Operand operand = x86FixupOperand(reg, base, placeholder, static_cast<std::uint32_t>(kind), target);
        operand.scalar = width == 1 ? 1 : 0;
        return operand;
    };
    switch (flags & IrFlag::KindMask) {
    // At width 1 the stride is 4, so output 3 is at 32 + 12 = 44.
    case IrKind::Output: return direct(abi(Col::kState), 32 + std::int64_t{imm} * outputStride_);
    case IrKind::Spill: return direct(G::kSp, 16 * std::int64_t{imm});
    // The + 2 skips the 32 unused bytes at the head of the constant block: constant 5 is at 112.
    case IrKind::Fixed: return direct(abi(Col::kConstants), 16 * (std::int64_t{imm} + 2));
    case IrKind::Pool: return fixup(abi(Col::kPool), kPlaceholder, kFixupPoolDisplacement, imm);
    case IrKind::NodeInput: {
        X86Operand operand = direct(abi(Col::kVariables), 4 * std::int64_t{slotOfReference(imm)});
        operand.scalar = width == 1 ? 1 : 0;
        return operand;
    }
    // The lane travels in the low two bits of the placeholder, while the fix-up target names the
    // value itself.
    case IrKind::EngineValue:
        return fixup(abi(Col::kVariables), kPlaceholder | static_cast<std::int32_t>((flags >> IrFlag::LaneShift) & 3),
                     kFixupInputSlotDisplacement, imm);
    case IrKind::Variable1:
        return fixup(abi(Col::kVariables), kPlaceholder, kFixupCategory1Displacement, slotOfReference(imm));
    case IrKind::Variable2:
        return fixup(abi(Col::kVariables), kPlaceholder, kFixupCategory2Displacement, slotOfReference(imm));
    case IrKind::Variable3:
        return fixup(abi(Col::kVariables), kPlaceholder, kFixupCategory3Displacement, slotOfReference(imm));
    case IrKind::Seed: return direct(abi(Col::kState), 16);
    // 60 * 16 = 960, the start of the random constants.
    case IrKind::RandomPair: return direct(abi(Col::kConstants), 16 * (std::int64_t{imm} + 60));
    // imm is a byte offset into the entry, 32 for the wrap mask for example. The cursor must
    // already be on the right image, so a SelectImage has to precede this operand.
    case IrKind::ImageEntry: return direct(abi(Col::kImageCursor), imm);
    default: return direct(abi(Col::kState), 0);
    }
}

void X86Emitter::emit(const IrInstruction& instruction)
{
    // Covers one instruction; handlers that write more reserve again themselves.
    cursor_.reserve(kLongestInstruction);
    const std::uint32_t d = instruction.destinationRegister;
    switch (static_cast<IrOp>(instruction.op)) {
    // The result does not depend on the old contents of d, so no operand is read; the same holds
    // for comparing d with itself to get all ones.
    case IrOp::Zero: encoder_.sse(Op::kPxor, x86RegisterOperand(d, d)); return;
    case IrOp::Ones: encoder_.sse(Op::kPcmpeqd, x86RegisterOperand(d, d)); return;
    case IrOp::Load: load(instruction); return;
    case IrOp::Store: store(instruction); return;
    case IrOp::Shuffle: encoder_.sseImm8(Op::kPshufd, operand(instruction, 0), instruction.imm & 0xFF); return;
    // For immediate shifts the reg field holds an opcode extension that selects the shift, and d
    // moves to the r/m field. The shift is in place, so a must already be in d.
    case IrOp::ShlImm:
        encoder_.sseImm8(Op::kShiftImm, x86RegisterOperand(Op::kPslldImmExt, d), instruction.imm & 0xFF);
        return;
    case IrOp::SarImm:
        encoder_.sseImm8(Op::kShiftImm, x86RegisterOperand(Op::kPsradImmExt, d), instruction.imm & 0xFF);
        return;
    case IrOp::ShrImm:
        encoder_.sseImm8(Op::kShiftImm, x86RegisterOperand(Op::kPsrldImmExt, d), instruction.imm & 0xFF);
        return;
    case IrOp::SelectImage: selectImage(instruction.imm); return;
    case IrOp::LoadIndirect: loadIndirect(instruction); return;
    case IrOp::LoopBegin: loopBegin(instruction.imm); return;
    case IrOp::LoopEnd: loopEnd(instruction.imm); return;
    case IrOp::BreakIf: breakIf(instruction); return;
    default: break;
    }
    const SseRow* row = findSseRow(instruction.op);
    if (row == nullptr) {
        return; // never reaches the emitter: the lowering expands it
    }
    // An SSE instruction other than an unaligned move faults on a 16-byte memory operand off a
    // 16-byte boundary. Nothing is checked here, so only suitably aligned loads may be folded.
    const X86Operand source = operand(instruction, row->operand);
    if (row->imm8 < 0) {
        encoder_.sse(row->code, source);
    } else {
        encoder_.sseImm8(row->code, source, static_cast<std::uint32_t>(row->imm8));
    }
}

// A 16-byte access uses MOVDQA only where the address is known to be
// 16-byte aligned: a direct displacement that is a multiple of 16 from an
// aligned base, or a pool constant (whose 4-word rows start on multiples of
// 4 words). Engine values and variable spaces are placed by the linker at
// word granularity, so their resolved displacement may sit anywhere.
static bool alignedAccess(const X86Operand& operand, std::uint32_t flags)
{
    // The placeholder says nothing about the final address, so the operand kind decides.
    if (operand.fixupKind != 0) {
        return (flags & IrFlag::KindMask) == IrKind::Pool;
    }
    // Node input slot 4 is at offset 16 and counts as aligned, slot 1 at offset 4 does not. This
    // relies on the variable block itself starting on a 16-byte boundary.
    return operand.displacement % 16 == 0;
}

// Widths 1 and 2 clear the lanes they do not load. Any other width transfers a full 16 bytes.
void X86Emitter::load(const IrInstruction& instruction)
{
    const X86Operand memory =
        memoryOperand(instruction.destinationRegister, instruction.flags, instruction.imm, instruction.width);
    switch (instruction.width) {
    case 1: encoder_.sse(Op::kMovdToXmm, memory); return;
    case 2:
        // Both forms load the same 8 bytes; the REX.W move exists only in 64-bit code.
        if (longMode() && memory.displacement % 8 == 0) {
            encoder_.sse(Op::kMovdToXmm, memory, true);
        } else {
            encoder_.sse(Op::kMovsdLoad, memory);
        }
        return;
    default:
        encoder_.sse(alignedAccess(memory, instruction.flags) ? Op::kMovdqaLoad : Op::kMovdquLoad, memory);
        return;
    }
}

void X86Emitter::store(const IrInstruction& instruction)
{
    // The source register goes into the encoding without a spill lookup, so it must be a real xmm
    // register.
    const X86Operand memory = memoryOperand(instruction.registerA, instruction.flags, instruction.imm, instruction.width);
    switch (instruction.width) {
    case 1: encoder_.sse(Op::kMovdFromXmm, memory); return;
    case 2:
        if (longMode() && memory.displacement % 8 == 0) {
            encoder_.sse(Op::kMovdFromXmm, memory, true);
        } else {
            encoder_.sse(Op::kMovsdStore, memory);
        }
        return;
    default:
        encoder_.sse(alignedAccess(memory, instruction.flags) ? Op::kMovdqaStore : Op::kMovdquStore, memory);
        return;
    }
}

void X86Emitter::selectImage(std::uint32_t index)
{
    if (currentImage_ == index) {
        return;
    }
    // After a reload the cursor register is at entry 0, so no selection counts as base 0.
    const std::uint32_t base = currentImage_ == kIrNone ? 0 : currentImage_;
    if (index != base) {
        // Moves relative to the current entry: from image 1 to 3 adds 128, from 3 to 0 adds -192.
        addImmediate(abi(Col::kImageCursor),
                     (static_cast<std::int32_t>(index) - static_cast<std::int32_t>(base)) * kImageEntryBytes);
    }
    // The pixel address is the first field of the entry, so it is read after the cursor has moved.
    movePointer(abi(Col::kImageData), abi(Col::kImageCursor), 0);
    currentImage_ = index;
}

// Needs a SelectImage since the last image-base reload, because the reload leaves the data
// register unset.
void X86Emitter::loadIndirect(const IrInstruction& instruction)
{
    const unsigned index = abi(Col::kScratch);
    const unsigned data = abi(Col::kImageData);
    const unsigned d = instruction.destinationRegister;
    const std::uint32_t size = instruction.imm & 0xFF;
    // Lane 0 of a becomes the zero-extended element index.
    encoder_.sse(Op::kMovdFromXmm, x86RegisterOperand(instruction.registerA, index));
    // Shared by the two short instructions that the 1, 2 and 16 byte cases write.
    cursor_.reserve(kLongestInstruction);
    unsigned scale = size;
    // x86 addressing scales an index by 8 at most, so the index is doubled first: element 5
    // becomes 10, and 10 * 8 = 80 = 5 * 16.
    if (size == 16) {
        encoder_.gpr(X86IntOp::kAddLoad, x86RegisterOperand(index, index), longMode());
        scale = 8;
    }
    switch (size) {
    case 1:
    case 2:
        // The scratch register is both index and result, which is fine since the index is not
        // needed again. Zero extension leaves only the element's bits in lane 0.
        encoder_.gpr0F(size == 1 ? X86IntOp::kMovzxByte : X86IntOp::kMovzxWord,
                       x86IndexedOperand(index, data, index, scale), false);
        encoder_.sse(Op::kMovdToXmm, x86RegisterOperand(d, index));
        return;
    case 4: encoder_.sse(Op::kMovss, x86IndexedOperand(d, data, index, scale)); return;
    case 8: encoder_.sse(Op::kMovqLoad, x86IndexedOperand(d, data, index, scale)); return;
    // MOVAPS faults on a misaligned address, so 16-byte elements need pixel data that starts on a
    // 16-byte boundary.
    default: encoder_.sse(Op::kMovaps, x86IndexedOperand(d, data, index, scale)); return;
    }
}

void X86Emitter::loopBegin(std::uint32_t id)
{
    // Taken before the reload is written, so that the jump back runs the reload on every
    // iteration.
    loopStart_[id] = cursor_.position();
    reloadImageBase();
}

void X86Emitter::breakIf(const IrInstruction& instruction)
{
    const unsigned index = abi(Col::kScratch);
    // Only lane 0 decides, and any set bit in it leaves the loop, as a compare mask of all ones
    // does.
    encoder_.sse(Op::kMovdFromXmm, x86RegisterOperand(instruction.registerA, index));
    cursor_.reserve(2);
    encoder_.gpr(X86IntOp::kTest, x86RegisterOperand(index, index), false);
    cursor_.reserve(6);
    // The target is not known yet, so a 32-bit displacement of 0 is written and its position kept
    // under the loop's id for loopEnd to patch.
    breakSites_[instruction.imm].push_back(encoder_.jccRel32(X86Condition::kNotZero, 0));
}

// Breaks land just after the closing jump; the closing jump goes back to
// the loop's first instruction, the image-base reload.
void X86Emitter::loopEnd(std::uint32_t id)
{
    const std::uint64_t end = cursor_.position();
    for (std::uint64_t site : breakSites_[id]) {
        // The displacement counts from the end of its own 4 bytes, and the target is past the
        // 5-byte jump: (end + 5) - (site + 4) = end - site + 1. With site 100 and end 200 it is
        // 101, and 104 + 101 = 205.
        encoder_.patchRel32(site, static_cast<std::int32_t>(end - site + 1));
    }
    // Keeps a later loop with the same id from patching these sites again.
    breakSites_.erase(id);
    cursor_.reserve(5);
    // Also relative to the end of the jump: start 40 and end 200 give -165, and 205 - 165 = 40.
    encoder_.jmpRel32(static_cast<std::int32_t>(static_cast<std::int64_t>(loopStart_[id]) -
                                                static_cast<std::int64_t>(end) - 5));
    // Breaks land exactly here, so the reload runs whichever way the loop was left.
    reloadImageBase();
}
