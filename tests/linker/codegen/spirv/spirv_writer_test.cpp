/*
 * Runs small IR programs through the SPIR-V writer and checks the result three ways: the
 * validator's verdict, ids and header words read straight from the blob, and lines of the
 * disassembly. Most tests build a program in a lambda or take a shared one, turn it into a
 * WrittenModule with writeModule, and call expectValid before looking at details. The first test
 * drives SpirvModule by hand instead. Many checks name ids such as %35 or %41 literally, so they
 * hold only while the writer keeps its fixed numbering; two golden texts pin that numbering in
 * full.
 */
#include "linker/codegen/spirv/spirv_writer.h"

#include "linker/codegen/shader/shader_blob_header.h"
#include "tests/linker/codegen/gpu_capability_words.h"
#include "tests/linker/codegen/shader_test_support.h"
#include "tests/linker/codegen/typed_test_programs.h"
#include "tests/linker/codegen/write_blob.h"

#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/spirv.hpp11>

#include <gtest/gtest.h>

#include <xxhash.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace TypedPrograms;
using Build = std::function<GeneratedProgramInfo(IrTestProgram&)>;

// One program's output in three forms, each derived from the one before: the blob as written, the
// SPIR-V words inside it, and their disassembly. Layout checks use the blob, id checks the words
// and instruction checks the text.
struct WrittenModule {
    std::vector<std::uint8_t> blob;
    std::vector<std::uint32_t> words;
    std::string text;

    // The sub-header starts right after the 32-byte shader blob header, so word 0 is at byte 32
    // and word 6 at byte 56. wordAt reads with at(), so a blob that is too short throws instead of
    // reading past its end.
    std::uint32_t subHeader(unsigned i) const { return wordAt(blob, 32 + 4 * i); }
    // A plain substring search: part of a line matches as well as a whole one, which lets a test
    // ask for an opcode without its operands.
    bool has(const std::string& line) const { return text.find(line) != std::string::npos; }
};

// The order matters: the words are cut out of the finished blob, and the text is made from those
// words. Tests of the text therefore also cover the blob's packing.
WrittenModule writeModule(const Build& build, const std::uint32_t* capabilities = nullptr)
{
    // The words and the text start empty here because both need the blob, which exists only once
    // this initialisation is done.
    WrittenModule written{writeBlob<SpirvWriter>(build, capabilities), {}, {}};
    written.words = spirvModuleWords(written.blob);
    written.text = disassembleSpirv(written.words);
    return written;
}

// Both environments are asked because they check different rules: the first is plain SPIR-V 1.2,
// the second adds what Vulkan 1.1 demands of bindings, block layouts and interfaces. EXPECT rather
// than ASSERT lets both verdicts show in one run, with the disassembly printed beside a complaint.
void expectValid(const WrittenModule& module)
{
    EXPECT_EQ(validateSpirv(module.words, "spv1.2"), "") << module.text;
    EXPECT_EQ(validateSpirv(module.words, "vulkan1.1"), "") << module.text;
}

// Result ids the module defines.
std::set<std::uint32_t> definedIds(const std::vector<std::uint32_t>& words)
{
    // An ordered set, so a caller can take the last element as the highest id and compare it with
    // the module's bound.
    std::set<std::uint32_t> ids;
    // The five header words (magic, version, generator, bound, schema) are not instructions and
    // are skipped. The offsets handed to the lambda count from the start of this copy, so they
    // index body and not words.
    std::vector<std::uint32_t> body(words.begin() + 5, words.end());
    forEachSpirvInstruction(body, [&](std::size_t offset, std::uint32_t opcode, std::uint32_t count) {
        bool hasResult = false;
        bool hasType = false;
        // The SPIR-V header offers this helper only with SPV_ENABLE_UTILITY_CODE defined before
        // its include. It tells whether an opcode carries a result id and whether a type id comes
        // before it.
        spv::HasResultAndType(static_cast<spv::Op>(opcode), &hasResult, &hasType);
        if (hasResult) {
            // Word 0 of an instruction holds its opcode and length. OpLoad has a type, so its
            // result is word 2; OpTypeVoid has none, so its result is word 1.
            const std::size_t at = offset + (hasType ? 2 : 1);
            // Keeps the read inside the instruction when its stated length is too short to hold a
            // result.
            if (at < offset + count) {
                ids.insert(body[at]);
            }
        }
    });
    return ids;
}

