// The arithmetic helpers of CodeGenBase: each emits the native operation
// when the target has it and an equivalent sequence of simpler operations
// otherwise. The polynomials' coefficients are fixed constant slots, and
// their evaluation order (Horner as written, products before sums) decides
// the rounding, so it is part of what the generated code computes.
#include "linker/codegen/core/code_gen_base.h"

#include "linker/function/ir_type_codes.h"

namespace {

// 2^23: from this magnitude on every float is a whole number.
constexpr std::uint32_t kTwoPow23 = 0x4B000000u;
// Sign bit that ShrImm(ShlImm(t, 1), 1) shifts out.
constexpr std::uint32_t kSignShift = 1;
// Distance between the exponent field of a float and bit 0, used to extract exponents and to build
// powers of two.
constexpr std::uint32_t kMantissaBits = 23;

} // namespace

std::uint32_t CodeGenBase::absValue(std::uint32_t x)
{
    if (isNative(IrOp::Abs)) {
        return unary(IrOp::Abs, x);
    }
    // AndNot complements its first operand, so the sign bit must come first; swapped, it would
    // keep only an inverted piece of the sign.
    return binary(IrOp::AndNot, fixedConstant(SlotSignBit), x);
}

std::uint32_t CodeGenBase::negate(std::uint32_t x)
{
    if (isNative(IrOp::Neg)) {
        return unary(IrOp::Neg, x);
    }
    // Flipping the sign bit also turns 0.0 into -0.0, which subtracting from zero would not do.
    return binary(IrOp::Xor, x, fixedConstant(SlotSignBit));
}

std::uint32_t CodeGenBase::logicalNot(std::uint32_t mask)
{
    if (isNative(IrOp::Not)) {
        return unary(IrOp::Not, mask, kIrTypeBoolean);
    }
    return binary(IrOp::Xor, mask, onesConstant());
}

std::uint32_t CodeGenBase::logicalAndNot(std::uint32_t a, std::uint32_t b)
{
    if (isNative(IrOp::AndNot)) {
        return binary(IrOp::AndNot, a, b, kIrTypeBoolean);
    }
    // Where a is true the result is zero, elsewhere it is b, which equals ~a & b for masks. A
    // target without AndNot therefore has to offer Select.
    return emit(IrOp::Select, width(), a, zeroConstant(), b);
}

std::uint32_t CodeGenBase::select(std::uint32_t mask, std::uint32_t ifTrue, std::uint32_t ifFalse,
                                  std::uint32_t typeFlags)
{
    if (isNative(IrOp::Select)) {
        return emit(IrOp::Select, width(), mask, ifTrue, ifFalse, 0, typeFlags);
    }
    // The blend works on bits, so each mask lane must be all ones or all zeros; a plain 1 would
    // mix both values. The type flags matter only to the native Select.
    const std::uint32_t kept = binary(IrOp::And, mask, ifTrue);
    const std::uint32_t other = binary(IrOp::AndNot, mask, ifFalse);
    return binary(IrOp::Or, kept, other);
}

std::uint32_t CodeGenBase::maskValue(std::uint32_t mask, std::uint32_t value, std::uint32_t typeFlags)
{
    // Where values carry types, a float cannot be ANDed with a boolean, so the same result, value
    // or zero, is made by selecting.
    if (typedValues()) {
        return emit(IrOp::Select, width(), mask, value, zeroConstant(), 0, typeFlags);
    }
    return binary(IrOp::And, value, mask);
}

