/*
 * Turns a program's instructions into a shader model 4 pixel shader inside a DXBC container. The
 * constructor lays out the constant buffer, writes the prefix, the container head with placeholder
 * sizes and the declarations, and zeroes the variable temps. emit is then called for each
 * instruction in program order; sources whose producer was folded are rebuilt in place as
 * immediates, constant buffer reads or modified registers. finish closes the program, patches
 * sizes and checksum, and appends the symbol table. Register numbers depend on frame_ and the
 * symbol rows, which therefore must not change between construction and finish.
 */
#include "linker/codegen/dxbc/dxbc_writer.h"

#include "linker/codegen/shader/shader_ir.h"
#include "linker/codegen/dxbc/dxbc_checksum.h"
#include "linker/function/ir_program.h"
#include "linker/function/program_constant_rows.h"
#include "linker/image/image_cursor.h"

#include <algorithm>
#include <bit>

namespace {

// Shader model 4 opcodes this writer uses.
namespace Op {
constexpr std::uint32_t Add = 0;
constexpr std::uint32_t And = 1;
// The opcode alone does not say which way the test goes; emit passes testNonZero to set bit 18.
constexpr std::uint32_t BreakcNz = 3;
constexpr std::uint32_t Div = 14;
constexpr std::uint32_t Eq = 24;
constexpr std::uint32_t Exp = 25;
constexpr std::uint32_t Ftoi = 27;
constexpr std::uint32_t Ge = 29;
constexpr std::uint32_t IAdd = 30;
constexpr std::uint32_t IEq = 32;
constexpr std::uint32_t IShl = 41;
constexpr std::uint32_t IShr = 42;
constexpr std::uint32_t Itof = 43;
constexpr std::uint32_t Log = 47;
constexpr std::uint32_t Lt = 49;
constexpr std::uint32_t Min = 51;
constexpr std::uint32_t Max = 52;
constexpr std::uint32_t Mov = 54;
constexpr std::uint32_t Movc = 55;
constexpr std::uint32_t Mul = 56;
constexpr std::uint32_t Ne = 57;
constexpr std::uint32_t Not = 59;
constexpr std::uint32_t Or = 60;
constexpr std::uint32_t Ret = 62;
constexpr std::uint32_t RoundNe = 64;
constexpr std::uint32_t RoundNi = 65;
constexpr std::uint32_t RoundPi = 66;
constexpr std::uint32_t RoundZ = 67;
constexpr std::uint32_t Rsq = 68;
constexpr std::uint32_t Sample = 69;
constexpr std::uint32_t Sqrt = 75;
constexpr std::uint32_t SinCos = 77;
constexpr std::uint32_t UMul = 81;
constexpr std::uint32_t UShr = 85;
constexpr std::uint32_t Xor = 87;
} // namespace Op

// Single-token instructions.
constexpr std::uint32_t kLoopToken = 0x01000030;
constexpr std::uint32_t kEndLoopToken = 0x01000016;
// The top byte is the length, one token, as in the two loop tokens.
constexpr std::uint32_t kRetToken = 0x01000000 | Op::Ret;

// The fixed part: prefix, container header, both signature chunks, the SHDR
// chunk header, version and length tokens, dcl_input_ps and dcl_output.
constexpr std::uint32_t kFixedPartSize = 200;

// Container bytes from the "DXBC" magic to the first SHDR token: header,
// chunk offsets, the two signatures and the SHDR chunk header. Sizes and
// checksum are placeholders until finish.
constexpr std::uint32_t kContainerHead[] = {
    0x43425844,                                     // "DXBC"
    0xBADF00D0, 0xBADF00D1, 0xBADF00D2, 0xBADF00D3, // checksum
    1,                                              // version
    0xBADF00D4,                                     // container size
    3,                                              // chunk count
    44, 96, 148,                                    // chunk offsets
    // ISGN: one element TEXCOORD0, float, register 0, mask xy.
    0x4E475349, 44, 1, 8, 32, 0, 0, 3, 0, 0x00000003,
    0x43584554, 0x44524F4F, 0xABABAB00,             // "TEXCOORD\0" + 0xAB padding
    // OSGN: one element SV_Target0, float, register 0, mask xyzw.
    0x4E47534F, 44, 1, 8, 32, 0, 0, 3, 0, 0x0000000F,
    0x545F5653, 0x65677261, 0xABAB0074,             // "SV_Target\0" + 0xAB padding
    // SHDR, data size to be patched.
    0x52444853, 0xBADF00D5,
};
// 168 is the offset of the first SHDR token from the start of the blob and 12 the size of the
// prefix. finish subtracts the same 168, and the chunk offsets 44, 96 and 148 follow from the
// table's layout, so a change to the table touches all of these.
static_assert(sizeof kContainerHead == 168 - 12);

// Both bits of the selector of every component in mask.
std::uint32_t selectorBits(std::uint32_t mask)
{
    // Example: mask 0xA (y and w) gives 0xCC.
    std::uint32_t bits = 0;
    for (unsigned i = 0; i < 4; ++i) {
        if ((mask >> i & 1) != 0) {
            bits |= 3u << (2 * i);
        }
    }
    return bits;
}

// The operand reads component i as component i for every component in mask.
bool isIdentityOn(std::uint32_t swizzle, std::uint32_t mask)
{
    for (unsigned i = 0; i < 4; ++i) {
        if ((mask >> i & 1) != 0 && (swizzle >> (2 * i) & 3) != i) {
            return false;
        }
    }
    return true;
}

// Looks only at the register, not at swizzle or modifier, so a caller that wants to drop a move
// has to check those as well.
bool isTemp(const DxbcOperand& operand, std::uint32_t index)
{
    return operand.type == DxbcOperandType::Temp && operand.values[0] == index;
}

// Ignores the swizzles, which lets writeTwoMove merge two reads of one register into a single
// swizzle. The modifier must match because one operand can carry only one. For a constant buffer
// both the buffer and the index are compared.
bool sameRegister(const DxbcOperand& a, const DxbcOperand& b)
{
    if (a.type != b.type || a.extended != b.extended || a.isImmediate()) {
        return false;
    }
    for (std::uint32_t i = 0; i < a.indexDimension(); ++i) {
        if (a.values[i] != b.values[i]) {
            return false;
        }
    }
    return true;
}

// Four values as an immediate of a width-w read: one value at width 1, else
// v0, v1, v[min(w-1, 2)], v[min(w-1, 3)].
DxbcOperand immediateOfWidth(const std::uint32_t* v, std::uint32_t w)
{
    if (w <= 1) {
        return DxbcOperand::immediate(v, 1);
    }
    // Width 2 gives v0, v1, v1, v1 and width 3 gives v0, v1, v2, v2, the same repetition as
    // widthSwizzle, so values beyond the width are not read.
    return DxbcOperand::immediate4(v[0], v[1], v[std::min<std::uint32_t>(w - 1, 2)], v[std::min<std::uint32_t>(w - 1, 3)]);
}

// Width 3 gives 0x7; widths above 4 give 0xF.
std::uint32_t widthMask(std::uint32_t width) { return (1u << std::min<std::uint32_t>(width, 4)) - 1; }

} // namespace

