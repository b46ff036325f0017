// Writes one generated function as AArch64 code with NEON vector
// instructions: the prologue at construction, the words of each IR
// instruction handed to emit, the epilogue at finish. The function has the
// interface of the x86 one (x0: JitConstantBlock, x1: JitStateBlock, the
// same variable block and image table) and the same fix-up placeholders,
// here in the 16-bit immediate of a MOVZ that computes the byte offset.
#pragma once

#include "linker/codegen/arm64/arm64_encoder.h"
#include "linker/codegen/core/ir_op.h"
#include "linker/codegen/core/generated_program_info.h"
#include "linker/function/ir_program.h"

#include <cstdint>
#include <map>
#include <vector>

class ImageCursor;

class Arm64Emitter {
public:
    // Writes the prologue. The target argument and the width are accepted
    // and not read: output value i is always at 32 + 4 i.
    Arm64Emitter(const void* targetArgument, ImageCursor& cursor, const GeneratedProgramInfo& info,
                 const IrProgram& program, std::uint32_t width);

    void emit(const IrInstruction& instruction);
    // Restores the saved registers, releases the frame, returns.
    void epilogue();
    // The epilogue; the emitter is done.
    void finish();

    std::uint32_t spillBytes() const { return spillBytes_; }
    std::uint32_t frameBytes() const { return frameBytes_; }

    // One SUB (ADD) of Xd = Xn - (+) value: value in imm12 up to 4095,
    // otherwise (value >> 12) with LSL #12 and then (value & 0xFFF), the
    // second written even when 0.
    void subImmediate(unsigned d, unsigned n, std::uint32_t value);
    void addImmediate(unsigned d, unsigned n, std::uint32_t value);

private:
    void immediateArithmetic(std::uint32_t low, std::uint32_t high, unsigned d, unsigned n, std::uint32_t value);
    void saveFpRegisters();
    void restoreFpRegisters();
    void reloadImageBase();

    void loadStore(const IrInstruction& instruction, bool isLoad);
    // One access of `bytes` at base + offset: the scaled-offset opcode when
    // it holds the offset, else the register-offset opcode over x2.
    void accessAt(std::uint32_t opcode, std::uint32_t registerOpcode, std::uint32_t bytes, unsigned reg,
                  unsigned base, std::uint64_t offset);
    void shuffle(unsigned d, unsigned a, std::uint32_t imm);
    void shiftImmediate(const IrInstruction& instruction);
    void select(const IrInstruction& instruction);
    void selectImage(std::uint32_t index);
    void loadIndirect(const IrInstruction& instruction);
    void loopBegin(std::uint32_t id);
    void breakIf(const IrInstruction& instruction);
    void loopEnd(std::uint32_t id);
    // A CBNZ reaches 1 MiB forwards. Once the oldest break still waiting for
    // its loop end lies kIslandDistance behind, every waiting break is sent
    // to an island of B words here (jumped over by the code around it),
    // whose 26 bits reach any loop end; the islands are patched with the
    // breaks at their loop end. Loops shorter than that have no island.
    void keepBreaksInReach();

    ImageCursor& cursor_;
    Arm64Encoder encoder_;
    std::uint32_t registersUsed_;
    std::uint32_t flags_;
    std::uint32_t vectorCount_ = 32;
    std::uint32_t spillBytes_ = 0;
    std::uint32_t frameBytes_ = 0;
    // d8 .. d(7 + savedRegisters) are saved above the spill slots.
    std::uint32_t savedRegisters_ = 0;
    std::uint32_t currentImage_ = kIrNone;
    std::map<std::uint32_t, std::uint64_t> loopStart_;
    std::map<std::uint32_t, std::vector<std::uint64_t>> breakSites_;   // CBNZ words
    std::map<std::uint32_t, std::vector<std::uint64_t>> breakIslands_; // B words of islands
    std::uint64_t oldestBreakSite_ = UINT64_MAX; // UINT64_MAX: no CBNZ waits
};
