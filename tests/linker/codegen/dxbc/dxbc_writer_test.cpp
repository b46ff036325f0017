/*
 * Builds small IR programs by hand, writes them with DxbcWriter and checks the bytes in two ways:
 * against exact token lists and by having external tools judge the shader container. A build
 * callback fills an IrTestProgram and returns its record; writeShader turns that into a blob, and
 * WrittenShader cuts the blob into a 12-byte header, the container and the words behind it. The
 * golden cases compare the program and trailing words, while the larger programs are judged by
 * acceptance and a few header words. judgeDxbc returns an empty string for an accepted container.
 */
#include "linker/codegen/dxbc/dxbc_writer.h"

#include "linker/codegen/dxbc/dxbc_checksum.h"
#include "tests/linker/codegen/gpu_capability_words.h"
#include "tests/linker/codegen/ir_test_program.h"
#include "tests/linker/codegen/write_blob.h"
#include "tests/linker/codegen/shader_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

namespace {

using Tokens = std::vector<std::uint32_t>;
constexpr std::uint32_t kNone = IrTestProgram::kNone;
constexpr std::uint32_t kOne = 0x3F800000;
constexpr std::uint32_t kTwo = 0x40000000;

struct WrittenShader {
    std::vector<std::uint8_t> blob;

    std::uint32_t containerSize() const { return wordAt(blob, 8); }
    std::vector<std::uint8_t> container() const
    {
        return {blob.begin() + 12, blob.begin() + 12 + containerSize()};
    }
    // Declarations and instructions, ret included.
    Tokens program() const
    {
        Tokens tokens;
        // The container starts at 12. Bytes 168 and 172 of the blob hold the version and length
        // tokens, so the declarations start at 176 and, as the last part of the container, the
        // program runs to its end.
        for (std::size_t offset = 176; offset < 12 + containerSize(); offset += 4) {
            tokens.push_back(wordAt(blob, offset));
        }
        return tokens;
    }
    // Words after the container: trailer and symbol table.
    Tokens tail() const
    {
        Tokens tokens;
        for (std::size_t offset = 12 + containerSize(); offset + 4 <= blob.size(); offset += 4) {
            tokens.push_back(wordAt(blob, offset));
        }
        return tokens;
    }
};

using Build = std::function<GeneratedProgramInfo(IrTestProgram&)>;

WrittenShader writeShader(const Build& build, const std::uint32_t* capabilities = nullptr)
{
    return {writeBlob<DxbcWriter>(build, capabilities)};
}

std::uint32_t storeToOutput(IrTestProgram& ir, std::uint32_t value, std::uint32_t width, std::uint32_t index = 0)
{
    ir.store(width, IrKind::Output, value, index);
    return value;
}

// Input indices count four lanes per slot, so 8 * 4 is the first lane of slot 8, which the golden
// tokens show as v0. A folded load becomes an operand of its user; an unfolded one takes a mov
// into a temporary first.
std::uint32_t coordinate(IrTestProgram& ir, bool folded = true)
{
    return ir.load(2, IrKind::NodeInput, 8 * 4, kIrTypeFloat, folded);
}

// The name also becomes part of the test's name, so it must be unique and may hold only letters,
// digits and underscores.
struct GoldenCase {
    const char* name;
    Build build;
    // Program tokens after the version and length tokens, ret included.
    Tokens program;
    // Trailer and symbol table.
    Tokens tail;
};

const Tokens kBaseDeclarations = {0x03001062, 0x00101032, 0, 0x03000065, 0x001020F2, 0};

// In an instruction's first token the top byte counts its tokens, that one included: 0x05000036 is
// a mov of five. Anyone editing a list has to keep the two in step.
Tokens withBase(std::initializer_list<std::uint32_t> rest)
{
    Tokens tokens = kBaseDeclarations;
    tokens.insert(tokens.end(), rest);
    return tokens;
}

// One node input slot added to the seed, or alone.
GeneratedProgramInfo inputPlusSeed(IrTestProgram& ir, bool seed)
{
    ir.useSlot(0, 0, 1, 1);
    const std::uint32_t input = ir.load(1, IrKind::NodeInput, 0, kIrTypeFloat);
    // With the seed, the seed takes cb0[0] and moves the node input to cb0[1]. Without it the
    // input stays at cb0[0], and the fixed constant 5 is written into the instruction as l(1.0).
    const std::uint32_t other = seed ? ir.load(1, IrKind::Seed, 0) : ir.load(1, IrKind::Fixed, 5);
    storeToOutput(ir, ir.add(IrOp::Add, 1, input, other), 1);
    return ir.record(seed ? CodeGenFlag::RandomState | CodeGenFlag::Variables : CodeGenFlag::Variables);
}

const GoldenCase kGoldenCases[] = {
    {"NoConstants",
     [](IrTestProgram& ir) {
         storeToOutput(ir, coordinate(ir), 2);
         return ir.record();
     },
     // mov o0.xy, v0.xyyy
     withBase({0x05000036, 0x00102032, 0, 0x00101546, 0, 0x0100003E}),
     {}},
    {"ConstantBufferWithoutSeed", [](IrTestProgram& ir) { return inputPlusSeed(ir, false); },
     withBase({0x04000059, 0x00208E46, 0, 1, 0x02000068, 1,
               // add r0.x, cb0[0].xxxx, l(1.0)
               0x08000000, 0x00100012, 0, 0x00208006, 0, 0, 0x00004001, kOne,
               // mov o0.x, r0.xxxx
               0x05000036, 0x00102012, 0, 0x00100006, 0, 0x0100003E}),
     // node input slot 0: slot number, then 1 float component
     {0x01010000}},
    {"SeedShiftsConstantBufferIndices", [](IrTestProgram& ir) { return inputPlusSeed(ir, true); },
     withBase({0x04000059, 0x00208E46, 0, 2, 0x02000068, 1,
               // add r0.x, cb0[1].xxxx, cb0[0].xxxx
               0x09000000, 0x00100012, 0, 0x00208006, 0, 1, 0x00208006, 0, 0,
               0x05000036, 0x00102012, 0, 0x00100006, 0, 0x0100003E}),
     {DxbcWriter::kSeedTrailer, 0x01010000}},
    {"SamplerStatesOneAndThree",
     [](IrTestProgram& ir) {
         const std::uint32_t uv = coordinate(ir);
         const std::uint32_t linear = ir.add(IrOp::Sample, 4, uv, kNone, kNone, 0, IrFlag::SamplerLinear);
         const std::uint32_t clamped =
             ir.add(IrOp::Sample, 4, uv, kNone, kNone, 1, IrFlag::SamplerLinear | IrFlag::SamplerClamp);
         storeToOutput(ir, ir.add(IrOp::Add, 4, linear, clamped), 4);
         // 0x2000 goes with the linear sample and 0x8000 with the linear and clamped one; 0x4000,
         // which everyForm uses for clamp alone, stays clear. The samplers are still numbered
         // without a gap, s0 and s1.
         return ir.record(0x2000 | 0x8000, 2);
     },
     withBase({0x02000068, 3, 0x0300005A, 0x00106000, 0, 0x0300005A, 0x00106000, 1, 0x04001858, 0x00107000, 0,
               0x00005555, 0x04001858, 0x00107000, 1, 0x00005555,
               // sample r0.xyzw, v0.xyyy, t0.xyzw, s0
               0x09000045, 0x001000F2, 0, 0x00101546, 0, 0x00107E46, 0, 0x00106000, 0,
               // sample r1.xyzw, v0.xyyy, t1.xyzw, s1
               0x09000045, 0x001000F2, 1, 0x00101546, 0, 0x00107E46, 1, 0x00106000, 1,
               // add r2.xyzw, r0.xyzw, r1.xyzw
               0x07000000, 0x001000F2, 2, 0x00100E46, 0, 0x00100E46, 1,
               0x05000036, 0x001020F2, 0, 0x00100E46, 2, 0x0100003E}),
     {}},
    {"WidthTwoStoreToOutputOne",
     [](IrTestProgram& ir) {
         // Output 1 is the y channel, so two lanes go to yz. The source swizzle shifts with them:
         // .xxyy puts x into y and y into z.
         storeToOutput(ir, coordinate(ir, false), 2, 1);
         return ir.record();
     },
     withBase({0x02000068, 1,
               // mov r0.xy, v0.xyyy
               0x05000036, 0x00100032, 0, 0x00101546, 0,
               // mov o0.yz, r0.xxyy
               0x05000036, 0x00102062, 0, 0x00100506, 0, 0x0100003E}),
     {}},
    {"SelfUnpackIsOneMove",
     [](IrTestProgram& ir) {
         const std::uint32_t uv = coordinate(ir, false);
         // UnpackLo32 interleaves the low lanes, a0 b0 a1 b1. With one value as both operands this
         // is x x y y, which a single mov can swizzle.
         storeToOutput(ir, ir.add(IrOp::UnpackLo32, 4, uv, uv), 4);
         return ir.record();
     },
     withBase({0x02000068, 2, 0x05000036, 0x00100032, 0, 0x00101546, 0,
               // mov r1.xyzw, r0.xxyy
               0x05000036, 0x001000F2, 1, 0x00100506, 0,
               0x05000036, 0x001020F2, 0, 0x00100E46, 1, 0x0100003E}),
     {}},
    {"SubtractionNegatesAnImmediateAndModifiesARegister",
     [](IrTestProgram& ir) {
         const std::uint32_t uv = coordinate(ir, false);
         const std::uint32_t constant = ir.poolConstant(2, kOne, kTwo, kOne, kTwo);
         // Subtraction is written as an add with the second operand negated. An immediate gets its
         // sign flipped in place: of 1, 2, 1, 2 the width of 2 takes the first two lanes and the
         // last of them fills the rest, giving -1, -2, -2, -2. A register gets a negate modifier
         // instead.
         const std::uint32_t difference = ir.add(IrOp::Sub, 2, uv, constant);
         storeToOutput(ir, ir.add(IrOp::Sub, 2, uv, difference), 2);
         return ir.record(CodeGenFlag::PoolUsed);
     },
     withBase({0x02000068, 3, 0x05000036, 0x00100032, 0, 0x00101546, 0,
               // add r1.xy, r0.xyyy, l(-1.0, -2.0, -2.0, -2.0)
               0x0A000000, 0x00100032, 1, 0x00100546, 0, 0x00004002, 0xBF800000, 0xC0000000, 0xC0000000,
               0xC0000000,
               // add r2.xy, r0.xyyy, -r1.xyyy
               0x08000000, 0x00100032, 2, 0x00100546, 0, 0x80100546, 0x41, 1,
               0x05000036, 0x00102032, 0, 0x00100546, 2, 0x0100003E}),
     {}},
};

class DxbcGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(DxbcGoldenTest, TokensMatchAndTheContainerIsAccepted)
{
    const GoldenCase& c = GetParam();
    const WrittenShader shader = writeShader(c.build);
    EXPECT_EQ(shader.program(), c.program);
    EXPECT_EQ(shader.tail(), c.tail);

