// Programs for the typed shader writers (GLSL, Metal, SPIR-V): loads and
// stores carry float, unsigned or boolean type bits, and only the
// operations the text targets have reach the writers.
#pragma once

#include "tests/linker/codegen/ir_test_program.h"

namespace TypedPrograms {

constexpr std::uint32_t kNone = IrTestProgram::kNone;
// A bitwise operation or a select does not tell by itself whether it works on floats, unsigned
// words or booleans, so these bits go along with it, as they do with loads and stores.
constexpr std::uint32_t F = kIrTypeFloat;
constexpr std::uint32_t U = kIrTypeInteger;
constexpr std::uint32_t B = kIrTypeBoolean;

inline std::uint32_t coordinate(IrTestProgram& ir, bool folded = true)
{
    // References count single components, four to a slot, so 8 * 4 is the x of slot 8, and a width
    // of 2 covers x and y.
    return ir.load(2, IrKind::NodeInput, 8 * 4, F, folded);
}

// The coordinate's x written to the colour's x only.
inline GeneratedProgramInfo coordinateToRed(IrTestProgram& ir)
{
    // The addition is one component wide, so only x of the two-wide load takes part.
    const std::uint32_t x = ir.add(IrOp::Add, 1, coordinate(ir), ir.load(1, IrKind::Fixed, 4, F));
    ir.store(1, IrKind::Output, x, 0);
    return ir.record();
}

// Every operation the typed writers take, every load space, a loop with a
// break, sampling, and stores to variables of each type.
inline GeneratedProgramInfo everyTypedForm(IrTestProgram& ir)
{
    // Each declaration gives space, slot, width and type (1 float, 2 unsigned, 3 boolean) and has
    // to agree with the accesses below. Slot 1 of space 3, for example, is the unsigned counter
    // accessed at reference 4, and slot 2 the boolean at reference 8.
    ir.useSlot(0, 0, 4, 1);
    ir.useSlot(0, 1, 1, 2);
    ir.useSlot(0, 8, 2, 1);
    ir.useSlot(1, 1, 3, 1);
    ir.useSlot(2, 0, 2, 1);                     // stays a uniform
    ir.useSlot(2, 1, 4, 1, SlotWord::kWritten); // becomes a variable
    ir.useSlot(3, 0, 4, 1, SlotWord::kWritten | SlotWord::kRead);
    ir.useSlot(3, 1, 1, 2, SlotWord::kWritten | SlotWord::kRead);
    ir.useSlot(3, 2, 1, 3, SlotWord::kWritten | SlotWord::kRead);
    ir.engineValue(0x1234, 3, 1);
    ir.engineValue(0x0042, 1, 2);
    ir.samplerEntry(0x10 | 0x04);

    const std::uint32_t uv = coordinate(ir);
    const std::uint32_t input = ir.load(4, IrKind::NodeInput, 0, F);
    const std::uint32_t count = ir.load(1, IrKind::NodeInput, 4, U);
    // The lane of an engine value travels in the flags and not in the reference, unlike a slot's
    // lane, so this reads the second component of value 0x1234.
    const std::uint32_t engine = ir.load(1, IrKind::EngineValue, 0x1234, F | 1u << IrFlag::LaneShift);
    const std::uint32_t engineInt = ir.load(1, IrKind::EngineValue, 0x42, U);
    const std::uint32_t space1 = ir.load(3, IrKind::Variable1, 4, F);
    const std::uint32_t space2 = ir.load(2, IrKind::Variable2, 0, F);
    const std::uint32_t seed = ir.load(1, IrKind::Seed, 0, U);
    const std::uint32_t random = ir.load(1, IrKind::RandomPair, 3, U);
    const std::uint32_t phases = ir.load(4, IrKind::Fixed, 11, F);
    const std::uint32_t variable = ir.load(4, IrKind::Variable3, 0, F);
    const std::uint32_t ones = ir.add(IrOp::Ones, 4, kNone, kNone, kNone, 0, U, true);
    const std::uint32_t three = ir.poolConstant(1, 0x40400000, 0x40400000, 0x40400000, 0x40400000, F);

    const std::uint32_t sum = ir.add(IrOp::Add, 4, input, phases);
    const std::uint32_t product = ir.add(IrOp::Mul, 4, sum, variable);
    const std::uint32_t negated = ir.add(IrOp::Neg, 4, ir.add(IrOp::Abs, 4, product));
    const std::uint32_t largest = ir.add(IrOp::Max, 4, negated, input);
    const std::uint32_t reversed = ir.add(IrOp::Shuffle, 4, largest, kNone, kNone, 0x1B, F, true);
    const std::uint32_t smallest = ir.add(IrOp::Min, 4, reversed, sum);
    const std::uint32_t pairs = ir.add(IrOp::UnpackLo32, 4, space2, uv, kNone, 0, F);
    const std::uint32_t mixed = ir.add(IrOp::Add, 4, smallest, pairs);
    // Narrows from four components to one. The float loads and the pool constant above all end up
    // in x, so none of them is left without a use.
    const std::uint32_t x = ir.add(IrOp::Add, 1, ir.add(IrOp::Add, 1, mixed, engine),
                                   ir.add(IrOp::Sub, 1, space1, three));

    const std::uint32_t whole = ir.add(IrOp::FloatToInt, 1, x);
    const std::uint32_t shifted = ir.add(IrOp::ShrImm, 1, ir.add(IrOp::ShlImm, 1, whole, kNone, kNone, 3), kNone, kNone, 1);
    const std::uint32_t arithmetic = ir.add(IrOp::IMul, 1, ir.add(IrOp::ISub, 1, ir.add(IrOp::IAdd, 1, shifted, count), seed), random);
    // The bitwise operations appear here on unsigned words and again in logic on booleans; only
    // the type bits tell the two sets apart.
    const std::uint32_t masked = ir.add(IrOp::Or, 1, ir.add(IrOp::And, 1, arithmetic, engineInt, kNone, 0, U), whole, kNone, 0, U);
    const std::uint32_t flipped = ir.add(IrOp::Not, 1, ir.add(IrOp::Xor, 1, masked, ones, kNone, 0, U), kNone, kNone, 0, U);
    const std::uint32_t cleared = ir.add(IrOp::AndNot, 1, flipped, shifted, kNone, 0, U);
    const std::uint32_t back = ir.add(IrOp::UintBitsToFloat, 1, ir.add(IrOp::FloatBitsToUint, 1, ir.add(IrOp::IntToFloat, 1, cleared)));

    const std::uint32_t eq = ir.add(IrOp::Eq, 1, back, x);
    const std::uint32_t ne = ir.add(IrOp::Ne, 1, back, x);
    const std::uint32_t lt = ir.add(IrOp::Lt, 1, back, x);
    const std::uint32_t le = ir.add(IrOp::Le, 1, back, x);
    const std::uint32_t ge = ir.add(IrOp::Ge, 1, back, x);
    const std::uint32_t gt = ir.add(IrOp::Gt, 1, back, x);
    const std::uint32_t ieq = ir.add(IrOp::IEq, 1, whole, cleared);
    const std::uint32_t logic = ir.add(IrOp::AndNot, 1,
                                       ir.add(IrOp::Not, 1, ir.add(IrOp::Xor, 1, ir.add(IrOp::Or, 1, ir.add(IrOp::And, 1, eq, ne, kNone, 0, B), lt, kNone, 0, B), le, kNone, 0, B), kNone, kNone, 0, B),
                                       ge, kNone, 0, B);
    std::uint32_t chosen = ir.add(IrOp::Select, 1, logic, back, x, 0, F);
    const std::uint32_t chosenInt = ir.add(IrOp::Select, 1, gt, whole, cleared, 0, U);
    const std::uint32_t chosenBool = ir.add(IrOp::Select, 1, ieq, eq, ne, 0, B);
    const IrOp unary[] = {IrOp::Log, IrOp::Log2, IrOp::Exp2, IrOp::Sin, IrOp::Cos, IrOp::Ceil,
                          IrOp::Floor, IrOp::RoundEven, IrOp::Trunc, IrOp::Rsqrt, IrOp::Sqrt};
    for (IrOp op : unary) {
        // Each result is the next operation's input, which keeps all eleven operations on the path
        // to the stored outputs.
        chosen = ir.add(op, 1, chosen);
    }
    chosen = ir.add(IrOp::Div, 1, chosen, ir.add(IrOp::IntToFloat, 1, chosenInt));
    // Stored before the loop and loaded after it as flag, so a boolean makes the round trip
    // through a variable.
    ir.store(1, IrKind::Variable3, chosenBool, 8);

    ir.add(IrOp::LoopBegin, 4, kNone, kNone, kNone, 9);
    // The counter lives in the variable, not in a value carried round the loop: each pass loads
    // it, adds and stores it back. The load has to stay ahead of the store.
    const std::uint32_t counter = ir.load(1, IrKind::Variable3, 4, U, false);
    const std::uint32_t next = ir.add(IrOp::IAdd, 1, counter, ir.load(1, IrKind::RandomPair, 1, U));
    ir.store(1, IrKind::Variable3, next, 4);
    // The number 9 ties the break to the LoopBegin and LoopEnd that carry it too. The break comes
    // after the store, so the variable already holds the value that ended the loop.
    ir.add(IrOp::BreakIf, 1, ir.add(IrOp::IEq, 1, next, seed), kNone, kNone, 9);
    ir.add(IrOp::LoopEnd, 4, kNone, kNone, kNone, 9);

    const std::uint32_t texel = ir.add(IrOp::Sample, 4, uv, kNone, kNone, 0, IrFlag::SamplerClamp | F);
    const std::uint32_t flag = ir.load(1, IrKind::Variable3, 8, B);
    const std::uint32_t picked = ir.add(IrOp::Select, 1, flag, chosen, x, 0, F);
    ir.store(4, IrKind::Variable2, ir.add(IrOp::Mul, 4, texel, ir.add(IrOp::Add, 4, texel, picked)), 4);
    // Reads back what was stored just above, so the order of the two matters. This fills output
    // components 0 to 2, and the next store fills component 3 from the last component of variable
    // slot 0.
    ir.store(3, IrKind::Output, ir.load(3, IrKind::Variable2, 4, F), 0);
    ir.store(1, IrKind::Output, ir.load(1, IrKind::Variable3, 3, F), 3);
    // The flags have to match the body, which reads random values, stores to variables and
    // contains a loop.
    return ir.record(CodeGenFlag::RandomState | CodeGenFlag::Variables | CodeGenFlag::HasLoop | 0x4000, 1);
}

} // namespace TypedPrograms
