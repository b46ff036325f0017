#include "linker/codegen/arm64/arm64_emitter.h"

#include "linker/codegen/core/ir_op.h"
#include "linker/image/binary_fixup_kinds.h"
#include "linker/image/image_cursor.h"

#include <algorithm>

namespace {

// Bits of the driver's flags word the emitter reads: a pool constant, the
// variable block, one of the four sampler states (images) used.
constexpr std::uint32_t kUsesPool = 0x1u;
constexpr std::uint32_t kUsesVariables = 0x80u;
constexpr std::uint32_t kReadsImages = 0xF000u;

constexpr std::uint32_t kImageEntryBytes = 64;
constexpr std::uint32_t kImageTableOffset = 56;
constexpr unsigned kFirstSavedFp = 8;
constexpr unsigned kLastSavedFp = 15;

namespace Op = Arm64Op;
namespace R = Arm64Reg;

// Three-register (d, a, b) and two-register (d, a) operations that are one
// word each.
struct WordRow {
    IrOp op;
    std::uint32_t opcode;
    bool readsB;
};

constexpr WordRow kWordRows[] = {
    {IrOp::InsertLane0, Op::kInsElement_S | 4u << 16, false}, // INS Vd.S[0], Va.S[0]
    {IrOp::UnpackLo64, Op::kZip1_2D, true},   {IrOp::UnpackHi64, Op::kZip2_2D, true},
    {IrOp::UnpackLo32, Op::kZip1_4S, true},   {IrOp::UnpackHi32, Op::kZip2_4S, true},
    {IrOp::UnpackLo16, Op::kZip1_8H, true},   {IrOp::UnpackHi16, Op::kZip2_8H, true},
    {IrOp::UnpackLo8, Op::kZip1_16B, true},   {IrOp::UnpackHi8, Op::kZip2_16B, true},
    {IrOp::EvenLanes, Op::kUzp1_4S, true},    {IrOp::OddLanes, Op::kUzp2_4S, true},
    {IrOp::And, Op::kAnd_16B, true},          {IrOp::Or, Op::kOrr_16B, true},
    {IrOp::Xor, Op::kEor_16B, true},          {IrOp::Not, Op::kNot_16B, false},
    {IrOp::IntToFloat, Op::kScvtf_4S, false}, {IrOp::FloatToInt, Op::kFcvtzs_4S, false},
    {IrOp::Add, Op::kFadd_4S, true},          {IrOp::Sub, Op::kFsub_4S, true},
    {IrOp::Mul, Op::kFmul_4S, true},          {IrOp::Div, Op::kFdiv_4S, true},
    {IrOp::Rcp, Op::kFrecpe_4S, false},       {IrOp::Abs, Op::kFabs_4S, false},
    {IrOp::Neg, Op::kFneg_4S, false},         {IrOp::IAdd, Op::kAdd_4S, true},
    {IrOp::ISub, Op::kSub_4S, true},          {IrOp::MulEvenU32, Op::kUmull_2D, true},
    {IrOp::IMul, Op::kMul_4S, true},          {IrOp::Eq, Op::kFcmeq_4S, true},
    {IrOp::Ge, Op::kFcmge_4S, true},          {IrOp::Gt, Op::kFcmgt_4S, true},
    {IrOp::IEq, Op::kCmeq_4S, true},          {IrOp::Ceil, Op::kFrintp_4S, false},
    {IrOp::Floor, Op::kFrintm_4S, false},     {IrOp::RoundEven, Op::kFrintn_4S, false},
    {IrOp::Trunc, Op::kFrintz_4S, false},     {IrOp::Rsqrt, Op::kFrsqrte_4S, false},
    {IrOp::Min, Op::kFminnm_4S, true},        {IrOp::Max, Op::kFmaxnm_4S, true},
    {IrOp::IMin, Op::kSmin_4S, true},         {IrOp::IMax, Op::kSmax_4S, true},
    {IrOp::Sqrt, Op::kFsqrt_4S, false},
};

const WordRow* findWordRow(std::uint32_t op)
{
    for (const WordRow& row : kWordRows) {
        if (irOpIndex(row.op) == op) {
            return &row;
        }
    }
    return nullptr;
}

std::uint32_t slotOfReference(std::uint32_t reference) { return (reference >> 2) + (reference & 3); }

// Opcodes of one access size: unsigned offset and register offset forms.
struct AccessForm {
    std::uint32_t bytes;
    std::uint32_t load, store, loadRegister, storeRegister;
};
constexpr AccessForm kAccessS{4, Op::kLdrS, Op::kStrS, Op::kLdrS_Uxtw, Op::kStrS_Uxtw};
constexpr AccessForm kAccessD{8, Op::kLdrD, Op::kStrD, Op::kLdrD_Uxtw, Op::kStrD_Uxtw};
constexpr AccessForm kAccessQ{16, Op::kLdrQ, Op::kStrQ, Op::kLdrQ_Uxtw, Op::kStrQ_Uxtw};

} // namespace

