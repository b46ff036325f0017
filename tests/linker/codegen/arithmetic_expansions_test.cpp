// The arithmetic helpers run through the IR interpreter against <cmath>,
// on x86 without SSE4.1 (the most expanded target), x86 with it, ARM64 and
// a shader target. Tolerances are stated per case; where the helpers pin a
// value it is checked exactly.
#include "tests/linker/codegen/codegen_fixture.h"

#include "linker/function/ir_type_codes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace CodegenTest;

using Helper = std::function<std::uint32_t(CodeGenBase&, std::uint32_t x, std::uint32_t y)>;

constexpr float kInf = std::numeric_limits<float>::infinity();
// NaN never compares equal, even to itself, so tests check for it with std::isnan.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

enum class Flavour { X86Plain, X86Sse41, Arm64, Glsl };
// Loops over this list cover all four targets. The exp2 and the sine and cosine tests name their
// targets themselves and leave GLSL out.
constexpr Flavour kFlavours[] = {Flavour::X86Plain, Flavour::X86Sse41, Flavour::Arm64, Flavour::Glsl};

const char* nameOf(Flavour flavour)
{
    switch (flavour) {
    case Flavour::X86Plain:
        return "x86 without SSE4.1";
    case Flavour::X86Sse41:
        return "x86 with SSE4.1";
    case Flavour::Arm64:
        return "ARM64";
    case Flavour::Glsl:
        return "GLSL";
    }
    return "";
}

// One helper compiled for one target: inputs x and y are node input slots 0
// and 1 (lanes at references 0.. and 4..), the result goes to output 0.
class Compiled {
public:
    // Builds the whole program once: load x and y, let the helper append its instructions, store
    // the result. Later calls only interpret it with new inputs. The gpu flag is set before the
    // helper runs, so the helper can depend on it.
    Compiled(Flavour flavour, const Helper& helper, std::uint32_t width = 1, bool gpu = false)
    {
        const std::uint8_t options[8] = {};
        // The first argument switches SSE4.1 on, and it is the only difference between the two x86
        // flavours here.
        const X86Mode mode(flavour == Flavour::X86Sse41 ? 1 : 0, 1);
        context_.gpu = gpu;
        const UsageRecorder recorder{&usage_, &context_};
        switch (flavour) {
        case Flavour::X86Plain:
        case Flavour::X86Sse41:
            driver_ = std::make_unique<TargetCodeGen<X86Target>>(&mode, program_, recorder, 1);
            break;
        case Flavour::Arm64:
            driver_ = std::make_unique<TargetCodeGen<Arm64Target>>(options, program_, recorder, 1);
            break;
        case Flavour::Glsl:
            driver_ = std::make_unique<TargetCodeGen<GlslTarget>>(options, program_, recorder, 1);
            break;
        }
        const std::uint32_t x = addLoad(program_, width, IrKind::NodeInput, 0, 0);
        // y starts at reference 4 whatever the width, which matches how lanes() fills the inputs.
        const std::uint32_t y = addLoad(program_, width, IrKind::NodeInput, 4, 0);
        // The helper runs while the arguments are evaluated, so its instructions are in the
        // program before the store is added.
        addStore(program_, width, IrKind::Output, helper(*driver_, x, y), 0);
    }

    // Interprets the program in a fresh environment, so nothing carries over between calls. Lanes
    // travel as bit patterns, which lets integer tests pass their words through float arrays. Four
    // lanes come back at any width, but callers should look only at those below the compiled
    // width.
    TestKit::IrLanes lanes(const float x[4], const float y[4])
    {
        TestKit::IrEnvironment environment;
        for (std::uint32_t i = 0; i < 4; ++i) {
            environment.nodeInputs[i] = bitsOf(x[i]);
            environment.nodeInputs[4 + i] = bitsOf(y[i]);
        }
        TestKit::IrInterpreter interpreter(program_, environment);
        // A program the interpreter can't run is reported with its error text; the lanes are
        // returned all the same.
        EXPECT_TRUE(interpreter.runByValue()) << interpreter.error();
        TestKit::IrLanes out;
        for (std::uint32_t i = 0; i < 4; ++i) {
            out.lane[i] = environment.outputs[i];
        }
        return out;
    }

