#include "linker/codegen/glsl/glsl_writer.h"

#include "linker/codegen/shader/shader_blob_header.h"
#include "tests/kit/function_graph_writer.h"
#include "tests/kit/ir_interpreter.h"
#include "tests/linker/codegen/codegen_fixture.h"
#include "tests/linker/codegen/glsl/gl_runner.h"
#include "tests/linker/codegen/gpu_capability_words.h"
#include "tests/linker/codegen/shader_test_support.h"
#include "tests/linker/codegen/typed_test_programs.h"
#include "tests/linker/codegen/write_blob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace TypedPrograms;
using Build = std::function<GeneratedProgramInfo(IrTestProgram&)>;

struct WrittenText {
    std::vector<std::uint8_t> blob;
    std::string text;

    bool has(const std::string& piece) const { return text.find(piece) != std::string::npos; }
};

WrittenText writeGlsl(const Build& build, const std::uint32_t* capabilities = nullptr)
{
    WrittenText written{writeBlob<GlslWriter>(build, capabilities), {}};
    written.text = shaderBlobText(written.blob);
    return written;
}

// Compiles every text in one glslangValidator run; returns its complaints.
std::string judgeAll(const std::vector<WrittenText>& texts)
{
    std::vector<std::string> plain;
    for (const WrittenText& text : texts) {
        plain.push_back(text.text);
    }
    return judgeGlsl(plain);
}

// A texture sampled with both filters, one with both address modes, and a
// one-channel texture.
GeneratedProgramInfo samplingForms(IrTestProgram& ir)
{
    ir.samplerEntry(0x02 | 0x04 | 0x08);
    ir.samplerEntry(0x04 | 0x08 | 0x10);
    ir.samplerEntry(0x20 | 0x04 | 0x08);
    const std::uint32_t uv = coordinate(ir);
    const std::uint32_t nearest = ir.add(IrOp::Sample, 4, uv, kNone, kNone, 0, F);
    const std::uint32_t linear = ir.add(IrOp::Sample, 4, uv, kNone, kNone, 0, IrFlag::SamplerLinear | F);
    const std::uint32_t clamped =
        ir.add(IrOp::Sample, 4, uv, kNone, kNone, 1, IrFlag::SamplerLinear | IrFlag::SamplerClamp | F);
    const std::uint32_t grey = ir.add(IrOp::Sample, 4, uv, kNone, kNone, 2, IrFlag::SamplerLinear | F);
    const std::uint32_t sum = ir.add(IrOp::Add, 4, ir.add(IrOp::Add, 4, nearest, linear), ir.add(IrOp::Add, 4, clamped, grey));
    ir.store(2, IrKind::Output, sum, 0);
    return ir.record(0x1000 | 0x2000 | 0x8000, 3);
}

// Literals, an unwritten variable and one stored after it is read.
GeneratedProgramInfo literalsAndVariables(IrTestProgram& ir)
{
    ir.useSlot(3, 0, 1, 1, SlotWord::kRead);
    ir.useSlot(3, 1, 1, 1, SlotWord::kRead | SlotWord::kWritten);
    const std::uint32_t negativeZero = ir.poolConstant(1, 0x80000000, 0x80000000, 0x80000000, 0x80000000, F);
    const std::uint32_t three = ir.poolConstant(1, 0x40400000, 0x40400000, 0x40400000, 0x40400000, F);
    const std::uint32_t unwritten = ir.load(1, IrKind::Variable3, 0, F);
    const std::uint32_t later = ir.load(1, IrKind::Variable3, 4, F);
    const std::uint32_t sum = ir.add(IrOp::Add, 1, ir.add(IrOp::Add, 1, negativeZero, three), ir.add(IrOp::Add, 1, unwritten, later));
    ir.store(1, IrKind::Variable3, sum, 4);
    ir.store(2, IrKind::Output, ir.add(IrOp::UnpackLo32, 2, sum, coordinate(ir), kNone, 0, F), 0);
    return ir.record();
}

