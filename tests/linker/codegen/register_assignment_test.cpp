// Register assignment checked by execution: a program runs once on values
// (every instruction's result kept by index) and, in lockstep, at register
// level (registers, spill slots and folded operands as assigned, move
// records applied before their instruction). Every emitted result and every
// store must agree. At each loop start the registers are poisoned after the
// moves due there, so a value wrongly kept in a register across the loop
// start shows up as a wrong result.
#include "linker/codegen/core/register_assignment.h"

#include "linker/codegen/core/ir_builder.h"
#include "linker/codegen/core/target_capabilities.h"

#include "linker/function/program_constant_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <string>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

// All ones serves two purposes: the mark for "no operand" or "no register", and the all-bits-set
// lane that Ones and a true Lt produce.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The numbers must agree with IrOp, because add casts them to it and the capability words are
// indexed by them.
enum Op : std::uint32_t {
    Zero = 0, Ones = 1, Load = 2, Store = 3, Shuffle = 14, ShlImm = 17, And = 23, Xor = 26, Select = 28,
    Add = 33, Sub = 34, Mul = 35, Abs = 44, Neg = 45, IAdd = 46, ISub = 47, Lt = 52, Min = 62, Max = 63,
    Sqrt = 69, LoopBegin = 70, LoopEnd = 71, BreakIf = 72,
};

// The order matters: X86 is tested as target <= X86_16, the CPU targets as target <= Arm64, and
// targetName indexes its list by the value.
enum Target { X86_8, X86_16, Arm64, Dxbc, Glsl };

// One word for each operation number from 0 to 72, BreakIf being the highest used here.
struct CapsTable {
    std::uint32_t words[73] = {};
};

// The target's capability table.
CapsTable capsOf(Target target)
{
    // Both X86 targets share one table; in these tests they differ only in the register limit.
    const TargetCapabilityTable& words = target <= X86_16 ? kX86Capabilities
                                         : target == Arm64 ? kArm64Capabilities
                                         : target == Dxbc  ? kDxbcCapabilities
                                                           : kGlslCapabilities;
    CapsTable table;
    std::copy(words.begin(), words.end(), table.words);
    return table;
}

// The number of real registers. Numbers below the limit are registers, and on the CPU targets a
// number r from the limit up means spill slot r - limit: with X86_8, 10 is slot 2.
std::uint32_t limitOf(Target target)
{
    switch (target) {
    case X86_8:
        return 8;
    case X86_16:
        return 16;
    case Arm64:
        return 32;
    case Dxbc:
        return 4096;
    default:
        return 65536;
    }
}

// Appends an instruction and threads the use chains forward.
std::uint32_t add(IrProgram& program, std::uint32_t op, std::uint32_t width, std::uint32_t a = kNone,
                  std::uint32_t b = kNone, std::uint32_t c = kNone, std::uint32_t imm = 0, std::uint32_t flags = 0)
{
    return addInstruction(program, static_cast<IrOp>(op), width, a, b, c, imm, flags);
}

// Adds a constant to the pool together with the load that reads it, and returns the index of that
// load. The load refers to the entry by its place in the pool, so the index is taken before the
// entry is pushed.
std::uint32_t poolConstant(IrProgram& program, std::uint32_t width, std::uint32_t seed)
{
    ConstantEntry entry;
    for (std::uint32_t lane = 0; lane < 4; ++lane) {
        // The pattern repeats after width lanes. Seed 5 at width 2 gives 6.5, 7.5, 6.5, 7.5. The
        // values run from 1.5 to 7.5, so no lane is zero.
        entry.value[lane] = std::bit_cast<std::uint32_t>(1.5f + static_cast<float>((seed + lane % width) % 7));
    }
    entry.width = width;
    // Starts equal to the width. The assignment may raise it when the constant is read straight
    // from memory at a larger size.
    entry.sizeClass = width;
    const std::uint32_t index = static_cast<std::uint32_t>(program.constants.size());
    // Flags 0x14 are load kind 4, the constant pool, plus bit 0x10, without which an operand may
    // not be left without a register.
    entry.poolOffset = add(program, Load, width, kNone, kNone, kNone, index, 0x14);
    program.constants.push_back(entry);
    return entry.poolOffset;
}

using Lanes = std::array<std::uint32_t, 4>;