// Truncation through the integer conversion turns magnitudes beyond the
// 32-bit range, infinities and NaN into the integer indefinite value. Every
// float of magnitude 2^23 or more is already whole, so those inputs (and
// NaN, which fails the comparison) pass through unchanged, as the native
// rounding operations give them.
std::uint32_t CodeGenBase::passLargeThrough(std::uint32_t x, std::uint32_t rounded, std::uint32_t width)
{
    const std::uint32_t limit = splatConstant(kTwoPow23, width);
    // Written out instead of calling absValue, which works at the generator's own width; tangent
    // reaches this code with widths 2 and 4 of its own choosing.
    const std::uint32_t magnitude =
        isNative(IrOp::Abs) ? emit(IrOp::Abs, width, x)
                            : emit(IrOp::AndNot, width, fixedConstant(SlotSignBit, width), x);
    const std::uint32_t inRange = emit(IrOp::Lt, width, magnitude, limit);
    if (isNative(IrOp::Select)) {
        return emit(IrOp::Select, width, inRange, rounded, x);
    }
    const std::uint32_t kept = emit(IrOp::And, width, inRange, rounded);
    const std::uint32_t other = emit(IrOp::AndNot, width, inRange, x);
    return emit(IrOp::Or, width, kept, other);
}

std::uint32_t CodeGenBase::truncate(std::uint32_t x, std::uint32_t width)
{
    if (isNative(IrOp::Trunc)) {
        return emit(IrOp::Trunc, width, x);
    }
    // Relies on FloatToInt rounding toward zero: -2.7 becomes -2 and then -2.0.
    const std::uint32_t t = emit(IrOp::IntToFloat, width, emit(IrOp::FloatToInt, width, x));
    return passLargeThrough(x, t, width);
}

std::uint32_t CodeGenBase::floor(std::uint32_t x)
{
    if (isNative(IrOp::Floor)) {
        return unary(IrOp::Floor, x);
    }
    // The comparison mask ANDed with the bits of 1.0 gives 1.0 or 0.0, so no branch is needed. For
    // x = -2.5, t is -2.0, x < t holds and the result is -3.0; for 2.5, t is 2.0 and stays.
    const std::uint32_t t = unary(IrOp::IntToFloat, unary(IrOp::FloatToInt, x));
    // One less where truncation rounded up (negative non-integers).
    const std::uint32_t correction = binary(IrOp::And, binary(IrOp::Lt, x, t), fixedConstant(SlotOne));
    // The correction must come before this call, which throws away both t and the correction when
    // x is too large for the conversion.
    return passLargeThrough(x, binary(IrOp::Sub, t, correction), width());
}

std::uint32_t CodeGenBase::ceiling(std::uint32_t x)
{
    if (isNative(IrOp::Ceil)) {
        return unary(IrOp::Ceil, x);
    }
    // Mirror of floor: 2.5 gives t = 2.0, t < x holds and the result is 3.0, while -2.5 truncates
    // to -2.0, which is already the ceiling.
    const std::uint32_t t = unary(IrOp::IntToFloat, unary(IrOp::FloatToInt, x));
    // One more where truncation rounded down (positive non-integers).
    const std::uint32_t correction = binary(IrOp::And, binary(IrOp::Lt, t, x), fixedConstant(SlotOne));
    return passLargeThrough(x, binary(IrOp::Add, t, correction), width());
}

std::uint32_t CodeGenBase::floatBitsToUint(std::uint32_t x)
{
    // Without the native operation registers are untyped, so the same value number is returned and
    // no instruction is emitted.
    return isNative(IrOp::FloatBitsToUint) ? unary(IrOp::FloatBitsToUint, x, kIrTypeInteger) : x;
}

std::uint32_t CodeGenBase::uintBitsToFloat(std::uint32_t x)
{
    return isNative(IrOp::UintBitsToFloat) ? unary(IrOp::UintBitsToFloat, x, kIrTypeFloat) : x;
}

std::uint32_t CodeGenBase::log2(std::uint32_t x)
{
    if (isNative(IrOp::Log2)) {
        return unary(IrOp::Log2, x);
    }
    // ln falls back on Log2 only when that is native, which is ruled out here, so the two
    // functions cannot call each other endlessly.
    return binary(IrOp::Div, ln(x), fixedConstant(SlotLn2));
}

