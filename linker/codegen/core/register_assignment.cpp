/*
 * Walks an instruction list once, front to back, choosing the register or spill slot a value lives
 * in and noting on its readers where to find it. assignFor picks one of three walks: the GPU walk
 * counts the sharers of a register, while the ARM64 and x86 walks store the holder's index and
 * queue a MoveRecord when a value travels between registers and slots. They share
 * program_.registerUse, where kNone marks a free entry, and the loop bookkeeping that begin
 * resets. The use positions on the instructions must be filled in beforehand, because freeing and
 * evicting rest on them.
 */
#include "linker/codegen/core/register_assignment.h"

#include "linker/codegen/core/target_capabilities.h"

#include <algorithm>

namespace {

// Marks a free table entry, an absent operand or reader, and a value that has no register;
// compared as a use position it counts as the farthest.
constexpr std::uint32_t kNone = RegisterAssignment::kNone;
// A spill slot (CPU) or register (GPU) vacated inside a loop, waiting for
// the outermost loop to end before it may be handed out again.
constexpr std::uint32_t kHeldBack = 0xFFFFFFFEu;

constexpr std::uint32_t kOpLoad = irOpIndex(IrOp::Load);
constexpr std::uint32_t kOpShuffle = irOpIndex(IrOp::Shuffle);
constexpr std::uint32_t kOpSelect = irOpIndex(IrOp::Select);
constexpr std::uint32_t kOpLoopBegin = irOpIndex(IrOp::LoopBegin);
constexpr std::uint32_t kOpLoopEnd = irOpIndex(IrOp::LoopEnd);

constexpr std::uint32_t kReadsA = CAP_READS_A;
constexpr std::uint32_t kReadsB = CAP_READS_B;
constexpr std::uint32_t kReadsC = CAP_READS_C;
constexpr std::uint32_t kHasResult = CAP_HAS_RESULT;
constexpr std::uint32_t kReloadable = IrFlag::Reloadable;
constexpr std::uint32_t kSkip = IrFlag::Skip;
constexpr std::uint32_t kKindMask = IrFlag::KindMask;

// x86 operand states.
constexpr std::uint32_t kRead = 0x1;
constexpr std::uint32_t kLastReader = 0x2;
// The instruction could read the value where it lies: in a spill slot, or at the source of a wide
// enough reloadable load.
constexpr std::uint32_t kMemoryCapable = 0x4;
constexpr std::uint32_t kNotInRegister = 0x8;
// Decided: the operand is read straight from memory and gets no register.
constexpr std::uint32_t kFromMemory = 0x10;
// Decided: the result takes over this operand's register, which is therefore not freed with the
// operand.
constexpr std::uint32_t kResultReuses = 0x20;

// A value in memory that no later instruction reads gains nothing from a separate load, so these
// three bits together let the instruction read it in place.
bool isMemoryReady(std::uint32_t state)
{
    return (state & (kNotInRegister | kMemoryCapable | kLastReader)) == (kNotInRegister | kMemoryCapable | kLastReader);
}

// Of the bits 0x4 to 0x20 exactly 0x8 and 0x4: in memory, read again later.
bool isMemoryCapableButLive(std::uint32_t state) { return (state & 0x3Cu) == (kNotInRegister | kMemoryCapable); }

// Spaces whose slots are 16 bytes, so a 16-byte read of any entry stays
// inside it: spill slots, fixed and pool constants, seed, random pairs,
// image entries.
bool hasSixteenByteSlots(std::uint32_t kind)
{
    return kind == 2 || kind == 3 || kind == 4 || kind == 10 || kind == 11 || kind == 12;
}

// k is 0, 1 or 2 for operands A, B and C; these accessors return references so that loops over k
// can also write the fields.
std::uint32_t& operandField(IrInstruction& instruction, std::uint32_t k)
{
    return k == 0 ? instruction.operandA : (k == 1 ? instruction.operandB : instruction.operandC);
}
std::uint32_t& nextUseField(IrInstruction& instruction, std::uint32_t k)
{
    return k == 0 ? instruction.nextUseA : (k == 1 ? instruction.nextUseB : instruction.nextUseC);
}
std::uint32_t& registerField(IrInstruction& instruction, std::uint32_t k)
{
    return k == 0 ? instruction.registerA : (k == 1 ? instruction.registerB : instruction.registerC);
}

constexpr std::uint32_t kReadBits[3] = {kReadsA, kReadsB, kReadsC};

// Both tests are needed: an opcode may declare an operand that this instruction leaves at kNone,
// and kNone must not be used to index the instruction list.
bool readsOperand(std::uint32_t caps, const IrInstruction& instruction, std::uint32_t k)
{
    const std::uint32_t operand =
        k == 0 ? instruction.operandA : (k == 1 ? instruction.operandB : instruction.operandC);
    return (caps & kReadBits[k]) != 0 && operand != kNone;
}

} // namespace