    // Puts the same value in all four lanes and reads lane 0. Helpers with one operand can leave y
    // out.
    float operator()(float x, float y = 0.0f)
    {
        const float xs[4] = {x, x, x, x};
        const float ys[4] = {y, y, y, y};
        return lanes(xs, ys).asFloat(0);
    }

    const IrProgram& program() const { return program_; }

private:
    FakeCompileContext context_;
    UsageLists usage_;
    IrProgram program_;
    // Declared last and so destroyed first, while the program, usage lists and context it was
    // built with still exist.
    std::unique_ptr<CodeGenBase> driver_;
};

// Samples of [lo, hi], both ends included.
std::vector<float> range(float lo, float hi, int count)
{
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
        // Multiplying before dividing makes the last sample land on hi: for -20 to 20 with 81
        // samples, 40 * 80 / 80 is 40. count has to be at least 2, since count - 1 is the divisor.
        out.push_back(lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(count - 1));
    }
    return out;
}

// Stricter than ==, which takes 0.0 and -0.0 for equal.
bool sameBits(float a, float b) { return bitsOf(a) == bitsOf(b); }

TEST(ArithmeticExpansions, FloorCeilAndTruncateWithoutSse41KeepWhatTheNativeOnesGive)
{
    // 8388607.5 is the largest float that still has a fraction. 3e9 and 1e10 lie beyond the range
    // of a 32-bit integer, so an expansion that converts to one and back must keep such values as
    // they are, and infinities too.
    const float inputs[] = {-1.5f, 2.0f, -0.5f, 0.5f, 1.25f, -3.0f, 7.999f, 8388607.5f, -8388607.5f,
                            1e10f, -1e10f, 3e9f, kInf, -kInf, 16777216.0f};
    for (Flavour flavour : kFlavours) {
        SCOPED_TRACE(nameOf(flavour));
        Compiled floorOf(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.floor(x); });
        Compiled ceilOf(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.ceiling(x); });
        Compiled truncOf(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.truncate(x); });
        for (float x : inputs) {
            EXPECT_EQ(floorOf(x), std::floor(x)) << x;
            // The ceiling of -0.5 is -0.0 in <cmath>. EXPECT_EQ accepts a zero of either sign, so
            // the sign isn't checked here.
            EXPECT_EQ(ceilOf(x), std::ceil(x)) << x;
            EXPECT_EQ(truncOf(x), std::trunc(x)) << x;
        }
        EXPECT_TRUE(std::isnan(floorOf(kNaN)));
        EXPECT_TRUE(std::isnan(ceilOf(kNaN)));
    }
    // Without SSE4.1 the expansion runs; with it the native operation.
    Compiled plain(Flavour::X86Plain, [](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.floor(x); });
    Compiled native(Flavour::X86Sse41, [](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.floor(x); });
    // Proves that the two x86 flavours really take different paths: the expanded floor needs at
    // least six more instructions.
    EXPECT_GT(plain.program().instructions.size(), native.program().instructions.size() + 5);
}

