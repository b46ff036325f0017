// Register assignment of one lowered program: one walk over the
// instructions in program order that decides the register of every value,
// the register (or memory operand) every operand is read from, the
// instructions that are not emitted, and the copies, spills and reloads due
// before an instruction (the program's move records).
//
// Three variants, chosen by the target:
// - GPU: registers are shader temporaries without limit; nothing spills,
//   and folded operations share their operand's register;
// - ARM64: 32 vector registers, every operand in a register, spills to
//   16-byte stack slots numbered from 32;
// - x86: 8 or 16 xmm registers, two-operand instructions and memory
//   operands, eviction by farthest next use.
//
// Register numbers at or above the limit name spill slots (number - limit).
// The register table of the program holds, per number, -1 when free; else a
// reference count (GPU) or the instruction whose value it holds (CPU).
//
// Inside loops the walk keeps every value's place stable across iterations:
// no value is in a register when a loop starts, and a spill slot vacated
// inside a loop is not handed out again before the outermost loop ends, so
// a reload at the top of the next iteration still finds its value. GPU
// registers freed inside a loop likewise wait for its end.
#pragma once

#include "linker/function/ir_program.h"

struct TargetDescription;

#include <cstdint>

class RegisterAssignment {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // capabilities: the target's 73 capability words. freeHint and
    // registerCount are the driver's fields (lowest number that may be free;
    // largest number of registers and slots in use at once).
    RegisterAssignment(IrProgram& program, const std::uint32_t* capabilities, std::uint32_t registerLimit,
                       std::uint32_t& freeHint, std::uint32_t& registerCount);

    // The walk of the target: GPU targets, ARM64, or x86.
    void assignFor(const TargetDescription& target);
    void assignGpu();
    void assignArm64();
    void assignX86();

    // The lowest free register number; the caller writes its entry.
    std::uint32_t allocRegister();
    // Gives a number back.
    void releaseRegister(std::uint32_t r);
    // Frees the register of value for reuse (a re-loadable value is dropped,
    // any other moves to a new spill slot) and returns it (CPU targets).
    std::uint32_t spillValue(std::uint32_t at, std::uint32_t value);

    // The x86 eviction candidates of one instruction: register-table entries
    // ordered by farthest next use first.
    struct Candidates {
        std::uint32_t holders[16] = {};
        std::uint32_t count = 0;
        std::uint32_t next = 0;
    };
    // A free register below the limit, else the register of the next
    // candidate, spilled.
    std::uint32_t takeRegister(std::uint32_t at, Candidates& candidates);

private:
    IrInstruction& at(std::uint32_t i) { return program_.instructions[i]; }
    std::uint32_t caps(const IrInstruction& instruction) const;
    void begin();
    void releaseSlot(std::uint32_t slot);
    void enterLoop();
    void leaveLoop();

    // ARM64
    std::uint32_t arm64Victim(std::uint32_t m, bool forResult);
    void arm64Spill(std::uint32_t m, std::uint32_t reg);

    // x86
    void x86Instruction(std::uint32_t i);
    void x86LoopBegin(std::uint32_t i);
    std::uint32_t x86FreeRegisters() const;
    void x86Candidates(Candidates& candidates, std::uint32_t deficit) const;

    IrProgram& program_;
    const std::uint32_t* capabilities_;
    std::uint32_t limit_;
    std::uint32_t& hint_;
    std::uint32_t& registerCount_;
    // Open loops, and the slots (CPU) or registers (GPU) released inside
    // them, kept until the outermost loop ends.
    std::uint32_t loopDepth_ = 0;
    ProgramVector<std::uint32_t> heldBack_;
};
