/*
 * Reserves room in the program record's lists when it is made, and empties the per-program ones
 * for reuse.
 */
#include "linker/function/ir_program.h"

IrProgram::IrProgram()
{
    // Ordinary graphs never reallocate these.
    constants.reserve(128);
    poolWords.reserve(256);
    schedule.nodeSchedules.reserve(256);
    schedule.order.reserve(1024);
    instructions.reserve(512);
    samplers.reserve(32);
    operandEntries.reserve(512);
    orderStack.reserve(128);
    registerUse.reserve(64);
    moves.reserve(128);
    poolWork.reserve(256);
}

void IrProgram::buildConstantPool() { ::buildConstantPool(constants, poolWords, poolWork); }

// The constants, pool words, schedule, register uses and moves are left as they are, so a caller
// cannot count on them being empty.
void resetProgramRecord(IrProgram& program)
{
    program.operandEntries.clear();
    program.orderStack.clear();
    program.instructions.clear();
    resetSymbolTable(program.symbols);
    program.samplers.clear();
}
