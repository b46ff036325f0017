// Writes one pixel program as GLSL 330 fragment shader text behind the
// shader blob header, then the program's symbol table and one sampler mode
// word per sampler-list entry.
#pragma once

#include "linker/codegen/shader/shader_text_writer.h"

class GlslWriter : public ShaderTextWriter {
public:
    // Sampler-list entry bits.
    static constexpr std::uint32_t kNearest = 0x02;
    static constexpr std::uint32_t kLinear = 0x04;
    static constexpr std::uint32_t kRepeat = 0x08;
    static constexpr std::uint32_t kClamp = 0x10;
    static constexpr std::uint32_t kWeighted = 0x20;

    // Finalizes the symbol table and writes the header and the text up to
    // the first statement. target is not read.
    GlslWriter(const void* target, ImageCursor& cursor, const GeneratedProgramInfo& record, IrProgram& program);

    // The tail, the hash, the symbol table and the sampler modes; cuts the
    // constant pool back and empties the temporary-use vector.
    void finish();

private:
    void writeSampleExpression(const IrInstruction& instruction) override;
};
