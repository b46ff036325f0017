// Writes one generated function as x86 or x64 machine code: the prologue at
// construction, one instruction sequence per IR instruction handed to emit,
// the epilogue at finish. Every absolute location (pool constants, engine
// values, variable spaces) is a 32-bit placeholder displacement with a
// fix-up that the linker resolves when it finalises the binary.
//
// The function is called with the JitConstantBlock and the JitStateBlock in
// the argument registers of the mode's ABI row (ecx and edx in 32-bit code)
// and returns nothing; it keeps the registers its convention preserves.
#pragma once

#include "linker/codegen/core/ir_op.h"
#include "linker/codegen/core/generated_program_info.h"
#include "linker/codegen/x86/x86_encoder.h"
#include "linker/emit/code_gen_driver.h"
#include "linker/function/ir_program.h"

#include <cstdint>
#include <map>
#include <vector>

class ImageCursor;

class X86Emitter {
public:
    // Writes the prologue. width is the driver width (1 from every caller).
    X86Emitter(const X86Mode& mode, ImageCursor& cursor, const GeneratedProgramInfo& info, const IrProgram& program,
               std::uint32_t width);

    void emit(const IrInstruction& instruction);
    // Writes the epilogue; the emitter is done.
    void finish();

    std::uint32_t spillBytes() const { return spillBytes_; }
    std::uint32_t frameBytes() const { return frameBytes_; }

private:
    bool longMode() const { return rexW_ != 0; }
    unsigned abi(unsigned column) const { return abi_[column]; }

    void prologue();
    void epilogue();
    void saveXmm();
    void restoreXmm();
    void reloadImageBase();
    void addImmediate(unsigned reg, std::int32_t value);
    void movePointer(unsigned reg, unsigned base, std::int32_t displacement);
    void storePointer(unsigned reg, unsigned base, std::int32_t displacement);

    X86Operand operand(const IrInstruction& instruction, unsigned index) const;
    X86Operand memoryOperand(unsigned reg, std::uint32_t flags, std::uint32_t imm, std::uint32_t width) const;

    void load(const IrInstruction& instruction);
    void store(const IrInstruction& instruction);
    void selectImage(std::uint32_t index);
    void loadIndirect(const IrInstruction& instruction);
    void loopBegin(std::uint32_t id);
    void breakIf(const IrInstruction& instruction);
    void loopEnd(std::uint32_t id);

    X86Mode x86Mode_;
    ImageCursor& cursor_;
    X86Encoder encoder_;
    const ProgramVector<IrInstruction>& instructions_;
    std::uint32_t registersUsed_;
    std::uint32_t flags_;
    std::uint32_t outputStride_;
    std::uint32_t xmmCount_;
    std::uint8_t rexW_;
    const std::uint32_t* abi_;
    std::uint32_t spillBytes_ = 0;
    std::uint32_t frameBytes_ = 0;
    // Bytes of saved xmm6.. in mode 3, between the spill slots and rbp.
    std::uint32_t xmmSaveBytes_ = 0;
    std::uint32_t savedXmm_ = 0;
    std::uint32_t currentImage_ = kIrNone;
    std::map<std::uint32_t, std::uint64_t> loopStart_;
    std::map<std::uint32_t, std::vector<std::uint64_t>> breakSites_;
};