Arm64Emitter::Arm64Emitter(const void*, ImageCursor& cursor, const GeneratedProgramInfo& info,
                           const IrProgram&, std::uint32_t)
    : cursor_(cursor), encoder_(cursor), registersUsed_(info.registerCount),
      flags_(info.flags)
{
    spillBytes_ = registersUsed_ > vectorCount_ ? 16 * (registersUsed_ - vectorCount_) : 0;
    // The highest vector register in use decides how many of d8..d15 (the
    // callee-saved lower halves) are kept.
    const std::uint32_t used = std::min(registersUsed_, vectorCount_);
    if (used >= kFirstSavedFp + 1) {
        savedRegisters_ = std::min(used - 1, kLastSavedFp) - (kFirstSavedFp - 1);
    }
    frameBytes_ = (spillBytes_ + 8 * savedRegisters_ + 15) / 16 * 16;
    cursor_.reserve(16);
    if (frameBytes_ != 0) {
        subImmediate(R::kSp, R::kSp, frameBytes_);
        saveFpRegisters();
    }
    cursor_.reserve(12);
    if ((flags_ & kUsesPool) != 0) {
        encoder_.loadStoreOffset(Op::kLdrX, R::kX9, R::kX1, 0, 8);
    }
    if ((flags_ & kUsesVariables) != 0) {
        encoder_.loadStoreOffset(Op::kLdrX, R::kX10, R::kX1, 8, 8);
    }
    reloadImageBase();
}

// One ADD or SUB with the value in imm12, or two: the high part with
// LSL #12, then the low part (written even when it is 0).
void Arm64Emitter::immediateArithmetic(std::uint32_t low, std::uint32_t high, unsigned d, unsigned n,
                                       std::uint32_t value)
{
    cursor_.reserve(8);
    if (value <= 0xFFF) {
        encoder_.addSubImmediate(low, d, n, value);
        return;
    }
    encoder_.addSubImmediate(high, d, n, value >> 12);
    encoder_.addSubImmediate(low, d, d, value & 0xFFF);
}

void Arm64Emitter::subImmediate(unsigned d, unsigned n, std::uint32_t value)
{
    immediateArithmetic(Op::kSubImm_X, Op::kSubImmLsl12_X, d, n, value);
}

void Arm64Emitter::addImmediate(unsigned d, unsigned n, std::uint32_t value)
{
    immediateArithmetic(Op::kAddImm_X, Op::kAddImmLsl12_X, d, n, value);
}

// d8 and up sit above the spill area; past 4095 doublewords (about 2,000
// spill slots) their offsets take the register-offset form.
void Arm64Emitter::saveFpRegisters()
{
    for (std::uint32_t i = 0; i < savedRegisters_; ++i) {
        accessAt(kAccessD.store, kAccessD.storeRegister, 8, kFirstSavedFp + i, R::kSp,
                 spillBytes_ + 8 * std::uint64_t{i});
    }
}

