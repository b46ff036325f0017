/*
 * Checks the per-target capability tables, both by reading their words directly and by asking a
 * driver built for one target. The table tests reach each target through targetDescription and
 * look at bits per op or gathered over the whole table. The driver tests build a DriverRig from
 * option words and query isNative, registerLimit or typedValues, which shows how options change an
 * answer the table alone can't settle. The tests share only the constant target list, so they can
 * run in any order.
 */
#include "tests/linker/codegen/codegen_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace CodegenTest;

// The order is part of the contract: WhoHasWhat uses a position here as the column in Row::native,
// so reordering this list means reordering every row there.
constexpr CodeGenTarget kAllTargets[] = {CodeGenTarget::X86,  CodeGenTarget::Arm64, CodeGenTarget::Dxbc,
                                         CodeGenTarget::Glsl, CodeGenTarget::Metal, CodeGenTarget::Spirv};

TEST(TargetCapabilities, TextTargetsShareOneTableInValueButNotInObject)
{
    EXPECT_EQ(kGlslCapabilities, kMetalCapabilities);
    EXPECT_EQ(kGlslCapabilities, kSpirvCapabilities);
    // Equal contents would hide a description pointing at the wrong text table, so the tables need
    // separate addresses for the pointer comparison at the end of this test to mean anything.
    EXPECT_NE(&kGlslCapabilities, &kMetalCapabilities);
    EXPECT_NE(kGlslCapabilities, kDxbcCapabilities);
    for (CodeGenTarget target : kAllTargets) {
        EXPECT_EQ(targetDescription(target).target, target);
    }
    EXPECT_EQ(targetDescription(CodeGenTarget::Metal).capabilities, &kMetalCapabilities);
}

TEST(TargetCapabilities, OnlyTheKnownBitsAreSetAndX86BitsOnlyOnX86)
{
    constexpr std::uint32_t kX86Only = CAP_X86_DESTRUCTIVE | CAP_X86_MEM_A | CAP_X86_MEM_B | CAP_X86_SCALAR_FORM |
                                       CAP_NEEDS_SSE41;
    std::uint32_t all = 0;
    for (CodeGenTarget target : kAllTargets) {
        // Starts again for each target, while the outer union keeps growing; sharing one variable
        // would carry x86 bits into the checks of later targets.
        std::uint32_t mine = 0;
        for (std::uint32_t word : *targetDescription(target).capabilities) {
            mine |= word;
        }
        all |= mine;
        if (target != CodeGenTarget::X86) {
            EXPECT_EQ(mine & kX86Only, 0u) << static_cast<int>(target);
        } else {
            // Equality with the full mask demands that each of the five bits appears on at least
            // one x86 op, not necessarily all on the same one.
            EXPECT_EQ(mine & kX86Only, kX86Only);
        }
    }
    // Bits 1 to 12 (0x1FFE) plus bit 16 (0x10000). Exact equality fails both for a stray bit and
    // for a bit no table uses any more.
    EXPECT_EQ(all, 0x11FFEu);
    // Statements have no result, results no statement bit.
    for (CodeGenTarget target : kAllTargets) {
        for (std::uint32_t op = 0; op < kIrOpCount; ++op) {
            // Tested word by word, since the union would mix a statement op with a result op and
            // fail on a valid table.
            const std::uint32_t word = (*targetDescription(target).capabilities)[op];
            EXPECT_FALSE((word & CAP_STATEMENT) != 0 && (word & CAP_HAS_RESULT) != 0) << op;
        }
    }
}

TEST(TargetCapabilities, Sse41OpsAreNativeOnlyWithAWordOfExactlyOne)
{
    const IrOp sse41Ops[] = {IrOp::IMul, IrOp::Ceil, IrOp::Floor, IrOp::RoundEven,
                             IrOp::Trunc, IrOp::IMin, IrOp::IMax};
    // 2 rules out a plain nonzero test, and 0x101 rules out looking at bit 0 or the low byte
    // alone.
    for (std::uint32_t word : {0u, 1u, 2u, 0x101u}) {
        DriverRig<X86Target> rig(word);
        for (IrOp op : sse41Ops) {
            EXPECT_EQ(rig.driver.isNative(op), word == 1) << irOpIndex(op) << " word " << word;
        }
        // Add and Select keep their answers for all four words, so the option affects the listed
        // ops without switching the whole target.
        EXPECT_TRUE(rig.driver.isNative(IrOp::Add));
        EXPECT_FALSE(rig.driver.isNative(IrOp::Select));
    }
    // ARM64 has them whatever its (zeroed) option area says.
    DriverRig<Arm64Target> arm;
    for (IrOp op : sse41Ops) {
        EXPECT_TRUE(arm.driver.isNative(op)) << irOpIndex(op);
    }
}

