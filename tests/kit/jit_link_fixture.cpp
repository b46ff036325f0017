/*
 * Builds the fixture's graphs through the writers. Each writer call returns the number of the node
 * it made, and later nodes name their operands by it, so operands are created before their users.
 * assembly wraps the function graphs as engine nodes and ties them to the image outputs.
 * pixelReference repeats the arithmetic of pixelProgram in plain C++, so a change to one needs the
 * same change in the other.
 */
#include "tests/kit/jit_link_fixture.h"

#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/function_graph_writer.h"

#include <cmath>

namespace TestKit::JitLinkFixture {

using Op = FunctionNodeOp;
using Type = FunctionValueType;

// The select takes the store node as its first choice, so the stored random value is the result
// when the input is below 0.5 and the constant 0.5 otherwise. The default of input A is exactly
// 0.5, which is not less, so it picks the constant.
Bytes randomSelectFunction()
{
    FunctionGraphWriter g;
    const std::uint16_t input = g.graphInput(Type::Float, kInputA);
    const std::uint16_t random = g.op(Op::Random, Type::Float, {input});
    const std::uint16_t half = g.floatConstant(0.5f);
    const std::uint16_t store = g.setVariable(2, Type::Float, random, 3);
    const std::uint16_t condition = g.op(Op::Less, Type::Bool, {input, half});
    g.op(Op::Select, Type::Float, {condition, store, half});
    return g.bytes();
}

// The exit condition tests the sum after it is stored. From a variable of zero and the default
// input 0.75, the passes store 0.75, 1.5, 2.25 and 3, so the pass limit of 4 ends the loop long
// before the sum exceeds 100.
Bytes loopFunction()
{
    FunctionGraphWriter g;
    const std::uint16_t get = g.getVariable(3, Type::Float, 1);
    const std::uint16_t input = g.graphInput(Type::Float, kInputB);
    const std::uint16_t sum = g.op(Op::Add, Type::Float, {get, input});
    const std::uint16_t set = g.setVariable(3, Type::Float, sum, 1);
    const std::uint16_t limit = g.floatConstant(100.0f);
    const std::uint16_t exit = g.op(Op::Greater, Type::Bool, {set, limit});
    g.loop(Type::Float, FunctionGraphWriter::none, exit, set, 4);
    return g.bytes();
}

Bytes pixelProgram()
{
    FunctionGraphWriter g;
    const std::uint16_t uv = g.nodeInput(Type::Float2, static_cast<std::uint16_t>(kCoordinateSlot));
    const std::uint16_t u = g.swizzle(Type::Float, uv, swizzleSelector({0}));
    const std::uint16_t v = g.swizzle(Type::Float, uv, swizzleSelector({1}));
    const std::uint16_t a = g.graphInput(Type::Float, kInputA);
    const std::uint16_t b = g.graphInput(Type::Float, kInputB);
    const std::uint16_t half = g.floatConstant(0.5f);
    // Braced lists are evaluated left to right, so these nested calls create their nodes in the
    // same order with every compiler.
    const std::uint16_t phase = g.op(Op::Add, Type::Float, {g.op(Op::Mul, Type::Float, {u, g.floatConstant(6.0f)}), a});
    const std::uint16_t red =
        g.op(Op::Add, Type::Float, {g.op(Op::Mul, Type::Float, {g.op(Op::Sin, Type::Float, {phase}), half}), half});
    // Turns v into steps of a quarter: v = 0.6 gives floor(2.4) = 2 and so 0.5.
    const std::uint16_t green = g.op(
        Op::Mul, Type::Float,
        {g.op(Op::Floor, Type::Float, {g.op(Op::Mul, Type::Float, {v, g.floatConstant(4.0f)})}), g.floatConstant(0.25f)});
    // Equal coordinates are not less, so they take the v - b side.
    const std::uint16_t blue = g.op(Op::Select, Type::Float,
                                    {g.op(Op::Less, Type::Bool, {u, v}), g.op(Op::Mul, Type::Float, {u, b}),
                                     g.op(Op::Sub, Type::Float, {v, b})});
    g.op(Op::MakeVector, Type::Float4, {red, green, blue, g.floatConstant(1.0f)});
    return g.bytes();
}

std::array<float, 4> pixelReference(float u, float v, float a, float b)
{
    return {std::sin(u * 6.0f + a) * 0.5f + 0.5f, std::floor(v * 4.0f) * 0.25f, u < v ? u * b : v - b, 1.0f};
}

Bytes assembly()
{
    EngineGraphWriter g(kAssemblyUid);
    g.floatInput(kInputA, kInputADefault);
    g.floatInput(kInputB, kInputBDefault);
    const std::uint32_t first = g.functionNode(EngineGraphWriter::addInputFunction(kInputA, 1.0f));
    const std::uint32_t second = g.functionNode(randomSelectFunction());
    const std::uint32_t third = g.functionNode(loopFunction(), false);
    const std::uint32_t pixels = g.pixelProgramNode(pixelProgram());
    // The first two functions share one output through the combine node, which is why four
    // functions need only three outputs.
    g.imageOutput(kCombinedOutput, g.combine(first, second), 2, 1);
    g.imageOutput(kLoopOutput, third);
    g.imageOutput(kPixelOutput, pixels);
    return g.build();
}

} // namespace TestKit::JitLinkFixture