// Builds the smallest fragment module by hand, without the writer, to show that the order of the
// add calls across sections does not matter while the order within one section is kept.
TEST(SpirvModule, SectionsComeOutInOrderWithTheBoundLast)
{
    // The version word stands for SPIR-V 1.2. Ids 1 and 2 are used literally below, for the void
    // type and the function, so allocation starts at 3 and the two calls that follow yield 3 and
    // 4.
    SpirvModule module(0x00010200, 0, 3);
    const std::uint32_t label = module.allocateId();
    const std::uint32_t functionType = module.allocateId();
    // Added out of order on purpose: the function before its types.
    module.add(SpirvSection::FunctionHead, static_cast<std::uint32_t>(spv::Op::OpFunction), {1, 2, 0, functionType});
    module.add(SpirvSection::FunctionHead, static_cast<std::uint32_t>(spv::Op::OpLabel), {label});
    module.add(SpirvSection::FunctionBody, static_cast<std::uint32_t>(spv::Op::OpReturn), {});
    module.add(SpirvSection::FunctionBody, static_cast<std::uint32_t>(spv::Op::OpFunctionEnd), {});
    // Void must come before the function type within this section, because the function type names
    // id 1 and SPIR-V wants a type declared before it is used in another.
    module.add(SpirvSection::Global, static_cast<std::uint32_t>(spv::Op::OpTypeVoid), {1});
    module.add(SpirvSection::Global, static_cast<std::uint32_t>(spv::Op::OpTypeFunction), {functionType, 1});
    module.addWithString(SpirvSection::EntryPoint, static_cast<std::uint32_t>(spv::Op::OpEntryPoint),
                         {static_cast<std::uint32_t>(spv::ExecutionModel::Fragment), 2}, "main");
    module.add(SpirvSection::ExecutionMode, static_cast<std::uint32_t>(spv::Op::OpExecutionMode),
               {2, static_cast<std::uint32_t>(spv::ExecutionMode::OriginUpperLeft)});
    // The operands are the logical addressing model and the GLSL450 memory model, the pair a
    // Shader module normally uses.
    module.add(SpirvSection::MemoryModel, static_cast<std::uint32_t>(spv::Op::OpMemoryModel), {0, 1});
    module.add(SpirvSection::Capability, static_cast<std::uint32_t>(spv::Op::OpCapability), {1});

    const auto words = module.emit();
    // An ASSERT, since the next lines index into the words; it also holds wordCount to the length
    // that emit really produces.
    ASSERT_EQ(words.size(), module.wordCount());
    EXPECT_EQ(words[0], SpirvModule::kMagic);
    // The bound is one above the highest id: ids 1 to 4 are in use, so it is 5. It can be known
    // only after the last allocation, though it stands in the header.
    EXPECT_EQ(words[3], 5u);
    EXPECT_EQ(validateSpirv(words, "spv1.2"), "");
    // Without its capability the same module is refused: the check can fail.
    module.words(SpirvSection::Capability).clear();
    // Calling emit again must build from the sections as they are now, so the emptied capability
    // section has to show in the second result.
    EXPECT_NE(validateSpirv(module.emit(), "spv1.2"), "");
}

// Beyond validity, this pins choices that a validator cannot judge, since a module with the wrong
// conversion or comparison would still be valid.
TEST(SpirvWriter, EveryTypedFormIsValid)
{
    const WrittenModule module = writeModule(everyTypedForm);
    expectValid(module);
    // Signed conversions and unordered not-equal.
    EXPECT_TRUE(module.has("OpConvertSToF"));
    EXPECT_TRUE(module.has("OpConvertFToS"));
    // The unsigned forms would read a negative integer as a large positive one, so their absence
    // is checked as well as the presence of the signed forms.
    EXPECT_FALSE(module.has("OpConvertUToF"));
    EXPECT_FALSE(module.has("OpConvertFToU"));
    // With a NaN operand the unordered comparison gives true and the ordered one false. Only the
    // unordered form keeps NaN != NaN true, as shader languages expect.
    EXPECT_TRUE(module.has("OpFUnordNotEqual"));
    EXPECT_FALSE(module.has("OpFOrdNotEqual"));
    // Shader modules need structured control flow, so a loop has to announce its merge and
    // continue blocks.
    EXPECT_TRUE(module.has("OpLoopMerge"));
}

