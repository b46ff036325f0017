#include "linker/emit/code_gen_driver.h"

namespace {

// No generator is built into the linker itself.
constexpr CodeGenDriverTable kNoGenerators{};

const CodeGenDriverTable* installedTable = &kNoGenerators;

} // namespace

void installCodeGenDrivers(const CodeGenDriverTable* table) { installedTable = table != nullptr ? table : &kNoGenerators; }

const CodeGenDriverTable& installedCodeGenDrivers() { return *installedTable; }