float asFloat(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t asBits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Both levels compute with this one function, so a difference between them comes from the operands
// that reached it, not from the arithmetic. All four lanes are computed whatever the width; the
// comparison later looks at the width's lanes alone.
Lanes evaluate(const IrInstruction& instruction, const Lanes& a, const Lanes& b, const Lanes& c)
{
    Lanes r{};
    for (std::uint32_t i = 0; i < 4; ++i) {
        const float x = asFloat(a[i]);
        const float y = asFloat(b[i]);
        switch (instruction.op) {
        case Zero: r[i] = 0; break;
        case Ones: r[i] = kNone; break;
        // Two bits of the immediate pick the source lane for each result lane. An immediate of 1
        // gives lanes 1, 0, 0, 0.
        case Shuffle: r[i] = a[(instruction.imm >> (2 * i)) & 3]; break;
        case ShlImm: r[i] = a[i] << instruction.imm; break;
        case And: r[i] = a[i] & b[i]; break;
        case Xor: r[i] = a[i] ^ b[i]; break;
        // Selects bit by bit, so a mask that is not all ones or all zeros still has a defined
        // result. Random programs use arbitrary values as masks.
        case Select: r[i] = (a[i] & b[i]) | (~a[i] & c[i]); break;
        case Add: r[i] = asBits(x + y); break;
        case Sub: r[i] = asBits(x - y); break;
        case Mul: r[i] = asBits(x * y); break;
        case Abs: r[i] = a[i] & 0x7FFFFFFFu; break;
        case Neg: r[i] = a[i] ^ 0x80000000u; break;
        case IAdd: r[i] = a[i] + b[i]; break;
        case ISub: r[i] = a[i] - b[i]; break;
        case Lt: r[i] = x < y ? kNone : 0; break;
        // When the comparison is false, as with equal values or a NaN, x is the result. Exchanging
        // the operands can therefore change the bits, for example with +0 and -0.
        case Min: r[i] = asBits(y < x ? y : x); break;
        case Max: r[i] = asBits(y > x ? y : x); break;
        // A negative input gives 0, so the root makes no new NaN.
        case Sqrt: r[i] = asBits(x < 0 ? 0.0f : std::sqrt(x)); break;
        // Fails the test but carries on, leaving the lane at 0.
        default: ADD_FAILURE() << "operation " << instruction.op << " in a test program"; break;
        }
    }
    return r;
}

bool lanesEqual(const Lanes& x, const Lanes& y, std::uint32_t width)
{
    // Compares bits, not numbers: a NaN equals the same NaN pattern, and +0 differs from -0. Lanes
    // past the width may differ freely.
    return std::memcmp(x.data(), y.data(), 4u * width) == 0;
}

// Memory of one level: outputs and variables by index.
struct Memory {
    std::map<std::uint32_t, Lanes> outputs;
    std::map<std::uint32_t, Lanes> variables;
    // Compares the keys as well, so a store carried out at one level only is a difference.
    bool operator==(const Memory&) const = default;
};

// Keeps two states side by side: values_ with valueMemory_, and registers_ and slots_ with
// registerMemory_. The program and the capability words are held by reference and must outlive the
// run. The memories start empty and are not cleared by run(), so an object is meant for one run.
class LockstepRun {
public:
    LockstepRun(const IrProgram& program, const std::uint32_t* caps, std::uint32_t limit, bool poisonAtLoops)
        : program_(program), caps_(caps), limit_(limit), poison_(poisonAtLoops)
    {
        std::uint32_t used = 0;
        for (const IrInstruction& instruction : program.instructions) {
            // Unassigned destinations are skipped, since adding 1 to kNone would wrap to 0.
            if (instruction.destinationRegister != kNone) used = std::max(used, instruction.destinationRegister + 1);
        }
        // Filled with a marker pattern, so a register read before it is written gives a value that
        // is unlikely to match.
        registers_.assign(std::min(limit, used), Lanes{0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF});
    }

    // Runs the program; false (with a failure) at the first mismatch.
    bool run()
    {
        const auto& code = program_.instructions;
        // One entry per instruction; in a loop it holds the result of the latest pass.
        values_.assign(code.size(), Lanes{});
        std::vector<std::uint32_t> loopStarts;
        std::size_t move = 0;
        std::uint32_t steps = 0;
        for (std::uint32_t pc = 0; pc < code.size(); ++pc) {
            // Ends a run whose loop never exits. Loop starts and ends count as steps too.
            if (++steps > 200000) {
                ADD_FAILURE() << "the program does not end";
                return false;
            }
            // Moves before this instruction (searched, since loops revisit).
            move = 0;
            while (move < program_.moves.size() && program_.moves[move].position < pc) ++move;
            // Depends on the moves being sorted by position: the search stops at the first one not
            // before pc, and equal positions are applied in list order. That order counts when one
            // move frees a register the next one fills.
            for (; move < program_.moves.size() && program_.moves[move].position == pc; ++move) {
                applyMove(program_.moves[move]);
            }
            const IrInstruction& instruction = code[pc];
            // The moves due at a loop start come before its label: the back
            // edge lands after them.
            if (instruction.op == LoopBegin) {
                // A stack, so that a nested loop returns to its own start.
                loopStarts.push_back(pc);
                poisonRegisters();
                continue;
            }
            if (instruction.op == LoopEnd) {
                // The for statement then adds one, so execution goes on behind the label and the
                // moves due at the loop start are not applied again.
                pc = loopStarts.back();
                // Poisoned on the back edge as well: a pass may not rely on registers left by the
                // pass before. Spill slots keep their contents.
                poisonRegisters();
                continue;
            }
            if (!step(pc)) return false;
            // The value level decides the exit; step has already checked that the register level
            // takes the same way.
            if (instruction.op == BreakIf && values_[instruction.operandA][0] != 0) {
                // Jumps to the matching LoopEnd, and the increment moves past it. That LoopEnd is
                // never carried out on this path, so the start has to be popped here.
                pc = loopEnd(pc);
                loopStarts.pop_back();
            }
        }
        // Checked map by map for a readable message; the return value then joins the two.
        EXPECT_EQ(valueMemory_.outputs, registerMemory_.outputs);
        EXPECT_EQ(valueMemory_.variables, registerMemory_.variables);
        return valueMemory_ == registerMemory_;
    }

    Memory valueMemory_;
    Memory registerMemory_;

private:
    void poisonRegisters()
    {
        // Off for the GPU targets, where callers pass false and values may stay in registers
        // across a loop.
        if (poison_) {
            for (Lanes& r : registers_) r = Lanes{0xBADBAD01, 0xBADBAD02, 0xBADBAD03, 0xBADBAD04};
        }
    }

    // Finds the LoopEnd that closes the loop around pc. Without one it returns the program's size,
    // which ends the run.
    std::uint32_t loopEnd(std::uint32_t pc) const
    {
        std::uint32_t depth = 0;
        for (std::uint32_t i = pc + 1; i < program_.instructions.size(); ++i) {
            const std::uint32_t op = program_.instructions[i].op;
            if (op == LoopBegin) ++depth;
            // The depth is tested before it is lowered. An inner loop raises it to 1 and its end
            // brings it back to 0, so the next end found at 0 is the one wanted.
            if (op == LoopEnd && depth-- == 0) return i;
        }
        return static_cast<std::uint32_t>(program_.instructions.size());
    }

    // The low four flag bits choose the source. Only kind 9, a variable, depends on the memory
    // passed in; the other kinds give the same lanes at both levels.
    Lanes memoryLoad(const IrInstruction& load, const Memory& memory) const
    {
        Lanes r{};
        const std::uint32_t kind = load.flags & 0xF;
        if (kind == 3) {
            const std::uint32_t* row = fixedConstantRow(load.imm);
            std::memcpy(r.data(), row, 16);
        } else if (kind == 4) {
            std::memcpy(r.data(), program_.constants[load.imm].value, 16);
        } else if (kind == 5) {
            // Inputs are made up from their offset, so neighbouring lanes differ: offset 8 gives
            // 1.0, 1.25, 1.5, 1.75.
            for (std::uint32_t i = 0; i < 4; ++i) r[i] = asBits(0.25f * static_cast<float>(load.imm + i) - 1.0f);
        } else if (kind == 9) {
            // A variable not stored yet reads as zeros instead of failing.
            auto found = memory.variables.find(load.imm);
            r = found != memory.variables.end() ? found->second : Lanes{};
        } else {
            ADD_FAILURE() << "load of kind " << kind;
        }
        // Lanes past the width get a fixed pattern instead of what the source row holds there.
        for (std::uint32_t i = load.width; i < 4; ++i) r[i] = 0xABABABAB;
        return r;
    }

    // Carries out one move at register level. With a source number it copies, and since reading
    // and writing both sort numbers by the limit, the same path serves register copies, spills and
    // reloads.
    void applyMove(const MoveRecord& move)
    {
        Lanes value{};
        // No source register means the value is made again by repeating its load.
        if (move.fromRegister == kNone) {
            const IrInstruction& load = program_.instructions[move.sourceInstruction];
            // Leaves this function only; the run goes on and the missing value then shows up as a
            // mismatch or not at all.
            ASSERT_EQ(load.op, Load) << "re-materialising a value that is not a load";
            // Reads the register level's memory as it is now. Repeating a variable load after a
            // store to that variable gives the new value, which the comparison can then catch.
            value = memoryLoad(load, registerMemory_);
        } else {
            value = readRegister(move.fromRegister);
        }
        writeRegister(move.toRegister, value);
    }

    Lanes readRegister(std::uint32_t r)
    {
        if (r < limit_) {
            // Reports the read but does not stop, so the next line still has to guard the index.
            EXPECT_LT(r, registers_.size()) << "a register nothing was written to";
            return r < registers_.size() ? registers_[r] : Lanes{};
        }
        // A slot that was never written reads as zeros, because the map creates it on access.
        return slots_[r - limit_];
    }
    void writeRegister(std::uint32_t r, const Lanes& value)
    {
        if (r < limit_) {
            // Moves can name a register above the highest destination counted in the constructor,
            // so the file grows when needed.
            if (r >= registers_.size()) registers_.resize(r + 1);
            registers_[r] = value;
        } else {
            slots_[r - limit_] = value;
        }
    }

    // The value of a skipped instruction a writer places in the operand.
    Lanes inlineValue(std::uint32_t index)
    {
        const IrInstruction& folded = program_.instructions[index];
        if (folded.op == Load) return memoryLoad(folded, registerMemory_);
        Lanes a{};
        if ((caps_[folded.op] & 0x2) != 0) {
            // Bit 0x1000 on the folded instruction says that its own first operand is folded too,
            // so the lookup goes one level deeper.
            a = (folded.flags & 0x1000) != 0 ? inlineValue(folded.operandA) : readRegister(folded.registerA);
        }
        // Only the first operand is looked up; the same lanes fill the other two places.
        return evaluate(folded, a, a, a);
    }

    // Fetches operand k (0 to 2) in one of three ways: folded into this instruction, read straight
    // from memory, or from its assigned register. Folding is tested first, because a folded
    // operand is described by its own instruction and not by the register field here.
    Lanes operandAtRegisterLevel(const IrInstruction& instruction, std::uint32_t k)
    {
        const std::uint32_t operand = k == 0 ? instruction.operandA : k == 1 ? instruction.operandB : instruction.operandC;
        const std::uint32_t r = k == 0 ? instruction.registerA : k == 1 ? instruction.registerB : instruction.registerC;
        // The bit moves with the operand: 0x1000 for the first, 0x2000 for the second, 0x4000 for
        // the third.
        if ((instruction.flags & (0x1000u << k)) != 0) return inlineValue(operand);
        if (r == kNone) {
            const IrInstruction& load = program_.instructions[operand];
            // Only a load marked with bit 0x10 may be read without a register.
            EXPECT_TRUE(load.op == Load && (load.flags & 0x10) != 0) << "operand without register";
            return memoryLoad(load, registerMemory_);
        }
        return readRegister(r);
    }

    // Carries out one instruction at the value level and then, if it is emitted, at register
    // level, and compares the two. Returning false stops the run.
    bool step(std::uint32_t pc)
    {
        const IrInstruction& instruction = program_.instructions[pc];
        const std::uint32_t caps = caps_[instruction.op];
        const Lanes none{};
        const Lanes& va = instruction.operandA != kNone ? values_[instruction.operandA] : none;
        const Lanes& vb = instruction.operandB != kNone ? values_[instruction.operandB] : none;
        const Lanes& vc = instruction.operandC != kNone ? values_[instruction.operandC] : none;
        if (instruction.op == Load) {
            values_[pc] = memoryLoad(instruction, valueMemory_);
        } else if (instruction.op == Store) {
            // Kind 1 stores to an output, other kinds to a variable. The cell is created with
            // zeros on the first store.
            Lanes& cell = (instruction.flags & 0xF) == 1 ? valueMemory_.outputs[instruction.imm]
                                                          : valueMemory_.variables[instruction.imm];
            // Copies the width's lanes alone, so a narrow store leaves the other lanes of the cell
            // as they were.
            std::memcpy(cell.data(), va.data(), 4u * instruction.width);
        } else if (instruction.op != BreakIf) {
            values_[pc] = evaluate(instruction, va, vb, vc);
        }
        // A skipped instruction has no register-level result to check. Its value is still computed
        // above, because its readers need it at the value level.
        if ((instruction.flags & 0x20) != 0) return true;

        Lanes ra{}, rb{}, rc{};
        // Capability bits 0x2, 0x4 and 0x8 say which operands the operation reads; the others stay
        // zero and their register fields are not looked at.
        if ((caps & 0x2) != 0) ra = operandAtRegisterLevel(instruction, 0);
        if ((caps & 0x4) != 0) rb = operandAtRegisterLevel(instruction, 1);
        if ((caps & 0x8) != 0) rc = operandAtRegisterLevel(instruction, 2);
        if (instruction.op == Store) {
            Lanes& cell = (instruction.flags & 0xF) == 1 ? registerMemory_.outputs[instruction.imm]
                                                          : registerMemory_.variables[instruction.imm];
            std::memcpy(cell.data(), ra.data(), 4u * instruction.width);
            return true;
        }
        if (instruction.op == BreakIf) {
            // What counts is whether lane 0 is zero, not its exact bits.
            if ((ra[0] != 0) != (va[0] != 0)) {
                ADD_FAILURE() << "break condition differs at " << pc;
                return false;
            }
            return true;
        }
        // Without bit 0x10 the operation gives no result, so there is nothing to write or compare.
        if ((caps & 0x10) == 0) return true;
        const Lanes result = instruction.op == Load ? memoryLoad(instruction, registerMemory_) : evaluate(instruction, ra, rb, rc);
        // A result has to land in a real register. Spill slots are filled by moves, not by
        // instructions.
        if (instruction.destinationRegister == kNone || instruction.destinationRegister >= limit_) {
            ADD_FAILURE() << "instruction " << pc << " has destination " << instruction.destinationRegister;
            return false;
        }
        writeRegister(instruction.destinationRegister, result);
        // Checking each result reports the first instruction that goes wrong, not a store much
        // later.
        if (!lanesEqual(result, values_[pc], instruction.width)) {
            ADD_FAILURE() << "instruction " << pc << " (op " << instruction.op << ") differs at register level";
            return false;
        }
        return true;
    }

    const IrProgram& program_;
    const std::uint32_t* caps_;
    std::uint32_t limit_;
    bool poison_;
    std::vector<Lanes> values_;
    std::vector<Lanes> registers_;
    // Keyed by the number minus the limit. Slots are not poisoned, so they carry values across
    // loop starts.
    std::map<std::uint32_t, Lanes> slots_;
};

// Both fields are filled through references handed to the assignment.
struct Assigned {
    std::uint32_t hint = 0;
    std::uint32_t registerCount = 0;
};

// Runs the pass for the target and changes the program in place: registers, moves and flags, and
// also the operand order and the size class of constants. Instruction indices stay the same, so
// tests can go on using the ones they got from add.
Assigned assign(IrProgram& program, Target target, const CapsTable& caps)
{
    Assigned out;
    RegisterAssignment assignment(program, caps.words, limitOf(target), out.hint, out.registerCount);
    if (target <= X86_16) {
        assignment.assignX86();
    } else if (target == Arm64) {
        assignment.assignArm64();
    } else {
        assignment.assignGpu();
    }
    return out;
}

// These are the targets whose runs poison the registers at loops and may contain moves.
bool isCpu(Target target) { return target <= Arm64; }

// A random program: loads of inputs and constants, arithmetic over values of
// widths 1, 2 and 4 (operands at least as wide as the result), loops with a
// counter variable and their exit test at the end, and output stores.
class ProgramMaker {
public:
    ProgramMaker(IrProgram& program, const CapsTable& caps, std::uint32_t seed) : program_(program), random_(seed)
    {
        for (std::uint32_t op : {Add, Sub, Mul, Min, Max, And, Xor, IAdd, Lt, Shuffle, ShlImm, Sqrt, Select, Abs, Neg,
                                 ISub}) {
            // Operations with bit 0x400 in their capability word are left out for this target, so
            // the same seed can give different programs on different targets.
            if ((caps.words[op] & 0x400) == 0) ops_.push_back(op);
        }
    }

    // The leaves come first so that the body has values to pick from. The last stores go to
    // outputs 100 to 102, apart from outputs 0 to 5 used in the body, so a later store cannot hide
    // them.
    void make(std::uint32_t length)
    {
        for (std::uint32_t i = 0; i < 4; ++i) leaf();
        body(length, 0);
        for (std::uint32_t i = 0; i < 3 && !live_.empty(); ++i) {
            add(program_, Store, 1, pick(1), kNone, kNone, 100 + i, 1);
        }
    }

private:
    // n must not be 0. Draws come from the seeded generator alone, so a seed gives the same
    // program again in the same build.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }

    void leaf()
    {
        // Width 4 is listed twice and so comes up half the time.
        const std::uint32_t widths[] = {1, 2, 4, 4};
        const std::uint32_t width = widths[below(4)];
        std::uint32_t index = 0;
        switch (below(4)) {
        case 0:
            // Offsets 8, 12, 16 or 20, each the start of a four-lane input. Bit 0x10 is absent, so
            // this load needs a register.
            index = add(program_, Load, width, kNone, kNone, kNone, 8 + below(4) * 4, 5 | 0x10000);
            break;
        case 1: {
            // Rows of the fixed constant table, loaded with kind 3 and bit 0x10, which lets a
            // reader take them from memory.
            const std::uint32_t slots[] = {4, 5, 6, 11, 14, 57};
            index = add(program_, Load, width, kNone, kNone, kNone, slots[below(6)], 0x13);
            break;
        }
        default:
            // Reached by two of the four rolls, so about half of the leaves are pool constants.
            index = poolConstant(program_, width, below(100));
            break;
        }
        live_.push_back(index);
    }

    // A value at least `width` lanes wide, recent ones more often.
    std::uint32_t pick(std::uint32_t width)
    {
        for (std::uint32_t attempt = 0; attempt < 64; ++attempt) {
            const std::uint32_t n = static_cast<std::uint32_t>(live_.size());
            // Three draws in four look at the last six values, the rest at the whole list. With 20
            // values, a near draw gives entries 14 to 19.
            const std::uint32_t back = below(4) == 0 ? below(n) : below(std::min<std::uint32_t>(n, 6));
            const std::uint32_t index = live_[n - 1 - back];
            if (program_.instructions[index].width >= width) return index;
        }
        // After 64 failed tries a new four-lane constant is added. It is wide enough for any
        // request, so pick always returns a usable value.
        const std::uint32_t index = poolConstant(program_, 4, below(100));
        live_.push_back(index);
        return index;
    }

    void operation()
    {
        const std::uint32_t op = ops_[below(static_cast<std::uint32_t>(ops_.size()))];
        const std::uint32_t widths[] = {1, 2, 4, 4, 4};
        const std::uint32_t width = widths[below(5)];
        // Picked before the operation is known, since all of them read a first operand at least as
        // wide as the result.
        std::uint32_t a = pick(width);
        std::uint32_t index = 0;
        switch (op) {
        case Shuffle: {
            const std::uint32_t source = program_.instructions[a].width;
            std::uint32_t imm = 0;
            // Each selector stays below the source's width, so no lane comes from beyond it. A
            // two-lane source gives selectors 0 and 1.
            for (std::uint32_t lane = 0; lane < 4; ++lane) imm |= below(source) << (2 * lane);
            index = add(program_, op, width, a, kNone, kNone, imm);
            break;
        }
        case ShlImm:
            index = add(program_, op, width, a, kNone, kNone, below(3));
            break;
        case Sqrt:
        case Abs:
        case Neg:
            index = add(program_, op, width, a);
            break;
        case Select:
            index = add(program_, op, width, a, pick(width), pick(width));
            break;
        default: {
            // Now and then the same value in both operands.
            const std::uint32_t b = below(10) == 0 ? a : pick(width);
            index = add(program_, op, width, a, b);
            break;
        }
        }
        // From here on the result can be an operand of later operations.
        live_.push_back(index);
    }

    void body(std::uint32_t length, std::uint32_t depth)
    {
        for (std::uint32_t i = 0; i < length; ++i) {
            const std::uint32_t roll = below(20);
            // A loop needs a roll of 0, fewer than two loops around it and a length above 6. If
            // one of these is missing, the roll falls through to a plain operation.
            if (roll == 0 && depth < 2 && length > 6) {
                loop(std::max<std::uint32_t>(3, length / 3), depth);
            } else if (roll == 1) {
                leaf();
            } else if (roll == 2) {
                // Six outputs for many stores, so later ones often overwrite earlier ones, and the
                // order of stores matters.
                add(program_, Store, 1, pick(1), kNone, kNone, below(6), 1);
            } else {
                operation();
            }
        }
    }

    // The exit test stands at the end, so the body runs at least once and its values are defined
    // for code after the loop. The counter's own loads and results are not added to live_, so
    // random operations cannot touch them.
    void loop(std::uint32_t length, std::uint32_t depth)
    {
        // Each loop gets its own variable from 200 up; two loops sharing one would disturb each
        // other's count.
        const std::uint32_t counter = 200 + nextCounter_++;
        const std::uint32_t limit = add(program_, Load, 1, kNone, kNone, kNone, 6, 0x13); // 2.0
        // The counter lives in a variable, kind 9, and so survives the poisoning of the registers.
        add(program_, Store, 1, limit, kNone, kNone, counter, 9);
        add(program_, LoopBegin, 4);
        body(length, depth + 1);
        const std::uint32_t c = add(program_, Load, 1, kNone, kNone, kNone, counter, 9);
        const std::uint32_t one = add(program_, Load, 1, kNone, kNone, kNone, 5, 0x13);
        const std::uint32_t next = add(program_, Sub, 1, c, one);
        add(program_, Store, 1, next, kNone, kNone, counter, 9);
        const std::uint32_t half = add(program_, Load, 1, kNone, kNone, kNone, 4, 0x13);
        // The comparison is an argument and is therefore appended before the BreakIf. If rows 5
        // and 4 hold 1.0 and 0.5, as the names say, the counter goes 2, 1, 0 and the body runs
        // twice.
        add(program_, BreakIf, 1, add(program_, Lt, 1, next, half));
        add(program_, LoopEnd, 4);
    }

    IrProgram& program_;
    std::mt19937 random_;
    std::vector<std::uint32_t> ops_;
    std::vector<std::uint32_t> live_;
    std::uint32_t nextCounter_ = 0;
};

// Prints the assigned program and its moves. Operands and registers are cast to int, so kNone
// appears as -1.
void dump(const IrProgram& program)
{
    for (std::uint32_t i = 0; i < program.instructions.size(); ++i) {
        const IrInstruction& n = program.instructions[i];
        std::printf("%3u op%2u w%u a%d b%d c%d imm%u fl%x | d%d ra%d rb%d rc%d vr%d nu%d,%d\n", i, n.op, n.width,
                    int(n.operandA), int(n.operandB), int(n.operandC), n.imm, n.flags, int(n.destinationRegister),
                    int(n.registerA), int(n.registerB), int(n.registerC), int(n.valueRegister), int(n.nextUseA),
                    int(n.nextUseB));
    }
    for (const MoveRecord& m : program.moves) {
        std::printf("move at %u value %u from %d to %d\n", m.position, m.sourceInstruction, int(m.fromRegister),
                    int(m.toRegister));
    }
}

class RandomPrograms : public testing::TestWithParam<Target> {};

TEST_P(RandomPrograms, RegisterLevelRunEqualsValueLevelRun)
{
    const Target target = GetParam();
    const CapsTable caps = capsOf(target);
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        IrProgram program;
        // Lengths run from 20 to 79 before loops add their own instructions.
        ProgramMaker(program, caps, seed).make(20 + seed % 60);
        const Assigned assigned = assign(program, target, caps);
        // On the GPU targets nothing may be spilled, copied or loaded again.
        if (!isCpu(target)) {
            EXPECT_TRUE(program.moves.empty());
        }
        for (const MoveRecord& move : program.moves) {
            // A loose bound that catches wild register numbers. For X86_8 with a count of 8 it is
            // 8 + 8 + 64 = 80.
            ASSERT_LT(move.toRegister, assigned.registerCount + (target <= X86_16 ? limitOf(target) : 0) + 64);
        }
        LockstepRun run(program, caps.words, limitOf(target), isCpu(target));
        if (!run.run()) {
            // Set this environment variable to see the failing program; FAIL then ends the test
            // for this target at that seed.
            if (std::getenv("QNT_DUMP_PROGRAM") != nullptr) dump(program);
            FAIL() << "seed " << seed;
        }
    }
}