std::uint32_t CodeGenBase::ln(std::uint32_t x)
{
    if (isNative(IrOp::Log)) {
        return unary(IrOp::Log, x);
    }
    if (isNative(IrOp::Log2)) {
        return binary(IrOp::Mul, unary(IrOp::Log2, x), fixedConstant(SlotLn2));
    }
    // Taken from the original x, because the bit manipulation below yields a plausible number for
    // zero and negative inputs too.
    const std::uint32_t positive = binary(IrOp::Lt, zeroConstant(), x);
    // x = m * 2^e with m in [0.5, 1).
    const std::uint32_t m =
        binary(IrOp::Or, binary(IrOp::And, x, fixedConstant(SlotMantissaMask)), fixedConstant(SlotLnHalf));
    // The bias is 126 and not 127 because m lies in [0.5, 1). For x = 10 the exponent field is
    // 130, so e = 4 and m = 0.625, and 0.625 * 16 = 10. A negative x leaves its sign bit in the
    // shifted value, but the final mask discards that result.
    const std::uint32_t e =
        binary(IrOp::Sub, unary(IrOp::IntToFloat, emit(IrOp::ShrImm, width(), x, kIrNone, kIrNone, kMantissaBits)),
               fixedConstant(Slot126));
    const std::uint32_t t = binary(IrOp::Sub, fixedConstant(SlotOne), m);
    // -ln(1 - t) / t = 1 + t(S28 + t(S29 + ... + t(S35 + t S36))).
    std::uint32_t p = fixedConstant(36);
    // Horner from the highest coefficient down; each fixed slot number is also the coefficient's
    // place in the series, so slots 28 to 36 must stay in this order.
    for (std::uint32_t k = 35; k >= 28; --k) {
        p = binary(IrOp::Add, binary(IrOp::Mul, p, t), fixedConstant(k));
    }
    p = binary(IrOp::Add, binary(IrOp::Mul, p, t), fixedConstant(SlotOne));
    // Since t = 1 - m, multiplying the series by -t gives ln(m); e * ln 2 is added afterwards to
    // undo the split of x.
    const std::uint32_t l = binary(IrOp::Mul, p, negate(t));
    const std::uint32_t result = binary(IrOp::Add, l, binary(IrOp::Mul, e, fixedConstant(SlotLn2)));
    // 0.0 where x <= 0 and for NaN.
    return binary(IrOp::And, result, positive);
}

std::uint32_t CodeGenBase::exp(std::uint32_t x, std::uint32_t typeFlags)
{
    // Cody-Waite: x = n ln 2 + r, ln 2 split in a high and a low part.
    const std::uint32_t n = floor(binary(IrOp::Mul, x, fixedConstant(39)));
    // The high part is subtracted first, so that most of x cancels before the small low part is
    // applied. Merging the two products into one would lose the bits the split preserves. For x =
    // 1, n is 1 and r is about 0.307.
    const std::uint32_t r = binary(IrOp::Sub, binary(IrOp::Sub, x, binary(IrOp::Mul, n, fixedConstant(37))),
                                   binary(IrOp::Mul, n, fixedConstant(38)));
    std::uint32_t p = fixedConstant(45);
    for (std::uint32_t k = 44; k >= 40; --k) {
        p = binary(IrOp::Add, binary(IrOp::Mul, p, r), fixedConstant(k));
    }
    // The constant and linear coefficients of e^r are both 1, hence the same slot in two
    // successive steps.
    p = binary(IrOp::Add, binary(IrOp::Mul, p, r), fixedConstant(SlotOne));
    p = binary(IrOp::Add, binary(IrOp::Mul, p, r), fixedConstant(SlotOne));
    // 2^n from its biased exponent.
    const std::uint32_t b = binary(IrOp::Add, n, fixedConstant(Slot127));
    // For n = 1, b is 128, and 128 shifted by 23 is 0x40000000, the bits of 2.0. This holds only
    // for b from 1 to 254; the selects below replace results from outside that range.
    const std::uint32_t scale = uintBitsToFloat(
        emit(IrOp::ShlImm, width(), unary(IrOp::FloatToInt, b), kIrNone, kIrNone, kMantissaBits));
    std::uint32_t v = binary(IrOp::Mul, scale, p);
    // An n of -127 or less has no normal exponent and gives 0. NaN fails this comparison as well
    // and also ends as 0.
    v = select(binary(IrOp::Lt, zeroConstant(), b), v, zeroConstant(), typeFlags);
    // From n = 128 on, 2^n exceeds the float range, so the result is infinity whatever the shift
    // produced.
    return select(binary(IrOp::Lt, fixedConstant(Slot127), n), fixedConstant(SlotInfinity), v, typeFlags);
}

