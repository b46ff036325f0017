// The operations, register spaces and flag bits of the code generators'
// intermediate form. Instructions are IrInstruction records held in the
// program record; each names its operation by IrOp and, for loads and stores,
// the register space by an IrKind in flag bits 0-3.
#pragma once

#include <cstdint>

enum class IrOp : std::uint32_t {
    Zero = 0,            // all bits zero
    Ones = 1,            // all bits one
    Load = 2,            // value at index imm of the flags' kind
    Store = 3,           // operand a to index imm of the flags' kind; no value
    Move = 4,            // copy of a (only from move records)
    InsertLane0 = 5,     // a with lane 0 replaced by lane 0 of b
    UnpackLo64 = 6,      // (a0, a1, b0, b1)
    UnpackHi64 = 7,      // (a2, a3, b2, b3)
    UnpackLo32 = 8,      // (a0, b0, a1, b1)
    UnpackHi32 = 9,      // (a2, b2, a3, b3)
    UnpackLo16 = 10,     // interleaved low 16-bit halves
    UnpackHi16 = 11,     // interleaved high 16-bit halves
    UnpackLo8 = 12,      // interleaved low bytes
    UnpackHi8 = 13,      // interleaved high bytes
    Shuffle = 14,        // lane i = lane ((imm >> 2i) & 3) of a
    EvenLanes = 15,      // (a0, a2, b0, b2)
    OddLanes = 16,       // (a1, a3, b1, b3)
    ShlImm = 17,
    SarImm = 18,
    ShrImm = 19,
    ShlVar = 20,
    SarVar = 21,
    ShrVar = 22,
    And = 23,
    AndNot = 24,         // (not a) and b
    Or = 25,
    Xor = 26,
    Not = 27,
    Select = 28,         // b where mask a is set, else c
    IntToFloat = 29,
    FloatToInt = 30,     // truncating
    FloatBitsToUint = 31,
    UintBitsToFloat = 32,
    Add = 33,
    Sub = 34,
    Mul = 35,
    Div = 36,
    Rcp = 37,
    Log = 38,
    Log2 = 39,
    Exp2 = 40,
    Sin = 41,
    Cos = 42,
    Atan2 = 43,
    Abs = 44,
    Neg = 45,
    IAdd = 46,
    ISub = 47,
    MulEvenU32 = 48,     // 64-bit products of lanes 0 and 2
    IMul = 49,           // low 32 bits of the product
    Eq = 50,
    Ne = 51,
    Lt = 52,
    Le = 53,
    Ge = 54,
    Gt = 55,
    IEq = 56,
    Ceil = 57,
    Floor = 58,
    RoundEven = 59,
    Trunc = 60,
    Rsqrt = 61,
    Min = 62,
    Max = 63,
    IMin = 64,
    IMax = 65,
    SelectImage = 66,    // entry imm of the CPU image table becomes current
    LoadIndirect = 67,   // load from the current image at address a; size and form in imm
    Sample = 68,         // texture imm at coordinate a; sampler state in flag bits 20-21
    Sqrt = 69,
    LoopBegin = 70,      // imm: graph index of the loop's end node
    LoopEnd = 71,
    BreakIf = 72,        // leaves the innermost loop where mask a is set
};

inline constexpr std::uint32_t kIrOpCount = 73;

constexpr std::uint32_t irOpIndex(IrOp op) { return static_cast<std::uint32_t>(op); }

// Register spaces of loads and stores (flag bits 0-3).
namespace IrKind {
constexpr std::uint32_t Output = 1;           // output base + component
constexpr std::uint32_t Spill = 2;            // spill slot
constexpr std::uint32_t Fixed = 3;            // fixed constant table slot
constexpr std::uint32_t Pool = 4;             // constant pool entry
constexpr std::uint32_t NodeInput = 5;        // slot reference
constexpr std::uint32_t EngineValue = 6;      // input uid; lane in flag bits 8-9
constexpr std::uint32_t Variable1 = 7;        // slot reference
constexpr std::uint32_t Variable2 = 8;
constexpr std::uint32_t Variable3 = 9;        // also loop counters and the random state
constexpr std::uint32_t Seed = 10;            // index 0
constexpr std::uint32_t RandomPair = 11;      // pair * 2 (+1 for the increment)
constexpr std::uint32_t ImageEntry = 12;      // byte offset in the current image entry
} // namespace IrKind

// Flag bits of IrInstruction::flags.
namespace IrFlag {
constexpr std::uint32_t KindMask = 0xF;
constexpr std::uint32_t Reloadable = 0x10;    // memory that does not change while the code runs
constexpr std::uint32_t Skip = 0x20;          // not emitted
constexpr std::uint32_t LaneShift = 8;        // lane of an engine value (bits 8-9)
constexpr std::uint32_t LaneMask = 0x300;
constexpr std::uint32_t InlineA = 0x1000;     // operand a is placed in the operand itself
constexpr std::uint32_t InlineB = 0x2000;
constexpr std::uint32_t InlineC = 0x4000;
constexpr std::uint32_t TypeMask = 0x70000;   // kIrTypeFloat, kIrTypeInteger, kIrTypeBoolean
constexpr std::uint32_t SamplerShift = 20;    // sampler state of a sample (bits 20-21)
constexpr std::uint32_t SamplerLinear = 1u << 20;
constexpr std::uint32_t SamplerClamp = 1u << 21;
} // namespace IrFlag

inline constexpr std::uint32_t kIrNone = 0xFFFFFFFFu;