TEST(GlslWriter, EveryTextCompiles)
{
    const std::vector<WrittenText> texts = {writeGlsl(everyTypedForm), writeGlsl(coordinateToRed),
                                            writeGlsl(samplingForms), writeGlsl(literalsAndVariables),
                                            writeGlsl(everyTypedForm, kTextCapabilityWords),
                                            writeGlsl(samplingForms, kTextCapabilityWords)};
    REQUIRE_TOOL("glslangValidator");
    EXPECT_EQ(judgeAll(texts), "");
    // The judge can fail: a broken text is refused.
    EXPECT_NE(judgeAll({WrittenText{{}, texts[1].text + "broken"}}), "");
}

TEST(GlslWriter, GoldenTextOfASmallProgram)
{
    const WrittenText written = writeGlsl(coordinateToRed);
    EXPECT_EQ(written.text, "#version 330\n#extension GL_ARB_gpu_shader5 : enable\nin vec2 uv0;\n"
                            "precise out vec4 ocolor0;\n"
                            "void main(){\nvec2 uv1=uv0+vec2(256.0);uv1=uv1-vec2(256.0);\n"
                            " vec4 f0000;\n"
                            "f0000.x=uv1.x+(0.5);\n"
                            "ocolor0.x=f0000.x;\n"
                            "ocolor0.yzw=ocolor0.xxx;\n}\n");
    const ShaderBlobHeader header = ShaderBlobHeader::read(written.blob.data());
    EXPECT_EQ(header.usesSeed, 0u);
    EXPECT_EQ(header.uniformCount, 0u);
    EXPECT_FALSE(written.has("useed"));
}

TEST(GlslWriter, SignedConversionsAndTheEveryFormDeclarations)
{
    const WrittenText written = writeGlsl(everyTypedForm);
    EXPECT_TRUE(written.has("= uint(int(f"));
    EXPECT_TRUE(written.has("=float(int(i"));
    EXPECT_TRUE(written.has("=trunc(f"));
    EXPECT_TRUE(written.has("uniform uint useed;\n"));
    EXPECT_TRUE(written.has("(useed)"));
    EXPECT_EQ(ShaderBlobHeader::read(written.blob.data()).usesSeed, 1u);
    // Node inputs 0 and 1, the engine values, space 1, the space-2 uniform.
    // Engine values in uid order: 0x42 before 0x1234.
    EXPECT_TRUE(written.has("uniform  vec4 u0000;\nuniform  uint u0001;\nuniform  uint u0002;\n"
                            "uniform  vec3 u0003;\nuniform  vec3 u0004;\nuniform  vec2 u0005;\n"));
    // Slot 8 is the coordinate, read as uv1 and not declared.
    EXPECT_EQ(ShaderBlobHeader::read(written.blob.data()).uniformCount, 6u);
    // Colour written in x, y, z and w: no replication.
    EXPECT_FALSE(written.has("ocolor0.yzw=ocolor0.xxx"));
    // The sampler mode word follows the symbol table.
    EXPECT_EQ(wordAt(written.blob, written.blob.size() - 4), (0x14u >> 1) & 0x1F);
}

TEST(GlslWriter, TemporariesOfALoopProgramStartAtZero)
{
    // The loop counter is read at the top of the first round before any
    // store: each temporary of a program with a loop starts at 0 (false).
    const WrittenText written = writeGlsl(everyTypedForm);
    const std::regex declaration("^( vec4|uvec4|bvec4) ([fib])[0-9a-f]{4}(.*)$");
    std::set<std::string> letters;
    std::istringstream lines(written.text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, declaration)) {
            letters.insert(match[2]);
            EXPECT_EQ(match[3].str(), "=" + match[1].str() + "(0);") << line;
        }
    }
    EXPECT_EQ(letters, (std::set<std::string>{"f", "i", "b"}));
    // Without a loop the declarations stay bare (the golden text above).
}

