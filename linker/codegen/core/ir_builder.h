// Building the instruction list of a program record: every appended
// instruction joins the use chains of the values it reads, so each value
// knows its first and last reader and each reader names the next one.
#pragma once

#include "linker/codegen/core/ir_op.h"
#include "linker/function/ir_program.h"

#include <cstdint>

// Appends one instruction and returns its index. Fields 7 to 11 (use chain)
// start at kIrNone, the register fields at 0.
std::uint32_t addInstruction(IrProgram& program, IrOp op, std::uint32_t width, std::uint32_t a = kIrNone,
                             std::uint32_t b = kIrNone, std::uint32_t c = kIrNone, std::uint32_t imm = 0,
                             std::uint32_t flags = 0);

// IrOp::Load of index in the kind's space; flags = kind | typeFlags.
std::uint32_t addLoad(IrProgram& program, std::uint32_t width, std::uint32_t kind, std::uint32_t index,
                      std::uint32_t typeFlags);

// IrOp::Store of value to index in the kind's space.
std::uint32_t addStore(IrProgram& program, std::uint32_t width, std::uint32_t kind, std::uint32_t value,
                       std::uint32_t index);

// True when a exists and b is kIrNone or a's use cursor is later than b's
// (unsigned, so a cursor of kIrNone counts as the latest).
bool usedLaterThan(const IrProgram& program, std::uint32_t a, std::uint32_t b);
