// The code generators' state for one binary, owned by the binary emitter:
// the vector constants and their pool (kept for the whole binary), and the
// per-graph parts (schedule, instructions, symbol table, samplers, operand
// entries and working lists) that every code-generation driver resets before
// it lowers a graph.
//
// Field names on the code generators' side, where they differ, are given
// beside each field.
#pragma once

#include "linker/function/constant_pool.h"
#include "linker/function/ir_instruction.h"
#include "linker/function/program_schedule.h"
#include "linker/function/program_vector.h"
#include "linker/function/symbol_table.h"

#include <cstdint>

// A register copy, spill or reload due before an instruction.
struct MoveRecord {
    // Instruction before which the move is made (at).
    std::uint32_t position = 0;
    // Instruction whose value moves (value).
    std::uint32_t sourceInstruction = 0;
    // 0xFFFFFFFF: repeat the value's load instead of copying.
    std::uint32_t fromRegister = 0;
    std::uint32_t toRegister = 0;
};

struct IrProgram {
    // Reserves the capacities below; every list starts empty.
    IrProgram();

    // Lays constants out as poolWords and sets every constant's poolOffset;
    // run once per binary after every node has been translated.
    void buildConstantPool();

    // Kept for the whole binary (constant pool).
    ProgramVector<ConstantEntry> constants;           // capacity 128
    // The pool as laid out in the binary (constant block).
    ProgramVector<std::uint32_t> poolWords;           // capacity 256
    ProgramSchedule schedule;                         // node records 256, order 1024
    ProgramVector<IrInstruction> instructions;        // capacity 512
    SymbolTable symbols;
    // Constants that existed when the current driver started (pool start);
    // not touched by the linker.
    std::uint64_t poolStart = 0;
    // One word per texture the shader samples (sampler list).
    ProgramVector<std::uint32_t> samplers;            // capacity 32
    // Storage the schedule's operands are carved from (operand links).
    ProgramVector<OperandEntry> operandEntries;       // capacity 512
    ProgramVector<OrderStackEntry> orderStack;        // capacity 128
    // Per register (register table).
    ProgramVector<std::uint32_t> registerUse;         // capacity 64
    ProgramVector<MoveRecord> moves;                  // capacity 128
    // The code generators' further list goes here; it starts empty.
    // Scratch of buildConstantPool (pool scratch).
    ProgramVector<std::uint32_t> poolWork;            // capacity 256
};

// Empties operand entries, order stack, instructions, every slot row and
// the symbol and sampler lists. Constants, poolWords, the schedule,
// registerUse and moves are kept.
void resetProgramRecord(IrProgram& program);
