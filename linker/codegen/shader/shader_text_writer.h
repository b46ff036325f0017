// The emission steps the GLSL and Metal writers share: uniform numbering,
// temporaries per type, operand and literal text, and one statement per IR
// instruction. Text goes straight into the image block through the cursor;
// each piece reserves its own room first.
//
// Names: a letter and four upper-case hexadecimal digits (s, g, z samplers
// and their vectors, u uniforms, f, i, b temporaries by type).
#pragma once

#include "linker/codegen/core/generated_program_info.h"
#include "linker/codegen/shader/shader_writer_frame.h"
#include "linker/codegen/shader/shader_text_syntax.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class ImageCursor;
struct IrInstruction;
struct IrProgram;
struct SlotRow;
struct SlotWord;

class ShaderTextWriter {
public:
    void emit(const IrInstruction& instruction);

protected:
    ShaderTextWriter(const ShaderTextSyntax& syntax, ImageCursor& cursor, const GeneratedProgramInfo& record,
                     IrProgram& program);
    virtual ~ShaderTextWriter() = default;

    // The target's sample statement, after D(1).
    virtual void writeSampleExpression(const IrInstruction& instruction) = 0;

    void text(std::string_view piece);
    void hexName(char letter, std::uint32_t number);
    void hexConstant(std::uint32_t value);
    void typeName(std::uint32_t type, std::uint32_t width);
    // Uniform number within the sections: kinds 5, 6, 7, 8 from 0 on.
    std::uint32_t uniformBase(unsigned section) const { return uniformBase_[section]; }
    std::uint32_t uniformCount() const { return uniformBase_[4]; }
    // Declares every temporary once per type, as the width-4 type name;
    // those that may be read before their first store start at 0 (false).
    void declareTemporaries();
    // Operand k (0 a, 1 b, 2 c) under type at width, through swizzle.
    void operand(const IrInstruction& instruction, unsigned k, std::uint32_t type, std::uint32_t width,
                 std::uint32_t swizzle = 0xE4);
    // Ends the text: the output replication, the closing text, the seal.
    void finishText(std::string_view closing);

    const ShaderTextSyntax& syntax_;
    ImageCursor& cursor_;
    IrProgram& program_;
    ShaderWriterFrame frame_;
    std::uint32_t outputMask_ = 0;

private:
    void writeInstruction(const IrInstruction& instruction);
    void destination(const IrInstruction& instruction, std::uint32_t type);
    void converted(std::uint32_t written, std::uint32_t type, std::uint32_t width, const std::function<void()>& name);
    void convertedRegister(std::uint32_t r, std::uint32_t written, std::uint32_t type, std::uint32_t width,
                           std::uint32_t swizzle);
    void loadedValue(const IrInstruction& load, std::uint32_t type, std::uint32_t width, std::uint32_t swizzle);
    void uniform(std::uint32_t number, const SlotWord& slot, std::uint32_t type, std::uint32_t first,
                 std::uint32_t width, std::uint32_t swizzle);
    void temporary(std::uint32_t number, std::uint32_t type, std::uint32_t first, std::uint32_t width,
                   std::uint32_t swizzle);
    // `.xyzw`-style lane selection; lanes past `lastLane` read the last one.
    void components(std::uint32_t first, std::uint32_t width, std::uint32_t swizzle, std::uint32_t lastLane = 3);
    void literal(std::uint32_t type, std::uint32_t width, const std::uint32_t* lanes);
    void literalLane(std::uint32_t type, std::uint32_t lane);
    void writeStore(const IrInstruction& instruction);
    void writeSelect(const IrInstruction& instruction);
    void call(std::string_view function, const IrInstruction& instruction);

    std::uint32_t uniformBase_[5] = {};
    // The type each register was last written under (0: not yet).
    std::vector<std::uint8_t> writtenType_;
    // The register the instruction being written writes, and its type.
    std::uint32_t pendingRegister_ = 0xFFFFFFFFu;
    std::uint32_t pendingType_ = 0;
};