TEST(GlslWriter, SamplingEmulatesNearestClampAndWeights)
{
    const WrittenText written = writeGlsl(samplingForms);
    EXPECT_TRUE(written.has("uniform  vec4 z0000;\n"));
    EXPECT_TRUE(written.has("uniform  vec4 z0001;\n"));
    EXPECT_TRUE(written.has("uniform  vec4 g0002;\n"));
    EXPECT_FALSE(written.has("z0002"));
    EXPECT_TRUE(written.has("=((texture(s0000,z0000.zw*(floor(uv1.xy*z0000.xy)+vec2(0.5)))));\n"));
    EXPECT_TRUE(written.has("=((texture(s0000,uv1.xy)));\n"));
    EXPECT_TRUE(written.has("=((texture(s0001,clamp(uv1.xy,z0001.zw*vec2(0.5,0.5),vec2(1.0,1.0)-z0001.zw*vec2(0.5,0.5)))));\n"));
    EXPECT_TRUE(written.has("=vec4(dot(g0002,texture(s0002,uv1.xy)));\n"));
    // x and y written: no replication.
    EXPECT_FALSE(written.has("ocolor0.yzw"));
}

TEST(GlslWriter, LiteralsAndVariables)
{
    const WrittenText written = writeGlsl(literalsAndVariables);
    EXPECT_TRUE(written.has("(0.0)+(uintBitsToFloat(0x40400000u))"));
    // The unwritten variable reads as zero; the stored one by name, declared
    // with the temporaries at zero (it may be read before its store).
    EXPECT_TRUE(written.has(" vec4(0.0).x+f0005.x"));
    EXPECT_TRUE(written.has(" vec4 f0005= vec4(0);\n"));
    EXPECT_TRUE(written.has("f0005.x=f0002.x;\n"));
}

// x = i - 3.75 at pixel i of 8: negative and positive values, through the
// integer conversions, truncation and rounding.
GeneratedProgramInfo signedConversions(IrTestProgram& ir)
{
    const std::uint32_t scaled = ir.add(IrOp::Mul, 1, coordinate(ir), ir.poolConstant(1, 0x41000000, 0x41000000, 0x41000000, 0x41000000, F));
    const std::uint32_t x = ir.add(IrOp::Sub, 1, scaled, ir.poolConstant(1, 0x40880000, 0x40880000, 0x40880000, 0x40880000, F));
    const std::uint32_t whole = ir.add(IrOp::IntToFloat, 1, ir.add(IrOp::FloatToInt, 1, x));
    ir.store(1, IrKind::Output, whole, 0);
    ir.store(1, IrKind::Output, ir.add(IrOp::Trunc, 1, x), 1);
    ir.store(1, IrKind::Output, x, 2);
    ir.store(1, IrKind::Output, ir.add(IrOp::RoundEven, 1, x), 3);
    return ir.record(CodeGenFlag::PoolUsed);
}

// Mesa is not a tool on PATH but a library: without a context the test is
// skipped, except under CI.
#define REQUIRE_GL(runner)                                                    \
    do {                                                                      \
        if (!(runner).unavailable().empty()) {                                \
            if (isCi()) {                                                     \
                FAIL() << "no OpenGL: " << (runner).unavailable();            \
            }                                                                 \
            GTEST_SKIP() << "no OpenGL: " << (runner).unavailable();          \
        }                                                                     \
    } while (false)

TEST(GlslWriter, EveryTextCompilesUnchangedInMesa)
{
    GlRunner runner;
    REQUIRE_GL(runner);
    const Build builds[] = {everyTypedForm, coordinateToRed, samplingForms, literalsAndVariables, signedConversions};
    for (const Build& build : builds) {
        const WrittenText written = writeGlsl(build);
        EXPECT_EQ(runner.compile(written.text), "") << written.text;
    }
    EXPECT_NE(runner.compile(writeGlsl(coordinateToRed).text + "broken"), "");
}

TEST(GlslWriter, NegativeIntegersDrawnInMesa)
{
    GlRunner runner;
    REQUIRE_GL(runner);
    const GlRun run = runner.draw(writeGlsl(signedConversions).text, 8);
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.pixels.size(), 32u);
    for (int i = 0; i < 8; ++i) {
        const float x = static_cast<float>(i) - 3.75f;
        EXPECT_EQ(run.pixels[4 * i + 0], std::trunc(x)) << i;
        EXPECT_EQ(run.pixels[4 * i + 1], std::trunc(x)) << i;
        EXPECT_EQ(run.pixels[4 * i + 2], x) << i;
        EXPECT_EQ(run.pixels[4 * i + 3], std::floor(x + 0.5f)) << i;
    }
}