// The same program is written with capability words passed in. Only validity is asked for, because
// the other tests look at ids and layout without those words.
TEST(SpirvWriter, ProgramsAssignedByTheGpuRegisterAssignmentAreValid)
{
    expectValid(writeModule(everyTypedForm, kTextCapabilityWords));
}

TEST(SpirvWriter, FixedIdsBoundAndBlobLayout)
{
    const WrittenModule module = writeModule(everyTypedForm);
    const auto ids = definedIds(module.words);
    ASSERT_FALSE(ids.empty());
    // Any unused gap at the top, or an id at or above the bound, would break this equality.
    EXPECT_EQ(module.words[3], *ids.rbegin() + 1);
    // 28 and 42 are holes in the fixed numbering: no instruction may define them, and the golden
    // texts below skip them too.
    EXPECT_EQ(ids.count(28), 0u);
    EXPECT_EQ(ids.count(42), 0u);
    // These three belong together: 35 is the uniform struct, 36 the pointer to it and 46 the
    // variable.
    for (std::uint32_t id : {35u, 36u, 46u}) {
        EXPECT_EQ(ids.count(id), 1u) << id;
    }

    const ShaderBlobHeader header = ShaderBlobHeader::read(module.blob.data());
    EXPECT_EQ(header.usesSeed, 1u);
    // Node inputs 0 and 1, two engine values, one space-1 slot and one
    // space-2 slot; the seed member is not counted.
    EXPECT_EQ(header.uniformCount, 6u);
    EXPECT_EQ(header.samplerCount, 1u);
    EXPECT_EQ(module.subHeader(0), SpirvWriter::kSubHeaderMagic);
    EXPECT_EQ(module.subHeader(3), 0x4444u);
    // The payload ends after "main"; four zero bytes pad it.
    const std::size_t mainAt = SpirvWriter::kModuleOffset + module.subHeader(6);
    EXPECT_EQ(std::string(module.blob.begin() + mainAt, module.blob.begin() + mainAt + 4), "main");
    // The payload is counted from the end of the 32-byte header and stops at the last letter of
    // the name, leaving the zero padding out.
    EXPECT_EQ(header.payloadLength, mainAt + 4 - 32);
    // Unlike the payload length, the hashed range includes the four padding bytes: four for the
    // name and four for the zeros make the 8.
    const XXH128_hash_t hash = XXH3_128bits(module.blob.data() + 32, mainAt + 8 - 32);
    // The header's first hash word is the lowest 32 bits of the 128-bit hash.
    EXPECT_EQ(header.hash[0], static_cast<std::uint32_t>(hash.low64));
    // Symbol table (rows 0 and 1, the engine values), then the sampler mode.
    EXPECT_EQ(wordAt(module.blob, module.blob.size() - 4), (0x14u >> 1) & 0x1F);
}

TEST(SpirvWriter, SeedMemberFirstAndBlockLayout)
{
    // Seed (offset 0), a float node input (4), a float3 (16, 12 bytes).
    const WrittenModule module = writeModule([](IrTestProgram& ir) {
        ir.useSlot(0, 0, 1, 1);
        ir.useSlot(0, 1, 3, 1);
        const std::uint32_t a = ir.load(1, IrKind::NodeInput, 0, F);
        const std::uint32_t b = ir.load(3, IrKind::NodeInput, 4, F);
        // The seed is loaded as an unsigned integer and converted, so it can join the float sum.
        // Using it in the output means the seed member is really read.
        const std::uint32_t s = ir.add(IrOp::IntToFloat, 1, ir.load(1, IrKind::Seed, 0, U));
        ir.store(3, IrKind::Output, ir.add(IrOp::Add, 3, ir.add(IrOp::Add, 3, b, a), s), 0);
        return ir.record(CodeGenFlag::RandomState);
    });
    expectValid(module);
    // A three-component vector is aligned to 16 bytes. The float ends at 4 + 4 = 8, so the vector
    // moves up to 16 and bytes 8 to 15 stay unused.
    EXPECT_TRUE(module.has("OpMemberDecorate %35 0 Offset 0"));
    EXPECT_TRUE(module.has("OpMemberDecorate %35 1 Offset 4"));
    EXPECT_TRUE(module.has("OpMemberDecorate %35 2 Offset 16"));
    // The block size ends with the last member, 16 + 12 = 28, and is not rounded up to 32.
    EXPECT_EQ(module.subHeader(1), 28u);
    // Two node inputs are counted; the seed takes room in the block but not in this count.
    EXPECT_EQ(ShaderBlobHeader::read(module.blob.data()).uniformCount, 2u);
}