void Arm64Emitter::restoreFpRegisters()
{
    for (std::uint32_t i = 0; i < savedRegisters_; ++i) {
        accessAt(kAccessD.load, kAccessD.loadRegister, 8, kFirstSavedFp + i, R::kSp,
                 spillBytes_ + 8 * std::uint64_t{i});
    }
}

void Arm64Emitter::reloadImageBase()
{
    if ((flags_ & kReadsImages) == 0) {
        return;
    }
    cursor_.reserve(4);
    encoder_.loadStoreOffset(Op::kLdrX, R::kX11, R::kX10, kImageTableOffset, 8);
    currentImage_ = kIrNone;
}

void Arm64Emitter::epilogue()
{
    if (frameBytes_ != 0) {
        restoreFpRegisters();
        addImmediate(R::kSp, R::kSp, frameBytes_);
    }
    cursor_.reserve(4);
    encoder_.ret();
}

void Arm64Emitter::finish()
{
    epilogue();
    loopStart_.clear();
    breakSites_.clear();
    breakIslands_.clear();
    oldestBreakSite_ = UINT64_MAX;
}

void Arm64Emitter::emit(const IrInstruction& instruction)
{
    keepBreaksInReach();
    cursor_.reserve(16);
    const unsigned d = instruction.destinationRegister;
    const unsigned a = instruction.registerA;
    const unsigned b = instruction.registerB;
    switch (static_cast<IrOp>(instruction.op)) {
    case IrOp::Zero: encoder_.oneRegister(Op::kMoviZero_2D, d); return;
    case IrOp::Ones: encoder_.oneRegister(Op::kMoviOnes_2D, d); return;
    case IrOp::Load: loadStore(instruction, true); return;
    case IrOp::Store: loadStore(instruction, false); return;
    case IrOp::Move: encoder_.threeRegister(Op::kOrr_16B, d, a, a); return;
    case IrOp::Shuffle: shuffle(d, a, instruction.imm & 0xFF); return;
    case IrOp::ShlImm:
    case IrOp::SarImm:
    case IrOp::ShrImm: shiftImmediate(instruction); return;
    case IrOp::ShlVar:
        // USHL shifts each lane by its own count; lane 0 of b is the count
        // of every lane, so b is broadcast in place first.
        encoder_.dupElement(b, b, 0);
        encoder_.threeRegister(Op::kUshl_4S, d, a, b);
        return;
    case IrOp::AndNot: encoder_.threeRegister(Op::kBic_16B, d, b, a); return; // b AND NOT a
    case IrOp::Select: select(instruction); return;
    case IrOp::Ne:
        encoder_.threeRegister(Op::kFcmeq_4S, d, a, b);
        encoder_.twoRegister(Op::kNot_16B, d, d);
        return;
    case IrOp::Lt: encoder_.threeRegister(Op::kFcmgt_4S, d, b, a); return;
    case IrOp::Le: encoder_.threeRegister(Op::kFcmge_4S, d, b, a); return;
    case IrOp::SelectImage: selectImage(instruction.imm); return;
    case IrOp::LoadIndirect: loadIndirect(instruction); return;
    case IrOp::LoopBegin: loopBegin(instruction.imm); return;
    case IrOp::LoopEnd: loopEnd(instruction.imm); return;
    case IrOp::BreakIf: breakIf(instruction); return;
    default: break;
    }
    const WordRow* row = findWordRow(instruction.op);
    if (row == nullptr) {
        return; // expanded by the lowering for this target
    }
    if (row->readsB) {
        encoder_.threeRegister(row->opcode, d, a, b);
    } else {
        encoder_.twoRegister(row->opcode, d, a);
    }
}

