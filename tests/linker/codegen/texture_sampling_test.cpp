// Texture sampling on the CPU targets against a reference bilinear sampler
// over image tables the test builds (linear rows on GPU-platform builds,
// tiles of 4 by 16 on CPU-platform builds), and the sample instruction with
// the node's adaptation on the GPU targets.
#include "codegen_fixture.h"

#include "linker/base/linker_allocator.h"
#include "linker/codegen/core/code_gen_base.h"
#include "tests/kit/code_buffer.h"
#include "tests/kit/jit_harness.h"
#include "tests/kit/jit_program_run.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace CodegenTest;
using Op = FunctionNodeOp;
using Type = FunctionValueType;

// An image: raw texel values (0-255, 0-65535 or floats), channels
// interleaved; sizes are powers of two.
struct TestImage {
    // The default size makes two tiles across and two down in a tiled table. Tiling needs a width
    // of at least 4 and a height of at least 16, or elementIndex would reach past the end of the
    // table.
    std::uint32_t width = 8;
    std::uint32_t height = 32;
    bool colour = true;
    // Texel format: 0 8-bit, 1 16-bit, 2 float.
    std::uint32_t format = 0;
    std::vector<float> texels;

    std::uint32_t channels() const { return colour ? 4 : 1; }
    float texel(std::uint32_t x, std::uint32_t y, std::uint32_t c) const
    {
        return texels[(static_cast<std::size_t>(y) * width + x) * channels() + c];
    }
};

// Exact for powers of two, so 8 gives 3. It counts trailing zeros, and any other size would yield
// a wrong shift: 12 would give 2.
std::uint32_t log2Of(std::uint32_t n) { return static_cast<std::uint32_t>(std::countr_zero(n)); }

// Element index of texel (x, y): rows, or tiles of 4 columns by 16 rows.
std::uint32_t elementIndex(const TestImage& image, std::uint32_t x, std::uint32_t y, bool tiled)
{
    // Or can stand for addition because x is below the width and shares no bit with the shifted y.
    // Texel (5, 17) of an 8-wide image is 5 | 136 = 141.
    if (!tiled) {
        return x | y << log2Of(image.width);
    }
    // The low two bits of x and the low four of y pick one of 64 texels in a tile; the rest picks
    // the tile. Texel (5, 17) of an 8-wide image is 1 | 4 | 64 | 128 = 197: third row of the sum
    // is the second tile column, the last term the second row of tiles.
    return (x & 3u) | (y & 15u) << 2 | (x & ~3u) << 4 | (y & ~15u) << log2Of(image.width);
}

TestKit::IrImage imageTable(const TestImage& image, bool tiled)
{
    TestKit::IrImage table;
    TestKit::describeImage(table, image.width, image.height);
    // The format number doubles as a shift, giving 1, 2 or 4 bytes a channel. A colour float texel
    // takes 16 bytes, a one-channel 16-bit texel 2.
    const std::uint32_t bytes = (1u << image.format) * image.channels();
    table.pixels.assign(static_cast<std::size_t>(image.width) * image.height * bytes, 0);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            std::uint8_t* at = table.pixels.data() + static_cast<std::size_t>(elementIndex(image, x, y, tiled)) * bytes;
            for (std::uint32_t c = 0; c < image.channels(); ++c) {
                const float value = image.texel(x, y, c);
                if (image.format == 0) {
                    // The integer casts lose nothing because makeImage stores whole numbers within
                    // range. A fraction would be cut off in the table but kept by referenceSample,
                    // and the two would disagree.
                    at[c] = static_cast<std::uint8_t>(value);
                } else if (image.format == 1) {
                    const auto word = static_cast<std::uint16_t>(value);
                    std::memcpy(at + 2 * c, &word, 2);
                } else {
                    std::memcpy(at + 4 * c, &value, 4);
                }
            }
        }
    }
    return table;
}

struct Sampler {
    bool filter = false;
    bool clamp = false;
    bool gpuPlatform = false;
    bool openGl = false;
};