    const auto& blob = shader.blob;
    const std::uint32_t size = shader.containerSize();
    // Byte 36 is offset 24 of the container, its own size field. The chunk size at 164 counts the
    // bytes from 168 on, and the length token at 172 counts the same stretch in words.
    EXPECT_EQ(wordAt(blob, 36), size);
    EXPECT_EQ(wordAt(blob, 164), size + 12 - 168);
    EXPECT_EQ(wordAt(blob, 172), (size + 12 - 168) / 4);
    // Bit 0x10 of the first word announces the seed trailer: it is set for a tail that begins with
    // kSeedTrailer and clear when the tail is empty or starts with the symbol table.
    EXPECT_EQ(wordAt(blob, 0) & 0x10, c.tail.empty() || c.tail[0] != DxbcWriter::kSeedTrailer ? 0u : 0x10u);

    REQUIRE_TOOL("vkd3d-compiler");
    REQUIRE_TOOL("spirv-val");
    EXPECT_EQ(judgeDxbc(shader.container(), c.name), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DxbcGoldenTest, ::testing::ValuesIn(kGoldenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DxbcWriter, ProgramWithoutConstantsHasOnlyInputAndOutputDeclarations)
{
    const WrittenShader shader = writeShader([](IrTestProgram& ir) {
        storeToOutput(ir, coordinate(ir), 2);
        return ir.record();
    });
    // 8 bytes of version and length, 6 declaration tokens, one mov, ret.
    EXPECT_EQ(wordAt(shader.blob, 164), 8 + 4 * (6 + 5 + 1u));
    EXPECT_EQ(wordAt(shader.blob, 4), 0u);
}

// Every form the writer has, in one program: folded loads of every space,
// modifiers, shuffles, the two-move forms, integer and float operations,
// a loop with a break, sampling and stores to variables.
GeneratedProgramInfo everyForm(IrTestProgram& ir)
{
    ir.useSlot(0, 0, 4, 1);
    ir.useSlot(0, 8, 2, 1);
    ir.useSlot(1, 1, 3, 1);
    ir.useSlot(2, 0, 2, 1);                     // stays a constant
    ir.useSlot(2, 1, 4, 1, SlotWord::kWritten); // becomes a variable
    ir.useSlot(3, 0, 4, 1, SlotWord::kWritten | SlotWord::kRead);
    ir.engineValue(0x1234, 3, 1);
    ir.engineValue(0x0042, 1, 1);

    const std::uint32_t uv = coordinate(ir);
    const std::uint32_t input = ir.load(4, IrKind::NodeInput, 0);
    const std::uint32_t inputZw = ir.load(2, IrKind::NodeInput, 2);
    const std::uint32_t engine = ir.load(1, IrKind::EngineValue, 0x1234, 1u << IrFlag::LaneShift);
    const std::uint32_t space1 = ir.load(3, IrKind::Variable1, 4);
    const std::uint32_t space2 = ir.load(2, IrKind::Variable2, 0);
    const std::uint32_t seed = ir.load(1, IrKind::Seed, 0);
    const std::uint32_t random = ir.load(1, IrKind::RandomPair, 3);
    const std::uint32_t phases = ir.load(4, IrKind::Fixed, 11);
    const std::uint32_t variable = ir.load(4, IrKind::Variable3, 0);
    const std::uint32_t zero = ir.add(IrOp::Zero, 4, kNone, kNone, kNone, 0, 0, true);
    const std::uint32_t ones = ir.add(IrOp::Ones, 4, kNone, kNone, kNone, 0, 0, true);

    const std::uint32_t sum = ir.add(IrOp::Add, 4, input, phases);
    const std::uint32_t product = ir.add(IrOp::Mul, 4, sum, variable);
    const std::uint32_t magnitude = ir.add(IrOp::Abs, 4, product, kNone, kNone, 0, 0, true);
    const std::uint32_t negated = ir.add(IrOp::Neg, 4, magnitude, kNone, kNone, 0, 0, true);
    const std::uint32_t largest = ir.add(IrOp::Max, 4, negated, input);
    // 0x1B holds two bits per lane from the low end, 3, 2, 1, 0, which reverses the lanes.
    const std::uint32_t reversed = ir.add(IrOp::Shuffle, 4, largest, kNone, kNone, 0x1B, 0, true);
    const std::uint32_t smallest = ir.add(IrOp::Min, 4, reversed, ir.add(IrOp::Add, 3, space1, engine));
    const std::uint32_t high = ir.add(IrOp::UnpackHi32, 4, smallest, sum);
    const std::uint32_t even = ir.add(IrOp::EvenLanes, 4, high, smallest);
    const std::uint32_t odd = ir.add(IrOp::OddLanes, 4, even, high);
    const std::uint32_t pairs = ir.add(IrOp::UnpackLo32, 4, space2, uv);
    // Both operands read the same register, but the second is negated through a folded modifier.
    // One mov has one modifier for its whole source, so the self-unpack shortcut cannot serve
    // here.
    const std::uint32_t inPlace = ir.add(IrOp::UnpackLo32, 4, odd, ir.add(IrOp::Neg, 4, odd, kNone, kNone, 0, 0, true));
    const std::uint32_t constants = ir.add(IrOp::UnpackLo32, 2, inputZw, ir.add(IrOp::Sub, 2, zero, inputZw));
    const std::uint32_t joined = ir.add(IrOp::Add, 4, ir.add(IrOp::Add, 4, pairs, inPlace), constants);

    const std::uint32_t whole = ir.add(IrOp::FloatToInt, 4, joined);
    const std::uint32_t shifted = ir.add(IrOp::ShrImm, 4, ir.add(IrOp::SarImm, 4, ir.add(IrOp::ShlImm, 4, whole, kNone, kNone, 3), kNone, kNone, 1), kNone, kNone, 2);
    const std::uint32_t mixed = ir.add(IrOp::IMul, 4, ir.add(IrOp::IAdd, 4, shifted, whole), ir.add(IrOp::IAdd, 1, seed, random));
    const std::uint32_t bits = ir.add(IrOp::Xor, 4, ir.add(IrOp::Or, 4, ir.add(IrOp::And, 4, mixed, ones), whole), ir.add(IrOp::Not, 4, mixed));
    const std::uint32_t back = ir.add(IrOp::IntToFloat, 4, bits);

    const std::uint32_t masks[] = {
        ir.add(IrOp::Eq, 4, back, joined), ir.add(IrOp::Ne, 4, back, joined), ir.add(IrOp::Lt, 4, back, joined),
        ir.add(IrOp::Le, 4, back, joined), ir.add(IrOp::Ge, 4, back, joined), ir.add(IrOp::Gt, 4, back, joined),
        ir.add(IrOp::IEq, 4, bits, whole)};
    std::uint32_t chosen = back;
    for (std::uint32_t mask : masks) {
        chosen = ir.add(IrOp::Select, 4, mask, chosen, joined);
    }
    const IrOp unary[] = {IrOp::Log2, IrOp::Exp2, IrOp::Sin, IrOp::Cos, IrOp::Ceil, IrOp::Floor,
                          IrOp::RoundEven, IrOp::Trunc, IrOp::Rsqrt, IrOp::Sqrt};
    for (IrOp op : unary) {
        // The chain keeps each operation in use. The values need not make sense, since the program
        // is judged and not run.
        chosen = ir.add(op, 4, chosen);
    }
    chosen = ir.add(IrOp::Div, 4, chosen, back);

    // LoopBegin, BreakIf and LoopEnd carry the same 9, which ties them together as one loop.
    ir.add(IrOp::LoopBegin, 4, kNone, kNone, kNone, 9);
    // Loaded by an instruction of its own inside the loop, so each later pass reads what the store
    // below wrote in the pass before.
    const std::uint32_t counter = ir.load(4, IrKind::Variable3, 0, 0, false);
    const std::uint32_t next = ir.add(IrOp::Add, 4, counter, ir.load(4, IrKind::Fixed, 5));
    ir.store(4, IrKind::Variable3, next, 0);
    ir.add(IrOp::BreakIf, 1, ir.add(IrOp::Ge, 1, next, ir.load(1, IrKind::Fixed, 6)), kNone, kNone, 9);
    ir.add(IrOp::LoopEnd, 4, kNone, kNone, kNone, 9);

    const std::uint32_t texel = ir.add(IrOp::Sample, 4, uv, kNone, kNone, 0, IrFlag::SamplerClamp);
    // Index 4 is slot 1 of space 2, declared above as written. Its first three lanes then fill
    // output channels 0 to 2, and lane 3 of the space 3 variable fills channel 3.
    ir.store(4, IrKind::Variable2, ir.add(IrOp::Mul, 4, texel, chosen), 4);
    ir.store(3, IrKind::Output, ir.load(3, IrKind::Variable2, 4), 0);
    ir.store(1, IrKind::Output, ir.load(1, IrKind::Variable3, 3), 3);
    return ir.record(CodeGenFlag::RandomState | CodeGenFlag::Variables | CodeGenFlag::HasLoop | 0x4000, 1);
}

TEST(DxbcWriter, EveryFormIsAcceptedAndAFlippedByteIsRefused)
{
    const WrittenShader shader = writeShader(everyForm);
    const auto container = shader.container();
    // Engine values sorted by uid: 0x42 at cb0[2], 0x1234 at cb0[3].
    EXPECT_EQ(wordAt(shader.blob, 4), 1 + 1 + 2 + 1 + 1u);
    REQUIRE_TOOL("vkd3d-compiler");
    REQUIRE_TOOL("spirv-val");
    EXPECT_EQ(judgeDxbc(container, "every_form"), "");

    auto damaged = container;
    // One bit in the word before the final ret changes while the stored checksum stays, so the
    // judge has to refuse the container.
    damaged[container.size() - 6] ^= 0x01;
    EXPECT_NE(judgeDxbc(damaged, "flipped"), "");
}

TEST(DxbcWriter, ContainersOfEveryChecksumTailAreAccepted)
{
    REQUIRE_TOOL("vkd3d-compiler");
    REQUIRE_TOOL("spirv-val");
    // Growing programs by one mov of five tokens walks the checksummed length
    // through every remainder modulo 64 that a multiple of 4 can have,
    // among them 52 (one padded block) and 56 (a block for the bit count).
    std::vector<std::uint32_t> remainders;
    // Each step adds an odd number of tokens, so the length moves by an odd multiple of 4 bytes
    // and 16 steps reach all 16 remainders.
    for (std::uint32_t moves = 0; moves < 16; ++moves) {
        const WrittenShader shader = writeShader([moves](IrTestProgram& ir) {
            std::uint32_t value = coordinate(ir, false);
            for (std::uint32_t i = 0; i < moves; ++i) {
                value = ir.add(IrOp::Add, 2, value, coordinate(ir));
            }
            storeToOutput(ir, value, 2);
            return ir.record();
        });
        const auto container = shader.container();
        // The checksum covers what follows the 4-byte tag and the 16 bytes of the checksum itself,
        // hence 20.
        remainders.push_back((container.size() - 20) % 64);
        EXPECT_EQ(judgeDxbc(container, "moves" + std::to_string(moves)), "") << moves;
    }
    EXPECT_NE(std::find(remainders.begin(), remainders.end(), 52u), remainders.end());
    EXPECT_NE(std::find(remainders.begin(), remainders.end(), 56u), remainders.end());
}

TEST(DxbcWriter, ProgramsAssignedByTheGpuRegisterAssignmentAreAccepted)
{
    REQUIRE_TOOL("vkd3d-compiler");
    REQUIRE_TOOL("spirv-val");
    // With the capability words the registers come from the GPU assignment, so their numbers can
    // differ from the plain run; acceptance is the check here.
    const WrittenShader shader = writeShader(everyForm, kDxbcCapabilityWords);
    EXPECT_EQ(judgeDxbc(shader.container(), "assigned"), "");
}

} // namespace
