/*
 * Appends instructions to a program and threads use chains through them as it goes. Each value
 * holds its first and last reader, and each reader holds, per operand, the next reader of that
 * value. Loads and stores go through the same append, so the chains follow program order.
 */
#include "linker/codegen/core/ir_builder.h"

namespace {

// Links reader n into the chain of the value that operand `source` names.
void chainUse(IrProgram& program, std::uint32_t source, std::uint32_t n)
{
    // Value 5 read by 8 as A and B, then by 9: firstUse is 8, both next links of 8 become 9, and
    // lastUse is 9.
    IrInstruction& s = program.instructions[source];
    if (s.lastUse == n) {
        return; // the same instruction reads the value twice
    }
    if (s.firstUse == kIrNone) {
        s.firstUse = n;
    } else {
        // Every operand naming the value gets the link, so the chain can be followed from
        // whichever one a walker holds.
        IrInstruction& previous = program.instructions[s.lastUse];
        if (previous.operandA == source) {
            previous.nextUseA = n;
        }
        if (previous.operandB == source) {
            previous.nextUseB = n;
        }
        if (previous.operandC == source) {
            previous.nextUseC = n;
        }
    }
    s.lastUse = n;
}

} // namespace

std::uint32_t addInstruction(IrProgram& program, IrOp op, std::uint32_t width, std::uint32_t a, std::uint32_t b,
                             std::uint32_t c, std::uint32_t imm, std::uint32_t flags)
{
    const auto n = static_cast<std::uint32_t>(program.instructions.size());
    IrInstruction& instruction = program.instructions.emplace_back();
    instruction = IrInstruction{};
    instruction.op = irOpIndex(op);
    instruction.width = width;
    instruction.operandA = a;
    instruction.operandB = b;
    instruction.operandC = c;
    instruction.imm = imm;
    instruction.flags = flags;
    instruction.destinationRegister = 0;
    instruction.registerA = 0;
    instruction.registerB = 0;
    instruction.registerC = 0;
    instruction.valueRegister = 0;
    instruction.useCursor = 0;
    // Operands must be kIrNone or indices of existing instructions, since chainUse indexes the
    // list unchecked.
    for (std::uint32_t operand : {a, b, c}) {
        if (operand != kIrNone) {
            chainUse(program, operand, n);
        }
    }
    return n;
}

std::uint32_t addLoad(IrProgram& program, std::uint32_t width, std::uint32_t kind, std::uint32_t index,
                      std::uint32_t typeFlags)
{
    return addInstruction(program, IrOp::Load, width, kIrNone, kIrNone, kIrNone, index, kind | typeFlags);
}

std::uint32_t addStore(IrProgram& program, std::uint32_t width, std::uint32_t kind, std::uint32_t value,
                       std::uint32_t index)
{
    // The value is operand A, so the store counts as its reader; the index sits in imm and joins
    // no chain.
    return addInstruction(program, IrOp::Store, width, value, kIrNone, kIrNone, index, kind);
}

bool usedLaterThan(const IrProgram& program, std::uint32_t a, std::uint32_t b)
{
    if (a == kIrNone) {
        return false;
    }
    if (b == kIrNone) {
        return true;
    }
    // Cursors start at 0, so two newly appended values tie and give false.
    return program.instructions[a].useCursor > program.instructions[b].useCursor;
}