// The reference: texel position, wrap or clamp, bilinear weights and the
// scale of the integer formats, in the generated code's operation order.
std::vector<float> referenceSample(const TestImage& image, float u, float v, const Sampler& s)
{
    float p[2] = {u * static_cast<float>(image.width), v * static_cast<float>(image.height)};
    const std::uint32_t sizes[2] = {image.width, image.height};
    std::int32_t i0[2];
    std::int32_t i1[2];
    float weight[2];
    for (int axis = 0; axis < 2; ++axis) {
        // Bilinear sampling moves back half a texel so that weights are measured from texel
        // centres. Adding 0.0 in the nearest case turns -0.0 into +0.0, which keeps the sign test
        // below from moving it down to texel -1.
        p[axis] = s.filter ? p[axis] - 0.5f : p[axis] + 0.0f;
        // Truncation and one step down for a negative sign, which is not quite floor: -2.8 becomes
        // -3 as expected, but exactly -1.0 becomes -2.
        i0[axis] = static_cast<std::int32_t>(p[axis]) + (std::signbit(p[axis]) ? -1 : 0);
        // Taken before the index is wrapped or clamped, since the weight is the distance from the
        // unplaced texel. It is 0.2 for -2.8 and 1.0 for exactly -1.0, where bilinear mixing
        // therefore still lands on texel -1.
        weight[axis] = p[axis] - static_cast<float>(i0[axis]);
        i1[axis] = i0[axis] + 1;
        const auto place = [&](std::int32_t i) {
            const auto mask = static_cast<std::int32_t>(sizes[axis] - 1);
            // On an axis of 8, index -3 clamps to 0 or wraps to 5, and index 8 clamps to 7 or
            // wraps to 0. After a clamp the mask changes nothing; when wrapping it needs the size
            // to be a power of two.
            if (s.clamp) {
                i = i < 0 ? 0 : (i > mask ? mask : i);
            }
            return static_cast<std::uint32_t>(i & mask);
        };
        i0[axis] = static_cast<std::int32_t>(place(i0[axis]));
        i1[axis] = static_cast<std::int32_t>(place(i1[axis]));
    }
    const auto x0 = static_cast<std::uint32_t>(i0[0]);
    const auto x1 = static_cast<std::uint32_t>(i1[0]);
    const auto y0 = static_cast<std::uint32_t>(i0[1]);
    const auto y1 = static_cast<std::uint32_t>(i1[1]);
    // The integer scales below are written as bit patterns because the tests compare for exact
    // equality, down to the last bit. The 16-bit scale differs between the two platforms.
    float scale = 1.0f;
    if (image.format == 0) {
        scale = std::bit_cast<float>(0x3B808081u);
    } else if (image.format == 1) {
        scale = std::bit_cast<float>(s.gpuPlatform ? 0x37800080u : 0x38000100u);
    }
    std::vector<float> out(image.channels());
    for (std::uint32_t c = 0; c < image.channels(); ++c) {
        // OpenGL's order swaps channels 0 and 2 of 8-bit colour and leaves 1 and 3 in place. The
        // table is built unswapped, so the swap has to happen in sampling.
        const std::uint32_t from = s.openGl && image.colour && image.format == 0 && c != 1 && c != 3 ? 2 - c : c;
        float r = image.texel(x0, y0, from);
        if (s.filter) {
            const float fx = weight[0];
            const float fy = weight[1];
            // Mixes along x in both rows and then along y. An algebraically equal form, such as a
            // + (b - a) * fx, could round differently and break the exact comparison.
            const float top = r * (1.0f - fx) + image.texel(x1, y0, from) * fx;
            const float bottom = image.texel(x0, y1, from) * (1.0f - fx) + image.texel(x1, y1, from) * fx;
            r = top * (1.0f - fy) + bottom * fy;
        }
        out[c] = image.format == 2 ? r : r * scale;
    }
    return out;
}

TestImage makeImage(bool colour, std::uint32_t format)
{
    TestImage image;
    image.colour = colour;
    image.format = format;
    // The largest raw value of the format. Float texels have 1.0 taken off below and so run from
    // -1.0 to 2.0, which covers negative values and values above one.
    const float top = format == 0 ? 255.0f : format == 1 ? 65535.0f : 3.0f;
    for (std::uint32_t k = 0; k < image.width * image.height * image.channels(); ++k) {
        // The product wraps modulo 2^32, which is defined for unsigned numbers, so an image is the
        // same in every run. For k = 1 the remainder is 761, and an 8-bit texel becomes floor(761
        // / 999 * 255) = 194.
        const float raw = static_cast<float>((k * 2654435761u) % 1000u) / 999.0f * top;
        image.texels.push_back(format == 2 ? raw - 1.0f : std::floor(raw));
    }
    return image;
}

