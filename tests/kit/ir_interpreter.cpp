/*
 * Runs an IrProgram in plain C++ on values of four 32-bit lanes, in one of two modes: results are
 * passed by instruction index, or through registers, spill slots and move records. run() clears
 * its own state, lets buildStream() flatten instructions and moves into steps and matchLoops()
 * pair the loop markers, then walks the steps with a program counter. Ordinary steps go to
 * execute(), which fetches inputs through operand() and reaches the environment through load() and
 * store(). A failure records a message and returns false up the whole call chain. The environment
 * is not reset, so what one run stores is visible to the next.
 */
#include "tests/kit/ir_interpreter.h"

#include "linker/codegen/core/ir_op.h"
#include "linker/function/program_constant_rows.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace TestKit {

namespace {

constexpr std::uint32_t kIndefinite = 0x80000000u;
// Folded operands may name folded operands; deeper chains are malformed.
constexpr std::uint32_t kMaxFoldDepth = 64;

float f(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t u(float value) { return std::bit_cast<std::uint32_t>(value); }
// A true lane is all ones, so that And, AndNot and Select can use a comparison result directly as
// a bit mask.
std::uint32_t mask(bool value) { return value ? 0xFFFFFFFFu : 0u; }

// Float to signed integer, truncating; x86 gives the indefinite value for
// NaN and anything outside the 32-bit range.
std::uint32_t floatToInt(std::uint32_t bits)
{
    const float value = f(bits);
    // Written as a negated range test because NaN fails both comparisons and so lands here too.
    // The upper bound is strict: 2147483648.0f is 2^31, one more than an int32 can hold, and
    // casting it would be undefined.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) {
        return kIndefinite;
    }
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

// C++ leaves a shift by 32 or more undefined, so such counts are handled apart and give 0, as the
// vector shift instructions do.
std::uint32_t shiftLeft(std::uint32_t v, std::uint32_t n) { return n >= 32 ? 0 : v << n; }
std::uint32_t shiftRight(std::uint32_t v, std::uint32_t n) { return n >= 32 ? 0 : v >> n; }
std::uint32_t shiftArithmetic(std::uint32_t v, std::uint32_t n)
{
    // Counts of 32 or more leave just copies of the sign bit. For example 0xFFFFFFF8 (-8) shifted
    // by 1 gives -4, and shifted by 40 gives -1.
    const auto s = static_cast<std::int32_t>(v);
    return static_cast<std::uint32_t>(n >= 32 ? (s < 0 ? -1 : 0) : s >> n);
}

// The one count of a shift by register: every lane moves by lane 0 of b, as
// the ARM64 form broadcasts it. x86's PSLLD, PSRAD and PSRLD read lanes 0
// and 1 as one 64-bit count, which agrees while lane 1 is 0, as it is in
// every count the lowering shifts by (the image table's row shift).
std::uint32_t variableShiftCount(const IrLanes& b) { return b.lane[0]; }

// Interleaves the low or high halves of a and b in units of `bytes`.
IrLanes unpack(const IrLanes& a, const IrLanes& b, std::uint32_t bytes, bool high)
{
    // Works on the lanes' bytes in memory, which puts the low byte of lane 0 first on a
    // little-endian host. With 2-byte units and the low half, the result is a0 b0 a1 b1 a2 b2 a3
    // b3.
    std::uint8_t x[16];
    std::uint8_t y[16];
    std::uint8_t r[16];
    std::memcpy(x, a.lane, 16);
    std::memcpy(y, b.lane, 16);
    // Half a register is 8 bytes: 4 units of 2 bytes or 8 units of 1 byte. One unit from a and one
    // from b per round fill the 16 result bytes exactly.
    const std::uint32_t units = 8 / bytes;
    const std::uint32_t start = high ? 8 : 0;
    for (std::uint32_t k = 0; k < units; ++k) {
        std::memcpy(r + 2 * k * bytes, x + start + k * bytes, bytes);
        std::memcpy(r + (2 * k + 1) * bytes, y + start + k * bytes, bytes);
    }
    IrLanes out;
    std::memcpy(out.lane, r, 16);
    return out;
}

// Decides which operand fields execute() resolves. This matters because operand() fails on a field
// of an ordinary instruction that names nothing, so an operation must not claim more inputs than
// it has.
bool readsOperand(IrOp op, std::uint32_t k)
{
    switch (op) {
    case IrOp::Zero:
    case IrOp::Ones:
    case IrOp::Load:
    case IrOp::SelectImage:
    case IrOp::LoopBegin:
    case IrOp::LoopEnd:
        return false;
    case IrOp::Select:
        return k < 3;
    case IrOp::Store:
    case IrOp::Move:
    case IrOp::Shuffle:
    case IrOp::ShlImm:
    case IrOp::SarImm:
    case IrOp::ShrImm:
    case IrOp::Not:
    case IrOp::IntToFloat:
    case IrOp::FloatToInt:
    case IrOp::FloatBitsToUint:
    case IrOp::UintBitsToFloat:
    case IrOp::Rcp:
    case IrOp::Log:
    case IrOp::Log2:
    case IrOp::Exp2:
    case IrOp::Sin:
    case IrOp::Cos:
    case IrOp::Abs:
    case IrOp::Neg:
    case IrOp::Ceil:
    case IrOp::Floor:
    case IrOp::RoundEven:
    case IrOp::Trunc:
    case IrOp::Rsqrt:
    case IrOp::LoadIndirect:
    case IrOp::Sample:
    case IrOp::Sqrt:
    case IrOp::BreakIf:
        return k == 0;
    // Operations not listed count as binary. A new operation with one input or none has to be
    // added above, or its unused operand B would be resolved as well.
    default:
        return k < 2;
    }
}

// k is 0 to 2 for operands A to C; a larger k would silently read C.
std::uint32_t operandField(const IrInstruction& instruction, std::uint32_t k)
{
    return k == 0 ? instruction.operandA : k == 1 ? instruction.operandB : instruction.operandC;
}

std::uint32_t registerField(const IrInstruction& instruction, std::uint32_t k)
{
    return k == 0 ? instruction.registerA : k == 1 ? instruction.registerB : instruction.registerC;
}

} // namespace

IrLanes IrLanes::splatFloat(float value) { return splat(u(value)); }

float IrLanes::asFloat(std::uint32_t i) const { return f(lane[i]); }

// Compares bits rather than float values: two NaNs with the same bits are equal, while +0 and -0
// differ.
bool IrLanes::operator==(const IrLanes& other) const { return std::memcmp(lane, other.lane, sizeof lane) == 0; }

IrInterpreter::IrInterpreter(const IrProgram& program, IrEnvironment& environment, IrRunOptions options)
    : program_(program), environment_(environment), options_(options)
{
}

// Ignores move records and register fields and executes instructions flagged Skip like the others,
// so the outcome depends on the data flow alone.
bool IrInterpreter::runByValue() { return run(false); }

// Inserts the move records, leaves out instructions flagged Skip and reads operands from the
// assigned registers. A wrong register assignment therefore shows up as a failure or as a result
// that differs from runByValue().
bool IrInterpreter::runByRegister() { return run(true); }

bool IrInterpreter::fail(const std::string& message)
{
    // Keeps the first message, which is the one nearest the cause; the false result lets callers
    // write "return fail(...)".
    if (error_.empty()) {
        error_ = message;
    }
    return false;
}

// Moves recorded at position i are placed before instruction i, in record order. By value, the
// stream is simply the instruction list.
bool IrInterpreter::buildStream(bool byRegister)
{
    stream_.clear();
    const auto& instructions = program_.instructions;
    const auto& moves = program_.moves;
    std::size_t nextMove = 0;
    for (std::uint32_t i = 0; i < instructions.size(); ++i) {
        // The test is <= rather than == so that a late record is caught instead of being left
        // behind. With positions 5 then 2, both are taken up at i = 5, and the second fails the
        // check below.
        for (; byRegister && nextMove < moves.size() && moves[nextMove].position <= i; ++nextMove) {
            const MoveRecord& move = moves[nextMove];
            if (move.position != i) {
                return fail("move records out of order");
            }
            // A move at position i runs before instruction i, so its value must come from an
            // instruction strictly before i.
            if (move.sourceInstruction >= i) {
                return fail("move of a value not yet computed");
            }
            const IrInstruction& moved = instructions[move.sourceInstruction];
            IrInstruction made;
            // execute() rejects widths outside 1 to 4, so a made step takes the width of the value
            // it moves.
            made.width = moved.width;
            // Numbers below the limit are registers, and numbers from the limit up are spill slots
            // counted from 0. With a limit of 16, number 18 is slot 2.
            const std::uint32_t limit = options_.registerLimit;
            // No source register means that the value is computed again at its new place instead
            // of being copied.
            if (move.fromRegister == kIrNone) {
                made = moved;
                made.operandA = made.operandB = made.operandC = kIrNone;
                made.destinationRegister = move.toRegister;
                // These three operations read no operands, so they can be repeated anywhere
                // without depending on what registers hold at that point.
                if (made.op != irOpIndex(IrOp::Load) && made.op != irOpIndex(IrOp::Zero) &&
                    made.op != irOpIndex(IrOp::Ones)) {
                    return fail("re-materialised value is not a load");
                }
            } else if (move.fromRegister < limit && move.toRegister < limit) {
                made.op = irOpIndex(IrOp::Move);
                made.operandA = move.sourceInstruction;
                made.registerA = move.fromRegister;
                made.destinationRegister = move.toRegister;
            } else if (move.fromRegister < limit) {
                // Register to spill slot. No destination register is set here; execute() records
                // the value under the slot's register number when it runs the store.
                made.op = irOpIndex(IrOp::Store);
                made.flags = IrKind::Spill;
                made.operandA = move.sourceInstruction;
                made.registerA = move.fromRegister;
                made.imm = move.toRegister - limit;
            } else {
                made.op = irOpIndex(IrOp::Load);
                made.flags = IrKind::Spill;
                made.imm = move.fromRegister - limit;
                made.destinationRegister = move.toRegister;
            }
            // The index kIrNone marks a step that belongs to no instruction: run() then stores
            // nothing in values_, and operand() skips its check of the source index.
            stream_.push_back({made, kIrNone});
        }
        // A skipped instruction gets no step of its own; operand() evaluates it at the place where
        // it is read. The moves recorded at its position have already been added above and still
        // run.
        if (byRegister && (instructions[i].flags & IrFlag::Skip) != 0) {
            continue;
        }
        stream_.push_back({instructions[i], i});
    }
    // The loop above takes records up to the last instruction's index, so a record with a larger
    // position is still left over here.
    if (byRegister && nextMove != moves.size()) {
        return fail("move record after the last instruction");
    }
    return true;
}

// Pairs markers with a stack, so nested loops match innermost first. For the steps LoopBegin 0,
// BreakIf 1, other 2, LoopEnd 3, the partners are 0 to 3, 3 to 0 and 1 to 0.
bool IrInterpreter::matchLoops()
{
    loopPartner_.assign(stream_.size(), kIrNone);
    std::vector<std::uint32_t> open;
    for (std::uint32_t s = 0; s < stream_.size(); ++s) {
        const auto op = static_cast<IrOp>(stream_[s].instruction.op);
        if (op == IrOp::LoopBegin) {
            open.push_back(s);
        } else if (op == IrOp::LoopEnd) {
            if (open.empty()) {
                return fail("loop end without loop begin");
            }
            loopPartner_[s] = open.back();
            loopPartner_[open.back()] = s;
            open.pop_back();
        } else if (op == IrOp::BreakIf) {
            if (open.empty()) {
                return fail("break outside a loop");
            }
            // The matching end is not known yet, so a break remembers its loop's begin; run() goes
            // from there to the end.
            loopPartner_[s] = open.back();
        }
    }
    return open.empty() || fail("loop begin without loop end");
}

// Everything kept from an earlier run is dropped first, so one interpreter can run the same
// program in both modes in turn.
bool IrInterpreter::run(bool byRegister)
{
    error_.clear();
    steps_ = 0;
    values_.assign(program_.instructions.size(), IrLanes{});
    registers_.clear();
    spills_.clear();
    currentImage_ = kIrNone;
    if (!buildStream(byRegister) || !matchLoops()) {
        return false;
    }
    for (std::uint32_t pc = 0; pc < stream_.size();) {
        // Bounds loops whose break condition never holds. Loop ends and breaks count as steps too;
        // a budget of N lets N steps run and fails on the next.
        if (++steps_ > options_.stepBudget) {
            return fail("step budget exhausted");
        }
        const Step& step = stream_[pc];
        const IrInstruction& instruction = step.instruction;
        if (instruction.op >= kIrOpCount) {
            return fail("unknown operation");
        }
        const auto op = static_cast<IrOp>(instruction.op);
        if (op == IrOp::LoopEnd) {
            // Continues just after the loop's begin. LoopEnd tests no condition, so a loop is left
            // through a BreakIf or a failure.
            pc = loopPartner_[pc] + 1;
            continue;
        }
        if (op == IrOp::BreakIf) {
            IrLanes condition;
            if (!operand(instruction, 0, step.index, byRegister, condition, 0)) {
                return false;
            }
            // Lane 0 alone decides, and any set bit breaks. The inner lookup gives the loop's
            // begin and the outer one its end, so for a break at 1 in a loop from 0 to 3 execution
            // goes on at 4.
            pc = condition.lane[0] != 0 ? loopPartner_[loopPartner_[pc]] + 1 : pc + 1;
            continue;
        }
        IrLanes out;
        if (!execute(instruction, step.index, byRegister, out)) {
            return false;
        }
        // Inside a loop each pass overwrites the entry, so later readers see the value of the
        // latest pass. operand() reads this table in by-value mode only.
        if (step.index != kIrNone) {
            values_[step.index] = out;
        }
        // These operations yield no result; writing their empty out would wipe a register that may
        // still hold a live value.
        if (byRegister && instruction.destinationRegister != kIrNone && op != IrOp::Store &&
            op != IrOp::LoopBegin && op != IrOp::SelectImage) {
            registers_[instruction.destinationRegister] = out;
        }
        ++pc;
    }
    return true;
}

bool IrInterpreter::readRegister(std::uint32_t r, IrLanes& out)
{
    auto found = registers_.find(r);
    // An unwritten register is an error rather than zero, so a lost or misplaced value is reported
    // where it is first read.
    if (found == registers_.end()) {
        return fail("read of register " + std::to_string(r) + " that holds nothing");
    }
    out = found->second;
    return true;
}

// Delivers operand k of an instruction. By value it is a table lookup. By register it is a
// register read, unless the operand is flagged inline or has no register; then the instruction it
// names is evaluated on the spot. index is the reader's own position, or kIrNone for a made step.
bool IrInterpreter::operand(const IrInstruction& instruction, std::uint32_t k, std::uint32_t index, bool byRegister,
                            IrLanes& out, std::uint32_t depth)
{
    const std::uint32_t source = operandField(instruction, k);
    const bool made = index == kIrNone;
    // Demanding an earlier source keeps the lookup in values_ within bounds and makes a chain of
    // folded operands move strictly backwards, so it cannot form a cycle.
    if (!made && (source == kIrNone || source >= index)) {
        return fail("operand names no earlier instruction");
    }
    if (!byRegister) {
        out = values_[source];
        return true;
    }
    const std::uint32_t r = registerField(instruction, k);
    // The inline flags of operands A, B and C are consecutive bits, starting at InlineA.
    const bool inlined = !made && (instruction.flags & (IrFlag::InlineA << k)) != 0;
    if (!inlined && r != kIrNone) {
        return readRegister(r, out);
    }
    // Folded into the operand: evaluate the named instruction in place.
    if (made || depth >= kMaxFoldDepth) {
        return fail("unresolvable folded operand");
    }
    const IrInstruction& folded = program_.instructions[source];
    const auto op = static_cast<IrOp>(folded.op);
    if (op == IrOp::Load || op == IrOp::Zero || op == IrOp::Ones) {
        // A load read as a memory operand: folded, or dropped from its
        // register because its memory does not change.
        if (op == IrOp::Load && (folded.flags & IrFlag::Reloadable) == 0 && (folded.flags & IrFlag::Skip) == 0) {
            return fail("operand without register names a load that may change");
        }
        // The load happens at the reader's place, not at its own, so it sees memory, spill slots
        // and the current image as they are now. That is why the check above turns away loads
        // whose memory may change.
        return execute(folded, source, true, out);
    }
    // An instruction that has a step of its own leaves its result in a register, so a reader
    // without one is accepted only if it is flagged inline.
    if ((folded.flags & IrFlag::Skip) == 0 && !inlined) {
        return fail("operand without register names an emitted instruction");
    }
    IrLanes inner;
    // The folded instruction's own input may be a register or folded in turn. For Neg of Abs of a
    // register x, the recursion returns x with its sign cleared, and this level then sets the
    // sign, giving -|x|.
    if (!operand(folded, 0, source, true, inner, depth + 1)) {
        return false;
    }
    // Abs, Neg and Shuffle are the operations that fold with an operand.
    switch (op) {
    case IrOp::Abs:
        for (std::uint32_t& lane : inner.lane) {
            lane &= 0x7FFFFFFFu;
        }
        break;
    case IrOp::Neg:
        for (std::uint32_t& lane : inner.lane) {
            lane ^= 0x80000000u;
        }
        break;
    case IrOp::Shuffle: {
        // The copy is needed because the loop overwrites lanes that later rounds may still pick
        // from.
        const IrLanes a = inner;
        for (std::uint32_t i = 0; i < 4; ++i) {
            inner.lane[i] = a.lane[(folded.imm >> (2 * i)) & 3u];
        }
        break;
    }
    default:
        return fail("folded operation that cannot fold");
    }
    out = inner;
    return true;
}

// The kind selects the storage and with it the meaning of imm: a slot, a key, a row or a byte
// offset. Spill, Fixed and Pool deliver all four lanes whatever the width, and Seed and RandomPair
// repeat one word in every lane.
bool IrInterpreter::load(const IrInstruction& instruction, IrLanes& out)
{
    const std::uint32_t kind = instruction.flags & IrFlag::KindMask;
    const std::uint32_t n = instruction.width;
    const std::uint32_t imm = instruction.imm;
    out = IrLanes{};
    // One map entry per lane: width 3 at imm 8 reads keys 8, 9 and 10 and leaves lane 3 at 0. A
    // key that was never set reads as 0 and is not a failure.
    const auto perReference = [&](const std::map<std::uint32_t, std::uint32_t>& space) {
        for (std::uint32_t i = 0; i < n && i < 4; ++i) {
            auto found = space.find(imm + i);
            out.lane[i] = found != space.end() ? found->second : 0u;
        }
        return true;
    };
    switch (kind) {
    case IrKind::Spill: {
        auto found = spills_.find(imm);
        if (found == spills_.end()) {
            return fail("reload of an empty spill slot");
        }
        out = found->second;
        return true;
    }
    case IrKind::Fixed: {
        const std::uint32_t* row = fixedConstantRow(imm);
        if (row == nullptr) {
            return fail("fixed constant slot outside the table");
        }
        std::memcpy(out.lane, row, 16);
        return true;
    }
    case IrKind::Pool:
        if (imm >= program_.constants.size()) {
            return fail("pool constant outside the pool");
        }
        std::memcpy(out.lane, program_.constants[imm].value, 16);
        return true;
    case IrKind::NodeInput:
        return perReference(environment_.nodeInputs);
    case IrKind::EngineValue: {
        auto found = environment_.engineValues.find(imm);
        const IrLanes words = found != environment_.engineValues.end() ? found->second : IrLanes{};
        // The flags name the first lane to read, and later ones wrap past lane 3. First lane 2
        // with width 2 yields words 2 and 3; an engine value that is absent reads as zeros.
        const std::uint32_t lane = (instruction.flags & IrFlag::LaneMask) >> IrFlag::LaneShift;
        for (std::uint32_t i = 0; i < n && i < 4; ++i) {
            out.lane[i] = words.lane[(lane + i) & 3u];
        }
        return true;
    }
    case IrKind::Variable1:
    case IrKind::Variable2:
    case IrKind::Variable3:
        // Indexing by difference relies on the three variable kinds having consecutive numbers;
        // store() does the same.
        return perReference(environment_.variables[kind - IrKind::Variable1]);
    case IrKind::Seed:
        out = IrLanes::splat(environment_.seed);
        return true;
    case IrKind::RandomPair: {
        // Bit 0 of imm picks the member and the rest the pair, so imm 5 is the second member of
        // pair 2. The bound is therefore twice the number of pairs.
        if (imm >= 2 * kRandomConstantPairCount) {
            return fail("random constant outside the table");
        }
        std::uint32_t pair[2];
        randomConstantPair(pair, imm >> 1);
        out = IrLanes::splat(pair[imm & 1u]);
        return true;
    }
    case IrKind::ImageEntry:
        if (currentImage_ >= environment_.images.size()) {
            return fail("image entry read without a current image");
        }
        // imm is a byte offset into the 64-byte entry. It is tested first so that 64 - imm cannot
        // wrap. Width 4 at offset 48 just fits; at offset 52 it needs 16 bytes where 12 remain.
        if (imm > 64 || 4ull * n > 64 - imm) {
            return fail("image entry read outside the entry");
        }
        std::memcpy(out.lane, environment_.images[currentImage_].entry + imm, 4ull * n);
        return true;
    default:
        return fail("load from kind " + std::to_string(kind));
    }
}

// Outputs and variables receive as many lanes as the width says, a spill slot keeps the whole
// value and the seed takes lane 0. Other kinds can be read but not written, and fail.
bool IrInterpreter::store(const IrInstruction& instruction, const IrLanes& value)
{
    const std::uint32_t kind = instruction.flags & IrFlag::KindMask;
    const std::uint32_t n = instruction.width;
    const std::uint32_t imm = instruction.imm;
    const auto perReference = [&](std::map<std::uint32_t, std::uint32_t>& space) {
        for (std::uint32_t i = 0; i < n && i < 4; ++i) {
            space[imm + i] = value.lane[i];
        }
        return true;
    };
    switch (kind) {
    case IrKind::Output:
        return perReference(environment_.outputs);
    case IrKind::Spill:
        spills_[imm] = value;
        return true;
    case IrKind::Variable1:
    case IrKind::Variable2:
    case IrKind::Variable3:
        return perReference(environment_.variables[kind - IrKind::Variable1]);
    case IrKind::Seed:
        environment_.seed = value.lane[0];
        return true;
    default:
        return fail("store to kind " + std::to_string(kind));
    }
}

// Fetches the inputs first and then computes, so out may be the same object as a register or table
// entry that was read. Also called by operand() to evaluate a folded load in place.
bool IrInterpreter::execute(const IrInstruction& instruction, std::uint32_t index, bool byRegister, IrLanes& out)
{
    const auto op = static_cast<IrOp>(instruction.op);
    if (instruction.width < 1 || instruction.width > 4) {
        return fail("width outside 1 to 4");
    }
    IrLanes in[3];
    for (std::uint32_t k = 0; k < 3; ++k) {
        if (readsOperand(op, k) && !operand(instruction, k, index, byRegister, in[k], 0)) {
            return false;
        }
    }
    const IrLanes& a = in[0];
    const IrLanes& b = in[1];
    const IrLanes& c = in[2];
    // Operations that fill just part of the result, or nothing as Zero does, rely on these cleared
    // lanes.
    out = IrLanes{};
    // Computes all four lanes whatever the instruction's width; the width limits only loads and
    // stores.
    const auto lanewise = [&](auto function) {
        for (std::uint32_t i = 0; i < 4; ++i) {
            out.lane[i] = function(a.lane[i], b.lane[i], c.lane[i]);
        }
        return true;
    };
    // Lanes are kept as raw bits, so floats are unpacked and repacked around the operation.
    // One-input operations ignore the second argument.
    const auto floats = [&](auto function) {
        return lanewise([&](std::uint32_t x, std::uint32_t y, std::uint32_t) { return u(function(f(x), f(y))); });
    };
    const auto compare = [&](auto function) {
        return lanewise([&](std::uint32_t x, std::uint32_t y, std::uint32_t) { return mask(function(f(x), f(y))); });
    };
    const std::uint32_t imm = instruction.imm;
    switch (op) {
    case IrOp::Zero:
        return true;
    case IrOp::Ones:
        out = IrLanes::splat(0xFFFFFFFFu);
        return true;
    case IrOp::Load:
        return load(instruction, out);
    case IrOp::Store:
        // A spill made from a move record is also kept under its register number, for example 18
        // for slot 2 with a limit of 16, so operands that name the slot by that number find the
        // value.
        if (byRegister && (instruction.flags & IrFlag::KindMask) == IrKind::Spill && index == kIrNone) {
            registers_[options_.registerLimit + instruction.imm] = a;
        }
        return store(instruction, a);
    case IrOp::Move:
        out = a;
        return true;
    case IrOp::InsertLane0:
        out = a;
        out.lane[0] = b.lane[0];
        return true;
    case IrOp::UnpackLo64:
        out = {{a.lane[0], a.lane[1], b.lane[0], b.lane[1]}};
        return true;
    case IrOp::UnpackHi64:
        out = {{a.lane[2], a.lane[3], b.lane[2], b.lane[3]}};
        return true;
    case IrOp::UnpackLo32:
        out = {{a.lane[0], b.lane[0], a.lane[1], b.lane[1]}};
        return true;
    case IrOp::UnpackHi32:
        out = {{a.lane[2], b.lane[2], a.lane[3], b.lane[3]}};
        return true;
    case IrOp::UnpackLo16:
        out = unpack(a, b, 2, false);
        return true;
    case IrOp::UnpackHi16:
        out = unpack(a, b, 2, true);
        return true;
    case IrOp::UnpackLo8:
        out = unpack(a, b, 1, false);
        return true;
    case IrOp::UnpackHi8:
        out = unpack(a, b, 1, true);
        return true;
    case IrOp::Shuffle:
        for (std::uint32_t i = 0; i < 4; ++i) {
            out.lane[i] = a.lane[(imm >> (2 * i)) & 3u];
        }
        return true;
    case IrOp::EvenLanes:
        out = {{a.lane[0], a.lane[2], b.lane[0], b.lane[2]}};
        return true;
    case IrOp::OddLanes:
        out = {{a.lane[1], a.lane[3], b.lane[1], b.lane[3]}};
        return true;
    case IrOp::ShlImm:
        return lanewise([&](std::uint32_t x, std::uint32_t, std::uint32_t) { return shiftLeft(x, imm); });
    case IrOp::SarImm:
        return lanewise([&](std::uint32_t x, std::uint32_t, std::uint32_t) { return shiftArithmetic(x, imm); });
    case IrOp::ShrImm:
        return lanewise([&](std::uint32_t x, std::uint32_t, std::uint32_t) { return shiftRight(x, imm); });
    case IrOp::ShlVar:
        return lanewise([n = variableShiftCount(b)](std::uint32_t x, std::uint32_t, std::uint32_t) {
            return shiftLeft(x, n);
        });
    case IrOp::SarVar:
        return lanewise([n = variableShiftCount(b)](std::uint32_t x, std::uint32_t, std::uint32_t) {
            return shiftArithmetic(x, n);
        });
    case IrOp::ShrVar:
        return lanewise([n = variableShiftCount(b)](std::uint32_t x, std::uint32_t, std::uint32_t) {
            return shiftRight(x, n);
        });
    case IrOp::And:
        return lanewise([](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x & y; });
    // The complement applies to a, not b, matching the operand order of x86's ANDNPS.
    case IrOp::AndNot:
        return lanewise([](std::uint32_t x, std::uint32_t y, std::uint32_t) { return ~x & y; });
    case IrOp::Or:
        return lanewise([](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x | y; });
    case IrOp::Xor:
        return lanewise([](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x ^ y; });
    case IrOp::Not:
        return lanewise([](std::uint32_t x, std::uint32_t, std::uint32_t) { return ~x; });
    // Mixes bit by bit: set bits of a take b, clear bits take c. With the all-or-nothing lanes of
    // a comparison this picks whole lanes.
    case IrOp::Select:
        return lanewise([](std::uint32_t m, std::uint32_t y, std::uint32_t z) { return (m & y) | (~m & z); });
    case IrOp::IntToFloat:
        return lanewise([](std::uint32_t x, std::uint32_t, std::uint32_t) {
            return u(static_cast<float>(static_cast<std::int32_t>(x)));
        });
    case IrOp::FloatToInt:
        return lanewise([](std::uint32_t x, std::uint32_t, std::uint32_t) { return floatToInt(x); });
    case IrOp::FloatBitsToUint:
    case IrOp::UintBitsToFloat:
        out = a;
        return true;
    case IrOp::Add:
        return floats([](float x, float y) { return x + y; });
    case IrOp::Sub:
        return floats([](float x, float y) { return x - y; });
    case IrOp::Mul:
        return floats([](float x, float y) { return x * y; });
    case IrOp::Div:
        return floats([](float x, float y) { return x / y; });
    // A correctly rounded division, whereas x86's RCPPS gives an estimate; Rsqrt below likewise
    // differs from RSQRTPS. Comparisons with native results need a tolerance there.
    case IrOp::Rcp:
        return floats([](float x, float) { return 1.0f / x; });
    case IrOp::Log:
        return floats([](float x, float) { return std::log(x); });
    case IrOp::Log2:
        return floats([](float x, float) { return std::log2(x); });
    case IrOp::Exp2:
        return floats([](float x, float) { return std::exp2(x); });
    case IrOp::Sin:
        return floats([](float x, float) { return std::sin(x); });
    case IrOp::Cos:
        return floats([](float x, float) { return std::cos(x); });
    case IrOp::Atan2:
        // The angle of the vector (a, b).
        return floats([](float x, float y) { return std::atan2(y, x); });
    case IrOp::Abs:
        return lanewise([](std::uint32_t x, std::uint32_t, std::uint32_t) { return x & 0x7FFFFFFFu; });
    // Flips the sign bit instead of subtracting from 0, so +0 becomes -0 and NaNs change sign too.
    case IrOp::Neg:
        return lanewise([](std::uint32_t x, std::uint32_t, std::uint32_t) { return x ^ 0x80000000u; });
    // Integer arithmetic stays unsigned so that overflow wraps instead of being undefined; the low
    // 32 bits are the same for signed operands.
    case IrOp::IAdd:
        return lanewise([](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x + y; });
    case IrOp::ISub:
        return lanewise([](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x - y; });
    // Multiplies lanes 0 and 2 as unsigned numbers and spreads each 64-bit product over two lanes,
    // low half first. 0x80000000 times 4 gives 0 in lane 0 and 2 in lane 1.
    case IrOp::MulEvenU32: {
        const std::uint64_t low = static_cast<std::uint64_t>(a.lane[0]) * b.lane[0];
        const std::uint64_t high = static_cast<std::uint64_t>(a.lane[2]) * b.lane[2];
        out = {{static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(low >> 32),
                static_cast<std::uint32_t>(high), static_cast<std::uint32_t>(high >> 32)}};
        return true;
    }
    case IrOp::IMul:
        return lanewise([](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x * y; });
    case IrOp::Eq:
        return compare([](float x, float y) { return x == y; });
    // True when either side is NaN, while the other float comparisons here are false for NaN.
    case IrOp::Ne:
        return compare([](float x, float y) { return !(x == y); });
    case IrOp::Lt:
        return compare([](float x, float y) { return x < y; });
    case IrOp::Le:
        return compare([](float x, float y) { return x <= y; });
    case IrOp::Ge:
        return compare([](float x, float y) { return x >= y; });
    case IrOp::Gt:
        return compare([](float x, float y) { return x > y; });
    case IrOp::IEq:
        return lanewise([](std::uint32_t x, std::uint32_t y, std::uint32_t) { return mask(x == y); });
    case IrOp::Ceil:
        return floats([](float x, float) { return std::ceil(x); });
    case IrOp::Floor:
        return floats([](float x, float) { return std::floor(x); });
    // nearbyint follows the host's rounding mode. In the default mode ties go to even: 2.5 becomes
    // 2 and 3.5 becomes 4.
    case IrOp::RoundEven:
        return floats([](float x, float) { return std::nearbyint(x); });
    case IrOp::Trunc:
        return floats([](float x, float) { return std::trunc(x); });
    case IrOp::Rsqrt:
        return floats([](float x, float) { return 1.0f / std::sqrt(x); });
    // When either input is NaN or both are equal, the comparison fails and the second operand is
    // returned, as with x86's MINPS. So Min(NaN, 1) is 1 but Min(1, NaN) is NaN; Max works the
    // same way.
    case IrOp::Min:
        return floats([](float x, float y) { return x < y ? x : y; });
    case IrOp::Max:
        return floats([](float x, float y) { return x > y ? x : y; });
    case IrOp::IMin:
        return lanewise([](std::uint32_t x, std::uint32_t y, std::uint32_t) {
            return static_cast<std::int32_t>(x) < static_cast<std::int32_t>(y) ? x : y;
        });
    case IrOp::IMax:
        return lanewise([](std::uint32_t x, std::uint32_t y, std::uint32_t) {
            return static_cast<std::int32_t>(x) > static_cast<std::int32_t>(y) ? x : y;
        });
    // The choice stays in force for later image entry loads and indirect loads until another
    // SelectImage runs.
    case IrOp::SelectImage:
        if (imm >= environment_.images.size()) {
            return fail("image table entry outside the table");
        }
        currentImage_ = imm;
        return true;
    case IrOp::LoadIndirect: {
        if (currentImage_ >= environment_.images.size()) {
            return fail("indirect load without a current image");
        }
        const std::vector<std::uint8_t>& pixels = environment_.images[currentImage_].pixels;
        // The low byte of imm is the element size, and bits 8 and 9 name the index lane if the
        // option asks for it. With imm 0x204 and the option set, an index of 10 in lane 2 reads 4
        // bytes at byte 40.
        const std::uint32_t size = imm & 0xFFu;
        const std::uint32_t lane = options_.indirectLaneFromImmediate ? (imm >> 8) & 3u : 0u;
        // The operand holds an element index; elements are `size` bytes.
        const std::uint64_t address = std::uint64_t{a.lane[lane]} * size;
        // Size 16 is the most the four lanes can hold. The address is checked before the
        // subtraction so that the remaining length cannot wrap around.
        if (size > 16 || address > pixels.size() || size > pixels.size() - address) {
            return fail("indirect load outside the image");
        }
        std::memcpy(out.lane, pixels.data() + address, size);
        return true;
    }
    // Lanes 0 and 1 are the coordinates, and two bits of the flags pick the sampler. Without a
    // sampling callback the result is zero and the step still succeeds.
    case IrOp::Sample:
        if (environment_.sample) {
            out = environment_.sample(imm, a.asFloat(0), a.asFloat(1),
                                      (instruction.flags >> IrFlag::SamplerShift) & 3u);
        }
        return true;
    case IrOp::Sqrt:
        return floats([](float x, float) { return std::sqrt(x); });
    case IrOp::LoopBegin:
        return true;
    // run() handles these two itself, because they change the program counter, which is out of
    // reach here.
    case IrOp::LoopEnd:
    case IrOp::BreakIf:
        return fail("control flow executed as a value");
    }
    return fail("unknown operation");
}

// Fills bytes 16 to 63 of the entry and leaves the first 16 untouched. Both dimensions must be
// powers of two, or the masks and the shift do not describe the image. An 8 by 4 image gets sizes
// 8, 4, 8, 4, masks 7, 3, 7, 3 and shifts 3, 0, 3, 0.
void describeImage(IrImage& image, std::uint32_t width, std::uint32_t height)
{
    const float size[4] = {static_cast<float>(width), static_cast<float>(height), static_cast<float>(width),
                           static_cast<float>(height)};
    const std::uint32_t masks[4] = {width - 1, height - 1, width - 1, height - 1};
    // For a power of two the count of trailing zero bits is its logarithm, so y << shift equals y
    // * width; for width 8 the shift is 3.
    const auto shift = static_cast<std::uint32_t>(std::countr_zero(width));
    const std::uint32_t shifts[4] = {shift, 0, shift, 0};
    std::memcpy(image.entry + 16, size, sizeof size);
    std::memcpy(image.entry + 32, masks, sizeof masks);
    std::memcpy(image.entry + 48, shifts, sizeof shifts);
}

} // namespace TestKit
