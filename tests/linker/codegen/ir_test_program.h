// Builds register-assigned IR programs for the writer tests the way the GPU
// register assignment leaves them: every value that is not folded gets the
// next register, a folded instruction is marked skip, and its readers get
// the folded-operand flag and read the register of its operand a.
#pragma once

#include "linker/codegen/core/register_assignment.h"
#include "linker/codegen/core/generated_program_info.h"
#include "linker/codegen/shader/shader_ir.h"
#include "linker/function/ir_program.h"

#include <cstdint>

class IrTestProgram {
public:
    static constexpr std::uint32_t kNone = IrInstruction::kNone;

    // How registers are given: by the builder itself, one new register per
    // value, or left to the GPU register assignment (assignGpu).
    enum class Registers { ByBuilder, ByAssignment };

    explicit IrTestProgram(IrProgram& program, Registers registers = Registers::ByBuilder)
        : program_(program), registersByBuilder_(registers == Registers::ByBuilder)
    {
        resetProgramRecord(program);
    }

    // Appends an instruction; folded ones are skipped and fold into readers.
    std::uint32_t add(IrOp op, std::uint32_t width, std::uint32_t a = kNone, std::uint32_t b = kNone,
                      std::uint32_t c = kNone, std::uint32_t imm = 0, std::uint32_t flags = 0, bool folded = false)
    {
        IrInstruction instruction;
        instruction.op = irOpIndex(op);
        instruction.width = width;
        instruction.operandA = a;
        instruction.operandB = b;
        instruction.operandC = c;
        instruction.imm = imm;
        instruction.flags = flags;
        if (!registersByBuilder_) {
            // Folded loads are re-loadable ones; the assignment folds them.
            if (folded && op == IrOp::Load) {
                instruction.flags |= IrFlag::Reloadable;
            }
            return append(instruction);
        }
        const std::uint32_t operands[3] = {a, b, c};
        std::uint32_t* registers[3] = {&instruction.registerA, &instruction.registerB, &instruction.registerC};
        for (unsigned k = 0; k < 3; ++k) {
            if (operands[k] == kNone) {
                continue;
            }
            const IrInstruction& producer = program_.instructions.at(operands[k]);
            if ((producer.flags & IrFlag::Skip) != 0) {
                instruction.flags |= IrFlag::InlineA << k;
            }
            *registers[k] = producer.valueRegister;
        }
        if (folded) {
            instruction.flags |= IrFlag::Skip;
            instruction.destinationRegister = kNone;
            instruction.valueRegister = a != kNone ? instruction.registerA : kNone;
        } else if (irOpYieldsValue(op)) {
            instruction.destinationRegister = registers_++;
            instruction.valueRegister = instruction.destinationRegister;
        } else {
            instruction.destinationRegister = kNone;
            instruction.valueRegister = kNone;
        }
        return append(instruction);
    }

    std::uint32_t load(std::uint32_t width, std::uint32_t kind, std::uint32_t imm, std::uint32_t typeFlags = 0,
                       bool folded = true)
    {
        return add(IrOp::Load, width, kNone, kNone, kNone, imm, kind | typeFlags, folded);
    }

    // A folded constant load of pool entry made for the four values.
    std::uint32_t poolConstant(std::uint32_t width, std::uint32_t v0, std::uint32_t v1, std::uint32_t v2,
                               std::uint32_t v3, std::uint32_t typeFlags = 0)
    {
        ConstantEntry entry;
        entry.value[0] = v0;
        entry.value[1] = v1;
        entry.value[2] = v2;
        entry.value[3] = v3;
        entry.width = width;
        entry.sizeClass = width;
        program_.constants.push_back(entry);
        const auto index = static_cast<std::uint32_t>(program_.constants.size() - 1);
        return load(width, IrKind::Pool, index, typeFlags | IrFlag::Reloadable);
    }

    void store(std::uint32_t width, std::uint32_t kind, std::uint32_t value, std::uint32_t imm)
    {
        add(IrOp::Store, width, value, kNone, kNone, imm, kind);
    }

    // Marks a slot of a symbol table row used, as the lowering does.
    void useSlot(std::uint32_t row, std::uint32_t slot, std::uint8_t components, std::uint8_t typeCode,
                 std::uint16_t flags = SlotWord::kRead)
    {
        program_.symbols.markSlotUsed(row, slot, components, typeCode, flags);
    }

    // An engine value the program reads, as the lowering lists it.
    void engineValue(std::uint32_t uid, std::uint16_t components, std::uint16_t typeCode)
    {
        program_.symbols.list.push_back({uid, components, typeCode});
    }

    // A sampler list entry, as the sampling lowering sets it.
    void samplerEntry(std::uint32_t bits) { program_.samplers.push_back(bits); }

    IrProgram& program() { return program_; }

    GeneratedProgramInfo record(std::uint32_t flags = 0, std::uint32_t textureCount = 0) const
    {
        return {registers_, flags, textureCount};
    }

    std::uint32_t registers() const { return registers_; }

    // Runs the GPU register assignment over the program with the target's
    // capability words; the info carries the register count it reached.
    GeneratedProgramInfo assignGpu(const std::uint32_t* capabilities, std::uint32_t flags = 0,
                                   std::uint32_t textureCount = 0)
    {
        std::uint32_t hint = 0;
        std::uint32_t count = 0;
        RegisterAssignment assignment(program_, capabilities, 65536, hint, count);
        assignment.assignGpu();
        return {count, flags, textureCount};
    }

private:
    // Appends the instruction with its use chains: each reader's next-use
    // field names the value's following reader.
    std::uint32_t append(IrInstruction instruction)
    {
        const auto n = static_cast<std::uint32_t>(program_.instructions.size());
        const std::uint32_t operands[3] = {instruction.operandA, instruction.operandB, instruction.operandC};
        for (std::uint32_t s : operands) {
            if (s == kNone) {
                continue;
            }
            IrInstruction& value = program_.instructions.at(s);
            if (value.lastUse == n) {
                continue;
            }
            if (value.firstUse == kNone) {
                value.firstUse = n;
            } else {
                IrInstruction& previous = program_.instructions.at(value.lastUse);
                if (previous.operandA == s) previous.nextUseA = n;
                if (previous.operandB == s) previous.nextUseB = n;
                if (previous.operandC == s) previous.nextUseC = n;
            }
            value.lastUse = n;
        }
        program_.instructions.push_back(instruction);
        return n;
    }

    IrProgram& program_;
    bool registersByBuilder_ = true;
    std::uint32_t registers_ = 0;
};