// Destroys a driver made with makeCodeGenDriver.
struct MadeDriver {
    explicit MadeDriver(CodeGenDriver* made) : driver(made) {}
    ~MadeDriver() { linkerDelete(driver); }
    MadeDriver(const MadeDriver&) = delete;
    MadeDriver& operator=(const MadeDriver&) = delete;
    // The cast is unchecked and relies on makeCodeGenDriver having made a CodeGenBase.
    CodeGenBase* operator->() const { return static_cast<CodeGenBase*>(driver); }
    CodeGenDriver* driver;
};

struct CpuTarget {
    const char* name;
    CodeGenTarget target;
    std::uint32_t sse41;
    // x86 mode word (bit 0 64-bit); ignored for ARM64.
    std::uint32_t mode;
};

class CpuSampling : public testing::TestWithParam<CpuTarget> {};

// The node's pixel depth for a format on each kind of build.
std::uint32_t depthFor(std::uint32_t format, bool colour, bool gpuPlatform)
{
    // Here the depth is the format itself. In the remaining case the channel count alone decides,
    // so a CPU-platform layout with integer texels must pair colour with format 0 and one channel
    // with format 1.
    if (gpuPlatform || format == 2) {
        return format;
    }
    return colour ? 0 : 1;
}

struct Layout {
    bool colour;
    std::uint32_t format;
    bool gpuPlatform;
    bool openGl;
};

// One sampling node over a node-input coordinate (slot 5), lowered for the
// parameter's target and written as machine code.
class SamplingProgram {
public:
    SamplingProgram(const CpuTarget& target, const Layout& layout, std::uint32_t samplerWord, bool colourNode)
        : target_(target), x86_(target.sse41, target.mode)
    {
        GraphBuilder b;
        // Slot 5 holds u and v in node-input words 20 and 21, four words to a slot; interpret
        // writes the same two words.
        const std::uint32_t uv = b.add(Op::NodeInput, Type::Float2, {}, {5});
        b.add(colourNode ? Op::SampleColour : Op::SampleGrey, colourNode ? Type::Float4 : Type::Float,
              {static_cast<std::int32_t>(uv)}, {0, samplerWord});
        context_.textures = {0};
        context_.colour = {layout.colour};
        context_.depth = {depthFor(layout.format, layout.colour, layout.gpuPlatform)};
        context_.gpu = layout.gpuPlatform;
        context_.openGl = layout.openGl;
        driver_ = makeCodeGenDriver(target.target, isX86() ? static_cast<const void*>(&x86_) : zero_, program_,
                                    UsageRecorder{&usage_, &context_}, 1);
        driver()->compileGraph(b.graph, 1, 0);
        // Follows compileGraph, which lowers the graph this code is made from. Both run in the
        // constructor, so interpret and runCode find a finished program.
        driver()->generate(code_.cursor);
    }
    // Members are destroyed after this body has run, so the driver goes while the usage lists and
    // the context it was pointed at still exist. Those addresses are also why the class cannot be
    // copied.
    ~SamplingProgram() { linkerDelete(driver_); }
    SamplingProgram(const SamplingProgram&) = delete;
    SamplingProgram& operator=(const SamplingProgram&) = delete;

    // Runs the interpreter by register at (u, v) over the image table; the
    // outputs land in `environment`. Empty, or why the run stopped.
    std::string interpret(float u, float v, const TestKit::IrImage& table, TestKit::IrEnvironment& environment)
    {
        environment.nodeInputs[20] = bitsOf(u);
        environment.nodeInputs[21] = bitsOf(v);
        // Appends, so an environment serves for one call; a second call would leave the earlier
        // table in front.
        environment.images.push_back(table);
        TestKit::IrRunOptions options;
        options.registerLimit = driver()->registerLimit();
        options.indirectLaneFromImmediate = !isX86();
        TestKit::IrInterpreter run(program_, environment, options);
        return run.runByRegister() ? "" : run.error();
    }

