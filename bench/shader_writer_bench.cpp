// Writing a large pixel program as GLSL and as DXBC, against the outside
// validators reading the result: each benchmark reports how many times
// longer the validator takes than the writer (validator/writer).
#include "linker/codegen/dxbc/dxbc_writer.h"
#include "linker/codegen/glsl/glsl_writer.h"
#include "tests/linker/codegen/write_blob.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr std::uint32_t kNone = IrTestProgram::kNone;

// A long float chain over node inputs, constants and the coordinate, with
// comparisons and selects along the way: 4000 statements.
GeneratedProgramInfo largeProgram(IrTestProgram& ir)
{
    for (std::uint32_t slot = 0; slot < 8; ++slot) {
        ir.useSlot(0, slot, 1, 1);
    }
    std::uint32_t value = ir.load(1, IrKind::NodeInput, 8 * 4, kIrTypeFloat);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        const std::uint32_t input = ir.load(1, IrKind::NodeInput, (i % 8) * 4, kIrTypeFloat);
        const std::uint32_t half = ir.load(1, IrKind::Fixed, 4, kIrTypeFloat | IrFlag::Reloadable);
        const std::uint32_t product = ir.add(IrOp::Mul, 1, ir.add(IrOp::Add, 1, value, input), half);
        const std::uint32_t smaller = ir.add(IrOp::Lt, 1, product, input);
        value = ir.add(IrOp::Select, 1, smaller, product, ir.add(IrOp::Sin, 1, product), kNone, kIrTypeFloat);
    }
    ir.store(1, IrKind::Output, value, 0);
    return ir.record(0);
}

bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Seconds the command takes; negative when the tool refuses the input.
double timeTool(const std::string& commandLine)
{
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system((commandLine + " >/dev/null 2>&1").c_str());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return status == 0 ? elapsed.count() : -1;
}

std::string temporaryPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("qnt_bench_" + std::to_string(::getpid()) + "_" + name)).string();
}

std::uint32_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// What a validator reads of a blob: the GLSL text with its first line raised
// for glslang (which rejects precise under 330), or the DXBC container.
std::string glslForValidator(const std::vector<std::uint8_t>& blob)
{
    const std::string text(blob.begin() + 32, blob.begin() + 32 + wordAt(blob, 28));
    return "#version 400" + text.substr(text.find('\n'));
}

std::string dxbcContainer(const std::vector<std::uint8_t>& blob)
{
    return {blob.begin() + 12, blob.begin() + 12 + wordAt(blob, 8)};
}

// Times writing the large program, then the validator reading the result
// once; reports the validator's time over one write.
template <class Writer>
void writeAgainstValidator(benchmark::State& state, std::string (*validatorInput)(const std::vector<std::uint8_t>&),
                           const char* tool, const std::string& command, const std::string& fileName)
{
    IrProgram prototype;
    IrTestProgram ir(prototype);
    const GeneratedProgramInfo info = largeProgram(ir);
    std::vector<std::uint8_t> blob;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The writer changes the program (symbol table, pool): each run
        // writes a fresh copy.
        IrProgram program = prototype;
        blob = writeProgram<Writer>(program, info);
        benchmark::DoNotOptimize(blob.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    if (!haveTool(tool)) {
        state.SkipWithError((std::string(tool) + " is not on PATH").c_str());
        return;
    }
    const std::string path = temporaryPath(fileName);
    std::ofstream(path, std::ios::binary) << validatorInput(blob);
    const double validator = timeTool(command + " " + path);
    std::filesystem::remove(path);
    if (validator < 0) {
        state.SkipWithError((std::string(tool) + " refused the written shader").c_str());
        return;
    }
    state.counters["bytes"] = static_cast<double>(blob.size());
    state.counters["validator/writer"] = validator / (elapsed.count() / static_cast<double>(state.iterations()));
}

void BM_WriteGlsl(benchmark::State& state)
{
    writeAgainstValidator<GlslWriter>(state, glslForValidator, "glslangValidator", "glslangValidator -S frag",
                                      "large.frag");
}

void BM_WriteDxbc(benchmark::State& state)
{
    writeAgainstValidator<DxbcWriter>(state, dxbcContainer, "vkd3d-compiler",
                                      "vkd3d-compiler -x dxbc-tpf -b spirv-binary -o /dev/null", "large.dxbc");
}

BENCHMARK(BM_WriteGlsl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteDxbc)->Unit(benchmark::kMicrosecond);

} // namespace