std::string targetName(const testing::TestParamInfo<Target>& info)
{
    const char* names[] = {"X86With8", "X86With16", "Arm64", "Dxbc", "Glsl"};
    // The entries must stay in the order of Target.
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Targets, RandomPrograms, testing::Values(X86_8, X86_16, Arm64, Dxbc, Glsl), targetName);

} // namespace

namespace {

// Runs the assigned program in lockstep with its values.
void expectRunsAlike(IrProgram& program, Target target)
{
    const CapsTable caps = capsOf(target);
    LockstepRun run(program, caps.words, limitOf(target), isCpu(target));
    EXPECT_TRUE(run.run());
}

// Slot 1 starts at offset 4 and reads 0, 0.25, 0.5, 0.75; slot 2 starts at 1.0. Without bit 0x10
// the load cannot be a memory operand, which makes these values compete for registers.
std::uint32_t nodeInput(IrProgram& program, std::uint32_t slot)
{
    return add(program, Load, 4, kNone, kNone, kNone, slot * 4, 5 | 0x10000);
}

// Passing kNone as to accepts any target. As from it is matched exactly and means a repeated load.
bool hasMove(const IrProgram& program, std::uint32_t at, std::uint32_t value, std::uint32_t from, std::uint32_t to)
{
    for (const MoveRecord& move : program.moves) {
        if (move.position == at && move.sourceInstruction == value && move.fromRegister == from &&
            (to == kNone || move.toRegister == to)) {
            return true;
        }
    }
    return false;
}

TEST(RegisterAssignment, LoadWithoutReaderIsNeverEmitted)
{
    for (Target target : {X86_8, Arm64, Dxbc, Glsl}) {
        IrProgram program;
        const std::uint32_t unused = nodeInput(program, 1);
        const std::uint32_t used = nodeInput(program, 2);
        add(program, Store, 4, add(program, Mul, 4, used, used), kNone, kNone, 0, 1);
        assign(program, target, capsOf(target));
        // Bit 0x20 marks an instruction that is not emitted; the load that is read must not have
        // it.
        EXPECT_NE(program.instructions[unused].flags & 0x20, 0u) << target;
        EXPECT_EQ(program.instructions[used].flags & 0x20, 0u) << target;
        expectRunsAlike(program, target);
    }
}

TEST(RegisterAssignment, X86ConstantOperandsFromMemoryOrRegister)
{
    // Used once by an addition with a scalar form: read from memory.
    IrProgram program;
    const std::uint32_t x = nodeInput(program, 1);
    const std::uint32_t once = poolConstant(program, 4, 3);
    const std::uint32_t sum = add(program, Add, 4, x, once);
    // Used once by an integer addition at width 1: read as 16 bytes, so the
    // pool entry is widened.
    const std::uint32_t narrow = poolConstant(program, 1, 5);
    const std::uint32_t isum = add(program, IAdd, 1, sum, narrow);
    // A width-2 constant cannot be folded into the packed addition.
    const std::uint32_t pair = poolConstant(program, 2, 6);
    const std::uint32_t psum = add(program, Add, 2, isum, pair);
    add(program, Store, 2, psum, kNone, kNone, 0, 1);
    assign(program, X86_8, capsOf(X86_8));

    EXPECT_NE(program.instructions[once].flags & 0x20, 0u);
    // No register for the second operand means that the addition reads the constant from memory.
    EXPECT_EQ(program.instructions[sum].registerB, kNone);
    // Pool entries follow the order of creation: 0 is once, 1 is narrow, 2 is pair.
    EXPECT_EQ(program.constants[0].sizeClass, 4u);
    EXPECT_EQ(program.instructions[isum].registerB, kNone);
    EXPECT_EQ(program.constants[1].sizeClass, 4u);
    EXPECT_EQ(program.constants[2].sizeClass, 2u);
    // The pair is loaded into a register just before its reader, by a move without a source
    // register.
    EXPECT_TRUE(hasMove(program, psum, pair, kNone, program.instructions[psum].registerB));
    EXPECT_LT(program.instructions[psum].registerB, 8u);
    expectRunsAlike(program, X86_8);
}

TEST(RegisterAssignment, X86DestructiveOperationSwapsOrCopies)
{
    for (std::uint32_t op : {Add, Sub}) {
        IrProgram program;
        const std::uint32_t a = nodeInput(program, 1);
        const std::uint32_t b = nodeInput(program, 2);
        const std::uint32_t result = add(program, op, 4, a, b);
        // Reading a again here keeps it alive past the operation under test, while b has its last
        // reader there.
        add(program, Store, 4, add(program, Mul, 4, result, a), kNone, kNone, 0, 1);
        assign(program, X86_16, capsOf(X86_16));
        const IrInstruction& instruction = program.instructions[result];
        if (op == Add) {
            // Commutative: b dies here, so the result overwrites b in place.
            EXPECT_EQ(instruction.operandA, b);
            EXPECT_EQ(instruction.destinationRegister, program.instructions[b].destinationRegister);
            EXPECT_TRUE(program.moves.empty());
        } else {
            // a is copied to a new destination before the subtraction.
            EXPECT_EQ(instruction.operandA, a);
            EXPECT_NE(instruction.destinationRegister, program.instructions[a].destinationRegister);
            EXPECT_TRUE(hasMove(program, result, a, program.instructions[a].destinationRegister,
                                instruction.destinationRegister));
            // The operation overwrites its first operand, so that operand must sit in the
            // destination, where the copy has just put it.
            EXPECT_EQ(instruction.registerA, instruction.destinationRegister);
        }
        expectRunsAlike(program, X86_16);
    }
}

// Eight registers full, then one more value: the holder read farthest ahead
// leaves; a re-loadable one is dropped and loaded again where it is read.
TEST(RegisterAssignment, X86EvictsTheValueReadFarthestAhead)
{
    for (bool constantLast : {true, false}) {
        IrProgram program;
        std::vector<std::uint32_t> inputs;
        // Seven inputs and the constant make eight values, as many as X86_8 has registers.
        for (std::uint32_t k = 0; k < 7; ++k) inputs.push_back(nodeInput(program, k + 1));
        const std::uint32_t constant = poolConstant(program, 4, 1);
        std::uint32_t acc = add(program, Add, 4, inputs[0], constant);
        const std::uint32_t ninth = nodeInput(program, 9);
        acc = add(program, Mul, 4, ninth, acc);
        // Read here, the constant is needed before the inputs are summed, which leaves the seventh
        // input as the value read last.
        if (!constantLast) acc = add(program, Add, 4, acc, constant);
        for (std::uint32_t k = 0; k < 7; ++k) acc = add(program, Add, 4, acc, inputs[k]);
        // Read as the first operand of a subtraction, which must be a register.
        if (constantLast) acc = add(program, Sub, 4, constant, acc);
        add(program, Store, 4, acc, kNone, kNone, 0, 1);
        assign(program, X86_8, capsOf(X86_8));
        if (constantLast) {
            const std::uint32_t held = program.instructions[constant].destinationRegister;
            // The ninth input takes over the register of the value that was pushed out.
            EXPECT_EQ(program.instructions[ninth].destinationRegister, held);
            bool rematerialised = false;
            for (const MoveRecord& move : program.moves) {
                rematerialised = rematerialised || (move.sourceInstruction == constant && move.fromRegister == kNone);
                // A constant can be loaded again, so saving it to a slot would be a wasted store.
                EXPECT_FALSE(move.sourceInstruction == constant && move.toRegister >= 8);
            }
            EXPECT_TRUE(rematerialised);
        } else {
            // The last input is read last: it goes to a spill slot.
            const std::uint32_t held = program.instructions[inputs[6]].destinationRegister;
            EXPECT_EQ(program.instructions[ninth].destinationRegister, held);
            EXPECT_TRUE(hasMove(program, ninth, inputs[6], held, kNone));
            // With eight registers, 8 is the number of the first spill slot.
            EXPECT_GE(program.moves.back().toRegister, 8u);
        }
        expectRunsAlike(program, X86_8);
    }
}

// A value from before a loop is in no register when the loop starts and is
// reloaded inside it.
TEST(RegisterAssignment, NothingIsLiveInARegisterAtALoopStart)
{
    for (Target target : {X86_8, X86_16, Arm64}) {
        IrProgram program;
        // Read both inside the loop and after it, so it has to cross the loop start.
        const std::uint32_t before = nodeInput(program, 1);
        const std::uint32_t two = add(program, Load, 1, kNone, kNone, kNone, 6, 0x13);
        add(program, Store, 1, two, kNone, kNone, 200, 9);
        const std::uint32_t begin = add(program, LoopBegin, 4);
        const std::uint32_t inside = add(program, Mul, 4, before, before);
        add(program, Store, 4, inside, kNone, kNone, 0, 1);
        const std::uint32_t c = add(program, Load, 1, kNone, kNone, kNone, 200, 9);
        const std::uint32_t next = add(program, Sub, 1, c, add(program, Load, 1, kNone, kNone, kNone, 5, 0x13));
        add(program, Store, 1, next, kNone, kNone, 200, 9);
        add(program, BreakIf, 1, add(program, Lt, 1, next, add(program, Load, 1, kNone, kNone, kNone, 4, 0x13)));
        add(program, LoopEnd, 4);
        add(program, Store, 4, before, kNone, kNone, 1, 1);
        assign(program, target, capsOf(target));
        const std::uint32_t limit = limitOf(target);
        std::uint32_t slot = kNone;
        for (const MoveRecord& move : program.moves) {
            // The move due at the loop start shows where the value is kept while the loop runs.
            if (move.position == begin && move.sourceInstruction == before) slot = move.toRegister;
        }
        ASSERT_NE(slot, kNone) << target;
        EXPECT_GE(slot, limit);
        // The reload comes from the same slot. It is repeated on each pass, while the spill at the
        // loop start happens once, so the slot has to stay untouched during the loop.
        EXPECT_TRUE(hasMove(program, inside, before, slot, kNone)) << target;
        expectRunsAlike(program, target);
    }
}

// The writer sizes its stack frame by the register count: the slots a loop
// start spilled to stay counted after the loop, even when the value is
// reloaded and the table shrinks before the last result.
TEST(RegisterAssignment, Arm64RegisterCountCoversTheSlotsOfAFinishedLoop)
{
    IrProgram program;
    const std::uint32_t before = nodeInput(program, 1);
    const std::uint32_t two = add(program, Load, 1, kNone, kNone, kNone, 6, 0x13);
    add(program, Store, 1, two, kNone, kNone, 200, 9);
    add(program, LoopBegin, 4);
    const std::uint32_t c = add(program, Load, 1, kNone, kNone, kNone, 200, 9);
    const std::uint32_t next = add(program, Sub, 1, c, add(program, Load, 1, kNone, kNone, kNone, 5, 0x13));
    add(program, Store, 1, next, kNone, kNone, 200, 9);
    add(program, BreakIf, 1, add(program, Lt, 1, next, add(program, Load, 1, kNone, kNone, kNone, 4, 0x13)));
    add(program, LoopEnd, 4);
    // This is the value's first reader, so it crosses the whole loop without being used there.
    add(program, Store, 4, add(program, Add, 4, before, before), kNone, kNone, 1, 1);
    const Assigned assigned = assign(program, Arm64, capsOf(Arm64));
    // Without a move the loop below would check nothing.
    ASSERT_FALSE(program.moves.empty());
    for (const MoveRecord& move : program.moves) {
        // Registers and slots share one numbering. The first Arm64 slot is number 32, so using it
        // calls for a count of at least 33.
        EXPECT_LT(move.toRegister, assigned.registerCount);
        if (move.fromRegister != kNone) {
            EXPECT_LT(move.fromRegister, assigned.registerCount);
        }
    }
    expectRunsAlike(program, Arm64);
}

TEST(RegisterAssignment, Arm64SelectAndShuffleDestinations)
{
    IrProgram program;
    const std::uint32_t x = nodeInput(program, 1);
    const std::uint32_t y = nodeInput(program, 2);
    const std::uint32_t mask = add(program, Lt, 4, x, y);
    // x and y are read again further down, so the mask is the one operand that ends here.
    const std::uint32_t chosen = add(program, Select, 4, mask, x, y);
    const std::uint32_t swizzled = add(program, Shuffle, 4, chosen, kNone, kNone, 1);
    add(program, Store, 4, add(program, Add, 4, swizzled, x), kNone, kNone, 0, 1);
    add(program, Store, 4, y, kNone, kNone, 1, 1);
    assign(program, Arm64, capsOf(Arm64));
    // The select overwrites its mask, whose register becomes the result's.
    EXPECT_EQ(program.instructions[chosen].destinationRegister, program.instructions[mask].destinationRegister);
    // The shuffle must not write over its source, even though the source has no later reader.
    EXPECT_NE(program.instructions[swizzled].destinationRegister, program.instructions[chosen].destinationRegister);
    expectRunsAlike(program, Arm64);
}

TEST(RegisterAssignment, GpuFoldedOperationSharesItsOperandsRegister)
{
    IrProgram program;
    const std::uint32_t x = nodeInput(program, 1);
    // Read twice, by first and by second, with another operation between them.
    const std::uint32_t absolute = add(program, Abs, 4, x);
    const std::uint32_t first = add(program, Add, 4, absolute, x);  // x's last reader
    const std::uint32_t filler = add(program, Mul, 4, first, first);
    const std::uint32_t second = add(program, Add, 4, filler, absolute);
    add(program, Store, 4, second, kNone, kNone, 0, 1);
    assign(program, Dxbc, capsOf(Dxbc));
    const std::uint32_t shared = program.instructions[x].destinationRegister;
    EXPECT_NE(program.instructions[absolute].flags & 0x20, 0u);
    // The folded operation keeps the register of its input, and each reader takes the value from
    // there.
    EXPECT_EQ(program.instructions[absolute].registerA, shared);
    EXPECT_NE(program.instructions[first].flags & 0x1000, 0u);
    // Still held for the second reader of the folded value.
    EXPECT_NE(program.instructions[filler].destinationRegister, shared);
    EXPECT_EQ(program.instructions[second].registerB, shared);
    expectRunsAlike(program, Dxbc);
}

TEST(RegisterAssignment, DxbcThousandsOfTemporariesWithoutSpills)
{
    IrProgram program;
    std::vector<std::uint32_t> values;
    // All 5000 loads stand before the first addition, so they are live at the same time.
    for (std::uint32_t k = 0; k < 5000; ++k) values.push_back(nodeInput(program, k % 16));
    std::uint32_t acc = values[0];
    // Values are read in the order they were loaded, so the last one is held longest.
    for (std::uint32_t k = 1; k < values.size(); ++k) acc = add(program, Add, 4, acc, values[k]);
    add(program, Store, 4, acc, kNone, kNone, 0, 1);
    const Assigned assigned = assign(program, Dxbc, capsOf(Dxbc));
    EXPECT_TRUE(program.moves.empty());
    // More than the limit of 4096 given to the assignment: on this target the numbering goes on
    // instead of spilling. The test looks at the numbers alone, as LockstepRun rejects
    // destinations from the limit up.
    EXPECT_GT(assigned.registerCount, 4096u);
    EXPECT_GT(program.instructions[values.back()].destinationRegister, 4096u);
}

} // namespace
