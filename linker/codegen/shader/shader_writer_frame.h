// What every shader writer fixes when it starts on a program: where its
// blob begins, the constant pool length to cut back to at the end, the
// variable temporaries once the symbol table is finalized, and the driver's
// record.
#pragma once

#include "linker/codegen/core/generated_program_info.h"
#include "linker/codegen/shader/shader_ir.h"
#include "linker/function/ir_program.h"
#include "linker/image/image_cursor.h"

#include <cstdint>

struct ShaderWriterFrame {
    // Finalizes the program's symbol table.
    ShaderWriterFrame(const ImageCursor& cursor, const GeneratedProgramInfo& info, IrProgram& program)
        : blobStart(cursor.position()),
          poolLength(program.constants.size()),
          variableTemps(program.symbols.rows[3].count),
          registerCount(info.registerCount),
          flags(info.flags),
          textureCount(info.textureCount),
          usesSeed((info.flags & CodeGenFlag::RandomState) != 0 ? 1 : 0)
    {
        program.symbols.finalize(variableTemps);
    }

    std::uint64_t blobStart;
    std::uint64_t poolLength;
    // The kind-9 slots, then the kind-8 slots that became variables.
    std::uint32_t variableTemps;
    std::uint32_t registerCount;
    std::uint32_t flags;
    std::uint32_t textureCount;
    // 1 when the program reads the seed (the random state is used).
    std::uint32_t usesSeed;
};
