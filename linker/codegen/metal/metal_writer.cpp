/*
 * Writes a pixel program as Metal text straight into the image, using the emission steps inherited
 * from ShaderTextWriter. Construction emits the blob header, sub-header, samplers, texture and
 * uniform structs and the opening of main0; finish closes and seals the text and appends the
 * symbol table. The statements written in between rely on sampler and uniform names settled during
 * construction, so the three stages must run in that order.
 */
#include "linker/codegen/metal/metal_writer.h"

#include "linker/codegen/shader/shader_ir.h"
#include "linker/codegen/metal/metal_syntax.h"
#include "linker/codegen/shader/shader_blob_header.h"
#include "linker/codegen/shader/shader_value_type.h"
#include "linker/function/ir_program.h"
#include "linker/image/image_cursor.h"

#include <algorithm>
#include <vector>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Sampler declarations by state: repeat-nearest, repeat-linear,
// clamp-nearest, clamp-linear.
constexpr std::string_view kSamplerStates[4] = {
    "(address::repeat       , filter::nearest);\n",
    "(address::repeat       , filter::linear );\n",
    "(address::clamp_to_edge, filter::nearest);\n",
    "(address::clamp_to_edge, filter::linear );\n",
};

} // namespace

MetalWriter::MetalWriter(const void*, ImageCursor& cursor, const GeneratedProgramInfo& record, IrProgram& program)
    : ShaderTextWriter(kMetalSyntax, cursor, record, program)
{
    ShaderBlobHeader header;
    header.usesSeed = frame_.usesSeed;
    header.uniformCount = uniformCount();
    header.samplerCount = static_cast<std::uint32_t>(program.samplers.size());
    header.write(cursor);
    // These 12 bytes already belong to the hashed payload. The zero holds the place of the uniform
    // block size at blob offset 36 (32 header bytes plus 4 for the magic) and stays zero when no
    // uniform struct is written.
    cursor.reserve(12);
    cursor.put(kSubHeaderMagic);
    cursor.put(std::uint32_t{0});
    cursor.put(header.samplerCount);

    text("#include <metal_stdlib>\nusing namespace metal;\n#pragma METAL fp math_mode(safe)\n"
         "#pragma METAL fp contract(off)\nstruct _i { float2 uv0 [[user(locn1)]]; };\n"
         "struct _o { float4 o0 [[color(0)]]; };\n");
    std::uint32_t next = 0;
    for (std::uint32_t state = 0; state < 4; ++state) {
        if ((frame_.flags & CodeGenFlag::SamplerStateBase << state) == 0) {
            continue;
        }
        // Used states are numbered without gaps: with only states 1 and 3 flagged, state 1 becomes
        // s0000 and state 3 becomes s0001. writeSampleExpression looks the number up here.
        samplerNumber_[state] = next;
        text("constexpr sampler s000");
        text({&kHexDigits[next & 0xF], 1});
        text(kSamplerStates[state]);
        ++next;
    }
    if (frame_.textureCount != 0) {
        text("struct _d {\n");
        for (std::uint32_t i = 0; i < frame_.textureCount; ++i) {
            text("texture2d<float> ");
            hexName('t', i);
            text(" [[id(");
            hexConstant(i);
            text(")]];\n");
        }
        text("};\n");
    }
    const bool uniforms = frame_.usesSeed != 0 || uniformCount() != 0;
    if (uniforms) {
        writeUniformStruct();
    }
    text("fragment _o main0(_i i [[stage_in]]");
    if (frame_.textureCount != 0) {
        text(",constant _d& d [[buffer(0)]]");
    }
    if (uniforms) {
        text(",constant _u& u [[buffer(1)]]");
    }
    // Adding and subtracting 256 rounds a coordinate between 0 and 256 to a multiple of 1/32768,
    // the spacing of floats from 256 to 512. The safe math mode set above keeps the compiler from
    // cancelling the two steps.
    text(") {\nstruct _o o={};\nfloat2 uv1=i.uv0+float2(256.0);uv1=uv1-float2(256.0);\n");
    declareTemporaries();
}

// Members in each section's index order, at Metal's offsets: two components
// align to 8 bytes, three and four to 16 (three take 16 bytes).
void MetalWriter::writeUniformStruct()
{
    const SymbolTable& symbols = program_.symbols;
    text("struct _u {\n");
    std::uint32_t offset = 0;
    if (frame_.usesSeed != 0) {
        text("uint useed;\n");
        offset = 4;
    }
    const auto member = [&](std::uint32_t number, std::uint32_t type, std::uint32_t count) {
        count = std::clamp<std::uint32_t>(count, 1, 4);
        const std::uint32_t alignment = count == 1 ? 4 : count == 2 ? 8 : 16;
        // Rounds up to the alignment before adding the size: after the seed at 0 to 4, a
        // three-component member starts at 16 and ends at 32, and a scalar after it ends at 36.
        offset = (offset + alignment - 1) & ~(alignment - 1);
        offset += count == 3 ? 16 : 4 * count;
        typeName(type == ShaderType::None ? ShaderType::Float : type, count);
        text(" ");
        hexName('u', number);
        text(";\n");
    };
    const auto section = [&](const SlotRow& row, std::uint32_t base) {
        for (const SlotWord* slot : uniformSlotsInIndexOrder(row)) {
            member(base + slot->id, slot->typeCode, slot->components);
        }
    };
    section(symbols.rows[0], uniformBase(0));
    for (std::uint32_t i = 0; i < symbols.list.size(); ++i) {
        member(uniformBase(1) + i, symbols.list[i].typeCode, symbols.list[i].components);
    }
    section(symbols.rows[1], uniformBase(2));
    section(symbols.rows[2], uniformBase(3));
    text("};\n");
    const std::uint64_t end = cursor_.position();
    // The size is known only after the last member, so it is patched back here. This has to happen
    // before sealing, because the hash covers it.
    cursor_.setPosition(frame_.blobStart + kBlockSizeOffset);
    cursor_.put(offset);
    cursor_.setPosition(end);
}

void MetalWriter::writeSampleExpression(const IrInstruction& sample)
{
    text("d.");
    hexName('t', sample.imm);
    text(".sample(");
    hexName('s', samplerNumber_[samplerStateOf(sample.flags)]);
    text(",");
    operand(sample, 0, ShaderType::Float, 2);
    text(")");
}

void MetalWriter::finish()
{
    // The symbol table is written after sealing, so neither the hash nor the payload length covers
    // it.
    finishText("\nreturn o;\n}\n");
    const SymbolTable& symbols = program_.symbols;
    cursor_.reserve(symbols.writtenSize());
    symbols.write(cursor_);
    program_.constants.resize(frame_.poolLength);
    program_.registerUse.clear();
}
