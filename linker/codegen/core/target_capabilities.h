// What each target can do with each IR operation: one constant table per
// target, one word per IrOp. The lowering, the expansions and the register
// assignment are shared by all targets; they differ only through these
// tables and the few per-target constants of TargetTraits.
#pragma once

#include "linker/codegen/core/ir_op.h"
#include "linker/emit/code_gen_driver.h"

#include <array>
#include <cstdint>

using TargetCapabilityTable = std::array<std::uint32_t, kIrOpCount>;

// Capability bits. "Read by" names who asks for each bit.
inline constexpr std::uint32_t CAP_READS_A = 0x2;          // register assignment: operand a is read
inline constexpr std::uint32_t CAP_READS_B = 0x4;          // register assignment
inline constexpr std::uint32_t CAP_READS_C = 0x8;          // register assignment
inline constexpr std::uint32_t CAP_HAS_RESULT = 0x10;      // register assignment: gets a destination
inline constexpr std::uint32_t CAP_X86_DESTRUCTIVE = 0x20; // x86 assignment: destination is a's register
inline constexpr std::uint32_t CAP_X86_MEM_A = 0x40;       // x86 assignment: a may be a memory operand
inline constexpr std::uint32_t CAP_X86_MEM_B = 0x80;       // x86 assignment: b may be a memory operand
inline constexpr std::uint32_t CAP_COMMUTATIVE = 0x100;    // x86 assignment: a and b may be exchanged
inline constexpr std::uint32_t CAP_X86_SCALAR_FORM = 0x200; // x86 assignment: width 1 or 3 memory operands fold
inline constexpr std::uint32_t CAP_EXPAND = 0x400;         // lowering: no instruction, emit the expansion
inline constexpr std::uint32_t CAP_FOLDED = 0x800;         // GPU assignment: users take the operand in its place
inline constexpr std::uint32_t CAP_STATEMENT = 0x1000;     // a statement without a value
inline constexpr std::uint32_t CAP_NEEDS_SSE41 = 0x10000;  // x86 lowering: native only with SSE4.1

// Per op, in IrOp order. Columns of the source table: x86, ARM64, DXBC, and
// the one table GLSL, Metal and SPIR-V share in value.
inline constexpr TargetCapabilityTable kX86Capabilities = {
    0x10, 0x10, 0x10, 0x1002, 0x12, 0x12, 0xB6, 0xB6, 0xB6, 0xB6,          //  0- 9
    0xB6, 0xB6, 0xB6, 0xB6, 0x52, 0xB6, 0xB6, 0x32, 0x32, 0x32,            // 10-19
    0xB6, 0xB6, 0xB6, 0x1B6, 0xB6, 0x1B6, 0x1B6, 0x400, 0x400, 0x52,       // 20-29
    0x52, 0x400, 0x400, 0x3B6, 0x2B6, 0x3B6, 0x2B6, 0x252, 0x400, 0x400,   // 30-39
    0x400, 0x400, 0x400, 0x400, 0x400, 0x400, 0x1B6, 0xB6, 0x1B6, 0x101B6, // 40-49
    0x3B6, 0x3B6, 0x2B6, 0x2B6, 0x2B6, 0x2B6, 0x1B6, 0x10252, 0x10252, 0x10252, // 50-59
    0x10252, 0x252, 0x3B6, 0x3B6, 0x103B6, 0x103B6, 0x1000, 0x12, 0x400, 0x252, // 60-69
    0x1000, 0x1000, 0x1002,                                                // 70-72
};

inline constexpr TargetCapabilityTable kArm64Capabilities = {
    0x10, 0x10, 0x10, 0x1002, 0x12, 0x12, 0x16, 0x16, 0x16, 0x16,          //  0- 9
    0x16, 0x16, 0x16, 0x16, 0x12, 0x16, 0x16, 0x12, 0x12, 0x12,            // 10-19
    0x16, 0x400, 0x400, 0x16, 0x16, 0x16, 0x16, 0x12, 0x1E, 0x12,          // 20-29
    0x12, 0x400, 0x400, 0x16, 0x16, 0x16, 0x16, 0x12, 0x400, 0x400,        // 30-39
    0x400, 0x400, 0x400, 0x400, 0x12, 0x12, 0x16, 0x16, 0x16, 0x16,        // 40-49
    0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x12, 0x12, 0x12,            // 50-59
    0x12, 0x12, 0x16, 0x16, 0x16, 0x16, 0x1000, 0x12, 0x400, 0x12,         // 60-69
    0x1000, 0x1000, 0x1002,                                                // 70-72
};

