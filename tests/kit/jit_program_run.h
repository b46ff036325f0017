// Runs generated machine code on the inputs of an IR interpreter environment
// and hands back what it wrote, keyed as the interpreter keys it, so the two
// can be compared directly. The spaces sit in the variable block as the
// linker lays them out: reference r of the node-input space at word
// (r >> 2) + (r & 3), of variable space s at the space's base word plus the
// same, each engine value in four words of its own; pool constant k is words
// 4k to 4k + 3 of the pool. Fix-ups are resolved to that layout.
#pragma once

#include "linker/function/ir_program.h"
#include "linker/image/image_fixup.h"
#include "tests/kit/ir_interpreter.h"
#include "tests/kit/jit_harness.h"

#include <string>
#include <vector>

namespace TestKit {

// The variable-block word of a slot reference (slot * 4 + component).
inline std::uint32_t referenceWord(std::uint32_t reference) { return (reference >> 2) + (reference & 3); }

struct JitProgramRun {
    bool ok = false;
    std::string error;
    // The outputs, variables and seed after the run, under the keys the
    // interpreter's environment holds after its run (`shape`).
    IrEnvironment environment;
};

// Node-input references must lie below word 14 (words 14 and 15 hold the
// image table pointer) and variable references below word 32.
JitProgramRun runGeneratedProgram(JitMachine machine, const Bytes& code, const std::vector<ImageFixup>& fixups,
                                  const IrProgram& program, const IrEnvironment& start, const IrEnvironment& shape);

} // namespace TestKit