void RegisterAssignment::assignFor(const TargetDescription& target)
{
    switch (target.allocation) {
    case RegisterAllocation::Gpu:
        assignGpu();
        break;
    case RegisterAllocation::Arm64:
        assignArm64();
        break;
    case RegisterAllocation::X86:
        assignX86();
        break;
    }
}

RegisterAssignment::RegisterAssignment(IrProgram& program, const std::uint32_t* capabilities,
                                       std::uint32_t registerLimit, std::uint32_t& freeHint,
                                       std::uint32_t& registerCount)
    : program_(program), capabilities_(capabilities), limit_(registerLimit), hint_(freeHint),
      registerCount_(registerCount)
{
}

// An opcode of 73 or above gets no capabilities instead of a read past the table, so it counts as
// reading nothing and producing nothing.
std::uint32_t RegisterAssignment::caps(const IrInstruction& instruction) const
{
    return instruction.op < 73 ? capabilities_[instruction.op] : 0;
}

// hint_ and registerCount_ are left as they are, so their starting values come from the caller.
void RegisterAssignment::begin()
{
    program_.registerUse.clear();
    program_.moves.clear();
    heldBack_.clear();
    loopDepth_ = 0;
}

// Relies on hint_ being the lowest free entry and moves it past r before returning, so two calls
// in a row give different registers. The entry stays kNone until the caller writes its holder.
// With entries 0 and 2 taken and hint_ at 1, the call returns 1, steps over 2 and leaves hint_ at
// 3.
std::uint32_t RegisterAssignment::allocRegister()
{
    ProgramVector<std::uint32_t>& table = program_.registerUse;
    const std::uint32_t r = hint_;
    hint_ = r + 1;
    if (r >= table.size()) {
        // The hint never passes the table's end: r is the next new entry.
        table.resize(static_cast<std::size_t>(r) + 1, kNone);
        // The peak rises only when the table grows, and it stays when the table shrinks later.
        registerCount_ = std::max(registerCount_, hint_);
    } else {
        while (hint_ < table.size() && table[hint_] != kNone) {
            ++hint_;
        }
    }
    return r;
}

// Frees r and trims free entries off the table's end. With entries 0 and 3 taken and hint_ at 1,
// freeing 3 pops entries 3, 2 and 1, which leaves one entry and hint_ still at 1.
void RegisterAssignment::releaseRegister(std::uint32_t r)
{
    ProgramVector<std::uint32_t>& table = program_.registerUse;
    if (r >= table.size()) {
        return;
    }
    table[r] = kNone;
    hint_ = std::min(hint_, r);
    if (r + 1 == table.size()) {
        while (!table.empty() && table.back() == kNone) {
            table.pop_back();
        }
        hint_ = std::min(hint_, static_cast<std::uint32_t>(table.size()));
    }
}

// Inside a loop a vacated slot keeps its value for the reloads of the next
// iteration; it becomes free when the outermost loop ends.
void RegisterAssignment::releaseSlot(std::uint32_t slot)
{
    if (loopDepth_ > 0) {
        // The marker differs from kNone, so searches for a free entry pass over this slot.
        program_.registerUse[slot] = kHeldBack;
        heldBack_.push_back(slot);
    } else {
        releaseRegister(slot);
    }
}

void RegisterAssignment::enterLoop() { ++loopDepth_; }

// Only the end of the outermost loop gives entries back, because another outer iteration can run
// the inner loop again and read the same slots. An end without a matching begin is ignored.
void RegisterAssignment::leaveLoop()
{
    if (loopDepth_ == 0) {
        return;
    }
    if (--loopDepth_ == 0) {
        for (std::uint32_t r : heldBack_) {
            if (r < program_.registerUse.size() && program_.registerUse[r] == kHeldBack) {
                releaseRegister(r);
            }
        }
        heldBack_.clear();
    }
}

// Takes value out of its register and returns that register, whose table entry still names the old
// holder until the caller overwrites or clears it. A reloadable value needs neither slot nor move,
// since later readers can fetch it from its source. Any other value goes to the entry at hint_, so
// hint_ should be at limit_ or above, or the value would land in another register.
std::uint32_t RegisterAssignment::spillValue(std::uint32_t at, std::uint32_t value)
{
    IrInstruction& v = this->at(value);
    const std::uint32_t r = v.valueRegister;
    if ((v.flags & kReloadable) != 0) {
        v.valueRegister = kNone;
        return r;
    }
    const std::uint32_t s = allocRegister();
    program_.registerUse[s] = value;
    v.valueRegister = s;
    program_.moves.push_back(MoveRecord{at, value, r, s});
    return r;
}