inline constexpr TargetCapabilityTable kDxbcCapabilities = {
    0x810, 0x810, 0x10, 0x1002, 0x12, 0x400, 0x400, 0x400, 0x16, 0x16,     //  0- 9
    0x400, 0x400, 0x400, 0x400, 0x812, 0x16, 0x16, 0x12, 0x12, 0x12,       // 10-19
    0x400, 0x400, 0x400, 0x116, 0x400, 0x116, 0x116, 0x12, 0x1E, 0x12,     // 20-29
    0x12, 0x400, 0x400, 0x116, 0x16, 0x116, 0x16, 0x400, 0x400, 0x12,      // 30-39
    0x12, 0x12, 0x12, 0x400, 0x812, 0x812, 0x116, 0x400, 0x400, 0x116,     // 40-49
    0x116, 0x116, 0x16, 0x16, 0x16, 0x16, 0x116, 0x12, 0x12, 0x12,         // 50-59
    0x12, 0x12, 0x116, 0x116, 0x400, 0x400, 0x400, 0x400, 0x12, 0x12,      // 60-69
    0x1000, 0x1000, 0x1002,                                                // 70-72
};

// The words GLSL, Metal and SPIR-V share; each of the three targets still
// has a table of its own.
inline constexpr TargetCapabilityTable kTextTargetCapabilities = {
    0x810, 0x810, 0x10, 0x1002, 0x400, 0x400, 0x400, 0x400, 0x16, 0x400,
    0x400, 0x400, 0x400, 0x400, 0x812, 0x400, 0x400, 0x12, 0x400, 0x12,
    0x400, 0x400, 0x400, 0x116, 0x16, 0x116, 0x116, 0x12, 0x1E, 0x12,
    0x12, 0x12, 0x12, 0x116, 0x16, 0x116, 0x16, 0x400, 0x12, 0x12,
    0x12, 0x12, 0x12, 0x400, 0x12, 0x12, 0x116, 0x16, 0x400, 0x116,
    0x116, 0x116, 0x16, 0x16, 0x16, 0x16, 0x116, 0x12, 0x12, 0x12,
    0x12, 0x12, 0x116, 0x116, 0x400, 0x400, 0x400, 0x400, 0x12, 0x12,
    0x1000, 0x1000, 0x1002,
};
inline constexpr TargetCapabilityTable kGlslCapabilities = kTextTargetCapabilities;
inline constexpr TargetCapabilityTable kMetalCapabilities = kTextTargetCapabilities;
inline constexpr TargetCapabilityTable kSpirvCapabilities = kTextTargetCapabilities;

// Which register assignment a target runs.
enum class RegisterAllocation : std::uint32_t {
    Gpu,   // shader temporaries without limit, folded operations
    Arm64, // 32 registers, every operand in a register
    X86,   // 8 or 16 registers, two-operand forms and memory operands
};

// The per-target constants beside the table.
struct TargetDescription {
    CodeGenTarget target;
    const TargetCapabilityTable* capabilities;
    // Registers before spill slots; x86 has 8 in 32-bit mode (see
    // registerLimitFor).
    std::uint32_t registerLimit;
    // Booleans, floats and integers kept apart (type bits on loads and
    // selects, masking by select, bit casts emitted).
    bool typedValues;
    // GPU targets keep a symbol table and never spill.
    bool gpu;
    RegisterAllocation allocation;
    // The emitter takes the lane of an indirect load's address from the
    // immediate (ARM64); otherwise the lowering brings it to lane 0 first.
    bool indirectLaneInImmediate = false;
};

template <class Tag>
struct TargetTraits;

template <>
struct TargetTraits<X86Target> {
    static constexpr TargetDescription description{
        CodeGenTarget::X86, &kX86Capabilities, 16, false, false, RegisterAllocation::X86};
};
template <>
struct TargetTraits<Arm64Target> {
    static constexpr TargetDescription description{
        CodeGenTarget::Arm64, &kArm64Capabilities, 32, false, false, RegisterAllocation::Arm64, true};
};
template <>
struct TargetTraits<DxbcTarget> {
    static constexpr TargetDescription description{
        CodeGenTarget::Dxbc, &kDxbcCapabilities, 4096, false, true, RegisterAllocation::Gpu};
};
template <>
struct TargetTraits<GlslTarget> {
    static constexpr TargetDescription description{
        CodeGenTarget::Glsl, &kGlslCapabilities, 65536, true, true, RegisterAllocation::Gpu};
};
template <>
struct TargetTraits<MetalTarget> {
    static constexpr TargetDescription description{
        CodeGenTarget::Metal, &kMetalCapabilities, 65536, true, true, RegisterAllocation::Gpu};
};
template <>
struct TargetTraits<SpirvTarget> {
    static constexpr TargetDescription description{
        CodeGenTarget::Spirv, &kSpirvCapabilities, 65536, true, true, RegisterAllocation::Gpu};
};

// The table of a target by its number.
const TargetDescription& targetDescription(CodeGenTarget target);

// Native on a target: the entry lacks CAP_EXPAND, and on x86 an entry with
// CAP_NEEDS_SSE41 also needs the SSE4.1 word to be exactly 1.
constexpr bool isNativeOn(const TargetCapabilityTable& table, IrOp op, bool hasSse41)
{
    const std::uint32_t entry = table[irOpIndex(op)];
    if ((entry & CAP_EXPAND) != 0) {
        return false;
    }
    return (entry & CAP_NEEDS_SSE41) == 0 || hasSse41;
}