// The counterpart of the fixed-id test: a program that reads no uniform must leave out the struct,
// its pointer, its variable, the block decoration and the debug name together.
TEST(SpirvWriter, NoUniformsMeansNoBlock)
{
    const WrittenModule module = writeModule(coordinateToRed);
    expectValid(module);
    const auto ids = definedIds(module.words);
    for (std::uint32_t id : {35u, 36u, 46u}) {
        EXPECT_EQ(ids.count(id), 0u) << id;
    }
    EXPECT_FALSE(module.has("Block"));
    EXPECT_FALSE(module.has("pfx_sl_ubo"));
    EXPECT_EQ(module.subHeader(1), 0u);
    // Only x written: the last value is replicated before the store.
    const auto shuffle = module.text.rfind("OpVectorShuffle");
    ASSERT_NE(shuffle, std::string::npos);
    // Four zero selectors take component x for all four lanes, so a value (r, 0, 0, 0) leaves the
    // shader as (r, r, r, r).
    EXPECT_NE(module.text.find(" 0 0 0 0\n", shuffle), std::string::npos);
    EXPECT_LT(shuffle, module.text.find("OpStore %41"));
}

TEST(SpirvWriter, SamplerBindingFollowsTheTextures)
{
    const WrittenModule module = writeModule([](IrTestProgram& ir) {
        const std::uint32_t texel =
            ir.add(IrOp::Sample, 4, coordinate(ir), kNone, kNone, 2, IrFlag::SamplerLinear | IrFlag::SamplerClamp | F);
        ir.store(4, IrKind::Output, texel, 0);
        // Three textures are recorded although only the last is sampled. The sampler's binding
        // depends on that count, not on which texture is read.
        return ir.record(0x8000, 3);
    });
    expectValid(module);
    // Textures take bindings 0 to 2; the clamp-linear sampler (state 3) 3 + 3.
    EXPECT_TRUE(module.has("OpDecorate %47 Binding 0"));
    // The textures take ids 47 to 49 in order and the sampler the next one, 50.
    EXPECT_TRUE(module.has("OpDecorate %49 Binding 2"));
    EXPECT_TRUE(module.has("OpDecorate %50 Binding 6"));
}

TEST(SpirvWriter, RegistersNotReadAfterALoopBoundaryKeepNoVariable)
{
    const WrittenModule module = writeModule([](IrTestProgram& ir) {
        const std::uint32_t x = ir.add(IrOp::Add, 1, coordinate(ir), coordinate(ir));
        ir.store(1, IrKind::Output, x, 0);
        ir.add(IrOp::LoopBegin, 4, kNone, kNone, kNone, 3);
        // The break's condition takes no operands, so no register from before the loop is read
        // inside it or after it.
        ir.add(IrOp::BreakIf, 1, ir.add(IrOp::Ones, 4, kNone, kNone, kNone, 0, B, true), kNone, kNone, 3);
        ir.add(IrOp::LoopEnd, 4, kNone, kNone, kNone, 3);
        return ir.record(CodeGenFlag::HasLoop);
    });
    expectValid(module);
    // A function variable's line ends in its storage class, so this pattern finds variables only.
    // The pointer types also contain the word Function, but an id follows it there.
    EXPECT_FALSE(module.has("Function\n")) << module.text;
}

// The coordinate's x against 0.5: a loop condition the writer cannot fold.
std::uint32_t xBelowHalf(IrTestProgram& ir)
{
    return ir.add(IrOp::Lt, 1, coordinate(ir), ir.load(1, IrKind::Fixed, 4, F), kNone, 0, B);
}

// Each call adds fresh instructions, so the value belongs to the block being built at that moment.
// The stores below rely on that to place their values in different blocks.
std::uint32_t xPlusHalf(IrTestProgram& ir)
{
    return ir.add(IrOp::Add, 1, coordinate(ir), ir.load(1, IrKind::Fixed, 4, F));
}