TEST(ArithmeticExpansions, NaturalLogarithm)
{
    for (Flavour flavour : kFlavours) {
        SCOPED_TRACE(nameOf(flavour));
        Compiled ln(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.ln(x); });
        // Polynomial: within 2e-7 relative to the magnitude of the result, or
        // 2e-7 absolute near 1.
        for (float x : {1e-30f, 1e-3f, 0.1f, 0.5f, 0.7f, 0.99f, 1.5f, 2.0f, 10.0f, 12345.0f, 3e38f}) {
            const float expected = std::log(x);
            // The ln of 1e-30 is about -69.1, which allows an error of 1.4e-5. For 0.99 the result
            // is about -0.01, and the lower bound of 1 keeps the tolerance at 2e-7.
            EXPECT_NEAR(ln(x), expected, 2e-7f * std::max(1.0f, std::fabs(expected))) << x;
        }
        EXPECT_NEAR(ln(1.0f), 0.0f, 1e-7f);
        // GLSL itself leaves log undefined at zero and below, so only the other targets are held
        // to these values.
        if (flavour != Flavour::Glsl) {
            // Expanded: 0.0 for zero, negative numbers and NaN.
            EXPECT_TRUE(sameBits(ln(0.0f), 0.0f));
            EXPECT_TRUE(sameBits(ln(-2.0f), 0.0f));
            EXPECT_TRUE(sameBits(ln(kNaN), 0.0f));
        }
        Compiled log2(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.log2(x); });
        for (float x : {0.01f, 0.5f, 3.0f, 1024.0f}) {
            // Twice the tolerance of ln, scaled the same way: log2 of 1024 is 10, which allows
            // 4e-6.
            EXPECT_NEAR(log2(x), std::log2(x), 4e-7f * std::max(1.0f, std::fabs(std::log2(x)))) << x;
        }
    }
}

TEST(ArithmeticExpansions, ExponentialOverflowsToInfinityAndUnderflowsToZeroOnEveryTarget)
{
    for (Flavour flavour : kFlavours) {
        SCOPED_TRACE(nameOf(flavour));
        Compiled exp(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.exp(x, 0); });
        // e^80 is about 5.5e34 and e^-80 about 1.8e-35, so the samples stay among normal floats,
        // where a relative tolerance makes sense.
        for (float x : range(-80.0f, 80.0f, 97)) {
            const float expected = std::exp(x);
            EXPECT_NEAR(exp(x), expected, 1e-6f * expected) << x;
        }
        EXPECT_NEAR(exp(0.0f), 1.0f, 1e-7f);
        // The largest float is about e^88.72, so 89 is the first whole number past it.
        for (float big : {89.0f, 1000.0f, 1e10f, 3e38f, kInf}) {
            EXPECT_EQ(exp(big), kInf) << big;
        }
        // e^-89 is about 2.2e-39, which a float could still hold as a denormal. The helper gives
        // exactly +0.0 instead, and sameBits also rejects -0.0.
        for (float small : {-89.0f, -1000.0f, -1e10f, -kInf}) {
            EXPECT_TRUE(sameBits(exp(small), 0.0f)) << small;
        }
    }
}

TEST(ArithmeticExpansions, Exp2ClampsItsArgumentTo126)
{
    for (Flavour flavour : {Flavour::X86Plain, Flavour::X86Sse41, Flavour::Arm64}) {
        SCOPED_TRACE(nameOf(flavour));
        Compiled exp2(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.exp2(x); });
        for (float x : range(-20.0f, 20.0f, 81)) {
            const float expected = std::exp2(x);
            EXPECT_NEAR(exp2(x), expected, 2e-6f * expected) << x;
        }
        // The results at the limits are kept as the reference. Arguments beyond them must give the
        // same bits, which shows that the argument is clamped before the computation. Unlike exp,
        // infinity therefore gives about 8.5e37 and minus infinity about 1.2e-38, not infinity and
        // zero.
        const float top = exp2(126.0f);
        const float bottom = exp2(-126.0f);
        EXPECT_NEAR(top, std::exp2(126.0f), 2e-6f * std::exp2(126.0f));
        for (float x : {126.5f, 200.0f, 1e10f, kInf}) {
            EXPECT_TRUE(sameBits(exp2(x), top)) << x;
        }
        for (float x : {-126.5f, -200.0f, -1e10f, -kInf}) {
            EXPECT_TRUE(sameBits(exp2(x), bottom)) << x;
        }
    }
}