// Direct form: one LDR/STR with a scaled unsigned offset. Fix-up form (and
// any direct offset the scaled form cannot hold): MOVZ x2 with the byte
// offset (for a fix-up its placeholder, which the linker turns into the
// byte offset), then LDR/STR [base, w2, UXTW].
void Arm64Emitter::loadStore(const IrInstruction& instruction, bool isLoad)
{
    const unsigned reg = isLoad ? instruction.destinationRegister : instruction.registerA;
    const std::uint32_t kind = instruction.flags & IrFlag::KindMask;
    const std::uint32_t c = instruction.imm;
    const AccessForm& access = kind == IrKind::Spill || instruction.width >= 3 ? kAccessQ
                               : instruction.width == 2                       ? kAccessD
                                                                              : kAccessS;
    unsigned base = R::kX1;
    std::uint64_t offset = 0;
    std::int32_t fixupKind = 0;
    std::uint64_t target = 0;
    switch (kind) {
    case IrKind::Output: base = R::kX1; offset = 32 + 4 * std::uint64_t{c}; break;
    case IrKind::Spill: base = R::kSp; offset = 16 * std::uint64_t{c}; break;
    case IrKind::Fixed: base = R::kX0; offset = 16 * (std::uint64_t{c} + 2); break;
    case IrKind::Pool: base = R::kX9; fixupKind = kFixupPoolImmediate; target = c; break;
    case IrKind::NodeInput: base = R::kX10; offset = 4 * std::uint64_t{slotOfReference(c)}; break;
    case IrKind::EngineValue:
        base = R::kX10;
        fixupKind = kFixupInputSlotImmediate;
        target = c;
        offset = (instruction.flags >> IrFlag::LaneShift) & 3;
        break;
    case IrKind::Variable1: base = R::kX10; fixupKind = kFixupCategory1Immediate; target = slotOfReference(c); break;
    case IrKind::Variable2: base = R::kX10; fixupKind = kFixupCategory2Immediate; target = slotOfReference(c); break;
    case IrKind::Variable3: base = R::kX10; fixupKind = kFixupCategory3Immediate; target = slotOfReference(c); break;
    case IrKind::Seed: base = R::kX1; offset = 16; break;
    case IrKind::RandomPair: base = R::kX0; offset = 16 * (std::uint64_t{c} + 60); break;
    case IrKind::ImageEntry: base = R::kX11; offset = c; break;
    default: return;
    }
    if (fixupKind == 0) {
        accessAt(isLoad ? access.load : access.store, isLoad ? access.loadRegister : access.storeRegister,
                 access.bytes, reg, base, offset);
        return;
    }
    cursor_.reserve(12);
    cursor_.addFixup(fixupKind, target);
    // A fix-up's placeholder always fits MOVZ; the linker refuses a resolved
    // offset that does not.
    encoder_.movz(R::kX2, static_cast<std::uint32_t>(offset & 0xFFFF));
    encoder_.loadStoreRegister(isLoad ? access.loadRegister : access.storeRegister, reg, base, R::kX2);
}

// A direct offset: one LDR/STR when the scaled form holds it, else MOVZ x2
// (and a MOVK for an offset past 16 bits: a node input or spill slot
// number from the graph) and the register-offset form.
void Arm64Emitter::accessAt(std::uint32_t opcode, std::uint32_t registerOpcode, std::uint32_t bytes, unsigned reg,
                            unsigned base, std::uint64_t offset)
{
    cursor_.reserve(12);
    if (offset % bytes == 0 && offset / bytes <= 0xFFF) {
        encoder_.loadStoreOffset(opcode, reg, base, static_cast<std::uint32_t>(offset), bytes);
        return;
    }
    encoder_.movz(R::kX2, static_cast<std::uint32_t>(offset & 0xFFFF));
    if (offset > 0xFFFF) {
        encoder_.movkHigh(R::kX2, static_cast<std::uint32_t>(offset >> 16));
    }
    encoder_.loadStoreRegister(registerOpcode, reg, base, R::kX2);
}

