#include "linker/codegen/core/code_gen_drivers.h"

#include "linker/codegen/core/target_code_gen.h"

namespace {

// Whether the target's writer (machine-code emitter or shader writer) is
// built. A target folder sets its entry when its writer lands; until then
// its driver lowers but writes nothing, so it is not offered to the linker.
constexpr bool kWriterBuilt[kCodeGenTargetCount] = {
    true,  // X86
    true,  // Arm64
    true,  // Dxbc
    true,  // Glsl
    true,  // Metal
    true,  // Spirv
};

template <CodeGenTarget Target>
CodeGenDriver* construct(const void* targetOptions, IrProgram& program, UsageRecorder context, std::uint32_t width)
{
    return makeCodeGenDriver(Target, targetOptions, program, context, width);
}

CodeGenDriverTable buildTable()
{
    constexpr CodeGenDriverConstructor constructors[kCodeGenTargetCount] = {
        construct<CodeGenTarget::X86>,  construct<CodeGenTarget::Arm64>, construct<CodeGenTarget::Dxbc>,
        construct<CodeGenTarget::Glsl>, construct<CodeGenTarget::Metal>, construct<CodeGenTarget::Spirv>,
    };
    CodeGenDriverTable table;
    for (std::uint32_t t = 0; t < kCodeGenTargetCount; ++t) {
        table.constructors[t] = kWriterBuilt[t] ? constructors[t] : nullptr;
    }
    return table;
}

} // namespace

const CodeGenDriverTable& codeGenDriverTable()
{
    static const CodeGenDriverTable table = buildTable();
    return table;
}

void installAllCodeGenDrivers() { installCodeGenDrivers(&codeGenDriverTable()); }
