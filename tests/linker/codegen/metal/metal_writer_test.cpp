/*
 * Each test builds a small IR program through a callback, has MetalWriter turn it into a shader
 * blob, and compares the Metal source inside that blob with expected text. writeMetal is the
 * common path: it keeps the whole blob for checks on header words and cuts out the source for
 * checks on wording. One test compares the complete source; the others look for pieces, so they
 * leave details such as most register numbers open. Together they cover uniform layout, the
 * sharing of samplers, the texture struct and the spelling of typed operations.
 */
#include "linker/codegen/metal/metal_writer.h"

#include "linker/codegen/shader/shader_blob_header.h"
#include "tests/linker/codegen/shader_test_support.h"
#include "tests/linker/codegen/typed_test_programs.h"
#include "tests/linker/codegen/write_blob.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace TypedPrograms;
using Build = std::function<GeneratedProgramInfo(IrTestProgram&)>;

// Holds the blob next to the text cut from it, because some facts, such as the uniform block size,
// are read from words outside the text.
struct WrittenText {
    std::vector<std::uint8_t> blob;
    std::string text;

    // Matches a piece anywhere, so a hit says nothing about how often or where it occurs; tests
    // that care about order put neighbouring lines into one piece.
    bool has(const std::string& piece) const { return text.find(piece) != std::string::npos; }
    std::uint32_t blockSize() const { return wordAt(blob, MetalWriter::kBlockSizeOffset); }
};

WrittenText writeMetal(const Build& build)
{
    WrittenText written{writeBlob<MetalWriter>(build), {}};
    const ShaderBlobHeader header = ShaderBlobHeader::read(written.blob.data());
    // The payload starts at byte 32 with a 12-byte sub-header, so the text starts at 44.
    // payloadLength counts from byte 32 and includes the sub-header: a length of 112 gives the 100
    // bytes from 44 up to 144. A length below 12 would turn the range around.
    written.text.assign(written.blob.begin() + 44, written.blob.begin() + 32 + header.payloadLength);
    return written;
}

const char kPrelude[] = "#include <metal_stdlib>\nusing namespace metal;\n#pragma METAL fp math_mode(safe)\n"
                        "#pragma METAL fp contract(off)\nstruct _i { float2 uv0 [[user(locn1)]]; };\n"
                        "struct _o { float4 o0 [[color(0)]]; };\n";

TEST(MetalWriter, NoTexturesNoUniformsGoldenText)
{
    const WrittenText written = writeMetal(coordinateToRed);
    // The comparison is exact, so a changed space or line break fails here. The program writes
    // only red, and the yzw line copies it to the other components.
    EXPECT_EQ(written.text, std::string(kPrelude) +
                                "fragment _o main0(_i i [[stage_in]]) {\nstruct _o o={};\n"
                                "float2 uv1=i.uv0+float2(256.0);uv1=uv1-float2(256.0);\n"
                                "float4 f0000;\n"
                                "f0000.x=uv1.x+(0.5);\n"
                                "o.o0.x=f0000.x;\n"
                                "o.o0.yzw=o.o0.xxx;\nreturn o;\n}\n");
    EXPECT_EQ(wordAt(written.blob, 32), MetalWriter::kSubHeaderMagic);
    EXPECT_EQ(written.blockSize(), 0u);
}

TEST(MetalWriter, UniformLayoutInIndexOrderWithMetalAlignment)
{
    // The slots are made in the opposite order to their numbers, which tells index order apart
    // from slot order in the declared struct.
    const WrittenText written = writeMetal([](IrTestProgram& ir) {
        // Slot 3 is made first, so it has index 0 and is declared first.
        ir.useSlot(0, 3, 1, 1);
        ir.useSlot(0, 1, 3, 1);
        // Input addresses count components, four to a slot: 12 is slot 3 and 4 is slot 1.
        const std::uint32_t a = ir.load(1, IrKind::NodeInput, 12, F);
        const std::uint32_t b = ir.load(3, IrKind::NodeInput, 4, F);
        ir.store(3, IrKind::Output, ir.add(IrOp::Add, 3, b, a), 0);
        return ir.record();
    });
    EXPECT_TRUE(written.has("struct _u {\nfloat  u0000;\nfloat3 u0001;\n};\n"));
    // The float3 starts at 16 and takes 16 bytes; the size is its end.
    EXPECT_EQ(written.blockSize(), 32u);
    EXPECT_TRUE(written.has(",constant _u& u [[buffer(1)]]) {"));
    // A program without textures gets no texture struct and no parameter for one.
    EXPECT_FALSE(written.has("_d"));
    // The one-component operand stays bare, as Metal spreads a scalar over the three components of
    // the other operand.
    EXPECT_TRUE(written.has("f0000.xyz=u.u0001.xyz+u.u0000;\n"));
}

