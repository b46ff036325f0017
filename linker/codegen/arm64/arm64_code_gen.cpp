// The ARM64 driver's generate: the lowered program, registers assigned,
// goes through Arm64Emitter at the cursor (the emitter's code block). The
// pool constants, engine values and variable spaces it reads stay MOVZ
// placeholders with fix-ups that finalize resolves.
#include "linker/codegen/arm64/arm64_emitter.h"
#include "linker/codegen/core/target_code_gen.h"

template <>
void TargetCodeGen<Arm64Target>::generate(ImageCursor& cursor)
{
    writeMachineCode<Arm64Emitter>(targetArgument(), cursor);
}
