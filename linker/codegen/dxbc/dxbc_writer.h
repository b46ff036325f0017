// Writes one pixel program as a Direct3D shader model 4.0 pixel shader in a
// DXBC container, straight from the register-assigned IR: a 12-byte prefix
// for the engine, the container (input and output signatures, SHDR chunk)
// with its checksum, then a trailer and the program's symbol table.
//
// Registers: r0.. the IR registers, r(registersUsed + i) variable i; cb0
// holds the seed, node inputs, engine values, space-1 slots and the space-2
// slots that stay constants, in that order; v0.xy the texture coordinate;
// o0 the colour; t0.. the textures; s0.. one sampler per used state.
#pragma once

#include "linker/codegen/core/generated_program_info.h"
#include "linker/codegen/shader/shader_writer_frame.h"
#include "linker/codegen/dxbc/dxbc_operand.h"

#include <cstdint>
#include <initializer_list>

class ImageCursor;
struct IrInstruction;
struct IrProgram;
struct SlotRow;
struct SlotWord;

class DxbcWriter {
public:
    // Blob offsets of the words patched at finish.
    static constexpr std::uint32_t kPrefixSize = 12;
    static constexpr std::uint32_t kContainerSizeOffset = 8;
    static constexpr std::uint32_t kChecksumOffset = 16;
    static constexpr std::uint32_t kHeaderSizeOffset = 36;
    static constexpr std::uint32_t kShaderChunkSizeOffset = 164;
    static constexpr std::uint32_t kProgramLengthOffset = 172;
    static constexpr std::uint32_t kSeedTrailer = 0x0001FFFF;

    // Finalizes the symbol table and writes the prefix, container header,
    // signatures and declarations at the cursor. target is not read.
    DxbcWriter(const void* target, ImageCursor& cursor, const GeneratedProgramInfo& record, IrProgram& program);

    // The instructions of one IR instruction.
    void emit(const IrInstruction& instruction);
    // ret, sizes and checksum, trailer and symbol table; cuts the constant
    // pool back to its length at construction.
    void finish();

    std::uint32_t constantRegisterCount() const { return constantRegisterCount_; }

private:
    void writeInstruction(std::uint32_t opcode, std::initializer_list<DxbcOperand> operands, bool testNonZero = false);
    void writeToken(std::uint32_t token);
    void writeDeclarations();
    void zeroVariableTemps();

    DxbcOperand destination(const IrInstruction& instruction) const;
    // Operand k (0, 1, 2 for a, b, c) read at width.
    DxbcOperand source(const IrInstruction& instruction, unsigned k, std::uint32_t width) const;
    DxbcOperand foldedSource(std::uint32_t index, std::uint32_t width) const;
    DxbcOperand spaceOperand(const IrInstruction& load) const;
    DxbcOperand slotRegister(const SlotWord& word, std::uint32_t comp, bool variable, std::uint32_t base) const;

    void writeStore(const IrInstruction& instruction);
    void writeSample(const IrInstruction& instruction);
    void writeTwoMove(const IrInstruction& instruction, std::uint32_t m1, std::uint32_t m2, std::uint32_t s1,
                      std::uint32_t s2);
    void writeUnary(std::uint32_t opcode, const IrInstruction& instruction);
    void writeBinary(std::uint32_t opcode, const IrInstruction& instruction, bool swapped = false);

    ImageCursor& cursor_;
    IrProgram& program_;
    ShaderWriterFrame frame_;
    std::uint32_t prefixFlags_ = 0;
    std::uint32_t seedRegister_ = 0;
    std::uint32_t engineValueBase_ = 0;
    std::uint32_t space7Base_ = 0;
    std::uint32_t space8Base_ = 0;
    std::uint32_t constantRegisterCount_ = 0;
    std::uint32_t samplerRegister_[4] = {};
};
