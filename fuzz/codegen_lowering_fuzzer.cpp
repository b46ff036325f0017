// Feeds random function graphs (bytes through the function-graph decoder) to
// the lowering of every code-generation target and runs each lowered program
// in the IR interpreter, which stops with an error where a program would
// read outside itself (an operand naming no earlier instruction, a constant
// outside its table, an unbalanced loop). A program that simply never ends
// is allowed. The first byte picks the output format code, the platform kind
// and the texture bindings. The targets whose drivers the linker is offered
// then generate their code from the same program (the shader targets their
// pixel programs), which must never write past the room it made nor stop on
// a field it cannot encode. Every SPIR-V module must pass the validator for
// both environments the engines load it under.
#include "fuzz/fuzz_compile_context.h"
#include "linker/codegen/core/target_code_gen.h"
#include "linker/function/function_graph.h"
#include "tests/kit/code_buffer.h"
#include "tests/kit/ir_interpreter.h"
#include "tests/kit/spirv_validation.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

void checkSpirv(const std::vector<std::uint8_t>& blob)
{
    const std::vector<std::uint32_t> words = TestKit::spirvModuleWords(blob);
    for (const char* environment : {"spv1.2", "vulkan1.1"}) {
        const std::string refusal = TestKit::validateSpirv(words, environment);
        if (!refusal.empty()) {
            std::fprintf(stderr, "SPIR-V refused under %s: %s\n", environment, refusal.c_str());
            __builtin_trap();
        }
    }
}

// The drivers share one program record one after the other, as the drivers of
// a build do.
template <class Target>
void lowerAndRun(IrProgram& program, const FunctionGraph& graph, std::uint8_t options, const void* targetArgument)
{
    FuzzCompileContext context(options);
    UsageLists usage;
    TargetCodeGen<Target> driver(targetArgument, program, UsageRecorder{&usage, &context}, 1);
    const std::uint32_t formatCode = options & 0xFu;
    if (formatCode == 15) {
        driver.compileOutput(graph, (options & 0x10u) != 0);
    } else {
        driver.compileGraph(graph, formatCode, 0);
    }
    TestKit::IrEnvironment environment;
    environment.seed = 0x12345678u;
    // Two 4 by 16 images for the CPU sampling: sizes, wrap masks, shifts,
    // and 64 texels of up to 16 bytes.
    for (std::uint32_t k = 0; k < 2; ++k) {
        TestKit::IrImage image;
        TestKit::describeImage(image, 4, 16);
        image.pixels.assign(64 * 16, std::uint8_t{0x3F});
        environment.images.push_back(image);
    }
    TestKit::IrRunOptions runOptions;
    runOptions.stepBudget = 20000;
    TestKit::IrInterpreter interpreter(program, environment, runOptions);
    if (!interpreter.runByValue()) {
        check(interpreter.error() == "step budget exhausted");
    }
    // Seeds never go into a shader.
    const bool written = std::is_same_v<Target, Arm64Target> || std::is_same_v<Target, X86Target> ||
                         (TargetTraits<Target>::description.gpu && formatCode != 15);
    if (written) {
        TestKit::CodeBuffer code;
        driver.generate(code.cursor);
        check(code.cursor.position() <= code.cursor.reservedEnd());
        if constexpr (std::is_same_v<Target, SpirvTarget>) {
            checkSpirv(code.bytes());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::uint8_t options = data[0];
    ByteSpan span(data + 1, size - 1);
    FunctionGraph graph;
    graph.decode(span);

    const X86Mode plain(0, 1);
    const X86Mode sse41(1, 0);
    const std::uint8_t zeroOptions[8] = {};
    // One build per input: its pool starts empty.
    static IrProgram program;
    program.constants.clear();
    lowerAndRun<X86Target>(program, graph, options, (options & 0x80u) != 0 ? &sse41 : &plain);
    lowerAndRun<Arm64Target>(program, graph, options, zeroOptions);
    lowerAndRun<DxbcTarget>(program, graph, options, zeroOptions);
    lowerAndRun<GlslTarget>(program, graph, options, zeroOptions);
    lowerAndRun<MetalTarget>(program, graph, options, zeroOptions);
    lowerAndRun<SpirvTarget>(program, graph, options, zeroOptions);
    return 0;
}