DxbcWriter::DxbcWriter(const void*, ImageCursor& cursor, const GeneratedProgramInfo& record, IrProgram& program)
    : cursor_(cursor), program_(program), frame_(cursor, record, program)
{
    const SymbolTable& symbols = program.symbols;
    prefixFlags_ = (frame_.usesSeed != 0 ? 0x10u : 0u) | (frame_.flags >> 12 & 0xF);
    // Constant buffer order: the seed if used, the node inputs, the engine values, then symbol
    // rows 1 and 2. With a seed, 2 node inputs, 3 engine values and rows of 1 and 4, the bases are
    // 3, 6 and 7 and the total is 11. Row 3 takes no place here because its variables live in
    // temps.
    engineValueBase_ = frame_.usesSeed + symbols.rows[0].count;
    space7Base_ = engineValueBase_ + static_cast<std::uint32_t>(symbols.list.size());
    space8Base_ = space7Base_ + symbols.rows[1].count;
    constantRegisterCount_ = space8Base_ + symbols.rows[2].count;
    // All ones marks a sampler state without a register; writeDeclarations fills in those that are
    // used.
    std::fill(std::begin(samplerRegister_), std::end(samplerRegister_), 0xFFFFFFFFu);

    const std::uint32_t temps = frame_.registerCount + frame_.variableTemps;
    // Counts the bytes put directly below and in writeDeclarations: 8 for the temp count, 16 for
    // the constant buffer, 12 for each sampler and 16 for each texture. A declaration added there
    // has to be added here too. Instructions reserve their own room.
    std::uint64_t room = kFixedPartSize + (temps > 0 ? 8 : 0) + (constantRegisterCount_ > 0 ? 16 : 0);
    room += 12 * std::uint64_t{static_cast<std::uint32_t>(std::popcount(frame_.flags >> 12 & 0xF))};
    room += 16 * std::uint64_t{frame_.textureCount};
    cursor_.reserve(room);

    cursor_.put(prefixFlags_);
    cursor_.put(constantRegisterCount_);
    // Placeholder for a size that finish patches.
    cursor_.put(std::uint32_t{0xBADF00DF});
    for (std::uint32_t word : kContainerHead) {
        cursor_.put(word);
    }
    cursor_.put(std::uint32_t{0x00000040}); // pixel shader 4.0
    cursor_.put(std::uint32_t{0xBADF00D6}); // program length
    writeDeclarations();
    zeroVariableTemps();
}