std::uint32_t RegisterAssignment::takeRegister(std::uint32_t at, Candidates& candidates)
{
    if (hint_ < limit_ || candidates.next >= candidates.count) {
        return allocRegister();
    }
    return spillValue(at, candidates.holders[candidates.next++]);
}

// ---------------------------------------------------------------------------
// GPU

void RegisterAssignment::assignGpu()
{
    begin();
    ProgramVector<std::uint32_t>& table = program_.registerUse;
    const std::uint32_t count = static_cast<std::uint32_t>(program_.instructions.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        IrInstruction& instruction = at(i);
        const std::uint32_t c = caps(instruction);
        if (instruction.op == kOpLoad && instruction.lastUse == kNone) {
            instruction.flags |= kSkip;
            continue;
        }
        if (instruction.op == kOpLoopBegin) {
            enterLoop();
        }
        instruction.useCursor = instruction.firstUse;
        // Such an instruction gets no register of its own. If it reads operand A, it passes A's
        // register on and joins its count; otherwise its readers find kNone. When A dies here, the
        // count goes from 1 to 2 and back to 1 in the release loop below, so the register outlives
        // A for the readers of this value.
        if ((c & CAP_FOLDED) != 0 || (instruction.op == kOpLoad && (instruction.flags & kReloadable) != 0)) {
            instruction.flags |= kSkip;
            if ((c & kReadsA) != 0 && instruction.operandA != kNone) {
                const std::uint32_t shared = at(instruction.operandA).valueRegister;
                instruction.valueRegister = shared;
                instruction.registerA = shared;
                instruction.destinationRegister = kNone;
                if (shared != kNone) {
                    ++table[shared];
                }
            } else {
                instruction.valueRegister = kNone;
                instruction.destinationRegister = kNone;
            }
        }
        for (std::uint32_t k = 0; k < 3; ++k) {
            if (!readsOperand(c, instruction, k)) {
                continue;
            }
            IrInstruction& operand = at(operandField(instruction, k));
            operand.useCursor = nextUseField(instruction, k);
            if ((operand.flags & kSkip) != 0) {
                // Tells the reader that the operand's own instruction is skipped. The shift by k
                // picks the bit, so the flags for A, B and C have to be neighbours in that order.
                instruction.flags |= IrFlag::InlineA << k;
            }
            registerField(instruction, k) = operand.valueRegister;
        }
        for (std::uint32_t k = 0; k < 3; ++k) {
            if (!readsOperand(c, instruction, k) || nextUseField(instruction, k) != kNone) {
                continue;
            }
            const std::uint32_t index = operandField(instruction, k);
            // A value read through two operands must leave the count once. If A and B both name
            // value 7, the pass for B stops here; a second decrement would take the register from
            // its other sharers.
            if ((k >= 1 && instruction.operandA == index && readsOperand(c, instruction, 0)) ||
                (k == 2 && instruction.operandB == index && readsOperand(c, instruction, 1))) {
                continue;
            }
            IrInstruction& operand = at(index);
            const std::uint32_t r = operand.valueRegister;
            if (r == kNone) {
                continue;
            }
            // The register is given up only when its last sharer dies. Inside a loop it is held
            // back, as the next iteration may still read its content.
            if (--table[r] == 0) {
                if (loopDepth_ > 0) {
                    table[r] = kHeldBack;
                    heldBack_.push_back(r);
                } else {
                    releaseRegister(r);
                }
            }
            operand.valueRegister = kNone;
        }
        // Placed after the release of the operands, so a register that dies at the end of the
        // outermost loop is freed together with those held back earlier.
        if (instruction.op == kOpLoopEnd) {
            leaveLoop();
        }
        if ((instruction.flags & kSkip) != 0) {
            continue;
        }
        if ((c & kHasResult) != 0) {
            // Operands that died above are already released, so outside loops the result can take
            // their place: if the value in register 0 dies here, hint_ drops to 0 and 0 is handed
            // out again.
            const std::uint32_t d = allocRegister();
            table[d] = 1;
            instruction.destinationRegister = d;
        } else {
            instruction.destinationRegister = kNone;
        }
        instruction.valueRegister = instruction.destinationRegister;
    }
}

// ---------------------------------------------------------------------------
// ARM64

