// Draws the GLSL of small pixel programs in Mesa's software OpenGL. Each
// input is a random function graph (bytes through the function-graph
// decoder) lowered as an OpenGL pixel program; the first byte picks the
// output format code (15 reads as 1) and the texture bindings. The program
// runs in the IR interpreter, which stops with an error where it would read
// outside itself; the GLSL writer must stay within the room it made. A
// program of up to 48 instructions is drawn over 4 x 1 pixels, each distinct
// text once: Mesa must compile, link and draw it, and where the program
// computes only with operations the graphics APIs define exactly, on
// ordinary numbers (zero or finite normal floats) and on booleans held as
// all-zero or all-one lanes, storing only to the output and the variables
// the text keeps as locals, the drawn values must be the interpreter's to
// within 2^-20 of their size. A program whose run does not end within the
// interpreter's budget is not drawn. Mesa runs its interpreting rasteriser
// (softpipe), which compiles a shader far faster than the JIT one.
#include "fuzz/fuzz_compile_context.h"
#include "linker/codegen/core/target_code_gen.h"
#include "linker/codegen/shader/shader_blob_header.h"
#include "linker/codegen/shader/shader_ir.h"
#include "linker/codegen/shader/shader_value_type.h"
#include "linker/function/function_graph.h"
#include "tests/kit/code_buffer.h"
#include "tests/kit/ir_interpreter.h"
#include "tests/linker/codegen/glsl/gl_runner.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

// Mesa's software OpenGL, made once for the process and kept (unloading the
// driver at exit would leave its allocations looking like leaks).
GlRunner& glRunner()
{
    static GlRunner* runner = [] {
        ::setenv("GALLIUM_DRIVER", "softpipe", 0);
        return new GlRunner;
    }();
    return *runner;
}

constexpr std::uint32_t kSeed = 0x12345678u;
constexpr int kDrawnPixels = 4;
// Programs up to this many instructions are drawn; Mesa's compilation of
// their text is most of an input's time.
constexpr std::size_t kDrawnInstructions = 48;

// Float operations the graphics APIs round as IEEE does on finite, normal
// numbers (the writers mark every result precise), and the comparisons.
bool isExactFloatOperation(IrOp op)
{
    switch (op) {
    case IrOp::Add:
    case IrOp::Sub:
    case IrOp::Mul:
    case IrOp::Min:
    case IrOp::Max:
    case IrOp::Abs:
    case IrOp::Neg:
    case IrOp::Ceil:
    case IrOp::Floor:
    case IrOp::RoundEven:
    case IrOp::Trunc:
    case IrOp::IntToFloat:
    case IrOp::UintBitsToFloat:
    case IrOp::Eq:
    case IrOp::Ne:
    case IrOp::Lt:
    case IrOp::Le:
    case IrOp::Ge:
    case IrOp::Gt:
        return true;
    default:
        return false;
    }
}

bool isComparison(IrOp op) { return op >= IrOp::Eq && op <= IrOp::Gt; }

// Operations whose bits every API defines: moves, lane shuffles, integer
// and bit operations, selections.
bool isBitExactOperation(IrOp op)
{
    switch (op) {
    case IrOp::Zero:
    case IrOp::Ones:
    case IrOp::Load:
    case IrOp::Store:
    case IrOp::Move:
    case IrOp::InsertLane0:
    case IrOp::UnpackLo32:
    case IrOp::UnpackHi32:
    case IrOp::Shuffle:
    case IrOp::EvenLanes:
    case IrOp::OddLanes:
    case IrOp::ShlImm:
    case IrOp::SarImm:
    case IrOp::ShrImm:
    case IrOp::And:
    case IrOp::AndNot:
    case IrOp::Or:
    case IrOp::Xor:
    case IrOp::Not:
    case IrOp::Select:
    case IrOp::FloatBitsToUint:
    case IrOp::IAdd:
    case IrOp::ISub:
    case IrOp::IMul:
    case IrOp::IEq:
    case IrOp::IMin:
    case IrOp::IMax:
        return true;
    default:
        return false;
    }
}

// Zero (not negative zero) or a finite normal float: no API is free to
// flush it, and no minimum, maximum or comparison can see a NaN.
bool isOrdinary(std::uint32_t bits)
{
    const float value = std::bit_cast<float>(bits);
    return bits == 0 || std::isnormal(value);
}

