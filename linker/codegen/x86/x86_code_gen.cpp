// The x86/x64 driver's generate: the lowered program, registers assigned,
// goes through X86Emitter at the cursor (the emitter's code block). The
// pool constants, engine values and variable spaces it reads stay
// placeholders with fix-ups that finalize resolves.
#include "linker/codegen/core/target_code_gen.h"
#include "linker/codegen/x86/x86_emitter.h"

namespace {

// A driver made without options (tests and fuzzers) writes System V x64
// code without SSE4.1, which matches the register limit and capability test
// the lowering assumed for it.
const X86Mode kDefaultMode(0, 1);

} // namespace

template <>
void TargetCodeGen<X86Target>::generate(ImageCursor& cursor)
{
    const void* argument = targetArgument();
    const X86Mode& mode = argument != nullptr ? *static_cast<const X86Mode*>(argument) : kDefaultMode;
    writeMachineCode<X86Emitter>(mode, cursor);
}