// Scans registers 0 to 31 with a running score; each register whose holder
// is not excluded and whose max(first use, use cursor) beats the score
// becomes the choice, and the score becomes the holder's use cursor.
std::uint32_t RegisterAssignment::arm64Victim(std::uint32_t m, bool forResult)
{
    const ProgramVector<std::uint32_t>& table = program_.registerUse;
    const IrInstruction& instruction = at(m);
    const std::uint32_t c = caps(instruction);
    std::uint32_t choice = kNone;
    std::uint32_t score = 0;
    const std::uint32_t end = std::min<std::uint32_t>(32, static_cast<std::uint32_t>(table.size()));
    for (std::uint32_t r = 0; r < end; ++r) {
        const std::uint32_t holder = table[r];
        if (holder == kNone || holder == kHeldBack) {
            continue;
        }
        bool excluded = false;
        for (std::uint32_t k = 0; k < 3; ++k) {
            if (!readsOperand(c, instruction, k)) {
                continue;
            }
            const std::uint32_t operand = operandField(const_cast<IrInstruction&>(instruction), k);
            // A reload excludes this instruction's operands by value index, the search for a
            // result by their current registers, so that its own inputs are not evicted.
            excluded = excluded || (forResult ? at(operand).valueRegister == r : operand == holder);
        }
        if (excluded) {
            continue;
        }
        const IrInstruction& value = at(holder);
        // First use counts for a holder whose cursor no reader has moved yet. Take r0 with first
        // use 12 and cursor 20, r1 with 5 and 15, r2 with 9 and 30: r0 is chosen and sets the
        // score to 20, 15 does not beat it, 30 does, so r2 is the choice. On a tie the lower
        // register stays chosen.
        if (std::max(value.firstUse, value.useCursor) > score || choice == kNone) {
            choice = r;
            score = value.useCursor;
        }
    }
    return choice;
}

// Unlike spillValue, this records a move for a reloadable value too, and it leaves the register's
// entry free for the caller to fill.
void RegisterAssignment::arm64Spill(std::uint32_t m, std::uint32_t reg)
{
    ProgramVector<std::uint32_t>& table = program_.registerUse;
    const std::uint32_t holder = table[reg];
    // Slots are numbered from 32 even while fewer registers are in use, so
    // a spilled value never lands in a register.
    if (table.size() < 32) {
        table.resize(32, kNone);
    }
    // The lowest free slot is used first. A held-back slot is not kNone, so a value kept for the
    // next iteration is not overwritten.
    std::uint32_t slot = 32;
    while (slot < table.size() && table[slot] != kNone) {
        ++slot;
    }
    if (slot == table.size()) {
        table.push_back(kNone);
    }
    table[slot] = holder;
    at(holder).valueRegister = slot;
    table[reg] = kNone;
    program_.moves.push_back(MoveRecord{m, holder, reg, slot});
}