TEST(TargetCapabilities, WhoHasWhat)
{
    struct Row {
        IrOp op;
        // x86 (with SSE4.1), ARM64, DXBC, GLSL, Metal, SPIR-V.
        bool native[6];
    };
    const Row rows[] = {
        {IrOp::Atan2, {false, false, false, false, false, false}},
        {IrOp::Sample, {false, false, true, true, true, true}},
        {IrOp::SelectImage, {true, true, false, false, false, false}},
        {IrOp::LoadIndirect, {true, true, false, false, false, false}},
        {IrOp::ShlVar, {true, true, false, false, false, false}},
        {IrOp::SarVar, {true, false, false, false, false, false}},
        {IrOp::ShrVar, {true, false, false, false, false, false}},
        {IrOp::Move, {true, true, true, false, false, false}},
        {IrOp::Not, {false, true, true, true, true, true}},
        {IrOp::Select, {false, true, true, true, true, true}},
        {IrOp::AndNot, {true, true, false, true, true, true}},
        {IrOp::Log, {false, false, false, true, true, true}},
        {IrOp::Log2, {false, false, true, true, true, true}},
        {IrOp::Exp2, {false, false, true, true, true, true}},
        {IrOp::Sin, {false, false, true, true, true, true}},
        {IrOp::Cos, {false, false, true, true, true, true}},
        {IrOp::Abs, {false, true, true, true, true, true}},
        {IrOp::Neg, {false, true, true, true, true, true}},
        {IrOp::Shuffle, {true, true, true, true, true, true}}, // folded counts as native
    };
    const TargetDescription* targets[6];
    for (int t = 0; t < 6; ++t) {
        targets[t] = &targetDescription(kAllTargets[t]);
    }
    for (const Row& row : rows) {
        for (int t = 0; t < 6; ++t) {
            // The final true grants SSE4.1 to every column, though no row lists an op from the
            // SSE4.1 test above.
            EXPECT_EQ(isNativeOn(*targets[t]->capabilities, row.op, true), row.native[t])
                << "op " << irOpIndex(row.op) << " target " << t;
        }
    }
    // Abs is native in both columns above, so only this bit tells DXBC's folded form from GLSL's
    // unfolded one.
    EXPECT_NE(kDxbcCapabilities[irOpIndex(IrOp::Abs)] & CAP_FOLDED, 0u);
    EXPECT_EQ(kGlslCapabilities[irOpIndex(IrOp::Abs)] & CAP_FOLDED, 0u);
}

TEST(TargetCapabilities, RegisterLimitsByTarget)
{
    // The first word stays at 1 in all three x86 rigs, so the drop from 16 registers to 8 comes
    // from the second word alone.
    EXPECT_EQ(DriverRig<X86Target>(1, 1).driver.registerLimit(), 16u);
    EXPECT_EQ(DriverRig<X86Target>(1, 0).driver.registerLimit(), 8u);
    EXPECT_EQ(DriverRig<X86Target>(1, 2).driver.registerLimit(), 8u); // Windows convention alone is 32-bit
    EXPECT_EQ(DriverRig<Arm64Target>().driver.registerLimit(), 32u);
    EXPECT_EQ(DriverRig<DxbcTarget>().driver.registerLimit(), 4096u);
    EXPECT_EQ(DriverRig<SpirvTarget>().driver.registerLimit(), 65536u);
    EXPECT_TRUE(DriverRig<MetalTarget>().driver.typedValues());
    EXPECT_FALSE(DriverRig<DxbcTarget>().driver.typedValues());
}

} // namespace
