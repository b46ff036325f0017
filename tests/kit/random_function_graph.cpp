/*
 * Builds a random graph by appending nodes to a writer while keeping a list of the typed values
 * made so far. Steps draw operands from that list through pick, which falls back to a fresh leaf,
 * and add their result through push, so operands exist before the node that uses them. Helper
 * nodes such as raw coordinates or the inside of a loop stay off the list and cannot be picked
 * later. Loop results are also kept apart, because the end of the graph has to depend on them.
 */
#include "tests/kit/random_function_graph.h"

namespace TestKit {

namespace {

using Op = FunctionNodeOp;
using Type = FunctionValueType;

} // namespace

// Nothing is reset here, so one object serves for one graph. The five starting leaves guarantee a
// last value even when length is 0; the result is then a binary operation on integers.
std::vector<std::uint8_t> RandomFunctionGraph::make(std::uint32_t length)
{
    for (std::uint32_t i = 0; i < 3; ++i) {
        leaf(Type::Float);
    }
    leaf(Type::Float4);
    leaf(Type::Int);
    for (std::uint32_t i = 0; i < length; ++i) {
        step();
    }
    const Type last = values_.back().type;
    // The result: one more operation of the last value's type.
    if (last == Type::Bool) {
        // The braced list is evaluated left to right, so the boolean's index is read before the
        // picks, which may append new leaves and change what back() means.
        push(writer_.op(Op::Select, Type::Float, {values_.back().index, pick(Type::Float), pick(Type::Float)}),
             Type::Float);
    } else {
        binary(last);
    }
    // Every loop's value decides the result, so every loop is lowered whole
    // (a loop whose value nothing reads would be left without its exit).
    if (!loopValues_.empty()) {
        // Adds up the loop values: three loops take two Add nodes, a single loop none.
        std::uint16_t sum = loopValues_.front();
        for (std::size_t i = 1; i < loopValues_.size(); ++i) {
            sum = writer_.op(Op::Add, Type::Float, {sum, loopValues_[i]});
        }
        // Copied before the pick below, which may append to values_. The type is Float, Float4 or
        // Int here, since a boolean was turned into a float above.
        const Value result = values_.back();
        const std::uint16_t positive = writer_.op(Op::Greater, Type::Bool, {sum, writer_.floatConstant(0.0f)});
        // The operands are made before the Select itself, so the Select is the last node and
        // thereby the graph's result. It keeps the earlier result when the loop sum is above 0 and
        // takes another value of the same type otherwise.
        writer_.op(Op::Select, result.type, {positive, result.index, pick(result.type)});
    }
    return writer_.bytes();
}

std::uint16_t RandomFunctionGraph::push(std::uint16_t index, Type type)
{
    values_.push_back({index, type});
    return index;
}

// A value of that type, recent ones more often; a new leaf when none.
std::uint16_t RandomFunctionGraph::pick(Type type)
{
    // Holds up to six of the newest values of the type. One time in eight a new leaf is made even
    // though candidates exist, which keeps fresh inputs coming into long graphs.
    std::vector<std::uint16_t> candidates;
    for (auto it = values_.rbegin(); it != values_.rend() && candidates.size() < 6; ++it) {
        if (it->type == type) {
            candidates.push_back(it->index);
        }
    }
    if (candidates.empty() || below(8) == 0) {
        return leaf(type);
    }
    return candidates[below(static_cast<std::uint32_t>(candidates.size()))];
}

std::uint16_t RandomFunctionGraph::leaf(Type type)
{
    // The CPU form draws space 1 or 2 and so stays out of space 3, where the loop sums live.
    const auto variableSpace = [&] { return options_.drawable ? 3 : 1 + static_cast<int>(below(2)); };
    switch (type) {
    case Type::Float:
        switch (below(5)) {
        case 0: return push(writer_.floatConstant(smallFloat()), type);
        case 1:
            if (options_.drawable) {
                const std::uint16_t uv = writer_.nodeInput(Type::Float2, 8);
                return push(writer_.swizzle(Type::Float, uv, static_cast<std::uint16_t>(below(2))), type);
            }
            return push(writer_.nodeInput(type, static_cast<std::uint16_t>(1 + below(3))), type);
        case 2: return push(writer_.graphInput(type, kRandomGraphFloatUids[below(2)]), type);
        case 3:
            return push(writer_.getVariable(variableSpace(), type, kRandomGraphVariableSlots[below(2)]), type);
        default:
            if (options_.drawable) {
                return push(sample(), type);
            }
            return push(writer_.nodeInput(type, 2), type);
        }
    case Type::Float4:
        if (below(2) == 0) {
            return push(writer_.vectorConstant({smallFloat(), smallFloat(), smallFloat(), smallFloat()}), type);
        }
        if (options_.drawable) {
            return push(writer_.sample(Op::SampleColour, Type::Float4, coordinate(), 0, static_cast<int>(below(4))),
                        type);
        }
        return push(writer_.nodeInput(type, static_cast<std::uint16_t>(1 + below(4))), type);
    case Type::Int:
        if (below(2) == 0) {
            // Gives -20 to 20. The cast comes before the subtraction because an unsigned
            // difference would wrap below zero.
            return push(writer_.intConstant(type, static_cast<std::int32_t>(below(41)) - 20), type);
        }
        return push(writer_.graphInput(type, kRandomGraphIntUid), type);
    default:
        // A boolean leaf is a comparison of two floats. Making a float leaf does not call pick, so
        // this recursion ends.
        return push(writer_.op(Op::Less, Type::Bool, {pick(Type::Float), pick(Type::Float)}), Type::Bool);
    }
}

// The coordinate, scaled by 3 or moved by whole texels of an 8 x 4 texture:
// its texel positions keep a fraction of a quarter, a half or three
// quarters, and its bilinear weights are 0, 1/4, 1/2 or 3/4.
std::uint16_t RandomFunctionGraph::coordinate()
{
    const std::uint16_t uv = writer_.nodeInput(Type::Float2, 8);
    switch (below(3)) {
    case 0: return uv;
    case 1: return writer_.op(Op::Mul, Type::Float2, {uv, writer_.vectorConstant({3.0f, 3.0f})});
    default: {
        // Gives -1 to 1 in steps of one texel: a draw of 11 becomes (11 - 8) / 8 = 0.375, three
        // texels of the width 8. The next line does the same with quarters for the height 4.
        const float du = static_cast<float>(static_cast<std::int32_t>(below(17)) - 8) / 8.0f;
        const float dv = static_cast<float>(static_cast<std::int32_t>(below(9)) - 4) / 4.0f;
        return writer_.op(Op::Add, Type::Float2, {uv, writer_.vectorConstant({du, dv})});
    }
    }
}

// One channel of the colour texture or the one-channel texture, in one of
// the four sampler states.
std::uint16_t RandomFunctionGraph::sample()
{
    const int mode = static_cast<int>(below(4));
    if (below(2) == 0) {
        return writer_.sample(Op::SampleGrey, Type::Float, coordinate(), 1, mode);
    }
    const std::uint16_t colour = writer_.sample(Op::SampleColour, Type::Float4, coordinate(), 0, mode);
    return writer_.swizzle(Type::Float, colour, static_cast<std::uint16_t>(below(4)));
}

void RandomFunctionGraph::binary(Type type)
{
    static const Op ops[] = {Op::Add, Op::Sub, Op::Mul, Op::Div, Op::Mod, Op::Min, Op::Max};
    // Division and modulo are left out of the drawable form: the graphics
    // APIs leave division by zero and its infinities and NaNs undefined.
    static const Op drawableOps[] = {Op::Add, Op::Sub, Op::Mul, Op::Min, Op::Max};
    // The bounds 5 and 7 are the lengths of the two tables and must change with them.
    const Op op = options_.drawable ? drawableOps[below(5)] : ops[below(7)];
    push(writer_.op(op, type, {pick(type), pick(type)}), type);
}

void RandomFunctionGraph::step()
{
    // The order matters: the drawable form draws only from the first four entries, Abs to Ceil.
    static const Op unaryOps[] = {Op::Abs, Op::Neg, Op::Floor, Op::Ceil, Op::Sqrt, Op::Sin,
                                  Op::Cos, Op::Exp2, Op::Log2, Op::Ln, Op::Exp, Op::Tan};
    static const Op compareOps[] = {Op::Equal, Op::NotEqual, Op::Greater, Op::GreaterEqual, Op::Less, Op::LessEqual};
    // The drawable form keeps the exact ones.
    const std::uint32_t unaryChoices = options_.drawable ? 4 : 12;
    const Type scalarOrVector = below(4) == 0 ? Type::Float4 : Type::Float;
    // The number of case labels sets the weight: float or vector arithmetic has three chances in
    // 16, a lone case one. Only a draw of 15 reaches the default.
    switch (below(16)) {
    case 0:
    case 1:
    case 2:
        binary(scalarOrVector);
        break;
    case 3:
        binary(Type::Int);
        break;
    case 4:
    case 5:
        push(writer_.op(unaryOps[below(unaryChoices)], scalarOrVector, {pick(scalarOrVector)}), scalarOrVector);
        break;
    case 6:
        if (options_.drawable) {
            // Booleans compared with each other.
            push(writer_.op(below(2) == 0 ? Op::Equal : Op::NotEqual, Type::Bool, {pick(Type::Bool), pick(Type::Bool)}),
                 Type::Bool);
        } else {
            push(writer_.op(below(2) == 0 ? Op::Atan2 : Op::Pow, Type::Float, {pick(Type::Float), pick(Type::Float)}),
                 Type::Float);
        }
        break;
    case 7: {
        const Type type = below(3) == 0 ? Type::Int : Type::Float;
        push(writer_.op(compareOps[below(6)], Type::Bool, {pick(type), pick(type)}), Type::Bool);
        break;
    }
    case 8:
        if (below(2) == 0) {
            push(writer_.op(below(2) == 0 ? Op::And : Op::Or, Type::Bool, {pick(Type::Bool), pick(Type::Bool)}),
                 Type::Bool);
        } else {
            push(writer_.op(Op::Not, Type::Bool, {pick(Type::Bool)}), Type::Bool);
        }
        break;
    case 9: {
        // Over many steps this gives Int 1/3, Float4 2/3 * 1/4 = 1/6 and Float 1/2.
        const Type type = below(3) == 0 ? Type::Int : scalarOrVector;
        push(writer_.op(Op::Select, type, {pick(Type::Bool), pick(type), pick(type)}), type);
        break;
    }
    case 10:
        // Conversions link the integer and float values, so results of one kind can feed the
        // other.
        if (below(2) == 0) {
            push(writer_.op(Op::Convert, Type::Int, {pick(Type::Float)}), Type::Int);
        } else {
            push(writer_.op(Op::Convert, Type::Float, {pick(Type::Int)}), Type::Float);
        }
        break;
    case 11:
        push(writer_.op(Op::Random, Type::Float, {pick(Type::Float)}), Type::Float);
        break;
    case 12:
        push(writer_.setVariable(options_.drawable ? 3 : 1 + static_cast<int>(below(2)), Type::Float, pick(Type::Float),
                                 kRandomGraphVariableSlots[below(2)]),
             Type::Float);
        break;
    case 13:
        push(writer_.op(Op::Lerp, scalarOrVector, {pick(scalarOrVector), pick(scalarOrVector), pick(scalarOrVector)}),
             scalarOrVector);
        break;
    case 14:
        // About one step in 48 (1/16 * 1/3) starts a loop until kMaxLoops is reached; after that
        // float arithmetic takes its place.
        if (below(3) == 0 && loops_ < kMaxLoops) {
            countedLoop();
        } else {
            binary(Type::Float);
        }
        break;
    default:
        leaf(below(2) == 0 ? Type::Float : Type::Float4);
        break;
    }
}

// sum += x until it passes a limit or the count of passes runs out.
void RandomFunctionGraph::countedLoop()
{
    const std::uint16_t x = pick(Type::Float);
    // Each loop gets its own slot, 16, 20, 24 and then 28, so the sums do not mix.
    const std::uint16_t slot = static_cast<std::uint16_t>(16 + 4 * loops_++);
    const std::uint16_t get = writer_.getVariable(3, Type::Float, slot);
    const std::uint16_t sum = writer_.op(Op::Add, Type::Float, {get, x});
    const std::uint16_t set = writer_.setVariable(3, Type::Float, sum, slot);
    // smallFloat covers -8 to 8 in quarters, so the limit is a whole number from -32 to 32. With a
    // negative x the sum may never pass it, and then the pass count ends the loop.
    const std::uint16_t limit = writer_.floatConstant(smallFloat() * 4.0f);
    // Compares the value of the store node, that is, the sum including this pass.
    const std::uint16_t exit = writer_.op(Op::Greater, Type::Bool, {set, limit});
    // The cap is 1 to 5 passes. The loop's value is both offered to later picks and remembered for
    // the final sum in make.
    loopValues_.push_back(
        push(writer_.loop(Type::Float, FunctionGraphWriter::none, exit, set, 1 + below(5)), Type::Float));
}

} // namespace TestKit