void DxbcWriter::writeDeclarations()
{
    for (std::uint32_t token : {0x03001062u, 0x00101032u, 0u}) { // dcl_input_ps linear v0.xy
        cursor_.put(token);
    }
    for (std::uint32_t token : {0x03000065u, 0x001020F2u, 0u}) { // dcl_output o0.xyzw
        cursor_.put(token);
    }
    if (constantRegisterCount_ > 0) { // dcl_constantbuffer cb0[n], immediateIndexed
        for (std::uint32_t token : {0x04000059u, 0x00208E46u, 0u, constantRegisterCount_}) {
            cursor_.put(token);
        }
    }
    // Variable temps are numbered after the registerCount ordinary ones, so the declared count has
    // to cover both.
    if (frame_.registerCount + frame_.variableTemps > 0) {
        cursor_.put(std::uint32_t{0x02000068});
        cursor_.put(frame_.registerCount + frame_.variableTemps);
    }
    std::uint32_t next = 0;
    for (std::uint32_t state = 0; state < 4; ++state) {
        if ((frame_.flags & CodeGenFlag::SamplerStateBase << state) == 0) {
            continue;
        }
        // Registers are handed out without gaps: if only states 0 and 2 are used, they become s0
        // and s1. writeSample looks the number up here.
        samplerRegister_[state] = next;
        for (std::uint32_t token : {0x0300005Au, 0x00106000u, next}) { // dcl_sampler s_i, mode_default
            cursor_.put(token);
        }
        ++next;
    }
    for (std::uint32_t i = 0; i < frame_.textureCount; ++i) { // dcl_resource_texture2d (float x4) t_i
        for (std::uint32_t token : {0x04001858u, 0x00107000u, i, 0x00005555u}) {
            cursor_.put(token);
        }
    }
}

// A variable (of the graph, a loop counter, the random state) reads 0 until
// it is stored, and may be read before any store; a temp register's first
// value is undefined, so every variable temp starts with mov r_k, l(0,0,0,0).
void DxbcWriter::zeroVariableTemps()
{
    for (std::uint32_t i = 0; i < frame_.variableTemps; ++i) {
        writeInstruction(Op::Mov, {DxbcOperand::tempMask(frame_.registerCount + i, 0xF), DxbcOperand::immediate4(0, 0, 0, 0)});
    }
}

void DxbcWriter::writeToken(std::uint32_t token)
{
    cursor_.reserve(4);
    cursor_.put(token);
}