// Lane i of d = lane ((imm >> 2i) & 3) of a. The immediates the lowering
// gives this target have short sequences; any other is built lane by lane
// (which needs d apart from a).
void Arm64Emitter::shuffle(unsigned d, unsigned a, std::uint32_t imm)
{
    switch (imm) {
    case 0x00: encoder_.dupElement(d, a, 0); return;
    case 0x01:
    case 0x02:
    case 0x03:
        encoder_.dupElement(d, a, 0);
        encoder_.insElement(d, 0, a, imm);
        return;
    case 0x28:
        encoder_.threeRegister(Op::kTrn1_4S, d, a, a);
        encoder_.ext(d, d, d, 4);
        return;
    case 0x39: encoder_.ext(d, a, a, 4); return;
    case 0x40:
        encoder_.dupElement(d, a, 0);
        encoder_.insElement(d, 3, a, 1);
        return;
    case 0x50: encoder_.threeRegister(Op::kZip1_4S, d, a, a); return;
    case 0x55: encoder_.dupElement(d, a, 1); return;
    case 0xC6:
        encoder_.twoRegister(Op::kRev64_4S, d, a);
        encoder_.ext(d, d, d, 12);
        return;
    case 0xF5:
        encoder_.threeRegister(Op::kUzp2_4S, d, a, a);
        encoder_.threeRegister(Op::kZip1_4S, d, d, d);
        return;
    case 0xFA: encoder_.threeRegister(Op::kZip2_4S, d, a, a); return;
    default: break;
    }
    if (d == a) {
        return;
    }
    encoder_.dupElement(d, a, imm & 3);
    for (unsigned lane = 1; lane < 4; ++lane) {
        encoder_.insElement(d, lane, a, (imm >> (2 * lane)) & 3);
    }
}

// SHL takes counts 0 to 31 and SSHR/USHR 1 to 32. A right shift by 0 is a
// copy; counts past the lane width give what the x86 shifts give: 0 for
// the logical shifts, the sign in every bit for the arithmetic one.
void Arm64Emitter::shiftImmediate(const IrInstruction& instruction)
{
    const unsigned d = instruction.destinationRegister;
    const unsigned a = instruction.registerA;
    const std::uint32_t count = instruction.imm & 0xFF;
    switch (static_cast<IrOp>(instruction.op)) {
    case IrOp::ShlImm:
        if (count >= 32) {
            encoder_.oneRegister(Op::kMoviZero_2D, d);
        } else {
            encoder_.shiftLeft(Op::kShl_4S, d, a, count);
        }
        return;
    default: {
        const std::uint32_t opcode = static_cast<IrOp>(instruction.op) == IrOp::SarImm ? Op::kSshr_4S : Op::kUshr_4S;
        if (count == 0) {
            encoder_.threeRegister(Op::kOrr_16B, d, a, a);
        } else {
            encoder_.shiftRight(opcode, d, a, std::min<std::uint32_t>(count, 32));
        }
        return;
    }
    }
}

// BSL keeps the mask in d: d = (d AND b) OR (NOT d AND c).
void Arm64Emitter::select(const IrInstruction& instruction)
{
    const unsigned d = instruction.destinationRegister;
    const unsigned a = instruction.registerA;
    const unsigned b = instruction.registerB;
    const unsigned c = instruction.registerC;
    if (b == c) {
        encoder_.threeRegister(Op::kOrr_16B, d, b, b);
        return;
    }
    if (d != a) {
        encoder_.threeRegister(Op::kOrr_16B, d, a, a);
    }
    encoder_.threeRegister(Op::kBsl_16B, d, b, c);
}