TEST(ArithmeticExpansions, PowerSignZeroAndIntegralRules)
{
    struct Case {
        float base;
        float exponent;
        float expected;
        float tolerance; // 0: exact
    };
    // Several results differ from std::pow: 0^0 and 0^-1 are 0 here, not 1 and infinity, and a
    // negative base with a fractional exponent gives 0 rather than NaN. With a whole exponent the
    // sign follows its parity, so (-2)^3 is -8 and (-2)^2 is 4.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0},     {0.0f, -1.0f, 0.0f, 0},   {-0.0f, 2.0f, 0.0f, 0},
        {-2.0f, 3.0f, -8.0f, 2e-5f}, {-2.0f, 2.0f, 4.0f, 1e-5f}, {-8.0f, 1.0f / 3.0f, 0.0f, 0},
        {2.0f, 0.5f, std::sqrt(2.0f), 2e-6f}, {3.0f, -2.0f, 1.0f / 9.0f, 1e-6f}, {-3.0f, -1.0f, -1.0f / 3.0f, 1e-6f},
        {10.0f, 2.5f, std::pow(10.0f, 2.5f), 5e-4f},
    };
    for (Flavour flavour : kFlavours) {
        SCOPED_TRACE(nameOf(flavour));
        Compiled pow(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t y) { return d.pow(x, y, 0); });
        for (const Case& c : cases) {
            const float got = pow(c.base, c.exponent);
            // Exact cases compare bits, so (-0.0)^2 has to be +0.0.
            if (c.tolerance == 0) {
                EXPECT_TRUE(sameBits(got, c.expected)) << c.base << "^" << c.exponent << " = " << got;
            } else {
                EXPECT_NEAR(got, c.expected, c.tolerance) << c.base << "^" << c.exponent;
            }
        }
    }
}

TEST(ArithmeticExpansions, SineAndCosineArePeriodicAndOdd)
{
    for (Flavour flavour : {Flavour::X86Plain, Flavour::X86Sse41, Flavour::Arm64}) {
        SCOPED_TRACE(nameOf(flavour));
        // The first argument of sinCos picks the function: 1 for sine, 0 for cosine, 2 for both.
        Compiled sin(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.sinCos(1, x); });
        Compiled cos(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.sinCos(0, x); });
        // The degree-7 polynomial is good to 2e-4 over a whole period.
        for (float x : range(-20.0f, 20.0f, 161)) {
            EXPECT_NEAR(sin(x), std::sin(x), 2e-4f) << x;
            EXPECT_NEAR(cos(x), std::cos(x), 2e-4f) << x;
            // The symmetry checks compare the helper with itself and can be far tighter than the
            // polynomial's error: an error at x must reappear at -x.
            EXPECT_NEAR(sin(-x), -sin(x), 1e-5f) << x;
            EXPECT_NEAR(cos(-x), cos(x), 1e-5f) << x;
        }
    }
    // Mode 2 pairs cosine and sine lane by lane, at widths 2 and 4.
    for (std::uint32_t width : {2u, 4u}) {
        Compiled pair(
            Flavour::X86Plain,
            [width](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.sinCos(2, x, width); }, width);
        // Each angle is given twice, once for the cosine lane and once for the sine lane beside
        // it. At width 2 only the first pair is computed and checked.
        const float angles[4] = {0.3f, 0.3f, -2.0f, -2.0f};
        const float none[4] = {};
        const TestKit::IrLanes out = pair.lanes(angles, none);
        EXPECT_NEAR(out.asFloat(0), std::cos(0.3f), 2e-4f);
        EXPECT_NEAR(out.asFloat(1), std::sin(0.3f), 2e-4f);
        if (width == 4) {
            EXPECT_NEAR(out.asFloat(2), std::cos(-2.0f), 2e-4f);
            EXPECT_NEAR(out.asFloat(3), std::sin(-2.0f), 2e-4f);
        }
    }
    Compiled tan(Flavour::Arm64, [](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.tangent(x); });
    for (float x : {-1.2f, -0.3f, 0.0f, 0.4f, 1.0f}) {
        // The tangent grows towards pi/2, so the tolerance grows with it: tan(-1.2) is about
        // -2.57, which allows 2.6e-3.
        EXPECT_NEAR(tan(x), std::tan(x), 1e-3f * std::max(1.0f, std::fabs(std::tan(x)))) << x;
    }
}