bool lanesAreOrdinary(const TestKit::IrLanes& lanes, std::uint32_t width)
{
    for (std::uint32_t i = 0; i < width && i < 4; ++i) {
        if (!isOrdinary(lanes.lane[i])) {
            return false;
        }
    }
    return true;
}

// A boolean the graphics APIs hold as the interpreter does: every lane
// all zeros or all ones.
bool lanesAreMasks(const TestKit::IrLanes& lanes, std::uint32_t width)
{
    for (std::uint32_t i = 0; i < width && i < 4; ++i) {
        if (lanes.lane[i] != 0 && lanes.lane[i] != 0xFFFFFFFFu) {
            return false;
        }
    }
    return true;
}

// The text shaders store only to the output and to the variables they keep
// as locals (spaces 2 and 3); a store to any other kind (a space-1 variable,
// which they read as a uniform) is left out of the text, while the
// interpreter keeps it for later reads.
bool isStoredByTheTextWriters(std::uint32_t kind)
{
    return kind == IrKind::Output || kind == IrKind::Variable2 || kind == IrKind::Variable3;
}

// The interpreter's run at one pixel and whether its values can be compared
// with a drawing: a program without loops or samples made of exact
// operations, whose float operations saw and gave only ordinary numbers,
// that stores only where the text shaders store.
struct PixelRun {
    bool ran = false;
    bool comparable = false;
    std::map<std::uint32_t, std::uint32_t> outputs;
};

PixelRun interpretPixel(const IrProgram& program, float u, float v)
{
    PixelRun out;
    TestKit::IrEnvironment environment;
    environment.seed = kSeed;
    environment.nodeInputs[8 * 4] = std::bit_cast<std::uint32_t>(u);
    // Lanes past the coordinate's two read v, as the shaders read them.
    for (std::uint32_t lane = 1; lane < 4; ++lane) {
        environment.nodeInputs[8 * 4 + lane] = std::bit_cast<std::uint32_t>(v);
    }
    TestKit::IrRunOptions options;
    options.stepBudget = 20000;
    TestKit::IrInterpreter interpreter(program, environment, options);
    out.ran = interpreter.runByValue();
    if (!out.ran) {
        return out;
    }
    out.outputs = environment.outputs;
    out.comparable = true;
    const auto& instructions = program.instructions;
    for (std::uint32_t i = 0; i < instructions.size() && out.comparable; ++i) {
        const IrInstruction& instruction = instructions[i];
        const IrOp op = irOpOf(instruction.op);
        // A boolean made of other bits (a float read as a boolean or as a
        // selection's condition) is a truth value to the graphics APIs but
        // raw bits here.
        const bool boolean = shaderResultType(instruction) == ShaderType::Bool && !isComparison(op) && op != IrOp::IEq;
        for (std::uint32_t operand : {instruction.operandA, instruction.operandB, instruction.operandC}) {
            const bool readAsBoolean = boolean || (op == IrOp::Select && operand == instruction.operandA);
            if (readAsBoolean && operand != IrInstruction::kNone && operand < i &&
                !lanesAreMasks(interpreter.value(operand), instruction.width)) {
                out.comparable = false;
            }
        }
        if (op == IrOp::Store && !isStoredByTheTextWriters(irKindOf(instruction.flags))) {
            out.comparable = false;
        } else if (shaderResultType(instruction) == ShaderType::Bool &&
                   !lanesAreMasks(interpreter.value(i), instruction.width)) {
            out.comparable = false;
        } else if (isExactFloatOperation(op)) {
            const bool floatOperands = op != IrOp::IntToFloat && op != IrOp::UintBitsToFloat;
            for (std::uint32_t operand : {instruction.operandA, instruction.operandB}) {
                if (floatOperands && operand != IrInstruction::kNone && operand < i &&
                    !lanesAreOrdinary(interpreter.value(operand), instruction.width)) {
                    out.comparable = false;
                }
            }
            if (!isComparison(op) && !lanesAreOrdinary(interpreter.value(i), instruction.width)) {
                out.comparable = false;
            }
        } else if (!isBitExactOperation(op)) {
            out.comparable = false;
        }
    }
    return out;
}

