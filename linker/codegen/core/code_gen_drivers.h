// The drivers the code generators offer the linker. Whoever links generated
// code into a binary (the tests now, the engine instance later) calls
// installAllCodeGenDrivers once before the first link.
#pragma once

#include "linker/emit/code_gen_driver.h"

// The table of driver constructors: one per target whose writer is built,
// null for the others (the linker then reports the missing generator).
const CodeGenDriverTable& codeGenDriverTable();

// Installs codeGenDriverTable() in the linker.
void installAllCodeGenDrivers();