std::uint32_t CodeGenBase::exp2(std::uint32_t x)
{
    if (isNative(IrOp::Exp2)) {
        return unary(IrOp::Exp2, x);
    }
    // Keeps f + 127 between 1 and 253, so the exponent built below neither underflows nor reaches
    // the infinity pattern. Inputs beyond the bounds saturate: 200 gives 2^126.
    const std::uint32_t c =
        binary(IrOp::Min, binary(IrOp::Max, x, negate(fixedConstant(Slot126))), fixedConstant(Slot126));
    const std::uint32_t f = floor(c);
    const std::uint32_t g = binary(IrOp::Sub, c, f);
    // The bits of 2^f: exponent field f + 127, mantissa 0.
    const std::uint32_t shifted = emit(IrOp::ShlImm, width(), unary(IrOp::FloatToInt, f), kIrNone, kIrNone, kMantissaBits);
    // The bits of 1.0 are 127 << 23, so the integer addition applies the bias. For f = 3,
    // 0x01800000 + 0x3F800000 = 0x41000000, which is 8.0. The AND with infinity's bits keeps the
    // exponent field alone.
    const std::uint32_t scale = binary(IrOp::And, fixedConstant(SlotInfinity),
                                       binary(IrOp::IAdd, shifted, fixedConstant(SlotOne)), kIrTypeBoolean);
    // 2^g = e^(g ln 2), and since g lies in [0, 1), v stays below ln 2, where the short series is
    // accurate.
    const std::uint32_t v = binary(IrOp::Mul, g, fixedConstant(SlotLn2));
    // Taylor polynomial of e^v to degree 7.
    std::uint32_t p = fixedConstant(27);
    for (std::uint32_t k = 26; k >= 23; --k) {
        p = binary(IrOp::Add, binary(IrOp::Mul, p, v), fixedConstant(k));
    }
    p = binary(IrOp::Add, binary(IrOp::Mul, p, v), fixedConstant(SlotHalf));
    p = binary(IrOp::Add, binary(IrOp::Mul, p, v), fixedConstant(SlotOne));
    p = binary(IrOp::Add, binary(IrOp::Mul, p, v), fixedConstant(SlotOne));
    return binary(IrOp::Mul, scale, p);
}

std::uint32_t CodeGenBase::pow(std::uint32_t a, std::uint32_t b, std::uint32_t typeFlags)
{
    const std::uint32_t m = absValue(a);
    // The power is computed for the magnitude of a, because ln has no result for negative numbers;
    // the steps below then repair sign and special cases.
    std::uint32_t r = exp(binary(IrOp::Mul, b, ln(m)), typeFlags);
    // -0.0 counts as not negative.
    const std::uint32_t negative = binary(IrOp::Ne, a, m);
    const std::uint32_t bi = unary(IrOp::FloatToInt, b);
    const std::uint32_t integral = binary(IrOp::Eq, b, unary(IrOp::IntToFloat, bi));
    // Halving with truncation and doubling again returns b only for even b: 3 gives h = 1 and 2 !=
    // 3, -3 gives h = -1 and -2 != -3, while 4 gives h = 2 and matches.
    const std::uint32_t h = unary(IrOp::FloatToInt, binary(IrOp::Div, b, fixedConstant(SlotTwo)));
    const std::uint32_t odd = logicalNot(binary(IrOp::IEq, bi, binary(IrOp::IAdd, h, h)));
    const std::uint32_t negativeOdd =
        binary(IrOp::And, negative, binary(IrOp::And, integral, odd, kIrTypeBoolean), kIrTypeBoolean);
    r = select(negativeOdd, negate(r), r, typeFlags);
    // A negative base with a fractional exponent has no real power; it yields 0 here rather than
    // NaN.
    const std::uint32_t negativeFraction = binary(IrOp::And, negative, logicalNot(integral), kIrTypeBoolean);
    r = select(negativeFraction, zeroConstant(), r, typeFlags);
    // Has to come last: the expanded ln returns 0 for 0, so exp would give 1. A zero base thus
    // gives 0 for each exponent, 0 included.
    return select(binary(IrOp::Eq, m, zeroConstant()), zeroConstant(), r, typeFlags);
}