    // Runs the machine code on the inputs of `start` (as interpret left
    // them) and compares every output word with the interpreter's.
    std::string runCode(const TestKit::IrEnvironment& start, const TestKit::IrEnvironment& expected) const
    {
        const TestKit::JitMachine machine =
            isX86() ? TestKit::x86Machine(target_.mode) : TestKit::JitMachine::Arm64;
        TestKit::IrEnvironment inputs = start;
        // Without this, an output the machine code failed to write could pass on a value left over
        // from an earlier run.
        inputs.outputs.clear();
        const TestKit::JitProgramRun run =
            TestKit::runGeneratedProgram(machine, code_.bytes(), code_.fixups(), program_, inputs, expected);
        if (!run.ok) {
            return run.error;
        }
        for (const auto& [index, word] : expected.outputs) {
            const std::uint32_t got = run.environment.outputs.at(index);
            // The words are compared, so even 0.0 against -0.0 fails. The message prints six
            // decimals, and a difference in the last bits can show up as two equal-looking
            // numbers.
            if (got != word) {
                return "output " + std::to_string(index) + ": code " + std::to_string(floatOf(got)) +
                       ", interpreter " + std::to_string(floatOf(word));
            }
        }
        return "";
    }

private:
    bool isX86() const { return target_.target == CodeGenTarget::X86; }
    CodeGenBase* driver() const { return static_cast<CodeGenBase*>(driver_); }

    CpuTarget target_;
    X86Mode x86_;
    std::uint8_t zero_[8] = {};
    FakeCompileContext context_;
    UsageLists usage_;
    IrProgram program_;
    TestKit::CodeBuffer code_;
    CodeGenDriver* driver_ = nullptr;
};

// Every layout (both pixel layouts, the texel formats each kind of build
// reads, OpenGL's channel order), nearest and bilinear, wrap and clamp: the
// interpreter against the reference sampler, and the generated machine code
// against the interpreter word for word.
TEST_P(CpuSampling, MatchesTheReferenceSamplerAsMachineCode)
{
    const Layout layouts[] = {
        {true, 0, false, false}, {true, 2, false, false}, {false, 1, false, false}, {false, 2, false, false},
        {true, 0, true, false},  {true, 1, true, false},  {false, 0, true, false},  {false, 2, true, false},
        {true, 0, true, true},
    };
    // On the 8 by 32 image 0.999 is column 7.992, whose bilinear neighbour 8 wraps to 0 or clamps
    // to 7. The pair 2.26 and -1.9 lands at 18.08 and -60.8, which nearest sampling wraps to
    // column 2 and row 3. The pair -0.125 and -0.03125 is exactly -1 on both axes.
    const float coordinates[][2] = {
        {0.3f, 0.7f}, {-0.35f, 1.6f}, {-0.125f, -0.03125f}, {0.999f, 0.5f}, {2.26f, -1.9f}, {0.0f, 0.0f},
        {0.6f, 0.97f},
    };
    for (const Layout& layout : layouts) {
        const TestImage image = makeImage(layout.colour, layout.format);
        const TestKit::IrImage table = imageTable(image, !layout.gpuPlatform);
        for (std::uint32_t mode = 0; mode < 4; ++mode) {
            // The mode is also the sampler word given to the node, bit 0 for bilinear and bit 1
            // for clamp, so the reference and the node follow the same settings.
            const Sampler sampler{(mode & 1u) != 0, (mode & 2u) != 0, layout.gpuPlatform, layout.openGl};
            // The node's kind follows the image's channel count, which gives one output per
            // channel and leaves channel adaptation to the GPU tests.
            SamplingProgram program(GetParam(), layout, mode, layout.colour);
            for (const auto& uvPair : coordinates) {
                SCOPED_TRACE(testing::Message() << "colour " << layout.colour << " format " << layout.format
                                                << " gpu platform " << layout.gpuPlatform << " mode " << mode
                                                << " at (" << uvPair[0] << ", " << uvPair[1] << ")");
                TestKit::IrEnvironment environment;
                ASSERT_EQ(program.interpret(uvPair[0], uvPair[1], table, environment), "");
                const std::vector<float> expected = referenceSample(image, uvPair[0], uvPair[1], sampler);
                for (std::uint32_t c = 0; c < expected.size(); ++c) {
                    EXPECT_EQ(floatOf(environment.outputs[c]), expected[c]) << "channel " << c;
                }
                // Takes over the inputs and images but not the outputs, so the machine code starts
                // from what the interpreter was given.
                TestKit::IrEnvironment start;
                start.nodeInputs = environment.nodeInputs;
                start.images = environment.images;
                EXPECT_EQ(program.runCode(start, environment), "");
            }
        }
    }
}

