// Writes one pixel program as Metal shading language text behind the shader
// blob header and a sub-header ("SNYD", the uniform block size, the sampler
// count), then the program's symbol table.
#pragma once

#include "linker/codegen/shader/shader_text_writer.h"

class MetalWriter : public ShaderTextWriter {
public:
    static constexpr std::uint32_t kSubHeaderMagic = 0x44594E53; // "SNYD"
    // Blob offset of the uniform block size.
    static constexpr std::uint32_t kBlockSizeOffset = 36;

    MetalWriter(const void* target, ImageCursor& cursor, const GeneratedProgramInfo& record, IrProgram& program);

    void finish();

private:
    void writeSampleExpression(const IrInstruction& instruction) override;
    void writeUniformStruct();

    // Sampler number of each used state.
    std::uint32_t samplerNumber_[4] = {};
};