std::uint32_t CodeGenBase::sinCos(std::uint32_t mode, std::uint32_t x, std::uint32_t width)
{
    // Modes other than 0 count as sine here. Mode 2, which mixes both, makes sense only in
    // expandSinCos, and tangent calls that directly.
    const IrOp native = mode == 0 ? IrOp::Cos : IrOp::Sin;
    if (isNative(native)) {
        return emit(native, width, x);
    }
    return expandSinCos(mode, x, width);
}

std::uint32_t CodeGenBase::expandSinCos(std::uint32_t mode, std::uint32_t x, std::uint32_t width)
{
    // Mode 2 computes cosine in even lanes and sine in odd lanes in one pass, so its phase
    // constant differs per lane; tangent depends on that order.
    const std::uint32_t phaseSlot = mode == 0 ? SlotHalf : mode == 1 ? SlotQuarter : SlotPhases;
    // The angle in turns, shifted by the phase.
    const std::uint32_t t =
        emit(IrOp::Add, width, emit(IrOp::Mul, width, x, fixedConstant(SlotInvTwoPi, width)),
             fixedConstant(phaseSlot, width));
    // The wave below is even in t, so the sign can be dropped. Shifting left and right by one
    // clears it without loading a mask.
    const std::uint32_t a =
        isNative(IrOp::Abs)
            ? emit(IrOp::Abs, width, t)
            : emit(IrOp::ShrImm, width, emit(IrOp::ShlImm, width, t, kIrNone, kIrNone, kSignShift), kIrNone, kIrNone,
                   kSignShift);
    const std::uint32_t u = emit(IrOp::Sub, width, a, truncate(a, width));
    // Triangle wave in [-0.25, 0.25].
    const std::uint32_t one = fixedConstant(SlotOne, width);
    // For cosine at x = 0, t is 0.5, u is 0.5 and d becomes 0.25, a quarter turn, whose sine is 1.
    // For sine at x = 0 the phase 0.25 gives d = 0.
    const std::uint32_t d = emit(IrOp::Sub, width, emit(IrOp::Min, width, u, emit(IrOp::Sub, width, one, u)),
                                 fixedConstant(SlotQuarter, width));
    const std::uint32_t d2 = emit(IrOp::Mul, width, d, d);
    const std::uint32_t d3 = emit(IrOp::Mul, width, d2, d);
    const std::uint32_t d5 = emit(IrOp::Mul, width, d3, d2);
    const std::uint32_t d7 = emit(IrOp::Mul, width, d5, d2);
    // Odd Taylor terms of sin(2 pi d), combined from the lowest power up; with d within a quarter
    // turn, four terms are enough.
    std::uint32_t s = emit(IrOp::Sub, width, emit(IrOp::Mul, width, d, fixedConstant(SlotTwoPi, width)),
                           emit(IrOp::Mul, width, d3, fixedConstant(16, width)));
    s = emit(IrOp::Add, width, s, emit(IrOp::Mul, width, d5, fixedConstant(17, width)));
    return emit(IrOp::Sub, width, s, emit(IrOp::Mul, width, d7, fixedConstant(18, width)));
}

