/*
 * Builds GLSL fragment source around statements supplied by the base text writer. The constructor
 * must run first, since it puts out the blob header, the uniform declarations and the opening of
 * main; finish closes main and appends the tables. In between, texture lookups go through
 * writeSampleExpression. The sampler-list entry bits tie the three together: they select the
 * helper uniforms declared, the shape of each lookup and the mode word stored at the end.
 */
#include "linker/codegen/glsl/glsl_writer.h"

#include "linker/codegen/shader/shader_ir.h"
#include "linker/codegen/glsl/glsl_syntax.h"
#include "linker/codegen/shader/shader_blob_header.h"
#include "linker/codegen/shader/shader_value_type.h"
#include "linker/function/ir_program.h"
#include "linker/image/image_cursor.h"

namespace {

// Needs the whole mask: entry 0x02 against mask 0x06 fails, where a plain non-zero test would
// pass.
bool hasBoth(std::uint32_t entry, std::uint32_t bits) { return (entry & bits) == bits; }

} // namespace

GlslWriter::GlslWriter(const void*, ImageCursor& cursor, const GeneratedProgramInfo& record, IrProgram& program)
    : ShaderTextWriter(kGlslSyntax, cursor, record, program)
{
    const SymbolTable& symbols = program.symbols;
    ShaderBlobHeader header;
    header.usesSeed = frame_.usesSeed;
    header.uniformCount = uniformCount();
    header.samplerCount = static_cast<std::uint32_t>(program.samplers.size());
    header.write(cursor);

    text("#version 330\n#extension GL_ARB_gpu_shader5 : enable\nin vec2 uv0;\nprecise out vec4 ocolor0;\n");
    const auto& samplers = program.samplers;
    for (std::uint32_t i = 0; i < samplers.size(); ++i) {
        text("uniform sampler2D ");
        hexName('s', i);
        text(";\n");
    }
    for (std::uint32_t i = 0; i < samplers.size(); ++i) {
        if ((samplers[i] & kWeighted) != 0) {
            text("uniform  vec4 ");
            hexName('g', i);
            text(";\n");
        }
        // These conditions must cover the ones in writeSampleExpression, which names this uniform
        // for emulated nearest or clamp; otherwise the shader would use an undeclared name.
        if (hasBoth(samplers[i], kRepeat | kClamp) || hasBoth(samplers[i], kNearest | kLinear)) {
            text("uniform  vec4 ");
            hexName('z', i);
            text(";\n");
        }
    }
    if (frame_.usesSeed != 0) {
        text("uniform uint useed;\n");
    }
    const auto declare = [&](std::uint32_t number, std::uint32_t type, std::uint32_t count) {
        text("uniform ");
        typeName(type == ShaderType::None ? ShaderType::Float : type, count);
        text(" ");
        hexName('u', number);
        text(";\n");
    };
    for (unsigned row = 0; row < 3; ++row) {
        // Section 1 belongs to the symbol list, declared after row 0, so rows 0, 1, 2 map to
        // sections 0, 2, 3.
        const unsigned section = row == 0 ? 0 : row + 1;
        for (const SlotWord& slot : symbols.rows[row].slots) {
            if (isSlotWordUsed(slot) && slot.flags != SlotWord::kGlobal) {
                declare(uniformBase(section) + slot.id, slot.typeCode, slot.components);
            }
        }
        if (row == 0) {
            for (std::uint32_t i = 0; i < symbols.list.size(); ++i) {
                declare(uniformBase(1) + i, symbols.list[i].typeCode, symbols.list[i].components);
            }
        }
    }
    // Adding and subtracting 256 rounds a coordinate in 0 to 1 to a multiple of 1/32768, the float
    // spacing just above 256. The precise output keeps the compiler from cancelling the pair.
    text("void main(){\nvec2 uv1=uv0+vec2(256.0);uv1=uv1-vec2(256.0);\n");
    declareTemporaries();
}

// Texture lookups: channel weights for one-channel textures, nearest
// filtering emulated on textures also sampled linearly, clamping emulated on
// textures also sampled with repeat.
void GlslWriter::writeSampleExpression(const IrInstruction& sample)
{
    const std::uint32_t texture = sample.imm;
    const std::uint32_t entry = texture < program_.samplers.size() ? program_.samplers[texture] : 0;
    const bool linear = (sample.flags & IrFlag::SamplerLinear) != 0;
    const bool clamp = (sample.flags & IrFlag::SamplerClamp) != 0;
    if ((entry & kWeighted) != 0) {
        text("vec4(dot(");
        hexName('g', texture);
        text(",");
    } else {
        // Opens two parentheses like the weighted branch, so one shared tail closes either form.
        text("((");
    }
    text("texture(");
    hexName('s', texture);
    text(",");
    // Snaps to the texel centre. With xy = 4 and zw = 0.25, coordinate 0.3 gives floor(1.2) = 1,
    // then 1.5 * 0.25 = 0.375.
    const bool emulateNearest = !linear && hasBoth(entry, kNearest | kLinear);
    if (emulateNearest) {
        hexName('z', texture);
        text(".zw*(floor(");
    }
    // Limits the coordinate to half a texel inside each edge, 0.125 to 0.875 when zw is 0.25, so
    // linear filtering cannot blend in the opposite edge under repeat.
    if (clamp && hasBoth(entry, kRepeat | kClamp)) {
        text("clamp(");
        operand(sample, 0, ShaderType::Float, 2);
        text(",");
        hexName('z', texture);
        text(".zw*vec2(0.5,0.5),vec2(1.0,1.0)-");
        hexName('z', texture);
        text(".zw*vec2(0.5,0.5))");
    } else {
        operand(sample, 0, ShaderType::Float, 2);
    }
    if (emulateNearest) {
        text("*");
        hexName('z', texture);
        text(".xy)+vec2(0.5))");
    }
    text(")))");
}

void GlslWriter::finish()
{
    finishText("\n}\n");
    const SymbolTable& symbols = program_.symbols;
    cursor_.reserve(symbols.writtenSize() + 4 * program_.samplers.size());
    symbols.write(cursor_);
    for (std::uint32_t entry : program_.samplers) {
        // Drops bit 0 and moves the five mode bits down: 0x36 is stored as 0x1B.
        cursor_.put(entry >> 1 & 0x1F);
    }
    program_.constants.resize(frame_.poolLength);
    program_.registerUse.clear();
}