// The text behind the shader blob header.
std::string glslText(const std::vector<std::uint8_t>& blob)
{
    if (blob.size() < ShaderBlobHeader::kSize) {
        return {};
    }
    const std::size_t length = ShaderBlobHeader::read(blob.data()).payloadLength;
    if (length > blob.size() - ShaderBlobHeader::kSize) {
        return {};
    }
    return {blob.begin() + ShaderBlobHeader::kSize, blob.begin() + ShaderBlobHeader::kSize + static_cast<std::ptrdiff_t>(length)};
}

// Draws a small program's GLSL once per distinct text: the seed uniform,
// the other uniforms 0, two 1 x 1 textures of zeros.
void drawGlsl(const IrProgram& program, const std::vector<std::uint8_t>& blob)
{
    if (program.instructions.size() > kDrawnInstructions) {
        return;
    }
    const std::string text = glslText(blob);
    static std::unordered_set<std::string> drawn;
    if (drawn.size() > 100000) {
        drawn.clear();
    }
    if (!drawn.insert(text).second) {
        return;
    }
    GlRunner& runner = glRunner();
    if (!runner.unavailable().empty()) {
        static const bool reported = [&runner] {
            std::fprintf(stderr, "GLSL not drawn: %s\n", runner.unavailable().c_str());
            return true;
        }();
        (void)reported;
        const char* ci = std::getenv("CI");
        check(ci == nullptr || std::string(ci) != "true");
        return;
    }
    // A program whose run does not end within the interpreter's budget at
    // every pixel is not drawn: its loops might not end in Mesa either.
    PixelRun references[kDrawnPixels];
    bool comparable = true;
    for (int i = 0; i < kDrawnPixels; ++i) {
        references[i] = interpretPixel(program, (static_cast<float>(i) + 0.5f) / kDrawnPixels, 0.5f);
        if (!references[i].ran) {
            return;
        }
        comparable = comparable && references[i].comparable;
    }
    GlDrawInputs inputs;
    inputs.uniforms["useed"] = {kSeed, 0, 0, 0};
    for (int t = 0; t < 2; ++t) {
        GlTexture texture;
        texture.width = 1;
        texture.height = 1;
        texture.texels.assign(4, 0.0f);
        inputs.textures.push_back(texture);
    }
    const GlRun run = runner.draw(text, kDrawnPixels, 1, inputs);
    if (!run.error.empty() || run.pixels.size() != 4 * kDrawnPixels) {
        std::fprintf(stderr, "Mesa refused the GLSL: %s\n%s\n", run.error.c_str(), text.c_str());
        __builtin_trap();
    }
    if (!comparable) {
        return;
    }
    for (int i = 0; i < kDrawnPixels; ++i) {
        for (const auto& [lane, bits] : references[i].outputs) {
            const float expected = std::bit_cast<float>(bits);
            const float got = run.pixels[static_cast<std::size_t>(4 * i) + (lane & 3)];
            if (lane < 4 && isOrdinary(bits) &&
                !(std::fabs(got - expected) <= 0x1p-20f * std::max(1.0f, std::fabs(expected)))) {
                std::fprintf(stderr, "pixel %d lane %u drawn %.9g, interpreter %.9g\n%s\n", i, lane,
                             static_cast<double>(got), static_cast<double>(expected), text.c_str());
                __builtin_trap();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::uint8_t options = static_cast<std::uint8_t>(data[0] | 0x30u);
    ByteSpan span(data + 1, size - 1);
    FunctionGraph graph;
    graph.decode(span);

    FuzzCompileContext context(options);
    UsageLists usage;
    IrProgram program;
    const std::uint8_t zeroOptions[8] = {};
    TargetCodeGen<GlslTarget> driver(zeroOptions, program, UsageRecorder{&usage, &context}, 1);
    const std::uint32_t formatCode = (options & 0xFu) == 15 ? 1 : options & 0xFu;
    driver.compileGraph(graph, formatCode, 0);
    {
        TestKit::IrEnvironment environment;
        environment.seed = kSeed;
        TestKit::IrRunOptions runOptions;
        runOptions.stepBudget = 20000;
        TestKit::IrInterpreter interpreter(program, environment, runOptions);
        if (!interpreter.runByValue()) {
            check(interpreter.error() == "step budget exhausted");
        }
    }
    TestKit::CodeBuffer code;
    driver.generate(code.cursor);
    check(code.cursor.position() <= code.cursor.reservedEnd());
    drawGlsl(program, code.bytes());
    return 0;
}