TEST(MetalWriter, OneSamplerForOneStateAndTheTextureStruct)
{
    const WrittenText written = writeMetal([](IrTestProgram& ir) {
        ir.samplerEntry(0x04 | 0x08);
        const std::uint32_t texel = ir.add(IrOp::Sample, 4, coordinate(ir), kNone, kNone, 0, IrFlag::SamplerLinear | F);
        ir.store(4, IrKind::Output, texel, 0);
        return ir.record(0x2000, 1);
    });
    EXPECT_TRUE(written.has("constexpr sampler s0000(address::repeat       , filter::linear );\n"
                            "struct _d {\ntexture2d<float> t0000 [[id(0x00000000u)]];\n};\n"));
    // The texture is reached through the argument struct, while the sampler is a constant in the
    // source and takes no binding.
    EXPECT_TRUE(written.has("f0000.xyzw=d.t0000.sample(s0000,uv1.xy);\n"));
    EXPECT_TRUE(written.has(",constant _d& d [[buffer(0)]]) {"));
    EXPECT_FALSE(written.has("struct _u"));
    // No sampler mode words after the symbol table: the blob ends at its padding.
    EXPECT_EQ(written.blob.size() % 4, 0u);
}

TEST(MetalWriter, TexturesSampledInOneStateShareOneSampler)
{
    // Two textures, both through repeat-linear, and one clamp-nearest
    // lookup: two samplers, numbered in state order.
    const WrittenText written = writeMetal([](IrTestProgram& ir) {
        ir.samplerEntry(0x04 | 0x08);
        ir.samplerEntry(0x04 | 0x08 | 0x10);
        const std::uint32_t a = ir.add(IrOp::Sample, 4, coordinate(ir), kNone, kNone, 0, IrFlag::SamplerLinear | F);
        const std::uint32_t b = ir.add(IrOp::Sample, 4, coordinate(ir), kNone, kNone, 1, IrFlag::SamplerLinear | F);
        const std::uint32_t c = ir.add(IrOp::Sample, 4, coordinate(ir), kNone, kNone, 1, IrFlag::SamplerClamp | F);
        // Adding all three lookups makes the output depend on each of them.
        ir.store(4, IrKind::Output, ir.add(IrOp::Add, 4, ir.add(IrOp::Add, 4, a, b), c), 0);
        return ir.record(0x2000 | 0x4000, 2);
    });
    EXPECT_TRUE(written.has("constexpr sampler s0000(address::repeat       , filter::linear );\n"
                            "constexpr sampler s0001(address::clamp_to_edge, filter::nearest);\n"
                            "struct _d {\n"))
        << written.text;
    EXPECT_EQ(written.text.find("constexpr sampler s0002"), std::string::npos);
    // These pieces begin at the equals sign, so the destination register may change without
    // failing the test. The second texture appears with both samplers, which shows that samplers
    // follow the state and not the texture.
    EXPECT_TRUE(written.has("=d.t0000.sample(s0000,uv1.xy);\n"));
    EXPECT_TRUE(written.has("=d.t0001.sample(s0000,uv1.xy);\n"));
    EXPECT_TRUE(written.has("=d.t0001.sample(s0001,uv1.xy);\n"));
}

TEST(MetalWriter, EveryFormUsesMetalSpellings)
{
    // One program with many typed forms is enough here, since only the spelling of each form is
    // checked and not its result.
    const WrittenText written = writeMetal(everyTypedForm);
    EXPECT_TRUE(written.has("struct _u {\nuint useed;\n"));
    EXPECT_TRUE(written.has("(u.useed)"));
    EXPECT_TRUE(written.has("uint4  b"));
    EXPECT_TRUE(written.has("=rsqrt(f"));
    EXPECT_TRUE(written.has("=fast::min("));
    EXPECT_TRUE(written.has("=round(f"));
    EXPECT_TRUE(written.has("=as_type<uint>(f"));
    EXPECT_TRUE(written.has("=float (int(i"));
    EXPECT_TRUE(written.has("=uint  (int(f"));
    EXPECT_TRUE(written.has("d.t0000.sample(s0000,"));
    // This is the GLSL name for a bit cast, which Metal writes as as_type; finding it would mean
    // that a GLSL spelling got through.
    EXPECT_FALSE(written.has("uintBitsToFloat"));
    EXPECT_FALSE(written.has("ocolor0"));
}

} // namespace
