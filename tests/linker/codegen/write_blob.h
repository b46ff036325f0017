// Runs a writer over a program built by the tests: builds it, gives its
// registers (by the builder, or by the GPU register assignment when
// capability words are given), feeds every instruction not marked skip and
// returns the blob written into a fresh block.
#pragma once

#include "tests/linker/codegen/ir_test_program.h"

#include "tests/kit/code_buffer.h"

#include <functional>
#include <vector>

using ProgramBuild = std::function<GeneratedProgramInfo(IrTestProgram&)>;

// Writes a program whose registers are given.
template <class Writer>
std::vector<std::uint8_t> writeProgram(IrProgram& program, const GeneratedProgramInfo& info)
{
    TestKit::CodeBuffer code;
    Writer writer(nullptr, code.cursor, info, program);
    for (const IrInstruction& instruction : program.instructions) {
        if ((instruction.flags & IrFlag::Skip) == 0) {
            writer.emit(instruction);
        }
    }
    writer.finish();
    return code.bytes();
}

template <class Writer>
std::vector<std::uint8_t> writeBlob(const ProgramBuild& build, const std::uint32_t* capabilities = nullptr)
{
    IrProgram program;
    IrTestProgram ir(program, capabilities != nullptr ? IrTestProgram::Registers::ByAssignment
                                                      : IrTestProgram::Registers::ByBuilder);
    GeneratedProgramInfo info = build(ir);
    if (capabilities != nullptr) {
        info = ir.assignGpu(capabilities, info.flags, info.textureCount);
    }
    return writeProgram<Writer>(program, info);
}