// A table entry holds the index of the value in it: 0 to 31 are registers, 32 and up are spill
// slots. Reloads come before the choice of a destination, because they can evict values and the
// destination depends on the registers the operands end up in.
void RegisterAssignment::assignArm64()
{
    begin();
    ProgramVector<std::uint32_t>& table = program_.registerUse;
    const std::uint32_t count = static_cast<std::uint32_t>(program_.instructions.size());
    for (std::uint32_t m = 0; m < count; ++m) {
        IrInstruction& instruction = at(m);
        const std::uint32_t c = caps(instruction);
        if (instruction.op == kOpLoad && instruction.lastUse == kNone) {
            instruction.flags |= kSkip;
            continue;
        }
        if (instruction.op == kOpLoopBegin) {
            const std::uint32_t end = std::min<std::uint32_t>(32, static_cast<std::uint32_t>(table.size()));
            // Emptying the registers gives the loop body a fixed starting state: values from
            // outside lie in slots, and readers inside reload them. Those slots are held back
            // after a reload, so the next iteration finds the values still there.
            for (std::uint32_t r = 0; r < end; ++r) {
                if (table[r] != kNone && table[r] != kHeldBack) {
                    arm64Spill(m, r);
                }
            }
            enterLoop();
        } else if (instruction.op == kOpLoopEnd) {
            leaveLoop();
        }
        for (std::uint32_t k = 0; k < 3; ++k) {
            if (readsOperand(c, instruction, k)) {
                at(operandField(instruction, k)).useCursor = nextUseField(instruction, k);
            }
        }
        // Reload operands that sit in spill slots.
        for (std::uint32_t k = 0; k < 3; ++k) {
            if (!readsOperand(c, instruction, k)) {
                continue;
            }
            const std::uint32_t index = operandField(instruction, k);
            IrInstruction& operand = at(index);
            const std::uint32_t slot = operand.valueRegister;
            if (slot <= 31 || slot == kNone) {
                continue;
            }
            std::uint32_t e = kNone;
            for (std::uint32_t r = 0; r < 32; ++r) {
                // Registers past the table's end count as free too; the table is grown below to
                // cover the one chosen.
                if (r >= table.size() || table[r] == kNone) {
                    e = r;
                    break;
                }
            }
            if (e == kNone) {
                e = arm64Victim(m, false);
                arm64Spill(m, e);
            }
            if (e >= table.size()) {
                table.resize(static_cast<std::size_t>(e) + 1, kNone);
            }
            // The entry must be written before the slot is released: releasing the last entry
            // trims free ones off the end, and an unwritten e could go with them.
            table[e] = index;
            releaseSlot(slot);
            operand.valueRegister = e;
            program_.moves.push_back(MoveRecord{m, index, slot, e});
        }
        if ((c & kHasResult) != 0) {
            std::uint32_t d = kNone;
            const bool isSelect = instruction.op == kOpSelect;
            // For a shuffle with imm 1, 2, 3 or 64 the destination is kept apart from the source
            // register, so no dying operand is reused and registerA is also barred from the search
            // below.
            const bool reuse = !(instruction.op == kOpShuffle &&
                                 (instruction.imm == 1 || instruction.imm == 2 || instruction.imm == 3 ||
                                  instruction.imm == 64));
            if (reuse) {
                // The result takes over the register of the first operand whose last use is not
                // after m. A select offers only operand A for this.
                for (std::uint32_t k = 0; k < (isSelect ? 1u : 3u) && d == kNone; ++k) {
                    if (readsOperand(c, instruction, k) && at(operandField(instruction, k)).lastUse <= m) {
                        d = at(operandField(instruction, k)).valueRegister;
                    }
                }
            }
            for (std::uint32_t k = 0; k < 3; ++k) {
                if (!readsOperand(c, instruction, k)) {
                    continue;
                }
                IrInstruction& operand = at(operandField(instruction, k));
                registerField(instruction, k) = operand.valueRegister;
                // Dying operands free their registers before the search for a destination, except
                // the one the result takes over. The search therefore bars registers by number: B
                // and C of a select may already look free there.
                if (operand.lastUse <= m && operand.valueRegister != d) {
                    table[operand.valueRegister] = kNone;
                }
            }
            if (d == kNone) {
                const std::uint32_t end = std::min<std::uint32_t>(32, static_cast<std::uint32_t>(table.size()));
                for (std::uint32_t r = 0; r < end && d == kNone; ++r) {
                    const bool skipped = (isSelect && (r == instruction.registerB || r == instruction.registerC)) ||
                                         (!reuse && r == instruction.registerA);
                    if (table[r] == kNone && !skipped) {
                        d = r;
                    }
                }
                if (d == kNone && table.size() < 32) {
                    d = static_cast<std::uint32_t>(table.size());
                    table.push_back(kNone);
                } else if (d == kNone) {
                    // The table already covers all 32 registers and none of them can be used, so a
                    // value that is no input of this instruction gives way.
                    d = arm64Victim(m, true);
                    arm64Spill(m, d);
                }
            }
            table[d] = m;
            instruction.destinationRegister = d;
            instruction.valueRegister = d;
        } else if (readsOperand(c, instruction, 0)) {
            // Stores and conditional breaks.
            IrInstruction& operand = at(instruction.operandA);
            instruction.registerA = operand.valueRegister;
            instruction.destinationRegister = kNone;
            if (operand.lastUse <= m) {
                table[operand.valueRegister] = kNone;
            }
        } else {
            instruction.destinationRegister = kNone;
        }
        // The writer sizes the stack frame by this number, so it is the
        // largest table ever reached: spill slots made at a loop start stay
        // counted after the loop's end frees them and the table shrinks.
        registerCount_ = std::max(registerCount_, static_cast<std::uint32_t>(table.size()));
    }
}

// ---------------------------------------------------------------------------
// x86

std::uint32_t RegisterAssignment::x86FreeRegisters() const
{
    const ProgramVector<std::uint32_t>& table = program_.registerUse;
    const std::uint32_t size = static_cast<std::uint32_t>(table.size());
    std::uint32_t free = size < limit_ ? limit_ - size : 0;
    for (std::uint32_t r = hint_; r < std::min(limit_, size); ++r) {
        free += table[r] == kNone ? 1 : 0;
    }
    return free;
}