// At texel coordinate exactly -1 nearest sampling takes texel -2, wrapped.
TEST_P(CpuSampling, NegativeIntegralPositionMovesDown)
{
    const TestImage image = makeImage(false, 2);
    SamplingProgram program(GetParam(), Layout{false, 2, false, false}, 0, false);
    TestKit::IrEnvironment environment;
    // Dividing by a power of two is exact, so u times 8 is -1.0 with no rounding. Truncation gives
    // -1, the sign takes it to -2, and wrapping to 6, which is width - 2; v stays in row 0.
    ASSERT_EQ(program.interpret(-1.0f / static_cast<float>(image.width), 0.5f / static_cast<float>(image.height),
                                imageTable(image, true), environment),
              "");
    EXPECT_EQ(floatOf(environment.outputs[0]), image.texel(image.width - 2, 0, 0));
    TestKit::IrEnvironment start;
    start.nodeInputs = environment.nodeInputs;
    start.images = environment.images;
    EXPECT_EQ(program.runCode(start, environment), "");
}

const CpuTarget kCpuTargets[] = {{"X64", CodeGenTarget::X86, 1, 1},
                                 {"X64WithoutSse41", CodeGenTarget::X86, 0, 1},
                                 {"X86", CodeGenTarget::X86, 1, 0},
                                 {"X86WithoutSse41", CodeGenTarget::X86, 0, 0},
                                 {"Arm64", CodeGenTarget::Arm64, 0, 0}};

// The suffix must be unique and made of letters, digits or underscores for the test framework to
// accept it, which the names in kCpuTargets have to respect.
std::string cpuName(const testing::TestParamInfo<CpuTarget>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Targets, CpuSampling, testing::ValuesIn(kCpuTargets), cpuName);