std::uint32_t CodeGenBase::tangent(std::uint32_t x)
{
    // Sin stands for the pair: a target with a native Sin is expected to have Cos too.
    if (isNative(IrOp::Sin)) {
        const std::uint32_t c = unary(IrOp::Cos, x);
        return binary(IrOp::Div, unary(IrOp::Sin, x), c);
    }
    if (width() == 1) {
        // Immediate 0 copies lane 0 into both lanes, so one evaluation returns the cosine in lane
        // 0 and the sine in lane 1; 0x55 below fetches the sine.
        const std::uint32_t q = expandSinCos(2, emit(IrOp::Shuffle, 2, x, kIrNone, kIrNone, 0), 2);
        return binary(IrOp::Div, emit(IrOp::Shuffle, 1, q, kIrNone, kIrNone, 0x55), q);
    }
    // Each input lane is doubled to hold a cosine and a sine: 0x50 picks lanes 0, 0, 1, 1 and 0xFA
    // picks 2, 2, 3, 3.
    const std::uint32_t p = expandSinCos(2, emit(IrOp::Shuffle, 4, x, kIrNone, kIrNone, 0x50), 4);
    const std::uint32_t q = expandSinCos(2, emit(IrOp::Shuffle, 4, x, kIrNone, kIrNone, 0xFA), 4);
    // Odd lanes of p and q are the four sines and even lanes the four cosines, both in the
    // original lane order.
    return binary(IrOp::Div, binary(IrOp::OddLanes, p, q), binary(IrOp::EvenLanes, p, q));
}

std::uint32_t CodeGenBase::atan2(std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t zero = zeroConstant();
    // Dividing the smaller magnitude by the larger keeps the quotient within [-1, 1], the range
    // the polynomial covers. Note that x is the first parameter.
    const std::uint32_t steep = binary(IrOp::Lt, absValue(x), absValue(y));
    std::uint32_t base = select(steep, fixedConstant(SlotHalfPi), fixedConstant(SlotPi), kIrTypeFloat);
    const std::uint32_t minusOne = binary(IrOp::Sub, zero, fixedConstant(SlotOne));
    // A zero y counts as positive, so a point on the negative x axis gives pi and not -pi.
    const std::uint32_t sy = select(binary(IrOp::Lt, y, zero), minusOne, fixedConstant(SlotOne), kIrTypeFloat);
    base = binary(IrOp::Mul, base, sy);
    // The base angle is half pi with y's sign for steep points, pi with y's sign for other points
    // left of the y axis, and 0 otherwise.
    base = select(binary(IrOp::Or, binary(IrOp::Lt, x, zero), steep, kIrTypeBoolean), base, zero, kIrTypeFloat);
    const std::uint32_t den = select(steep, y, x, kIrTypeFloat);
    // Steep points use atan2 = base - atan(x / y), hence the negated x. For x = 1, y = 2, q is
    // -0.5 and half pi - 0.464 = 1.107.
    const std::uint32_t num = select(steep, binary(IrOp::Mul, x, binary(IrOp::Sub, zero, fixedConstant(SlotOne))), y,
                                    kIrTypeFloat);
    // The divisor is the larger magnitude, so it is zero only when both inputs are; the last
    // select then replaces the NaN of 0 / 0 by 0.
    const std::uint32_t nonzero = binary(IrOp::Ne, den, zero);
    const std::uint32_t q = binary(IrOp::Div, num, den);
    // atan on [0, 1]: s S19 + s^2 S20 + s^3 S21 + s^4 S22, added in that order.
    const std::uint32_t s = absValue(q);
    const std::uint32_t s2 = binary(IrOp::Mul, s, s);
    const std::uint32_t s3 = binary(IrOp::Mul, s2, s);
    const std::uint32_t s4 = binary(IrOp::Mul, s3, s);
    std::uint32_t p = binary(IrOp::Add, binary(IrOp::Mul, s, fixedConstant(19)), binary(IrOp::Mul, s2, fixedConstant(20)));
    p = binary(IrOp::Add, p, binary(IrOp::Mul, s3, fixedConstant(21)));
    p = binary(IrOp::Add, p, binary(IrOp::Mul, s4, fixedConstant(22)));
    // The polynomial was evaluated on |q| because it has even powers too; the sign of q is
    // restored here.
    p = select(binary(IrOp::Lt, zero, q), p,
               binary(IrOp::Mul, p, binary(IrOp::Sub, zero, fixedConstant(SlotOne))), kIrTypeFloat);
    const std::uint32_t result = binary(IrOp::Add, p, base);
    return select(nonzero, result, zero, kIrTypeFloat);
}