TEST(SpirvWriter, OutputChangedUnderControlFlowIsReadThroughItsVariable)
{
    // The output value changed in a block that does not dominate the blocks
    // after it (past a break, inside an inner loop) is still read after the
    // loop: as a value of that block it would not be seen there.
    const struct {
        const char* name;
        Build build;
        // The output's variable takes the entry block's value.
        bool entryValue;
    } cases[] = {
        {"first store past a break",
         [](IrTestProgram& ir) {
             // Nothing is stored before the loop here, so the output's variable must start from
             // the cleared output. The store after the loop touches another component, and so has
             // to keep what the loop wrote.
             ir.add(IrOp::LoopBegin, 4, kNone, kNone, kNone, 3);
             ir.add(IrOp::BreakIf, 1, xBelowHalf(ir), kNone, kNone, 3);
             ir.store(1, IrKind::Output, xPlusHalf(ir), 0);
             ir.add(IrOp::LoopEnd, 4, kNone, kNone, kNone, 3);
             ir.store(1, IrKind::Output, xPlusHalf(ir), 2);
             return ir.record(CodeGenFlag::HasLoop);
         },
         false},
        {"entry store, then one past a break",
         [](IrTestProgram& ir) {
             ir.store(1, IrKind::Output, xPlusHalf(ir), 0);
             ir.add(IrOp::LoopBegin, 4, kNone, kNone, kNone, 3);
             ir.add(IrOp::BreakIf, 1, xBelowHalf(ir), kNone, kNone, 3);
             // Writes a different component from the entry store: a lost update in either
             // direction would show up as a missing component.
             ir.store(1, IrKind::Output, coordinate(ir), 1);
             ir.add(IrOp::LoopEnd, 4, kNone, kNone, kNone, 3);
             return ir.record(CodeGenFlag::HasLoop);
         },
         true},
        {"store in an inner loop",
         [](IrTestProgram& ir) {
             ir.store(1, IrKind::Output, xPlusHalf(ir), 3);
             ir.add(IrOp::LoopBegin, 4, kNone, kNone, kNone, 3);
             // The last argument ties a break and an end to their loop: 4 for this inner loop, 3
             // for the outer one. The store sits two levels deep and is still needed after both.
             ir.add(IrOp::LoopBegin, 4, kNone, kNone, kNone, 4);
             ir.add(IrOp::BreakIf, 1, xBelowHalf(ir), kNone, kNone, 4);
             ir.store(2, IrKind::Output, coordinate(ir), 0);
             ir.add(IrOp::LoopEnd, 4, kNone, kNone, kNone, 4);
             ir.add(IrOp::BreakIf, 1, xBelowHalf(ir), kNone, kNone, 3);
             ir.add(IrOp::LoopEnd, 4, kNone, kNone, kNone, 3);
             return ir.record(CodeGenFlag::HasLoop);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WrittenModule module = writeModule(c.build);
        expectValid(module);
        // The first branch ends the entry block; the variable is stored
        // before it, with the entry value or the cleared output.
        const std::size_t firstBranch = module.text.find("OpBranch ");
        ASSERT_NE(firstBranch, std::string::npos);
        const std::string entry = module.text.substr(0, firstBranch);
        // The last store before the branch is the one whose value enters the loop.
        const std::size_t entryStore = entry.rfind("OpStore");
        ASSERT_NE(entryStore, std::string::npos) << module.text;
        std::istringstream storeLine(entry.substr(entryStore));
        std::string opcode, variable, value;
        storeLine >> opcode >> variable >> value;
        // The line break in front and the equals sign behind restrict the match to the line that
        // defines the value, not one that uses it.
        const std::size_t definition = module.text.find("\n" + value + " = ");
        ASSERT_NE(definition, std::string::npos) << module.text;
        const std::string expected = c.entryValue ? "OpCompositeInsert %11" : "OpConstantComposite %11";
        // The 4 skips the line break and the three characters of the equals sign with its spaces,
        // so the comparison starts at the opcode.
        EXPECT_EQ(module.text.compare(definition + value.size() + 4, expected.size(), expected), 0) << module.text;
        // In the last block the output is loaded from that variable and
        // stored to the output.
        const std::size_t lastLoad = module.text.find("OpLoad %11 " + variable + "\n", module.text.rfind("OpLabel"));
        ASSERT_NE(lastLoad, std::string::npos) << module.text;
        EXPECT_LT(lastLoad, module.text.find("OpStore %41"));
    }
}

TEST(SpirvWriter, ConstantLanesThatDifferStayApart)
{
    const WrittenModule module = writeModule([](IrTestProgram& ir) {
        ir.store(2, IrKind::Output, ir.load(2, IrKind::Fixed, 11, F), 0);
        return ir.record();
    });
    expectValid(module);
    // 0.5 and 0.25, not 0.5 twice.
    EXPECT_TRUE(module.has("OpConstant %2 0.25"));
    // %5 is the two-component float type, so both lanes reach the output as one constant pair.
    EXPECT_TRUE(module.has("OpConstantComposite %5"));
}

// The exact text expected for scaledTexel. With one texture at binding 0, the clamp-linear sampler
// lands on 1 + 3 = 4. The scalar %60 is copied into four lanes before the multiply, and ids from
// 47 on are given out as the program needs them.
const char kScaledTexelText[] = R"(OpCapability SignedZeroInfNanPreserve
OpCapability Shader
OpExtension "SPV_KHR_float_controls"
%45 = OpExtInstImport "GLSL.std.450"
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %39 "main" %41 %44
OpExecutionMode %39 OriginUpperLeft
OpExecutionMode %39 SignedZeroInfNanPreserve 32
OpName %39 "main"
OpName %41 "ocolor0"
OpName %35 "pfx_sl_ubo"
OpDecorate %41 Location 0
OpDecorate %44 Location 1
OpDecorate %47 DescriptorSet 0
OpDecorate %47 Binding 0
OpDecorate %48 DescriptorSet 0
OpDecorate %48 Binding 4
OpDecorate %35 Block
OpMemberDecorate %35 0 Offset 0
OpDecorate %46 DescriptorSet 1
OpDecorate %46 Binding 0
%1 = OpTypeVoid
%2 = OpTypeFloat 32
%3 = OpTypePointer Function %2
%4 = OpTypePointer Uniform %2
%5 = OpTypeVector %2 2
%6 = OpTypePointer Function %5
%7 = OpTypePointer Uniform %5
%8 = OpTypeVector %2 3
%9 = OpTypePointer Function %8
%10 = OpTypePointer Uniform %8
%11 = OpTypeVector %2 4
%12 = OpTypePointer Function %11
%13 = OpTypePointer Uniform %11
%37 = OpTypePointer Input %5
%38 = OpTypePointer Output %11
%14 = OpTypeInt 32 0
%15 = OpTypePointer Function %14
%16 = OpTypePointer Uniform %14
%17 = OpTypeVector %14 2
%18 = OpTypePointer Function %17
%19 = OpTypePointer Uniform %17
%20 = OpTypeVector %14 3
%21 = OpTypePointer Function %20
%22 = OpTypePointer Uniform %20
%23 = OpTypeVector %14 4
%24 = OpTypePointer Function %23
%25 = OpTypePointer Uniform %23
%26 = OpTypeBool
%27 = OpTypePointer Function %26
%29 = OpTypeFunction %1
%30 = OpTypeImage %2 2D 0 0 0 1 Unknown
%31 = OpTypePointer UniformConstant %30
%34 = OpTypeSampledImage %30
%32 = OpTypeSampler
%33 = OpTypePointer UniformConstant %32
%49 = OpConstant %14 0
%35 = OpTypeStruct %2
%36 = OpTypePointer Uniform %35
%46 = OpVariable %36 Uniform
%41 = OpVariable %38 Output
%44 = OpVariable %37 Input
%47 = OpVariable %31 UniformConstant
%48 = OpVariable %33 UniformConstant
%50 = OpConstant %2 0
%51 = OpConstant %14 4294967295
%52 = OpConstantFalse %26
%53 = OpConstantTrue %26
%54 = OpConstantComposite %11 %50 %50 %50 %50
%39 = OpFunction %1 None %29
%40 = OpLabel
%43 = OpLoad %5 %44
%55 = OpLoad %30 %47
%56 = OpLoad %32 %48
%57 = OpSampledImage %34 %55 %56
%58 = OpImageSampleImplicitLod %11 %57 %43
%59 = OpAccessChain %4 %46 %49
%60 = OpLoad %2 %59
%61 = OpCompositeConstruct %11 %60 %60 %60 %60
%62 = OpFMul %11 %58 %61
%63 = OpCompositeExtract %2 %62 0
%64 = OpCompositeInsert %11 %63 %54 0
%65 = OpCompositeExtract %2 %62 1
%66 = OpCompositeInsert %11 %65 %64 1
%67 = OpCompositeExtract %2 %62 2
%68 = OpCompositeInsert %11 %67 %66 2
%69 = OpCompositeExtract %2 %62 3
%70 = OpCompositeInsert %11 %69 %68 3
OpStore %41 %70
OpReturn
OpFunctionEnd
)";

// The whole text is compared, so any change of instruction order or numbering shows here. The body
// adds 0.5 to x, puts the sum in lane 0 of a zero vector and spreads that lane over all four.
// Image and sampler types appear though the program has no texture.
TEST(SpirvWriter, GoldenDisassembly)
{
    const WrittenModule module = writeModule(coordinateToRed);
    const std::string expected = R"(OpCapability SignedZeroInfNanPreserve
OpCapability Shader
OpExtension "SPV_KHR_float_controls"
%45 = OpExtInstImport "GLSL.std.450"
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %39 "main" %41 %44
OpExecutionMode %39 OriginUpperLeft
OpExecutionMode %39 SignedZeroInfNanPreserve 32
OpName %39 "main"
OpName %41 "ocolor0"
OpDecorate %41 Location 0
OpDecorate %44 Location 1
%1 = OpTypeVoid
%2 = OpTypeFloat 32
%3 = OpTypePointer Function %2
%4 = OpTypePointer Uniform %2
%5 = OpTypeVector %2 2
%6 = OpTypePointer Function %5
%7 = OpTypePointer Uniform %5
%8 = OpTypeVector %2 3
%9 = OpTypePointer Function %8
%10 = OpTypePointer Uniform %8
%11 = OpTypeVector %2 4
%12 = OpTypePointer Function %11
%13 = OpTypePointer Uniform %11
%37 = OpTypePointer Input %5
%38 = OpTypePointer Output %11
%14 = OpTypeInt 32 0
%15 = OpTypePointer Function %14
%16 = OpTypePointer Uniform %14
%17 = OpTypeVector %14 2
%18 = OpTypePointer Function %17
%19 = OpTypePointer Uniform %17
%20 = OpTypeVector %14 3
%21 = OpTypePointer Function %20
%22 = OpTypePointer Uniform %20
%23 = OpTypeVector %14 4
%24 = OpTypePointer Function %23
%25 = OpTypePointer Uniform %23
%26 = OpTypeBool
%27 = OpTypePointer Function %26
%29 = OpTypeFunction %1
%30 = OpTypeImage %2 2D 0 0 0 1 Unknown
%31 = OpTypePointer UniformConstant %30
%34 = OpTypeSampledImage %30
%32 = OpTypeSampler
%33 = OpTypePointer UniformConstant %32
%41 = OpVariable %38 Output
%44 = OpVariable %37 Input
%47 = OpConstant %2 0
%48 = OpConstant %14 0
%49 = OpConstant %14 4294967295
%50 = OpConstantFalse %26
%51 = OpConstantTrue %26
%52 = OpConstant %2 0.5
%53 = OpConstantComposite %11 %47 %47 %47 %47
%39 = OpFunction %1 None %29
%40 = OpLabel
%43 = OpLoad %5 %44
%54 = OpCompositeExtract %2 %43 0
%55 = OpFAdd %2 %54 %52
%56 = OpCompositeInsert %11 %55 %53 0
%57 = OpVectorShuffle %11 %56 %56 0 0 0 0
OpStore %41 %57
OpReturn
OpFunctionEnd
)";
    EXPECT_EQ(module.text, expected);
    // Text that matches is still validated, so an updated expectation cannot quietly record an
    // invalid module.
    expectValid(module);
}

// A texel scaled by a node input, through a clamp-linear sampler.
GeneratedProgramInfo scaledTexel(IrTestProgram& ir)
{
    ir.useSlot(0, 0, 1, 1);
    ir.samplerEntry(0x04 | 0x10);
    const std::uint32_t texel =
        ir.add(IrOp::Sample, 4, coordinate(ir), kNone, kNone, 0, IrFlag::SamplerLinear | IrFlag::SamplerClamp | F);
    const std::uint32_t scale = ir.load(1, IrKind::NodeInput, 0, F);
    // The scale has one component and the multiply four, so the writer has to widen it; the golden
    // text shows that step.
    ir.store(4, IrKind::Output, ir.add(IrOp::Mul, 4, texel, scale), 0);
    return ir.record(0x8000, 1);
}

TEST(SpirvWriter, GoldenDisassemblyWithUniformAndSampler)
{
    const WrittenModule module = writeModule(scaledTexel);
    EXPECT_EQ(module.text, kScaledTexelText);
    expectValid(module);
}

} // namespace