void Arm64Emitter::selectImage(std::uint32_t index)
{
    if (currentImage_ == index) {
        return;
    }
    const std::uint32_t base = currentImage_ == kIrNone ? 0 : currentImage_;
    if (base < index) {
        addImmediate(R::kX11, R::kX11, (index - base) * kImageEntryBytes);
    } else {
        subImmediate(R::kX11, R::kX11, (base - index) * kImageEntryBytes);
    }
    cursor_.reserve(4);
    encoder_.loadStoreOffset(Op::kLdrX, R::kX12, R::kX11, 0, 8);
    currentImage_ = index;
}

void Arm64Emitter::loadIndirect(const IrInstruction& instruction)
{
    const unsigned d = instruction.destinationRegister;
    const std::uint32_t size = instruction.imm & 0xFF;
    encoder_.umov(R::kX13, instruction.registerA, (instruction.imm >> 8) & 3);
    std::uint32_t opcode = Op::kLdrQ_Lsl;
    switch (size) {
    case 1: opcode = Op::kLdrB_Uxtw; break;
    case 2: opcode = Op::kLdrH_Lsl; break;
    case 4: opcode = Op::kLdrS_Lsl; break;
    case 8: opcode = Op::kLdrD_Lsl; break;
    default: break;
    }
    encoder_.loadStoreRegister(opcode, d, R::kX12, R::kX13);
}

void Arm64Emitter::loopBegin(std::uint32_t id)
{
    loopStart_[id] = cursor_.position();
    reloadImageBase();
}

void Arm64Emitter::breakIf(const IrInstruction& instruction)
{
    encoder_.umov(R::kX13, instruction.registerA, 0);
    const std::uint64_t site = encoder_.cbnz(R::kX13, 0);
    breakSites_[instruction.imm].push_back(site);
    oldestBreakSite_ = oldestBreakSite_ < site ? oldestBreakSite_ : site;
}

// Half the CBNZ's reach: the rest holds one IR instruction's words and an
// island word for every waiting break (each break takes two words, so no
// more than this distance's worth of them can wait).
constexpr std::uint64_t kIslandDistance = std::uint64_t{1} << 19;

void Arm64Emitter::keepBreaksInReach()
{
    if (oldestBreakSite_ == UINT64_MAX || cursor_.position() - oldestBreakSite_ < kIslandDistance) {
        return;
    }
    std::size_t waiting = 0;
    for (const auto& [id, sites] : breakSites_) {
        waiting += sites.size();
    }
    cursor_.reserve(4 * (waiting + 1));
    encoder_.b(static_cast<std::int32_t>(waiting + 1)); // over the island
    for (auto& [id, sites] : breakSites_) {
        std::vector<std::uint64_t>& islands = breakIslands_[id];
        for (std::uint64_t site : sites) {
            const std::uint64_t island = encoder_.b(0);
            encoder_.patchCbnz(site, static_cast<std::int32_t>((island - site) / 4));
            islands.push_back(island);
        }
    }
    breakSites_.clear();
    oldestBreakSite_ = UINT64_MAX;
}

// Breaks land just after the closing branch back to the loop start.
void Arm64Emitter::loopEnd(std::uint32_t id)
{
    const std::uint64_t end = cursor_.position();
    for (std::uint64_t site : breakSites_[id]) {
        encoder_.patchCbnz(site, static_cast<std::int32_t>((end - site + 4) / 4));
    }
    for (std::uint64_t island : breakIslands_[id]) {
        encoder_.patchB(island, static_cast<std::int32_t>((end - island + 4) / 4));
    }
    breakSites_.erase(id);
    breakIslands_.erase(id);
    oldestBreakSite_ = UINT64_MAX;
    for (const auto& [other, sites] : breakSites_) {
        for (std::uint64_t site : sites) {
            oldestBreakSite_ = oldestBreakSite_ < site ? oldestBreakSite_ : site;
        }
    }
    cursor_.reserve(4);
    encoder_.b(static_cast<std::int32_t>((static_cast<std::int64_t>(loopStart_[id]) - static_cast<std::int64_t>(end)) / 4));
    reloadImageBase();
}
