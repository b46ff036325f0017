// The code-generation driver of one target: the five operations the linker
// calls, over the shared lowering of CodeGenBase, selected by the target's
// capability table. TargetCodeGen<Tag> is instantiated for the six target
// tags the linker declares.
#pragma once

#include "linker/codegen/core/code_gen_base.h"

#include <cstdint>

template <class Target>
class TargetCodeGen final : public CodeGenBase {
public:
    // targetArgument: the X86Mode for x86; for the other targets an option
    // area owned by the caller that their writers may read.
    TargetCodeGen(const void* targetArgument, IrProgram& program, UsageRecorder context, std::uint32_t width);

    void setScalarOutput(std::uint32_t bits, bool absolute) override;
    void compileOutput(const FunctionGraph& graph, bool absolute) override;
    void compileGraph(const FunctionGraph& graph, std::uint32_t outputType, std::uint32_t outputSlot) override;
    void setVectorOutput(const std::uint32_t values[], std::uint32_t width, std::uint32_t outputSlot) override;
    // Assigns registers and hands the program to the target's writer; a
    // target without a writer stops after lowering (no such driver is
    // installed for the linker).
    void generate(ImageCursor& cursor) override;
};

// Targets whose writer is built define their generate in their own folder.
template <>
void TargetCodeGen<X86Target>::generate(ImageCursor& cursor);
template <>
void TargetCodeGen<Arm64Target>::generate(ImageCursor& cursor);

extern template class TargetCodeGen<X86Target>;
extern template class TargetCodeGen<Arm64Target>;
extern template class TargetCodeGen<DxbcTarget>;
extern template class TargetCodeGen<GlslTarget>;
extern template class TargetCodeGen<MetalTarget>;
extern template class TargetCodeGen<SpirvTarget>;

// Makes the driver of a target with linkerNew; the signature of
// CodeGenDriverConstructor.
CodeGenDriver* makeCodeGenDriver(CodeGenTarget target, const void* targetOptions, IrProgram& program,
                                 UsageRecorder context, std::uint32_t width);