void DxbcWriter::writeInstruction(std::uint32_t opcode, std::initializer_list<DxbcOperand> operands, bool testNonZero)
{
    // The opcode token holds the full length, so the operands are measured before anything is
    // written.
    std::uint32_t length = 1;
    for (const DxbcOperand& operand : operands) {
        length += operand.tokenCount();
    }
    cursor_.reserve(4 * std::uint64_t{length});
    cursor_.put(dxbcOpcodeToken(opcode, length, testNonZero));
    for (const DxbcOperand& operand : operands) {
        // An operand needs at most 6 tokens: its own, a modifier and four values.
        std::uint32_t tokens[7];
        operand.encode(tokens);
        for (std::uint32_t i = 0; i < operand.tokenCount(); ++i) {
            cursor_.put(tokens[i]);
        }
    }
}

DxbcOperand DxbcWriter::destination(const IrInstruction& instruction) const
{
    return DxbcOperand::tempMask(instruction.destinationRegister, widthMask(instruction.width));
}

DxbcOperand DxbcWriter::source(const IrInstruction& instruction, unsigned k, std::uint32_t width) const
{
    // An operand that was not folded has its value in a temp. Components beyond the width repeat
    // the last one read.
    if (!isOperandFolded(instruction.flags, k)) {
        return DxbcOperand::tempSwizzle(operandRegister(instruction, k), widthSwizzle(width));
    }
    return foldedSource(operandIndex(instruction, k), width);
}