// The first `deficit` candidates hold the values read farthest ahead,
// farthest first; a use cursor of -1 (no further reader) counts as the
// farthest. Free entries come last.
void RegisterAssignment::x86Candidates(Candidates& candidates, std::uint32_t deficit) const
{
    const ProgramVector<std::uint32_t>& table = program_.registerUse;
    const std::uint32_t end = std::min(limit_, static_cast<std::uint32_t>(table.size()));
    candidates.count = 0;
    candidates.next = 0;
    // On x86 only entries at limit_ or above are ever held back, so an entry read here is either
    // free or an index into the instruction list.
    for (std::uint32_t r = 0; r < end && candidates.count < 16; ++r) {
        candidates.holders[candidates.count++] = table[r];
    }
    const auto later = [this](std::uint32_t x, std::uint32_t y) {
        if (x == kNone || y == kNone) {
            return x != kNone && y == kNone;
        }
        return program_.instructions[x].useCursor > program_.instructions[y].useCursor;
    };
    // Only the first deficit places are put in order, because no more evictions than that are
    // planned; the order of the rest is unspecified.
    const std::uint32_t sorted = std::min(deficit, candidates.count);
    std::partial_sort(candidates.holders, candidates.holders + sorted, candidates.holders + candidates.count, later);
}

// Leaves every register empty at the loop's start, so each iteration finds outside values in the
// same place. Reloadable values merely lose their register; the others move to slots.
void RegisterAssignment::x86LoopBegin(std::uint32_t i)
{
    ProgramVector<std::uint32_t>& table = program_.registerUse;
    const std::uint32_t end = std::min(limit_, static_cast<std::uint32_t>(table.size()));
    bool stillHeld = false;
    for (std::uint32_t r = 0; r < end; ++r) {
        const std::uint32_t holder = table[r];
        if (holder == kNone) {
            continue;
        }
        if ((at(holder).flags & kReloadable) != 0) {
            at(holder).valueRegister = kNone;
            table[r] = kNone;
        } else {
            stillHeld = true;
        }
    }
    if (stillHeld) {
        if (table.size() < limit_) {
            table.resize(limit_, kNone);
        }
        // With hint_ at the table's end, spillValue appends new slots at limit_ or above. With a
        // limit of 8 and 3 entries, the table is first widened to 8 and the first value goes to
        // slot 8.
        hint_ = static_cast<std::uint32_t>(table.size());
        for (std::uint32_t r = 0; r < limit_; ++r) {
            if (table[r] != kNone) {
                spillValue(i, table[r]);
                table[r] = kNone;
            }
        }
    }
    // All registers below limit_ are free by now, so the lowest free one is 0 again.
    hint_ = 0;
    // Trailing free registers leave the table, as a release would.
    while (!table.empty() && table.back() == kNone) {
        table.pop_back();
    }
}

void RegisterAssignment::assignX86()
{
    begin();
    const std::uint32_t count = static_cast<std::uint32_t>(program_.instructions.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        x86Instruction(i);
    }
}

