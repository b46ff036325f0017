// The execution harness itself, with hand-assembled functions: blocks,
// pointers and fix-ups reach the code as it expects in every machine.
#include "tests/kit/jit_harness.h"

#include "linker/codegen/x86/x86_abi_register_table.h"
#include "linker/codegen/x86/x86_encoder.h"
#include "linker/image/binary_fixup_kinds.h"
#include "tests/kit/code_buffer.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

using TestKit::Bytes;
using TestKit::JitCall;
using TestKit::JitMachine;
using TestKit::JitResult;
namespace Col = X86AbiColumn;

std::uint32_t f32(float value) { return std::bit_cast<std::uint32_t>(value); }

// outputs[0..3] = (pool constant 1 + fixed constant 1.0) * category-1 slot 2
// of the variable block, then the seed slot += 1 (integer). Built from the
// ABI row of the mode, touching only registers every convention lets a
// function clobber (the pool register serves as both bases).
struct HandFunction {
    Bytes code;
    std::vector<ImageFixup> fixups;
};

HandFunction handAssembledX86(std::uint32_t mode)
{
    const std::uint32_t* abi = x86AbiRegisterTable[mode];
    const bool longMode = (mode & 1) != 0;
    const unsigned pointer = longMode ? 8 : 4;
    TestKit::CodeBuffer code;
    code.cursor.reserve(128);
    X86Encoder e(code.cursor, longMode);
    const unsigned base = abi[Col::kPool];
    e.gpr(X86IntOp::kMovLoad, x86MemoryOperand(base, abi[Col::kState], 0), longMode);
    e.sse(X86Op::kMovdquLoad, x86FixupOperand(0, base, 0x40000000, kFixupPoolDisplacement, 1));
    e.sse(X86Op::kAddps, x86MemoryOperand(0, abi[Col::kConstants], 16 * (5 + 2)));
    e.gpr(X86IntOp::kMovLoad, x86MemoryOperand(base, abi[Col::kState], pointer), longMode);
    e.sse(X86Op::kMovdquLoad, x86FixupOperand(1, base, 0x40000000, kFixupCategory1Displacement, 2));
    e.sse(X86Op::kMulps, x86RegisterOperand(0, 1));
    e.sse(X86Op::kMovdquStore, x86MemoryOperand(0, abi[Col::kState], 32));
    e.sse(X86Op::kMovdqaLoad, x86MemoryOperand(2, abi[Col::kState], 16));
    e.sse(X86Op::kPcmpeqd, x86RegisterOperand(3, 3));
    e.sse(X86Op::kPsubd, x86RegisterOperand(2, 3));
    e.sse(X86Op::kMovdqaStore, x86MemoryOperand(2, abi[Col::kState], 16));
    e.ret();
    return {code.bytes(), code.fixups()};
}

// pool words 0..3 = unused constant 0, words 4..7 = constant 1; category 1
// starts at slot 4, so slot 6 (byte 24) holds the multiplier.
JitCall callFor(const HandFunction& function)
{
    JitCall call;
    call.code = function.code;
    TestKit::JitSlotLayout layout;
    layout.categoryBase[0] = 4;
    layout.poolWordOffsets = {0, 4};
    std::string error;
    EXPECT_TRUE(TestKit::resolveJitFixups(call.code, function.fixups, layout, error)) << error;
    call.pool = {0, 0, 0, 0, f32(1.0f), f32(2.0f), f32(-3.0f), f32(0.5f)};
    call.variables.assign(16, 0);
    for (unsigned i = 0; i < 4; ++i) {
        call.variables[6 + i] = f32(static_cast<float>(i + 2));
    }
    call.seed = {41, 7, 0xFFFFFFFFu, 0};
    return call;
}

void expectHandResult(const JitResult& result)
{
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.outputs[0], f32(4.0f));   // (1 + 1) * 2
    EXPECT_EQ(result.outputs[1], f32(9.0f));   // (2 + 1) * 3
    EXPECT_EQ(result.outputs[2], f32(-8.0f));  // (-3 + 1) * 4
    EXPECT_EQ(result.outputs[3], f32(7.5f));   // (0.5 + 1) * 5
    EXPECT_EQ(result.outputs[4], 0u) << "nothing past the four output words";
    EXPECT_EQ(result.seed, (std::array<std::uint32_t, 4>{42, 8, 0, 1}));
}

TEST(JitHarness, RunsHandAssembledX86CodeInEveryMode)
{
    for (std::uint32_t mode : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        expectHandResult(TestKit::runJitCode(TestKit::x86Machine(mode), callFor(handAssembledX86(mode))));
    }
}

TEST(JitHarness, RunsHandAssembledArm64CodeWithNeon)
{
    const std::uint32_t words[] = {
        0xF9400029, // ldr x9, [x1]            pool base
        0x3DC00520, // ldr q0, [x9, #16]       pool constant 1
        0x3DC01C01, // ldr q1, [x0, #112]      fixed constant 5 (1.0)
        0x4E21D400, // fadd v0.4s, v0.4s, v1.4s
        0xF940042A, // ldr x10, [x1, #8]       variable block
        0x3DC00941, // ldr q1, [x10, #32]      variable words 8..11
        0x6E21DC00, // fmul v0.4s, v0.4s, v1.4s
        0x3D800820, // str q0, [x1, #32]       outputs 0..3
        0xD65F03C0, // ret
    };
    JitCall call = callFor(HandFunction{});
    call.code = TestKit::u32s({});
    for (std::uint32_t word : words) {
        TestKit::putU32(call.code, word);
    }
    for (unsigned i = 0; i < 4; ++i) {
        call.variables[8 + i] = f32(static_cast<float>(i + 2));
    }
    const JitResult result = TestKit::runJitCode(JitMachine::Arm64, call);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.outputs[0], f32(4.0f));
    EXPECT_EQ(result.outputs[1], f32(9.0f));
    EXPECT_EQ(result.outputs[2], f32(-8.0f));
    EXPECT_EQ(result.outputs[3], f32(7.5f));
    EXPECT_NE(result.variables[14], 0u) << "the image table pointer is in place";
}

TEST(JitHarness, ReportsCodeThatNeverReturns)
{
    JitCall call;
    call.code = {0xE9, 0xFB, 0xFF, 0xFF, 0xFF}; // jmp to itself
    const JitResult result = TestKit::runJitCode(JitMachine::X86, call);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error, "");
}

TEST(JitHarness, ReportsFixupsItCannotResolve)
{
    HandFunction function = handAssembledX86(1);
    Bytes code = function.code;
    TestKit::JitSlotLayout layout;
    layout.poolWordOffsets = {0};
    std::string error;
    EXPECT_FALSE(TestKit::resolveJitFixups(code, function.fixups, layout, error)) << "pool constant 1 has no offset";
    EXPECT_NE(error, "");
}

} // namespace