// GPU targets: one sample instruction with the sampler state; the node
// adapts the four lanes it gets.
TEST(GpuSampling, SampleInstructionAndAdaptation)
{
    struct Case {
        bool colour;
        Op op;
        Type type;
        std::vector<std::uint32_t> usedComponents;
    };
    // The three cases are a grey node on a colour image, a colour node on a one-channel image, and
    // a colour node on a colour image. The first has no swizzles, since its sample is already the
    // single output.
    const Case cases[] = {
        {true, Op::SampleGrey, Type::Float, {0}},
        {false, Op::SampleColour, Type::Float4, {1, 3}},
        {true, Op::SampleColour, Type::Float4, {0, 1, 2, 3}},
    };
    const float lanes[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    for (CodeGenTarget target : {CodeGenTarget::Dxbc, CodeGenTarget::Glsl, CodeGenTarget::Spirv}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "target " << static_cast<int>(target) << " colour " << c.colour
                                            << " components " << c.usedComponents.size());
            GraphBuilder b;
            const std::uint32_t uv = b.add(Op::NodeInput, Type::Float2, {}, {5});
            const std::uint32_t sample = b.add(c.op, c.type, {static_cast<std::int32_t>(uv)}, {0, 3});
            if (c.type == Type::Float4) {
                std::vector<std::int32_t> picks;
                for (std::uint32_t k : c.usedComponents) {
                    picks.push_back(static_cast<std::int32_t>(b.add(Op::Swizzle, Type::Float,
                                                                    {static_cast<std::int32_t>(sample)}, {k})));
                }
                FunctionNode vector;
                vector.op = Op::MakeVector;
                // The type is computed from the number of picks, 2 giving value 5 and 4 giving 7,
                // so this depends on the numeric order of the vector types in FunctionValueType.
                vector.type = static_cast<Type>(3 + picks.size());
                for (std::uint32_t k = 0; k < picks.size(); ++k) vector.inputs[k] = picks[k];
                vector.inputCount = static_cast<std::uint32_t>(picks.size());
                b.graph.nodes.push_back(vector);
                // The node was pushed without going through GraphBuilder::add, so the graph's
                // input total is raised by hand.
                b.graph.totalInputs += vector.inputCount;
            }
            std::uint8_t zero[8] = {};
            FakeCompileContext context;
            context.textures = {0};
            context.colour = {c.colour};
            context.gpu = true;
            UsageLists usage;
            IrProgram program;
            const MadeDriver driver(makeCodeGenDriver(target, zero, program, UsageRecorder{&usage, &context}, 1));
            driver->compileGraph(b.graph, 1, 0);
            EXPECT_NE(driver->flagsWord() & 0x8000u, 0u) << "bilinear clamp";
            ASSERT_EQ(program.samplers.size(), 1u);
            // The sampler entry is 20 for the colour image, and the one-channel image adds bit 32,
            // giving 52.
            EXPECT_EQ(program.samplers[0], 4u | 16u | (c.colour ? 0u : 32u));
            bool sampled = false;
            for (const IrInstruction& instruction : program.instructions) {
                if (instruction.op == irOpIndex(IrOp::Sample)) {
                    EXPECT_EQ(instruction.flags & 0x300000u, 0x300000u);
                    sampled = true;
                }
            }
            EXPECT_TRUE(sampled);
            TestKit::IrEnvironment environment;
            // Gives the same four lanes for any texture and coordinate, so the outputs depend only
            // on how the node adapts them.
            environment.sample = [&](std::uint32_t, float, float, std::uint32_t) {
                TestKit::IrLanes out;
                std::memcpy(out.lane, lanes, 16);
                return out;
            };
            TestKit::IrInterpreter run(program, environment);
            ASSERT_TRUE(run.runByValue()) << run.error();
            if (c.colour && c.type == Type::Float) {
                const float third = std::bit_cast<float>(0x3EAAAAABu);
                // The average of the first three lanes, about 0.4, with alpha left out. The order
                // of the additions and the multiplication by a rounded third matter, because the
                // comparison is exact.
                EXPECT_EQ(floatOf(environment.outputs[0]), (lanes[0] + (lanes[2] + lanes[1])) * third);
            } else {
                for (std::uint32_t k = 0; k < c.usedComponents.size(); ++k) {
                    const std::uint32_t component = c.usedComponents[k];
                    // With a one-channel image the second case expects 0.2 for component 1, taken
                    // from lane 0, and 1.0 for component 3, whatever lane 3 holds.
                    const float expected = c.colour ? lanes[component] : (component == 3 ? 1.0f : lanes[0]);
                    EXPECT_EQ(floatOf(environment.outputs[k]), expected) << "component " << component;
                }
            }
        }
    }
}

// A four-channel read of a one-channel image whose only used component is
// alpha reads nothing and yields 1.0.
TEST(GpuSampling, AlphaOfAOneChannelImageIsOpaque)
{
    GraphBuilder b;
    const std::uint32_t uv = b.add(Op::NodeInput, Type::Float2, {}, {5});
    const std::uint32_t sample = b.add(Op::SampleColour, Type::Float4, {static_cast<std::int32_t>(uv)}, {0, 0});
    b.add(Op::Swizzle, Type::Float, {static_cast<std::int32_t>(sample)}, {3});
    std::uint8_t zero[8] = {};
    FakeCompileContext context;
    context.textures = {0};
    context.gpu = true;
    UsageLists usage;
    IrProgram program;
    const MadeDriver driver(makeCodeGenDriver(CodeGenTarget::Glsl, zero, program, UsageRecorder{&usage, &context}, 1));
    driver->compileGraph(b.graph, 1, 0);
    // The value alone would not show that the read was dropped, so the instructions are searched
    // as well.
    for (const IrInstruction& instruction : program.instructions) {
        EXPECT_NE(instruction.op, irOpIndex(IrOp::Sample));
    }
    TestKit::IrEnvironment environment;
    TestKit::IrInterpreter run(program, environment);
    ASSERT_TRUE(run.runByValue()) << run.error();
    EXPECT_EQ(floatOf(environment.outputs[0]), 1.0f);
}

} // namespace