// Works in phases: classify the operands, decide on swaps and memory reads, count the registers
// needed, weigh evictions, place the operands, choose the destination, free what died. The
// decisions are bits in stateA and stateB that later phases obey, so the two states must change
// places whenever the operands do.
void RegisterAssignment::x86Instruction(std::uint32_t i)
{
    ProgramVector<std::uint32_t>& table = program_.registerUse;
    IrInstruction& instruction = at(i);
    const std::uint32_t c = caps(instruction);
    if (instruction.op == kOpLoad && instruction.lastUse == kNone) {
        instruction.flags |= kSkip;
        return;
    }
    instruction.useCursor = instruction.firstUse;
    // A reloadable load with a single reader gets no register; the reader takes the value from its
    // source, either in place or through a move of its own.
    if (instruction.op == kOpLoad && (instruction.flags & kReloadable) != 0 &&
        instruction.firstUse == instruction.lastUse) {
        instruction.valueRegister = kNone;
        instruction.destinationRegister = kNone;
        instruction.flags |= kSkip;
        return;
    }
    if (instruction.op == kOpLoopBegin) {
        x86LoopBegin(i);
        enterLoop();
    } else if (instruction.op == kOpLoopEnd) {
        leaveLoop();
    }

    // Operand states.
    const bool readsA = readsOperand(c, instruction, 0);
    const bool readsB = readsOperand(c, instruction, 1);
    const auto stateOf = [&](std::uint32_t index, std::uint32_t nextUse) {
        const IrInstruction& operand = at(index);
        std::uint32_t state = kRead;
        if (nextUse == kNone) {
            state |= kLastReader;
        }
        const std::uint32_t r = operand.valueRegister;
        const bool reloadableLoad = operand.op == kOpLoad && (operand.flags & kReloadable) != 0 && r == kNone;
        // A memory operand must not read beyond its source. Scalar forms accept any width but 2;
        // the others need width 4 or a space with 16-byte slots, so a value of width 1 passes in
        // kind 3 but not in kind 1. Values in spill slots skip this test.
        const bool wideEnough = (c & CAP_X86_SCALAR_FORM) != 0
                                    ? operand.width != 2
                                    : operand.width == 4 || hasSixteenByteSlots(operand.flags & kKindMask);
        if ((r != kNone && r >= limit_) || (reloadableLoad && wideEnough)) {
            state |= kMemoryCapable;
        }
        if (r == kNone || r >= limit_) {
            state |= kNotInRegister;
        }
        return state;
    };
    std::uint32_t stateA = readsA ? stateOf(instruction.operandA, instruction.nextUseA) : 0;
    std::uint32_t stateB = readsB ? stateOf(instruction.operandB, instruction.nextUseB) : 0;
    const auto swap = [&]() {
        swapOperands(instruction);
        std::swap(stateA, stateB);
    };
    const bool distinct = instruction.operandA != instruction.operandB;
    bool swappable = (c & CAP_COMMUTATIVE) != 0 && readsA && readsB && distinct;
    const bool destructive = (c & CAP_X86_DESTRUCTIVE) != 0;

    // A destructive instruction writes its result over operand A, so an operand that dies here is
    // best placed in A. If only B dies and the operands may trade places, the swap spares a copy;
    // clearing swappable keeps later steps from undoing it.
    if (destructive) {
        if ((stateA & kLastReader) != 0) {
            swappable = false;
        } else if (swappable && (stateB & kLastReader) != 0) {
            swap();
            swappable = false;
        }
    }
    // A value read through both operands stays out of memory reads and swaps: it is brought into a
    // register once, and B is given A's register.
    if (distinct) {
        if ((c & CAP_X86_MEM_A) != 0 && isMemoryReady(stateA)) {
            stateA |= kFromMemory;
            swappable = false;
        }
        if ((c & CAP_X86_MEM_B) != 0 && isMemoryReady(stateB)) {
            stateB |= kFromMemory;
            swappable = false;
        }
        // Reached when the value in memory is operand A but only B can be read from memory, so the
        // operands trade places.
        if (swappable && isMemoryReady(stateA) && (c & CAP_X86_MEM_B) != 0) {
            swap();
            stateB |= kFromMemory;
            swappable = false;
        }
    }
    bool needsNewRegister = false;
    if ((c & kHasResult) != 0) {
        // The register of a dying operand can carry the result at no cost. B qualifies only when
        // the instruction is not destructive, and an operand read from memory has no register to
        // offer.
        if ((stateA & kLastReader) != 0 && (stateA & kFromMemory) == 0) {
            stateA |= kResultReuses;
        } else if (!destructive && (stateB & kLastReader) != 0 && (stateB & kFromMemory) == 0) {
            stateB |= kResultReuses;
        } else {
            needsNewRegister = true;
        }
    }
    const auto mustLoad = [](std::uint32_t state) {
        return (state & (kNotInRegister | kFromMemory)) == kNotInRegister;
    };
    // Counts the registers to be taken. For a non-destructive instruction with A in a slot and
    // read again later, and B dying in a register, the result reuses B and only A needs loading: 0
    // + 1 + 0 = 1.
    const std::uint32_t need = (needsNewRegister ? 1u : 0u) + (mustLoad(stateA) ? 1u : 0u) +
                               (distinct && mustLoad(stateB) ? 1u : 0u);

    Candidates candidates;
    if (need > 0) {
        const std::uint32_t free = x86FreeRegisters();
        std::uint32_t deficit = need > free ? need - free : 0;
        if (deficit > 0) {
            x86Candidates(candidates, deficit);
            // The next use of the nearest-read value among those due for eviction. deficit must be
            // at least 1, which the conditions test before calling. A free candidate gives kNone,
            // and any next use passes against that.
            const auto farthest = [&]() {
                const std::uint32_t holder = candidates.holders[deficit - 1];
                return holder == kNone ? kNone : at(holder).useCursor;
            };
            if (distinct) {
                // Leaving a live operand in memory saves one eviction. It is done when the
                // operand's next reader comes no later than that of the value to be evicted: with
                // 14 against 20, A stays in its slot and the deficit falls by one.
                if ((c & CAP_X86_MEM_A) != 0 && isMemoryCapableButLive(stateA) && instruction.nextUseA <= farthest()) {
                    stateA |= kFromMemory | kNotInRegister;
                    --deficit;
                    swappable = false;
                }
                if (deficit > 0 && (c & CAP_X86_MEM_B) != 0 && isMemoryCapableButLive(stateB) &&
                    instruction.nextUseB <= farthest()) {
                    stateB |= kFromMemory | kNotInRegister;
                    --deficit;
                    swappable = false;
                }
                if (deficit > 0 && (c & CAP_X86_MEM_B) != 0 && swappable && isMemoryCapableButLive(stateA) &&
                    instruction.nextUseA <= farthest()) {
                    swap();
                    stateB |= kFromMemory | kNotInRegister;
                    --deficit;
                    swappable = false;
                }
            }
            // If registers are still short, the result takes over the register of an operand that
            // is needed later, and the destination step saves that value. A destructive
            // instruction can do this only through A, hence the swap when B is chosen.
            if (deficit > 0 && (c & kHasResult) != 0 && ((stateA | stateB) & kResultReuses) == 0) {
                if ((stateA & (kRead | kFromMemory)) == kRead && instruction.nextUseA <= farthest()) {
                    stateA |= kResultReuses;
                } else if (distinct && (stateB & (kRead | kFromMemory)) == kRead && (swappable || !destructive) &&
                           instruction.nextUseB <= farthest()) {
                    stateB |= kResultReuses;
                    if (destructive) {
                        swap();
                    }
                }
            }
        }
    }

    // Operands: bring into a register what must be in one.
    const auto placeOperand = [&](std::uint32_t k, std::uint32_t state) {
        IrInstruction& operand = at(operandField(instruction, k));
        if (mustLoad(state)) {
            const std::uint32_t r = takeRegister(i, candidates);
            const std::uint32_t from = operand.valueRegister;
            table[r] = operandField(instruction, k);
            program_.moves.push_back(MoveRecord{i, operandField(instruction, k), from, r});
            registerField(instruction, k) = r;
            // If the result is about to overwrite r, the value's recorded place stays the old one,
            // so later readers do not look for it in r.
            if ((state & kResultReuses) == 0) {
                operand.valueRegister = r;
            }
            // The slot is given up when this was the last read or when the value now lives in r.
            // If the result overwrites r and the value is read again, the slot holds the only
            // lasting copy and is kept.
            if (((state & kLastReader) != 0 || (state & kResultReuses) == 0) && from != kNone && from >= limit_) {
                releaseSlot(from);
            }
        } else {
            const std::uint32_t r = operand.valueRegister;
            registerField(instruction, k) = r;
            if (r == kNone && operand.op == kOpLoad && (operand.flags & kKindMask) == IrKind::Pool &&
                operand.width != 4 && (c & CAP_X86_SCALAR_FORM) == 0 && operand.imm < program_.constants.size()) {
                // The instruction reads the whole 16 bytes of the entry.
                program_.constants[operand.imm].sizeClass = 4;
            }
        }
    };
    if (readsA) {
        placeOperand(0, stateA);
    }
    if (readsB) {
        if (distinct) {
            placeOperand(1, stateB);
        } else {
            instruction.registerB = instruction.registerA;
        }
    }

    // Destination.
    std::uint32_t d = kNone;
    if ((c & kHasResult) != 0) {
        if ((stateA & kResultReuses) != 0 || (stateB & kResultReuses) != 0) {
            const std::uint32_t k = (stateA & kResultReuses) != 0 ? 0 : 1;
            const std::uint32_t state = k == 0 ? stateA : stateB;
            d = registerField(instruction, k);
            // The value is in this register and is read again later, so it is spilled before the
            // result claims the entry. An operand that was loaded just above still has its slot or
            // source and needs no spill.
            if ((state & (kLastReader | kNotInRegister)) == 0) {
                spillValue(i, operandField(instruction, k));
            }
        } else {
            // Dying operands still hold their registers at this point, so a free register found
            // here is not one of theirs. Otherwise a destructive copy of A into d could wipe out B
            // before it is read.
            d = takeRegister(i, candidates);
        }
        table[d] = i;
    }
    instruction.destinationRegister = d;
    instruction.valueRegister = d;

    // Advance the use cursors; free what dies here.
    const auto finishOperand = [&](std::uint32_t k, std::uint32_t state) {
        IrInstruction& operand = at(operandField(instruction, k));
        operand.useCursor = nextUseField(instruction, k);
        const std::uint32_t r = registerField(instruction, k);
        // After the last read the place is released, unless the result took it over. A reloadable
        // value read at its source has no register, so there is nothing to release.
        if (nextUseField(instruction, k) == kNone && r != kNone) {
            if ((state & kResultReuses) == 0) {
                if (r >= limit_) {
                    releaseSlot(r);
                } else {
                    releaseRegister(r);
                }
            }
            operand.valueRegister = kNone;
        }
    };
    if (readsA) {
        finishOperand(0, stateA);
    }
    // A repeated operand was already finished through A; a second pass would release its register
    // twice.
    if (readsB && distinct) {
        finishOperand(1, stateB);
    }
    // The result is formed in A's register, so when d is a different one, A is copied there first
    // and the instruction reads the copy. Where A lay before is not overwritten, which later
    // readers of A depend on.
    if (destructive && readsA && instruction.registerA != d) {
        program_.moves.push_back(MoveRecord{i, instruction.operandA, instruction.registerA, d});
        instruction.registerA = d;
    }
}