// ---------------------------------------------------------------------------
// Programs lowered by the GLSL driver, drawn in Mesa over N x 1 pixels and
// compared with the IR interpreter running the same program at each pixel's
// coordinate.

namespace MesaDriven {

using TestKit::FunctionGraphWriter;
using Op = FunctionNodeOp;
using Type = FunctionValueType;

constexpr int kWidth = 16;

struct DrivenProgram {
    CodegenTest::DriverRig<GlslTarget> rig;
    std::string text;
};

// Lowers the encoded graph as a pixel program for platform 12 and writes it.
void generateGlsl(DrivenProgram& out, const std::vector<std::uint8_t>& encoded)
{
    out.rig.context.gpu = true;
    out.rig.context.openGl = true;
    FunctionGraph graph;
    ByteSpan span(encoded.data(), encoded.size());
    graph.decode(span);
    out.rig.driver.compileGraph(graph, 1, 0);
    TestKit::CodeBuffer block;
    out.rig.driver.generate(block.cursor);
    out.text = shaderBlobText(block.bytes());
}

// The four output words the interpreter gives at pixel i: the coordinate is
// the pixel's centre, as the runner's triangle interpolates it.
std::vector<float> interpretedPixels(const IrProgram& program)
{
    std::vector<float> pixels;
    for (int i = 0; i < kWidth; ++i) {
        TestKit::IrEnvironment environment;
        environment.nodeInputs[8 * 4] = std::bit_cast<std::uint32_t>((static_cast<float>(i) + 0.5f) / kWidth);
        environment.nodeInputs[8 * 4 + 1] = std::bit_cast<std::uint32_t>(0.5f);
        TestKit::IrInterpreter interpreter(program, environment);
        EXPECT_TRUE(interpreter.runByValue()) << interpreter.error();
        for (std::uint32_t k = 0; k < 4; ++k) {
            const auto found = environment.outputs.find(k);
            pixels.push_back(found != environment.outputs.end() ? std::bit_cast<float>(found->second) : 0.0f);
        }
    }
    return pixels;
}

// x = floor(u * 16) - 8: the integers -8 to 7 across the pixels.
std::uint16_t signedPixelIndex(FunctionGraphWriter& g)
{
    const std::uint16_t uv = g.nodeInput(Type::Float2, 8);
    const std::uint16_t u = g.swizzle(Type::Float, uv, TestKit::swizzleSelector({0}));
    const std::uint16_t scaled = g.op(Op::Mul, Type::Float, {u, g.floatConstant(static_cast<float>(kWidth))});
    const std::uint16_t index = g.op(Op::Convert, Type::Int, {scaled});
    return g.op(Op::Sub, Type::Int, {index, g.intConstant(Type::Int, 8)});
}

// pow with negative bases: (-2)^x (the sign follows the parity of x, also
// for negative x), x^3, x^2 and x^0.5 (zero for a negative base).
std::vector<std::uint8_t> powProgram()
{
    FunctionGraphWriter g;
    const std::uint16_t xi = signedPixelIndex(g);
    const std::uint16_t x = g.op(Op::Convert, Type::Float, {xi});
    const std::uint16_t a = g.op(Op::Pow, Type::Float, {g.floatConstant(-2.0f), x});
    const std::uint16_t b = g.op(Op::Pow, Type::Float, {x, g.floatConstant(3.0f)});
    const std::uint16_t c = g.op(Op::Pow, Type::Float, {x, g.floatConstant(2.0f)});
    const std::uint16_t d = g.op(Op::Pow, Type::Float, {x, g.floatConstant(0.5f)});
    g.op(Op::MakeVector, Type::Float4, {a, b, c, d});
    return g.bytes();
}

// Integer division and modulo with negative operands, and a negative
// product converted back to float.
std::vector<std::uint8_t> integerProgram()
{
    FunctionGraphWriter g;
    const std::uint16_t x = signedPixelIndex(g);
    const std::uint16_t three = g.intConstant(Type::Int, 3);
    const std::uint16_t quotient = g.op(Op::Div, Type::Int, {x, three});
    const std::uint16_t remainder = g.op(Op::Mod, Type::Int, {x, three});
    const std::uint16_t product = g.op(Op::Mul, Type::Int, {x, g.intConstant(Type::Int, -5)});
    const std::uint16_t back = g.op(Op::Convert, Type::Float, {product});
    g.op(Op::MakeVector, Type::Float4, {quotient, remainder, back, g.op(Op::Convert, Type::Float, {x})});
    return g.bytes();
}

TEST(GlslDriverInMesa, PowOfNegativeBasesKeepsTheParityOfTheExponent)
{
    GlRunner runner;
    REQUIRE_GL(runner);
    DrivenProgram program;
    generateGlsl(program, powProgram());
    const GlRun run = runner.draw(program.text, kWidth);
    ASSERT_EQ(run.error, "") << program.text;
    const std::vector<float> expected = interpretedPixels(program.rig.program);
    ASSERT_EQ(run.pixels.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        // ln and exp are the GPU's own: magnitudes agree to a few ulp, signs
        // and zeros exactly.
        EXPECT_EQ(std::signbit(run.pixels[k]), std::signbit(expected[k])) << "pixel " << k / 4 << " lane " << k % 4;
        EXPECT_EQ(run.pixels[k] == 0.0f, expected[k] == 0.0f) << "pixel " << k / 4 << " lane " << k % 4;
        EXPECT_NEAR(run.pixels[k], expected[k], 1e-5f * std::max(1.0f, std::fabs(expected[k])))
            << "pixel " << k / 4 << " lane " << k % 4;
    }
    // The interpreter itself: (-2)^-3, (-2)^2 and (-2)^3 at pixels 5, 10, 11.
    EXPECT_NEAR(expected[4 * 5], -0.125f, 1e-6f);
    EXPECT_NEAR(expected[4 * 10], 4.0f, 1e-5f);
    EXPECT_NEAR(expected[4 * 11], -8.0f, 1e-5f);
    EXPECT_NEAR(expected[4 * 6 + 2], 4.0f, 1e-5f) << "(-2)^2";
    EXPECT_EQ(expected[4 * 6 + 3], 0.0f) << "(-2)^0.5";
}

TEST(GlslDriverInMesa, NegativeIntegersGiveTheInterpretersValues)
{
    GlRunner runner;
    REQUIRE_GL(runner);
    DrivenProgram program;
    generateGlsl(program, integerProgram());
    const GlRun run = runner.draw(program.text, kWidth);
    ASSERT_EQ(run.error, "") << program.text;
    const std::vector<float> expected = interpretedPixels(program.rig.program);
    EXPECT_EQ(run.pixels, expected) << program.text;
    // -8 / 3 truncates to -2; -8 * -5 = 40; 7 * -5 = -35.
    EXPECT_EQ(expected[0], -2.0f);
    EXPECT_EQ(expected[2], 40.0f);
    EXPECT_EQ(expected[4 * 15 + 2], -35.0f);
    EXPECT_EQ(expected[3], -8.0f);
}

// A boolean graph input written straight to the float output: the uniform
// is declared bool, so it is read through its mask (all ones for true, as
// the other targets hold a boolean), not assigned as a bool to a float.
TEST(GlslDriverInMesa, BooleanInputWrittenToTheOutputReadsAsItsMask)
{
    GlRunner runner;
    REQUIRE_GL(runner);
    FunctionGraphWriter g;
    g.graphInput(Type::Bool, 7);
    DrivenProgram program;
    generateGlsl(program, g.bytes());
    ASSERT_NE(program.text.find("bool u0000;"), std::string::npos) << program.text;
    for (const bool value : {false, true}) {
        GlDrawInputs inputs;
        inputs.uniforms["u0000"] = {value ? 1u : 0u, 0, 0, 0};
        const GlRun run = runner.draw(program.text, kWidth, 1, inputs);
        ASSERT_EQ(run.error, "") << program.text;
        ASSERT_EQ(run.pixels.size(), std::size_t{4 * kWidth});
        EXPECT_EQ(std::isnan(run.pixels[0]), value) << run.pixels[0];
        EXPECT_EQ(run.pixels[0] == 0.0f, !value) << run.pixels[0];
    }
}

// The coordinate (two lanes) read as four: the text must compile, and the
// lanes past v read v, as the binary shaders' coordinate register does.
TEST(GlslDriverInMesa, CoordinateReadAsFourLanesRepeatsV)
{
    GlRunner runner;
    REQUIRE_GL(runner);
    FunctionGraphWriter g;
    g.nodeInput(Type::Float4, 8);
    DrivenProgram program;
    generateGlsl(program, g.bytes());
    const GlRun run = runner.draw(program.text, kWidth);
    ASSERT_EQ(run.error, "") << program.text;
    ASSERT_EQ(run.pixels.size(), std::size_t{4 * kWidth});
    for (int i = 0; i < kWidth; ++i) {
        const float u = (static_cast<float>(i) + 0.5f) / kWidth;
        const std::vector<float> expected = {u, 0.5f, 0.5f, 0.5f};
        EXPECT_EQ(std::vector<float>(run.pixels.begin() + 4 * i, run.pixels.begin() + 4 * i + 4), expected) << i;
    }
}

// One space-1 variable read first at fewer lanes, then at four: the uniform
// is declared at the first read's lanes, and the wider read takes the lanes
// past them from the last declared one, as the SPIR-V and DXBC shaders do,
// instead of naming lanes the uniform lacks. The output is the narrow
// read's lanes repeated (lowered first) plus the wide read.
TEST(GlslDriverInMesa, VariableReadWiderThanItsDeclarationRepeatsTheLastLane)
{
    struct Case {
        Type narrow;
        const char* declaration;
        std::uint16_t repeat;
        std::vector<float> expected;
    };
    const std::uint16_t xxxx = TestKit::swizzleSelector({0, 0, 0, 0});
    const std::uint16_t xyxy = TestKit::swizzleSelector({0, 1, 0, 1});
    const std::uint16_t xyzx = TestKit::swizzleSelector({0, 1, 2, 0});
    const Case cases[] = {
        {Type::Float, " float u0000;", xxxx, {2.0f, 2.0f, 2.0f, 2.0f}},
        {Type::Float2, " vec2 u0000;", xyxy, {2.0f, 4.0f, 3.0f, 4.0f}},
        {Type::Float3, " vec3 u0000;", xyzx, {2.0f, 4.0f, 6.0f, 4.0f}},
    };
    GlRunner runner;
    REQUIRE_GL(runner);
    for (const Case& c : cases) {
        FunctionGraphWriter g;
        const std::uint16_t narrow = g.getVariable(1, c.narrow, 0);
        const std::uint16_t wide = g.getVariable(1, Type::Float4, 0);
        g.op(Op::Add, Type::Float4, {g.swizzle(Type::Float4, narrow, c.repeat), wide});
        DrivenProgram program;
        generateGlsl(program, g.bytes());
        EXPECT_NE(program.text.find(c.declaration), std::string::npos) << program.text;
        GlDrawInputs inputs;
        inputs.uniforms["u0000"] = {std::bit_cast<std::uint32_t>(1.0f), std::bit_cast<std::uint32_t>(2.0f),
                                    std::bit_cast<std::uint32_t>(3.0f), std::bit_cast<std::uint32_t>(4.0f)};
        const GlRun run = runner.draw(program.text, kWidth, 1, inputs);
        ASSERT_EQ(run.error, "") << program.text;
        ASSERT_EQ(run.pixels.size(), std::size_t{4 * kWidth});
        EXPECT_EQ(std::vector<float>(run.pixels.begin(), run.pixels.begin() + 4), c.expected) << program.text;
    }
}

} // namespace MesaDriven

} // namespace