TEST(ArithmeticExpansions, Atan2Quadrants)
{
    constexpr float kPi = 3.14159265f;
    for (Flavour flavour : kFlavours) {
        SCOPED_TRACE(nameOf(flavour));
        // The helper takes x before y, the reverse of std::atan2(y, x).
        Compiled atan2(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t y) { return d.atan2(x, y); });
        EXPECT_TRUE(sameBits(atan2(0.0f, 0.0f), 0.0f));
        EXPECT_NEAR(atan2(-1.0f, 0.0f), kPi, 1e-6f);
        EXPECT_NEAR(atan2(0.0f, -1.0f), -kPi / 2, 1e-6f);
        // Equal operands give the ratio 1, the end of the polynomial's interval, and the tolerance
        // is wider than on the axes.
        EXPECT_NEAR(atan2(1.0f, 1.0f), kPi / 4, 3e-4f);
        // The degree-4 polynomial is good to 2.35e-4 on [0, 1].
        for (float angle : range(-3.1f, 3.1f, 63)) {
            // The result depends only on the ratio of y to x, so every radius has to give the same
            // angle.
            for (float radius : {0.01f, 1.0f, 250.0f}) {
                const float x = radius * std::cos(angle);
                const float y = radius * std::sin(angle);
                EXPECT_NEAR(atan2(x, y), std::atan2(y, x), 2.5e-4f) << x << ", " << y;
            }
        }
    }
}

TEST(ArithmeticExpansions, FlooredModuloWithTheGpuCorrection)
{
    for (Flavour flavour : kFlavours) {
        SCOPED_TRACE(nameOf(flavour));
        // The gpu flag belongs to the compile context and not to the target, so each target is
        // tried with and without it.
        for (bool gpu : {false, true}) {
            Compiled mod(
                flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t y) { return d.floatModulo(x, y); }, 1,
                gpu);
            EXPECT_EQ(mod(5.5f, 2.0f), 1.5f);
            // The result takes the sign of the divisor: -7 / 2 is -3.5, its floor -4, and -7 + 8
            // is 1. std::fmod would give -1.
            EXPECT_EQ(mod(-7.0f, 2.0f), 1.0f);
            EXPECT_EQ(mod(7.0f, -2.0f), -1.0f);
            // -1e-8 mod 1 rounds to 1.0, which GPU builds turn into 0.
            EXPECT_EQ(mod(-1e-8f, 1.0f), gpu ? 0.0f : 1.0f);
            // Modulo by zero is NaN on every target, also without SSE4.1.
            EXPECT_TRUE(std::isnan(mod(3.0f, 0.0f)));
        }
    }
}

TEST(ArithmeticExpansions, SquareRootOfANegativeNumberIsZero)
{
    Compiled sqrt(Flavour::X86Plain, [](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.squareRoot(x); });
    // std::sqrt would give NaN here.
    EXPECT_EQ(sqrt(-4.0f), 0.0f);
    EXPECT_EQ(sqrt(9.0f), 3.0f);
}