std::uint32_t CodeGenBase::floatModulo(std::uint32_t a, std::uint32_t b)
{
    // Rounding the quotient down, not toward zero, gives the result the sign of b: for -1 and 3
    // the quotient is -1 and the result 2.
    const std::uint32_t quotient = floor(binary(IrOp::Div, a, b));
    std::uint32_t r = binary(IrOp::Sub, a, binary(IrOp::Mul, quotient, b));
    // A tiny negative a causes this: with a = -1e-9 and b = 1, a + b rounds to 1.0, outside the
    // half-open range.
    if (gpuPlatform()) {
        // A rounding result equal to b becomes 0.
        r = select(binary(IrOp::Eq, r, b), zeroConstant(), r, kIrTypeFloat);
    }
    return r;
}

std::uint32_t CodeGenBase::squareRoot(std::uint32_t x)
{
    // Negative inputs are raised to 0 first, so they give 0 instead of NaN, even where Sqrt is
    // native.
    return unary(IrOp::Sqrt, binary(IrOp::Max, x, zeroConstant()));
}

std::uint32_t CodeGenBase::integerMultiply(std::uint32_t a, std::uint32_t b, std::uint32_t width)
{
    if (isNative(IrOp::IMul)) {
        return emit(IrOp::IMul, width, a, b, kIrNone, 0, kIrTypeInteger);
    }
    if (width == 1) {
        // Only lane 0 of the product is the result; the upper half of the 64-bit product next to
        // it is ignored.
        return emit(IrOp::MulEvenU32, 1, a, b);
    }
    // MulEvenU32 multiplies lanes 0 and 2 into 64-bit products, so unpacking each operand with
    // itself moves all four lanes to even places. The low 32 bits are right for signed values too:
    // 0xFFFFFFFF * 3 ends in 0xFFFFFFFD, which is -3.
    const std::uint32_t low = emit(IrOp::MulEvenU32, 4, emit(IrOp::UnpackLo32, 4, b, b), emit(IrOp::UnpackLo32, 4, a, a));
    const std::uint32_t high = emit(IrOp::MulEvenU32, 4, emit(IrOp::UnpackHi32, 4, b, b), emit(IrOp::UnpackHi32, 4, a, a));
    return emit(IrOp::EvenLanes, 4, low, high);
}

std::uint32_t CodeGenBase::integerClamp(std::uint32_t v, std::uint32_t limit, std::uint32_t width)
{
    if (isNative(IrOp::IMin) && isNative(IrOp::IMax)) {
        return emit(IrOp::IMin, width, emit(IrOp::IMax, width, v, zeroConstant()), limit);
    }
    // Clamping goes through floats, which hold integers exactly up to 2^24, so v and limit should
    // stay within that. As in the native path, the lower bound comes first, and a negative limit
    // would win over 0.
    const std::uint32_t clamped =
        emit(IrOp::Min, width, emit(IrOp::Max, width, emit(IrOp::IntToFloat, width, v), zeroConstant()),
             emit(IrOp::IntToFloat, width, limit));
    return emit(IrOp::FloatToInt, width, clamped);
}
