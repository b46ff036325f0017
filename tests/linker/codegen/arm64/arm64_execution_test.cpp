// ARM64 code from the driver run under emulation against the IR
// interpreter. Random programs in the intermediate form cover every
// operation the emitter writes, every load and store space, loops with
// breaks, images and enough live values to spill; the driver assigns
// registers and hands them to the emitter, and the code's outputs,
// variables and seed must be the interpreter's.
//
// Where the targets are free to differ the comparison allows it: any NaN
// equals any NaN (payload and sign are the machine's), and the reciprocal
// and reciprocal square root estimates (FRECPE, FRSQRTE: 8 bits) may be off
// the exact quotient by 1/256 relative. A program whose run reaches a case
// the targets answer differently by design (a NaN or two zeros of opposite
// sign in a minimum or maximum, a float-to-integer conversion out of range)
// is left out; nearly all are kept. Integer and bit operations only ever
// see integer values and masks, never a NaN a float operation made.
#include "linker/codegen/core/ir_builder.h"
#include "linker/codegen/core/target_code_gen.h"
#include "tests/kit/code_buffer.h"
#include "tests/kit/jit_program_run.h"
#include "tests/linker/codegen/codegen_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using TestKit::IrEnvironment;
using TestKit::IrLanes;

// Generates a random program per seed, runs it in the interpreter and as emitted ARM64 code from
// the same starting environment, and compares what both leave behind. The generator appends
// instructions straight to the rig's program and remembers each usable result with its width and
// class, so later operations can draw fitting operands. The interpreter runs first: its values
// decide whether the program is kept, and its final environment is the expected answer. Flags
// gathered while generating must reach the driver before it generates code.
constexpr float kEstimateTolerance = 1.0f / 256;
// Outputs 12 to 15 receive the estimates and nothing else.
constexpr std::uint32_t kEstimateOutputs = 12;
// Must stay a power of two and a multiple of 16, the largest element read, because image() turns
// it into an index mask.
constexpr std::uint32_t kImageBytes = 256;
// Shared by environment() and leaf(), so an engine value that a program loads has been given
// contents.
constexpr std::uint32_t kEngineUids[] = {0x100, 0x2345};

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }
float floatOf(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// The driver is built from the options, program, usage lists and context, so those members must
// stay declared before it.
struct Arm64Rig {
    std::uint8_t options[8] = {};
    CodegenTest::FakeCompileContext context;
    UsageLists usage;
    IrProgram program;
    TargetCodeGen<Arm64Target> driver{options, program, UsageRecorder{&usage, &context}, 1};
    TestKit::CodeBuffer code;
};

// What a value holds, so operations get operands they are meant for.
enum class Class { Float, Integer, Mask };

// The index is that of the producing instruction, and the width is how many lanes of it may be
// read.
struct Value {
    std::uint32_t index;
    std::uint32_t width;
    Class kind;
};

// The twelve shuffle immediates the emitter has sequences for.
constexpr std::uint32_t kShuffles[] = {0x00, 0x01, 0x02, 0x03, 0x28, 0x39, 0x40, 0x50, 0x55, 0xC6, 0xF5, 0xFA};

// Builds one program from one random stream. Adding, removing or moving a draw changes the
// programs of all seeds, and with them how many are kept and how many spill.
class RandomIrProgram {
public:
    RandomIrProgram(Arm64Rig& rig, std::uint32_t seed) : rig_(rig), program_(rig.program), random_(seed) {}

    // Creates some leaves, a random body over them and closing stores. The flags go to the driver
    // last, since any step before may add to them.
    void make()
    {
        // One program in four starts with 44 leaves instead of 4, to force spilling.
        const bool pressure = below(4) == 0;
        for (std::uint32_t i = 0; i < (pressure ? 44u : 4u); ++i) {
            leaf(below(3) == 0 ? Class::Integer : Class::Float);
        }
        // Taken before the body, which appends to the same list, so the sum below covers the
        // starting leaves only.
        const std::size_t early = values_.size();
        body(16 + below(40), 0);
        if (pressure) {
            // Every early value stays live to here: more than 32 at once.
            std::uint32_t sum = values_[0].index;
            for (std::size_t i = 1; i < early; ++i) {
                const Class kind = values_[i].kind;
                // Only lane 0 is summed, which a leaf of any width has.
                sum = add(kind == Class::Float ? IrOp::Add : IrOp::Xor, 1, sum, values_[i].index);
            }
            store(IrKind::Output, 11, 1, sum);
        }
        // These overwrite outputs 0 to 2, so even a body without a store of its own has results to
        // compare.
        for (std::uint32_t i = 0; i < 3; ++i) {
            const Value v = pick(below(3) == 0 ? Class::Integer : Class::Float, 1);
            store(IrKind::Output, i, 1, v.index);
        }
        rig_.driver.addFlags(flags_);
    }

    // Fills the places that leaf() and image() can read. Call it after make(): it takes its seed
    // from the same stream, so an earlier call would change the program.
    IrEnvironment environment()
    {
        IrEnvironment e;
        std::mt19937 random(static_cast<std::uint32_t>(random_()));
        // Quarters from -8 to 7.75, all exact in a float: a draw of 35 gives (35 - 32) / 4 = 0.75.
        const auto small = [&random] { return bitsOf(static_cast<float>(static_cast<int>(random() % 64) - 32) / 4); };
        // The same slots as the node input case of leaf(); slot 4, for example, covers references
        // 16 to 19.
        for (std::uint32_t slot : {0u, 4u, 8u}) {
            for (std::uint32_t c = 0; c < 4; ++c) {
                e.nodeInputs[slot * 4 + c] = small();
            }
        }
        for (std::uint32_t s = 0; s < 3; ++s) {
            // Slots 0, 4, 8 and 12 are the ones leaf() loads from. Slot 16 and the loop counters
            // are written by the program itself.
            for (std::uint32_t slot = 0; slot < 16; slot += 4) {
                for (std::uint32_t c = 0; c < 4; ++c) {
                    e.variables[s][slot * 4 + c] = small();
                }
            }
        }
        for (std::uint32_t uid : kEngineUids) {
            e.engineValues[uid] = {{small(), small(), small(), small()}};
        }
        e.seed = static_cast<std::uint32_t>(random());
        // Two images, because SelectImage is given 0 or 1.
        for (std::uint32_t k = 0; k < 2; ++k) {
            TestKit::IrImage image;
            TestKit::describeImage(image, 16, 4);
            for (std::uint32_t i = 0; i < kImageBytes; ++i) {
                image.pixels.push_back(static_cast<std::uint8_t>(random()));
            }
            e.images.push_back(image);
        }
        return e;
    }

private:
    // Gives 0 to n - 1; n must not be zero. In pick() this holds because make() creates leaves
    // before anything is picked.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }

    // Returns the new instruction's index, which is how later instructions name it as an operand.
    // The result is not offered to pick() unless keep() records it.
    std::uint32_t add(IrOp op, std::uint32_t width, std::uint32_t a = kIrNone, std::uint32_t b = kIrNone,
                      std::uint32_t c = kIrNone, std::uint32_t imm = 0, std::uint32_t flags = 0)
    {
        return addInstruction(program_, op, width, a, b, c, imm, flags);
    }
    // Makes a result available to pick(). Values made inside a loop may be used after it, because
    // a loop body runs at least once.
    Value keep(std::uint32_t index, std::uint32_t width, Class kind)
    {
        values_.push_back({index, width, kind});
        return values_.back();
    }
    // The value is operand A, the destination index the immediate and the space the flags. Spaces
    // other than outputs and the seed need the Variables flag.
    void store(std::uint32_t kind, std::uint32_t index, std::uint32_t width, std::uint32_t value)
    {
        if (kind != IrKind::Output && kind != IrKind::Seed) {
            flags_ |= CodeGenFlag::Variables;
        }
        add(IrOp::Store, width, value, kIrNone, kIrNone, index, kind);
    }
    // The range test depends on the numeric order of the IrKind values from NodeInput to
    // Variable3.
    std::uint32_t load(std::uint32_t kind, std::uint32_t width, std::uint32_t imm, std::uint32_t flags = 0)
    {
        if (kind >= IrKind::NodeInput && kind <= IrKind::Variable3) {
            flags_ |= CodeGenFlag::Variables;
        }
        if (kind == IrKind::Pool) {
            flags_ |= CodeGenFlag::PoolUsed;
        }
        return add(IrOp::Load, width, kIrNone, kIrNone, kIrNone, imm, kind | flags);
    }

    // Adds an entry and its load directly, without looking for an equal constant, so repeated
    // values get entries of their own.
    std::uint32_t poolConstant(std::uint32_t width, const std::uint32_t lanes[4])
    {
        ConstantEntry entry;
        std::memcpy(entry.value, lanes, 16);
        entry.width = width;
        entry.sizeClass = width;
        const auto index = static_cast<std::uint32_t>(program_.constants.size());
        // The load is appended before the entry, so its immediate is the position the entry is
        // about to take. The entry's poolOffset holds the index of that load instruction.
        entry.poolOffset = load(IrKind::Pool, width, index, IrFlag::Reloadable);
        program_.constants.push_back(entry);
        return entry.poolOffset;
    }
    std::uint32_t splat(std::uint32_t bits, std::uint32_t width)
    {
        const std::uint32_t lanes[4] = {bits, bits, bits, bits};
        return poolConstant(width, lanes);
    }

    // A slot reference and width that stay inside one four-word slot.
    std::uint32_t reference(std::uint32_t slot, std::uint32_t width)
    {
        // For slot 16 and width 2 this gives 64 to 66, so the last lane touched is 67, still
        // inside the slot.
        return slot * 4 + below(5 - width);
    }

    // Appends a source value of the class and records it. The width is random, and seed and random
    // pair loads have one lane, so a caller needing more must check.
    Value leaf(Class kind)
    {
        // Four is listed twice to make full vectors more common, as the shuffles and unpacks
        // accept nothing narrower.
        const std::uint32_t widths[] = {1, 2, 3, 4, 4};
        const std::uint32_t width = widths[below(5)];
        if (kind == Class::Mask) {
            // Masks are all zeros or all ones at full width, so a select finds one even before the
            // first comparison.
            return keep(add(below(2) == 0 ? IrOp::Zero : IrOp::Ones, 4), 4, Class::Mask);
        }
        if (kind == Class::Integer) {
            switch (below(4)) {
            // Not marked reloadable: the body also stores to the seed, so reading it again later
            // could give another value.
            case 0: return keep(load(IrKind::Seed, 1, 0), 1, Class::Integer);
            case 1: return keep(load(IrKind::RandomPair, 1, below(32), IrFlag::Reloadable), 1, Class::Integer);
            default: {
                std::uint32_t lanes[4];
                for (std::uint32_t& lane : lanes) {
                    // Half the lanes are below 200 and half are arbitrary words, so both small
                    // counts and overflowing patterns occur.
                    lane = below(2) == 0 ? below(200) : static_cast<std::uint32_t>(random_());
                }
                return keep(poolConstant(width, lanes), width, Class::Integer);
            }
            }
        }
        switch (below(6)) {
        case 0: return keep(load(IrKind::NodeInput, width, reference(4 * below(3), width)), width, Class::Float);
        case 1: {
            const std::uint32_t slots[] = {3, 4, 5, 6, 12, 13, 14, 15};
            return keep(load(IrKind::Fixed, width, slots[below(8)], IrFlag::Reloadable), width, Class::Float);
        }
        case 2: {
            // The first lane plus the width never passes four: width 3 starts at lane 0 or 1.
            const std::uint32_t lane = below(5 - width);
            return keep(load(IrKind::EngineValue, width, kEngineUids[below(2)], lane << IrFlag::LaneShift), width,
                        Class::Float);
        }
        case 3: {
            const std::uint32_t kind = IrKind::Variable1 + below(3);
            return keep(load(kind, width, reference(4 * below(4), width)), width, Class::Float);
        }
        default: {
            std::uint32_t lanes[4];
            for (std::uint32_t& lane : lanes) {
                // Multiples of 1/64 from -31.25 to 31.234375, exact in a float and well inside the
                // integer range.
                lane = bitsOf(static_cast<float>(static_cast<int>(below(4000)) - 2000) / 64);
            }
            return keep(poolConstant(width, lanes), width, Class::Float);
        }
        }
    }

    // A value of the class at least `width` lanes wide, recent ones more often.
    Value pick(Class kind, std::uint32_t width)
    {
        // Up to 32 tries, a quarter of them over the whole list and the rest over the last eight
        // values. Of 100 values, those at 92 to 99 are thus favoured, while older ones still get
        // long lifetimes.
        for (std::uint32_t attempt = 0; attempt < 32; ++attempt) {
            const auto n = static_cast<std::uint32_t>(values_.size());
            const std::uint32_t back = below(4) == 0 ? below(n) : below(std::min<std::uint32_t>(n, 8));
            const Value& v = values_[n - 1 - back];
            if (v.kind == kind && v.width >= width) {
                return v;
            }
        }
        // Nothing fitting was found, so new leaves are made until one is wide enough. The narrower
        // ones stay recorded for later picks.
        Value v = leaf(kind);
        while (v.width < width) {
            v = leaf(kind);
        }
        return v;
    }

    // Appends one operation of random width, with operands at least that wide, and records its
    // result under the class it produces. The estimates are the exception: they are stored and not
    // recorded.
    void operation()
    {
        const std::uint32_t w = 1 + below(4);
        switch (below(12)) {
        case 0: {
            const IrOp ops[] = {IrOp::Add, IrOp::Sub, IrOp::Mul, IrOp::Div, IrOp::Min, IrOp::Max};
            const Value a = pick(Class::Float, w);
            // Now and then both operands are the same value, which register assignment has to
            // handle as well.
            const Value b = below(10) == 0 ? a : pick(Class::Float, w);
            keep(add(ops[below(6)], w, a.index, b.index), w, Class::Float);
            return;
        }
        case 1: {
            const IrOp ops[] = {IrOp::Abs, IrOp::Neg, IrOp::Ceil, IrOp::Floor, IrOp::RoundEven, IrOp::Trunc};
            keep(add(ops[below(6)], w, pick(Class::Float, w).index), w, Class::Float);
            return;
        }
        case 2:
            if (below(2) == 0) {
                // The absolute value keeps negative operands, whose root is a NaN, away from the
                // square root.
                keep(add(IrOp::Sqrt, w, add(IrOp::Abs, w, pick(Class::Float, w).index)), w, Class::Float);
            } else {
                // The operand may be out of range here; targetDefinedCase() drops the program if
                // the run shows that it was.
                keep(add(IrOp::FloatToInt, w, pick(Class::Float, w).index), w, Class::Integer);
            }
            return;
        case 3:
            keep(add(IrOp::IntToFloat, w, pick(Class::Integer, w).index), w, Class::Float);
            return;
        case 4: {
            const IrOp ops[] = {IrOp::IAdd, IrOp::ISub, IrOp::IMul, IrOp::IMin, IrOp::IMax,
                                IrOp::And,  IrOp::Or,   IrOp::Xor,  IrOp::AndNot};
            const Class kind = below(4) == 0 ? Class::Mask : Class::Integer;
            // Masks take only the last four operations, entries 5 to 8, which are bitwise.
            // Arithmetic could leave a lane that is neither all zeros nor all ones.
            const IrOp op = kind == Class::Mask ? ops[5 + below(4)] : ops[below(9)];
            const Value a = pick(kind, w);
            const Value b = below(10) == 0 ? a : pick(kind, w);
            keep(add(op, w, a.index, b.index), w, kind);
            return;
        }
        case 5: {
            const Value a = pick(Class::Integer, w);
            switch (below(4)) {
            case 0: keep(add(IrOp::Not, w, a.index), w, Class::Integer); return;
            case 1: {
                const IrOp ops[] = {IrOp::ShlImm, IrOp::SarImm, IrOp::ShrImm};
                // Counts stay from 0 to 31, below the lane size of 32 bits.
                keep(add(ops[below(3)], w, a.index, kIrNone, kIrNone, below(32)), w, Class::Integer);
                return;
            }
            default:
                // The count register is broadcast from its lane 0 in place,
                // which leaves a splat as it was.
                keep(add(IrOp::ShlVar, w, a.index, splat(below(32), 1)), w, Class::Integer);
                return;
            }
        }
        case 6: {
            const IrOp ops[] = {IrOp::Eq, IrOp::Ne, IrOp::Lt, IrOp::Le, IrOp::Ge, IrOp::Gt, IrOp::IEq};
            const IrOp op = ops[below(7)];
            // Only IEq compares integers; the other six are float comparisons. Either way the
            // result is a mask.
            const Class kind = op == IrOp::IEq ? Class::Integer : Class::Float;
            const Value a = pick(kind, w);
            const Value b = below(10) == 0 ? a : pick(kind, w);
            keep(add(op, w, a.index, b.index), w, Class::Mask);
            return;
        }
        case 7: {
            const Class kind = below(3) == 0 ? Class::Integer : Class::Float;
            const Value b = pick(kind, w);
            const Value c = below(6) == 0 ? b : pick(kind, w);
            keep(add(IrOp::Select, w, pick(Class::Mask, w).index, b.index, c.index), w, kind);
            return;
        }
        case 8: {
            const Class kind = below(3) == 0 ? Class::Integer : Class::Float;
            // A shuffle can read any of the four lanes, so it ignores the random width and asks
            // for a full operand.
            keep(add(IrOp::Shuffle, 4, pick(kind, 4).index, kIrNone, kIrNone, kShuffles[below(12)]), 4, kind);
            return;
        }
        case 9: {
            const IrOp ops[] = {IrOp::UnpackLo64, IrOp::UnpackHi64, IrOp::UnpackLo32, IrOp::UnpackHi32,
                                IrOp::EvenLanes,  IrOp::OddLanes,   IrOp::UnpackLo16, IrOp::UnpackHi16,
                                IrOp::UnpackLo8,  IrOp::UnpackHi8};
            // Entries 6 to 9 split lanes into halves or bytes and so take integers only; 0 to 5
            // move whole lanes and keep the operand's class.
            const std::uint32_t k = below(10);
            // Interleaved halves and bytes of floats are bit patterns.
            const Class kind = k >= 6 ? Class::Integer : below(2) == 0 ? Class::Integer : Class::Float;
            const Class from = k >= 6 ? Class::Integer : kind;
            keep(add(ops[k], 4, pick(from, 4).index, pick(from, 4).index), 4, kind);
            return;
        }
        case 10: {
            // The estimates go straight to outputs of their own.
            const Value a = pick(Class::Float, 1);
            // Half the operands keep their sign, so the reciprocal square root also meets negative
            // values.
            const std::uint32_t x = below(2) == 0 ? a.index : add(IrOp::Abs, 1, a.index);
            const std::uint32_t e = add(below(2) == 0 ? IrOp::Rcp : IrOp::Rsqrt, 1, x);
            // Not recorded with keep(): a later operation would carry the estimate's error into
            // outputs that must match exactly.
            store(IrKind::Output, kEstimateOutputs + below(4), 1, e);
            return;
        }
        default:
            image();
            return;
        }
    }

    // SelectImage, then reads of its entry and its pixels, as the sampling
    // lowering places them: after the selection, with no loop edge between.
    void image()
    {
        flags_ |= CodeGenFlag::SamplerStateBase | CodeGenFlag::Variables;
        add(IrOp::SelectImage, 4, kIrNone, kIrNone, kIrNone, below(2));
        if (below(2) == 0) {
            const std::uint32_t offsets[] = {16, 32, 48};
            const std::uint32_t k = below(3);
            const std::uint32_t widths[] = {1, 2, 4};
            const std::uint32_t w = widths[below(3)];
            keep(load(IrKind::ImageEntry, w, offsets[k], IrFlag::Reloadable), w, k == 0 ? Class::Float : Class::Integer);
        }
        const std::uint32_t sizes[] = {1, 2, 4, 8, 16};
        const std::uint32_t size = sizes[below(5)];
        const std::uint32_t lane = below(4);
        // The mask keeps the element inside the image: for 16 bytes it is 256 / 16 - 1 = 15, and
        // element 15 ends at byte 256. The operand needs lane + 1 lanes because the load takes its
        // index from that lane.
        const std::uint32_t index =
            add(IrOp::And, 4, pick(Class::Integer, lane + 1).index, splat(kImageBytes / size - 1, 4));
        const std::uint32_t w = size <= 4 ? 1 : size / 4;
        // The immediate holds the element size in its low byte and the index lane above it: size 8
        // and lane 3 give 0x308.
        keep(add(IrOp::LoadIndirect, w, index, kIrNone, kIrNone, size | lane << 8), w, Class::Integer);
    }

    // Of 24 rolls, one asks for a loop, one for a leaf, one for a store and one for a new seed;
    // the rest are operations. A loop roll that is refused becomes an operation too.
    void body(std::uint32_t length, std::uint32_t depth)
    {
        for (std::uint32_t i = 0; i < length; ++i) {
            const std::uint32_t roll = below(24);
            // Loops nest at most two deep, and the inner length is always shorter: a length of 7
            // gives 3 to 5.
            if (roll == 0 && depth < 2 && length > 6) {
                loop(3 + below(length / 2), depth);
            } else if (roll == 1) {
                leaf(below(2) == 0 ? Class::Integer : Class::Float);
            } else if (roll == 2) {
                const std::uint32_t widths[] = {1, 2, 4};
                const std::uint32_t w = widths[below(3)];
                const Value v = pick(below(2) == 0 ? Class::Integer : Class::Float, w);
                if (below(2) == 0) {
                    // The last lane stays below output 12: a store of four lanes starts at 8 at
                    // the latest, leaving the estimate outputs alone.
                    store(IrKind::Output, below(12 - w + 1), w, v.index);
                } else {
                    // Stored variables live in slot 16, apart from the loaded ones.
                    store(IrKind::Variable1 + below(3), reference(16, w), w, v.index);
                }
            } else if (roll == 3) {
                store(IrKind::Seed, 0, 1, pick(Class::Integer, 1).index);
            } else {
                operation();
            }
        }
    }

    // Two passes: a counter in space 3 from 2 down, tested after the body.
    void loop(std::uint32_t length, std::uint32_t depth)
    {
        flags_ |= CodeGenFlag::HasLoop | CodeGenFlag::Variables;
        // One number ties the begin, break and end together, and no two loops of a program share
        // it.
        const std::uint32_t id = nextLoop_++;
        // Each depth has its own counter, reference 96 outside and 112 inside, so an inner loop
        // cannot disturb the outer one. Random loads and stores reach neither slot.
        const std::uint32_t counter = (24 + 4 * depth) * 4;
        // Stored before LoopBegin; inside the loop it would start the count again on every pass
        // and the loop would not end.
        store(IrKind::Variable3, counter, 1, load(IrKind::Fixed, 1, 6, IrFlag::Reloadable));
        add(IrOp::LoopBegin, 4, kIrNone, kIrNone, kIrNone, id);
        body(length, depth + 1);
        // The counter is loaded again on each pass, so it travels between passes through the
        // variable and not through a value.
        const std::uint32_t next =
            add(IrOp::Sub, 1, load(IrKind::Variable3, 1, counter), load(IrKind::Fixed, 1, 5, IrFlag::Reloadable));
        store(IrKind::Variable3, counter, 1, next);
        const std::uint32_t done = add(IrOp::Lt, 1, next, load(IrKind::Fixed, 1, 4, IrFlag::Reloadable));
        // The break follows the store, so the counter's final value is among the variables
        // compared.
        add(IrOp::BreakIf, 1, done, kIrNone, kIrNone, id);
        add(IrOp::LoopEnd, 4, kIrNone, kIrNone, kIrNone, id);
    }

    Arm64Rig& rig_;
    IrProgram& program_;
    std::mt19937 random_;
    // In order of creation, oldest first; pick() counts back from the end to favour recent values.
    std::vector<Value> values_;
    std::uint32_t flags_ = 0;
    std::uint32_t nextLoop_ = 0;
};

// Whether the run reached a case the targets answer differently by design;
// lanes at or beyond an instruction's width are not looked at.
std::string targetDefinedCase(const IrProgram& program, const TestKit::IrInterpreter& run)
{
    for (std::uint32_t i = 0; i < program.instructions.size(); ++i) {
        const IrInstruction& instruction = program.instructions[i];
        const auto op = static_cast<IrOp>(instruction.op);
        const auto operand = [&](std::uint32_t index) { return run.value(index); };
        const std::uint32_t lanes = instruction.width;
        // Tests the first lanes of one value and passes the lane number along, so a test can look
        // up the other operand's lane.
        const auto anyLane = [&](std::uint32_t index, std::uint32_t count, auto test) {
            const IrLanes v = operand(index);
            for (std::uint32_t l = 0; l < count; ++l) {
                if (test(floatOf(v.lane[l]), l)) {
                    return true;
                }
            }
            return false;
        };
        switch (op) {
        case IrOp::Min:
        case IrOp::Max: {
            const IrLanes b = operand(instruction.operandB);
            const auto differs = [&](float x, std::uint32_t l) {
                const float y = floatOf(b.lane[l]);
                // Zeros compare equal whatever their sign, so the sign bits are compared apart: -0
                // with +0 is such a case, +0 with +0 is not.
                return std::isnan(x) || std::isnan(y) || (x == 0 && y == 0 && std::signbit(x) != std::signbit(y));
            };
            if (anyLane(instruction.operandA, lanes, differs)) {
                return "a minimum or maximum of a NaN or of zeros of both signs";
            }
            break;
        }
        case IrOp::FloatToInt:
            if (anyLane(instruction.operandA, lanes, [](float x, std::uint32_t) {
                    // The lower bound is the next float below -2147483648, so that value itself is
                    // still accepted. Negating the whole test makes a NaN count as out of range,
                    // since its comparisons are false.
                    return !(x > -2147483904.0f && x < 2147483648.0f);
                })) {
                return "a conversion out of the integer range";
            }
            break;
        default:
            break;
        }
    }
    return {};
}

bool sameWord(std::uint32_t expected, std::uint32_t actual, bool estimate)
{
    const float e = floatOf(expected);
    const float a = floatOf(actual);
    // Equal bits are needed here, so zeros of opposite sign differ even though they compare equal
    // as floats.
    if (expected == actual || (std::isnan(e) && std::isnan(a))) {
        return true;
    }
    // Equal infinities have passed above. What remains is a NaN or infinity against something
    // else, which no tolerance covers.
    if (!estimate || std::isnan(e) || std::isnan(a) || std::isinf(e) || std::isinf(a)) {
        return false;
    }
    // Near zero a relative tolerance shrinks to almost nothing, so a tiny expected value accepts
    // anything up to twice the smallest normal float.
    if (std::fabs(e) < FLT_MIN) {
        return std::fabs(a) <= 2 * FLT_MIN;
    }
    // An expected 2.0 allows a difference of 2 / 256 = 0.0078125.
    return std::fabs(a - e) <= kEstimateTolerance * std::fabs(e);
}

std::string hex(std::uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", word);
    return text;
}

// Differences between the interpreter's environment and the code's, empty
// when they agree.
std::string compareRuns(const IrEnvironment& expected, const IrEnvironment& actual)
{
    std::string differences;
    // Walks the interpreter's entries; one that only the other run holds is not looked at.
    for (const auto& [index, word] : expected.outputs) {
        const std::uint32_t got = actual.outputs.at(index);
        if (!sameWord(word, got, index >= kEstimateOutputs)) {
            differences += "output " + std::to_string(index) + ": " + hex(word) + " but " + hex(got) + "\n";
        }
    }
    for (std::uint32_t s = 0; s < 3; ++s) {
        for (const auto& [reference, word] : expected.variables[s]) {
            const std::uint32_t got = actual.variables[s].at(reference);
            if (!sameWord(word, got, false)) {
                differences += "space " + std::to_string(s + 1) + " reference " + std::to_string(reference) + ": " +
                               hex(word) + " but " + hex(got) + "\n";
            }
        }
    }
    if (!sameWord(expected.seed, actual.seed, false)) {
        differences += "seed: " + hex(expected.seed) + " but " + hex(actual.seed) + "\n";
    }
    return differences;
}

TEST(Arm64Execution, RandomProgramsAgreeWithTheInterpreter)
{
    constexpr std::uint32_t kPrograms = 160;
    std::uint32_t kept = 0;
    std::uint32_t spilled = 0;
    for (std::uint32_t seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Arm64Rig rig;
        RandomIrProgram maker(rig, seed);
        maker.make();
        // Kept unchanged for the emulated run, while the interpreter works on a copy and leaves
        // its results there.
        const IrEnvironment start = maker.environment();
        IrEnvironment expected = start;
        TestKit::IrRunOptions options;
        // image() puts the index lane in the immediate of its indirect loads, and this tells the
        // interpreter to take it from there.
        options.indirectLaneFromImmediate = true;
        TestKit::IrInterpreter interpreter(rig.program, expected, options);
        ASSERT_TRUE(interpreter.runByValue()) << interpreter.error();
        // This can only be decided after interpreting, as it depends on the values operands took.
        if (!targetDefinedCase(rig.program, interpreter).empty()) {
            continue;
        }
        ++kept;
        rig.driver.generate(rig.code.cursor);
        // ARM64 has 32 vector registers, so a higher count means the program spilled.
        spilled += rig.driver.registerCount() > 32 ? 1 : 0;
        const TestKit::JitProgramRun run = TestKit::runGeneratedProgram(
            TestKit::JitMachine::Arm64, rig.code.bytes(), rig.code.fixups(), rig.program, start, expected);
        ASSERT_TRUE(run.ok) << run.error;
        const std::string differences = compareRuns(expected, run.environment);
        ASSERT_EQ(differences, "");
    }
    // At least 120 of the 160 programs must be compared, or the test would pass while checking
    // little.
    EXPECT_GE(kept, kPrograms * 3 / 4) << "too many programs reached target-defined cases";
    // With 120 programs kept, at least 31 must spill, so the pressure programs in make() have to
    // keep doing their work.
    EXPECT_GT(spilled, kept / 4) << "too few programs spill";
}

} // namespace