TEST(ArithmeticExpansions, IntegerMultiplyWithoutPmulldKeepsTheLowWord)
{
    // The third pair, 0xFFFFFFFF times itself, has the low word 1, so carries between partial
    // products have to be right. The fourth pair overflows as well.
    const std::uint32_t a[4] = {0x7FF8A3EDu, 3, 0xFFFFFFFFu, 0x12345678u};
    const std::uint32_t b[4] = {0x2AA01D31u, 5, 0xFFFFFFFFu, 0x9ABCDEF0u};
    for (Flavour flavour : {Flavour::X86Plain, Flavour::X86Sse41}) {
        for (std::uint32_t width : {1u, 4u}) {
            Compiled product(
                flavour,
                [width](CodeGenBase& d, std::uint32_t x, std::uint32_t y) { return d.integerMultiply(x, y, width); },
                width);
            float xs[4];
            float ys[4];
            for (int i = 0; i < 4; ++i) {
                // The words only pass through as bits. Some of them are NaN patterns, so
                // arithmetic on these floats would make no sense.
                xs[i] = floatOf(a[i]);
                ys[i] = floatOf(b[i]);
            }
            const TestKit::IrLanes out = product.lanes(xs, ys);
            for (std::uint32_t i = 0; i < width; ++i) {
                // Unsigned multiplication wraps at 32 bits, which gives the low word to compare
                // with.
                EXPECT_EQ(out.lane[i], a[i] * b[i]) << nameOf(flavour) << " width " << width << " lane " << i;
            }
        }
    }
}

TEST(ArithmeticExpansions, IntegerClampWithAndWithoutIntegerMinimum)
{
    for (Flavour flavour : {Flavour::X86Plain, Flavour::X86Sse41}) {
        Compiled clamp(
            flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t y) { return d.integerClamp(x, y, 4); }, 4);
        // 0xFFFFFFFB is -5 as a signed number and must become 0. An unsigned comparison would take
        // it for a huge value and give 15. The lower limit is zero, and y is the upper limit,
        // itself allowed.
        const float values[4] = {floatOf(0xFFFFFFFBu), floatOf(3), floatOf(40), floatOf(0)};
        const float limits[4] = {floatOf(15), floatOf(15), floatOf(15), floatOf(15)};
        const TestKit::IrLanes out = clamp.lanes(values, limits);
        EXPECT_EQ(out.lane[0], 0u) << nameOf(flavour);
        EXPECT_EQ(out.lane[1], 3u);
        EXPECT_EQ(out.lane[2], 15u);
        EXPECT_EQ(out.lane[3], 0u);
    }
}

TEST(ArithmeticExpansions, MaskingAndSelectionOnTypedAndUntypedTargets)
{
    for (Flavour flavour : kFlavours) {
        SCOPED_TRACE(nameOf(flavour));
        // Picks x where x is less than y and y otherwise, so the result is the smaller of the two.
        Compiled select(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t y) {
            return d.select(d.binary(IrOp::Lt, x, y), x, y, 0);
        });
        EXPECT_EQ(select(2.0f, 3.0f), 2.0f);
        EXPECT_EQ(select(4.0f, 3.0f), 3.0f);
        // Keeps x where the comparison holds and gives zero elsewhere. The type argument tells
        // typed targets how to treat the value.
        Compiled masked(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t y) {
            return d.maskValue(d.binary(IrOp::Lt, x, y), x, kIrTypeFloat);
        });
        EXPECT_EQ(masked(2.0f, 3.0f), 2.0f);
        EXPECT_TRUE(sameBits(masked(4.0f, 3.0f), 0.0f));
        Compiled notLess(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t y) {
            return d.logicalNot(d.binary(IrOp::Lt, x, y));
        });
        // A true result reaches the output as all ones on every target, GLSL included. Read as a
        // float that pattern is NaN, so the bits are compared.
        EXPECT_EQ(bitsOf(notLess(4.0f, 3.0f)), 0xFFFFFFFFu);
        EXPECT_EQ(bitsOf(notLess(2.0f, 3.0f)), 0u);
        Compiled negate(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.negate(x); });
        Compiled absolute(flavour, [](CodeGenBase& d, std::uint32_t x, std::uint32_t) { return d.absValue(x); });
        EXPECT_EQ(negate(2.5f), -2.5f);
        EXPECT_EQ(absolute(-2.5f), 2.5f);
    }
}

} // namespace