DxbcOperand DxbcWriter::foldedSource(std::uint32_t index, std::uint32_t width) const
{
    // An index outside the program reads as zero.
    if (index >= program_.instructions.size()) {
        return DxbcOperand::immediate4(0, 0, 0, 0);
    }
    const IrInstruction& producer = program_.instructions[index];
    switch (irOpOf(producer.op)) {
    case IrOp::Ones:
        return DxbcOperand::immediate4(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    case IrOp::Load:
        // The load's own width and slot decide the swizzle here, not the width asked for by the
        // reader.
        return spaceOperand(producer);
    case IrOp::Shuffle: {
        // Taken at width 4 because the shuffle may pick any component of its input. The input may
        // be folded itself, so this recurses until it reaches a register, a constant or a load.
        DxbcOperand operand = source(producer, 0, 4);
        operand.applySwizzle(producer.imm & 0xFF);
        return operand;
    }
    case IrOp::Abs: {
        DxbcOperand operand = source(producer, 0, width);
        // Applied on top of whatever the inner operand carries: the absolute value of a folded
        // negation drops the negation, while the negation of a folded absolute value keeps both.
        operand.absolute();
        return operand;
    }
    case IrOp::Neg: {
        DxbcOperand operand = source(producer, 0, width);
        operand.negate();
        return operand;
    }
    default: // Zero
        return DxbcOperand::immediate4(0, 0, 0, 0);
    }
}

DxbcOperand DxbcWriter::slotRegister(const SlotWord& word, std::uint32_t comp, bool variable, std::uint32_t base) const
{
    // The slot is first read at its declared size, then shifted to the wanted component, so the
    // swizzle never goes past the slot's components. Example: component 1 of a three-component
    // slot is xyzz shifted by yzww, which gives yzzz.
    DxbcOperand operand = variable ? DxbcOperand::tempSwizzle(frame_.registerCount + slotIndex(word), widthSwizzle(word.components))
                                   : DxbcOperand::constantBuffer(0, base + slotIndex(word), widthSwizzle(word.components));
    operand.applySwizzle(shiftSwizzle(comp));
    return operand;
}

DxbcOperand DxbcWriter::spaceOperand(const IrInstruction& load) const
{
    const SymbolTable& symbols = program_.symbols;
    const std::uint32_t w = load.width;
    // For slot kinds the immediate packs the slot above a 2-bit component; engine values and
    // random pairs use the whole number instead.
    const std::uint32_t c = load.imm;
    const std::uint32_t slot = c >> 2;
    const std::uint32_t comp = c & 3;
    switch (irKindOf(load.flags)) {
    case IrKind::Pool:
        return immediateOfWidth(constantWords(program_, load), w);
    case IrKind::NodeInput:
        if (slot == 8) {
            // The coordinate, shifted to start at the component read.
            DxbcOperand operand = DxbcOperand::inputSwizzle(0, DxbcSwizzle::Xyyy);
            operand.applySwizzle(shiftSwizzle(comp));
            return operand;
        }
        return slotRegister(slotOf(symbols.rows[0], slot), comp, false, frame_.usesSeed);
    case IrKind::EngineValue: {
        // The immediate is the engine value's id, so the component comes from the lane bits of the
        // flags. The position in the symbol list gives the register, counted from
        // engineValueBase_.
        const SymbolLookup found = program_.symbols.find(c);
        const std::uint32_t position = found.symbol != nullptr ? found.index : 0;
        DxbcOperand operand = DxbcOperand::constantBuffer(0, engineValueBase_ + position,
                                                          widthSwizzle(found.symbol != nullptr ? found.symbol->components : 1));
        operand.applySwizzle(shiftSwizzle(load.flags >> IrFlag::LaneShift & 3));
        return operand;
    }
    case IrKind::Variable1:
        return slotRegister(slotOf(symbols.rows[1], slot), comp, false, space7Base_);
    case IrKind::Variable2: {
        const SlotWord& word = slotOf(symbols.rows[2], slot);
        // Row 2 is split: slots whose flags equal kGlobal are read from the variable temps that
        // writeStore writes, the others from the constant buffer.
        const bool variable = word.flags == SlotWord::kGlobal;
        return slotRegister(word, comp, variable, space8Base_);
    }
    case IrKind::Variable3:
        return slotRegister(slotOf(symbols.rows[3], slot), comp, true, 0);
    case IrKind::Seed:
        return DxbcOperand::constantBuffer(0, seedRegister_, widthSwizzle(w));
    case IrKind::RandomPair: {
        const std::uint32_t word = randomPairWord(c);
        // The same word goes to each lane.
        const std::uint32_t v[4] = {word, word, word, word};
        return immediateOfWidth(v, w);
    }
    default:
        return immediateOfWidth(constantWords(program_, load), w);
    }
}

void DxbcWriter::writeUnary(std::uint32_t opcode, const IrInstruction& instruction)
{
    writeInstruction(opcode, {destination(instruction), source(instruction, 0, instruction.width)});
}

void DxbcWriter::writeBinary(std::uint32_t opcode, const IrInstruction& instruction, bool swapped)
{
    const DxbcOperand a = source(instruction, 0, instruction.width);
    const DxbcOperand b = source(instruction, 1, instruction.width);
    // Swapping affects only the sources; the destination stays first.
    writeInstruction(opcode, {destination(instruction), swapped ? b : a, swapped ? a : b});
}

void DxbcWriter::emit(const IrInstruction& instruction)
{
    const std::uint32_t w = instruction.width;
    switch (irOpOf(instruction.op)) {
    case IrOp::Load:
        writeInstruction(Op::Mov, {destination(instruction), spaceOperand(instruction)});
        break;
    case IrOp::Store:
        writeStore(instruction);
        break;
    case IrOp::Move:
        writeUnary(Op::Mov, instruction);
        break;
    case IrOp::UnpackLo32:
        // Interleaves the low halves: the first source goes to x and z, the second to y and w,
        // both read as xxyy. The result is a.x, b.x, a.y, b.y.
        writeTwoMove(instruction, 0x5, 0xA, 0x50, 0x50);
        break;
    case IrOp::UnpackHi32:
        // The same interleaving with zzww: a.z, b.z, a.w, b.w.
        writeTwoMove(instruction, 0x5, 0xA, 0xFA, 0xFA);
        break;
    case IrOp::EvenLanes:
        // The first source fills the low half and the second the high half: a.x, a.z, b.x, b.z.
        writeTwoMove(instruction, 0x3, 0xC, 0x08, 0x80);
        break;
    case IrOp::OddLanes:
        // As above with the odd components: a.y, a.w, b.y, b.w.
        writeTwoMove(instruction, 0x3, 0xC, 0x5D, 0xD5);
        break;
    case IrOp::ShlImm:
    case IrOp::SarImm:
    case IrOp::ShrImm: {
        const std::uint32_t opcode = instruction.op == irOpIndex(IrOp::ShlImm)   ? Op::IShl
                                     : instruction.op == irOpIndex(IrOp::SarImm) ? Op::IShr
                                                                                : Op::UShr;
        // The shift count is repeated for each lane, since the instruction shifts component by
        // component.
        const std::uint32_t count[4] = {instruction.imm, instruction.imm, instruction.imm, instruction.imm};
        writeInstruction(opcode, {destination(instruction), source(instruction, 0, w),
                                  DxbcOperand::immediate(count, w <= 1 ? 1 : 4)});
        break;
    }
    case IrOp::And:
        writeBinary(Op::And, instruction);
        break;
    case IrOp::Or:
        writeBinary(Op::Or, instruction);
        break;
    case IrOp::Xor:
        writeBinary(Op::Xor, instruction);
        break;
    case IrOp::Not:
        writeUnary(Op::Not, instruction);
        break;
    case IrOp::Select:
        // movc takes the second source where the condition is non-zero and the third elsewhere,
        // which is the operand order of Select.
        writeInstruction(Op::Movc, {destination(instruction), source(instruction, 0, w), source(instruction, 1, w),
                                    source(instruction, 2, w)});
        break;
    case IrOp::IntToFloat:
        writeUnary(Op::Itof, instruction);
        break;
    case IrOp::FloatToInt:
        writeUnary(Op::Ftoi, instruction);
        break;
    case IrOp::Add:
        writeBinary(Op::Add, instruction);
        break;
    case IrOp::Sub: {
        // There is no separate subtraction opcode here: a - b is written as a + (-b). A register
        // gets a modifier token, and an immediate has its signs flipped.
        DxbcOperand b = source(instruction, 1, w);
        b.negate();
        writeInstruction(Op::Add, {destination(instruction), source(instruction, 0, w), b});
        break;
    }
    case IrOp::Mul:
        writeBinary(Op::Mul, instruction);
        break;
    case IrOp::Div:
        writeBinary(Op::Div, instruction);
        break;
    case IrOp::Log2:
        writeUnary(Op::Log, instruction);
        break;
    case IrOp::Exp2:
        writeUnary(Op::Exp, instruction);
        break;
    case IrOp::Sin:
        // sincos has two destinations, the sine first and the cosine second; the one not wanted is
        // null.
        writeInstruction(Op::SinCos, {destination(instruction), DxbcOperand::null(), source(instruction, 0, w)});
        break;
    case IrOp::Cos:
        writeInstruction(Op::SinCos, {DxbcOperand::null(), destination(instruction), source(instruction, 0, w)});
        break;
    case IrOp::IAdd:
        writeBinary(Op::IAdd, instruction);
        break;
    case IrOp::IMul:
        // umul returns the high half first and the low half second. Only the low 32 bits are kept,
        // and these are the same for signed and unsigned factors.
        writeInstruction(Op::UMul, {DxbcOperand::null(), destination(instruction), source(instruction, 0, w),
                                    source(instruction, 1, w)});
        break;
    case IrOp::Eq:
        writeBinary(Op::Eq, instruction);
        break;
    case IrOp::Ne:
        writeBinary(Op::Ne, instruction);
        break;
    case IrOp::Lt:
        writeBinary(Op::Lt, instruction);
        break;
    case IrOp::Le:
        // a <= b is written as b >= a, and Gt below as b < a. Swapping the sources instead of
        // negating the opposite test keeps comparisons with NaN false.
        writeBinary(Op::Ge, instruction, true);
        break;
    case IrOp::Ge:
        writeBinary(Op::Ge, instruction);
        break;
    case IrOp::Gt:
        writeBinary(Op::Lt, instruction, true);
        break;
    case IrOp::IEq:
        writeBinary(Op::IEq, instruction);
        break;
    case IrOp::Ceil:
        writeUnary(Op::RoundPi, instruction);
        break;
    case IrOp::Floor:
        writeUnary(Op::RoundNi, instruction);
        break;
    case IrOp::RoundEven:
        writeUnary(Op::RoundNe, instruction);
        break;
    case IrOp::Trunc:
        writeUnary(Op::RoundZ, instruction);
        break;
    case IrOp::Rsqrt:
        writeUnary(Op::Rsq, instruction);
        break;
    case IrOp::Min:
        writeBinary(Op::Min, instruction);
        break;
    case IrOp::Max:
        writeBinary(Op::Max, instruction);
        break;
    case IrOp::Sample:
        writeSample(instruction);
        break;
    case IrOp::Sqrt:
        writeUnary(Op::Sqrt, instruction);
        break;
    case IrOp::LoopBegin:
        writeToken(kLoopToken);
        break;
    case IrOp::LoopEnd:
        writeToken(kEndLoopToken);
        break;
    case IrOp::BreakIf:
        // The flag makes the loop end when the operand is non-zero.
        writeInstruction(Op::BreakcNz, {source(instruction, 0, w)}, true);
        break;
    default:
        // Folded or expanded operations never reach this target.
        break;
    }
}

void DxbcWriter::writeStore(const IrInstruction& instruction)
{
    const std::uint32_t w = instruction.width;
    const std::uint32_t comp = instruction.imm & 3;
    // Example: width 2 at component 1 gives mask yz (0x6). The swizzle below becomes 0x54 << 2,
    // cut to 0x50 (xxyy), so y receives the value's x and z its y. Mask and swizzle have to move
    // together, because a mov matches source and destination by position.
    const std::uint32_t mask = (widthMask(w) << comp) & 0xF;
    const std::uint32_t kind = irKindOf(instruction.flags);
    DxbcOperand target;
    if (kind == IrKind::Output) {
        target = DxbcOperand::outputMask(0, mask);
    } else {
        // Uses the same temp numbering as slotRegister, so a later load of a variable finds what
        // was stored.
        const SlotRow& row = program_.symbols.rows[kind == IrKind::Variable2 ? 2 : 3];
        target = DxbcOperand::tempMask(frame_.registerCount + slotIndex(slotOf(row, instruction.imm >> 2)), mask);
    }
    // Read at full width, as the swizzle applied next already limits and shifts the components.
    DxbcOperand value = source(instruction, 0, 4);
    value.applySwizzle(widthSwizzle(w) << (2 * comp) & 0xFF);
    writeInstruction(Op::Mov, {target, value});
}

void DxbcWriter::writeSample(const IrInstruction& instruction)
{
    DxbcOperand coordinate = source(instruction, 0, 2);
    // A folded coordinate comes with its own swizzle whatever width was requested; this limits it
    // to its first two components.
    coordinate.applySwizzle(DxbcSwizzle::Xyyy);
    // The state must be among those declared from the frame's flags, otherwise there is no
    // register for it.
    const std::uint32_t sampler = samplerRegister_[samplerStateOf(instruction.flags)];
    writeInstruction(Op::Sample, {destination(instruction), coordinate,
                                  DxbcOperand::resource(instruction.imm, widthSwizzle(instruction.width)),
                                  DxbcOperand::sampler(sampler)});
}

void DxbcWriter::writeTwoMove(const IrInstruction& instruction, std::uint32_t m1, std::uint32_t m2, std::uint32_t s1,
                              std::uint32_t s2)
{
    // Lanes beyond the width are dropped from both masks, so at width 1 the second source may have
    // nothing left to write.
    const std::uint32_t writeMask = widthMask(instruction.width);
    const std::uint32_t mask1 = m1 & writeMask;
    const std::uint32_t mask2 = m2 & writeMask;
    const std::uint32_t d = instruction.destinationRegister;
    DxbcOperand first = source(instruction, 0, 4);
    first.applySwizzle(s1);
    DxbcOperand second = source(instruction, 1, 4);
    second.applySwizzle(s2);

    // Two constants become a single mov of the merged values. applySwizzle has already widened
    // both to four values.
    if (first.isImmediate() && second.isImmediate()) {
        for (unsigned i = 0; i < 4; ++i) {
            if ((mask2 >> i & 1) != 0) {
                first.values[i] = second.values[i];
            }
        }
        writeInstruction(Op::Mov, {DxbcOperand::tempMask(d, writeMask), first});
        return;
    }
    if (sameRegister(first, second)) {
        // One register feeds both halves, so one mov is enough: selectors of the second source's
        // lanes are taken from its swizzle, the rest from the first. Nothing is written if the
        // destination already holds the result.
        const std::uint32_t taken = selectorBits(mask2);
        first.selection = (first.selection & ~taken) | (second.selection & taken);
        if (!(isTemp(first, d) && first.extended == 0 && isIdentityOn(first.selection, writeMask))) {
            writeInstruction(Op::Mov, {DxbcOperand::tempMask(d, writeMask), first});
        }
        return;
    }
    if (isTemp(first, d) && isTemp(second, d)) {
        // Both sources sit in the destination but differ in their modifiers, or the case above
        // would have caught them. Two masked moves could overwrite lanes the other still needs,
        // whereas movc reads its sources before writing. The non-zero lanes of the constant select
        // the first source.
        const DxbcOperand choose = DxbcOperand::immediate4(mask1 & 1, mask1 & 2, mask1 & 4, mask1 & 8);
        writeInstruction(Op::Movc, {DxbcOperand::tempMask(d, writeMask), choose, first, second});
        return;
    }
    // A move is left out when its mask is empty or when its lanes are already in place unmodified.
    const bool writeFirst =
        mask1 != 0 && !(isTemp(first, d) && first.extended == 0 && isIdentityOn(first.selection, mask1));
    const bool writeSecond =
        mask2 != 0 && !(isTemp(second, d) && second.extended == 0 && isIdentityOn(second.selection, mask2));
    // When d is b's register, b is read before d is overwritten.
    const bool secondFirst = isTemp(second, d);
    if (writeSecond && secondFirst) {
        writeInstruction(Op::Mov, {DxbcOperand::tempMask(d, mask2), second});
    }
    if (writeFirst) {
        writeInstruction(Op::Mov, {DxbcOperand::tempMask(d, mask1), first});
    }
    // When the first source is in the destination instead, it has been read by now and can be
    // overwritten.
    if (writeSecond && !secondFirst) {
        writeInstruction(Op::Mov, {DxbcOperand::tempMask(d, mask2), second});
    }
}

void DxbcWriter::finish()
{
    writeToken(kRetToken);
    // Kept because patching moves the cursor; it is restored before the symbol table is appended.
    const std::uint64_t end = cursor_.position();
    const std::uint32_t size = static_cast<std::uint32_t>(end - frame_.blobStart);
    const auto patch = [&](std::uint32_t offset, std::uint32_t value) {
        cursor_.setPosition(frame_.blobStart + offset);
        cursor_.put(value);
    };
    // Two fields hold the container size, which leaves out the prefix. A shader without temps,
    // constants, textures or instructions has 204 bytes: the container size is 192, the SHDR data
    // 36 bytes and the program length 9 tokens, which includes the version and length tokens.
    patch(kContainerSizeOffset, size - kPrefixSize);
    patch(kHeaderSizeOffset, size - kPrefixSize);
    patch(kShaderChunkSizeOffset, size - 168);
    patch(kProgramLengthOffset, (size - 168) / 4);
    // Runs after the sizes are patched because it covers the container's size field. It starts
    // right behind the checksum field: 12 bytes of prefix plus 20 of container.
    const auto checksum = dxbcChecksum(cursor_.base() + frame_.blobStart + 32, size - 32);
    cursor_.setPosition(frame_.blobStart + kChecksumOffset);
    for (std::uint32_t word : checksum) {
        cursor_.put(word);
    }
    cursor_.setPosition(end);

    const SymbolTable& symbols = program_.symbols;
    // The extra 4 bytes are for the seed trailer, written only when the prefix flags announce it.
    cursor_.reserve(symbols.writtenSize() + 4);
    if ((prefixFlags_ & 0x10) != 0) {
        cursor_.put(kSeedTrailer);
    }
    symbols.write(cursor_);
    // Done last, since pool loads are turned into immediates while instructions are being written.
    program_.constants.resize(frame_.poolLength);
}
