// Whole links with the code generators installed: the bytecode platform's
// binaries do not change, and on a CPU platform every function of the
// fixture goes through the real x86 driver (a recording wrapper counts what
// it lowers and checks the registers it assigned).
#include "linker/codegen/core/target_code_gen.h"
#include "linker/function/ir_program.h"
#include "linker/image/image_cursor.h"
#include "linker/linker.h"
#include "linker/workspace/engine_platform.h"
#include "tests/kit/jit_link_fixture.h"
#include "tests/linker/callback_recorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using TestKit::Bytes;
namespace Fixture = TestKit::JitLinkFixture;

// Restores the built-in driver table when it goes.
class InstalledDrivers {
public:
    // The table goes in by address. Both tests declare it before the guard, so it outlives the
    // guard and is gone only after nullptr has been installed again.
    explicit InstalledDrivers(const CodeGenDriverTable& table) { installCodeGenDrivers(&table); }
    ~InstalledDrivers() { installCodeGenDrivers(nullptr); }
    InstalledDrivers(const InstalledDrivers&) = delete;
    InstalledDrivers& operator=(const InstalledDrivers&) = delete;
};

std::vector<std::uint8_t> build(std::uint32_t platform, const Bytes& assembly, std::uint32_t& result)
{
    // Each build gets a recorder of its own, so two links of the same assembly share no recorder
    // state.
    CallbackRecorder link(platform);
    return link.addAndBuild(assembly, result);
}

// The table's entries take no target argument, so the template bakes it in and yields one plain
// function per target.
template <CodeGenTarget Target>
CodeGenDriver* realDriver(const void* options, IrProgram& program, UsageRecorder context, std::uint32_t width)
{
    return makeCodeGenDriver(Target, options, program, context, width);
}

CodeGenDriverTable realDrivers()
{
    CodeGenDriverTable table;
    // The index is the target's number; the CPU test below uses the enum value itself as index.
    table.constructors[0] = realDriver<CodeGenTarget::X86>;
    table.constructors[1] = realDriver<CodeGenTarget::Arm64>;
    table.constructors[2] = realDriver<CodeGenTarget::Dxbc>;
    table.constructors[3] = realDriver<CodeGenTarget::Glsl>;
    table.constructors[4] = realDriver<CodeGenTarget::Metal>;
    table.constructors[5] = realDriver<CodeGenTarget::Spirv>;
    return table;
}

TEST(CodeGenLink, BytecodePlatformBinariesDoNotChange)
{
    const Bytes assembly = Fixture::assembly();
    std::uint32_t before = 0;
    // The baseline has to be built before the drivers are installed, and its result is asserted so
    // that two failed links cannot pass as equal.
    const std::vector<std::uint8_t> without = build(EnginePlatform::kNeonNoJit, assembly, before);
    ASSERT_EQ(before, 0u);
    const CodeGenDriverTable table = realDrivers();
    const InstalledDrivers installed(table);
    std::uint32_t after = 0;
    EXPECT_EQ(build(EnginePlatform::kNeonNoJit, assembly, after), without);
    EXPECT_EQ(after, 0u);
}

// What the stand-in writer saw: per generated program its instruction count
// after lowering and whether every emitted value got a register.
struct WriterLog {
    std::uint32_t compiled = 0;
    std::vector<std::uint32_t> instructionCounts;
    // Starts true and is only cleared, so it would stay true if nothing were generated; the test
    // therefore checks the counts as well.
    bool registersAssigned = true;
};
// The table's constructor signature has no room for a log, so the driver writes through this
// pointer. It must be set before the link starts and stay valid until it ends.
WriterLog* writerLog = nullptr;

// The real x86 driver with a recording writer: compile operations go to the
// driver; generate runs its register assignment and writes a marker.
class RecordingWriterDriver final : public CodeGenDriver {
public:
    // Both drivers work on the same program record, which lets generate read what the real driver
    // left in it.
    RecordingWriterDriver(const void* options, IrProgram& program, UsageRecorder context)
        : real_(makeCodeGenDriver(CodeGenTarget::X86, options, program, context, 1)), program_(program)
    {
    }
    ~RecordingWriterDriver() override { linkerDelete(real_); }
    RecordingWriterDriver(const RecordingWriterDriver&) = delete;
    RecordingWriterDriver& operator=(const RecordingWriterDriver&) = delete;

    void setScalarOutput(std::uint32_t bits, bool absolute) override { real_->setScalarOutput(bits, absolute); }
    void compileOutput(const FunctionGraph& graph, bool absolute) override { real_->compileOutput(graph, absolute); }
    void compileGraph(const FunctionGraph& graph, std::uint32_t outputType, std::uint32_t outputSlot) override
    {
        ++writerLog->compiled;
        real_->compileGraph(graph, outputType, outputSlot);
    }
    void setVectorOutput(const std::uint32_t values[], std::uint32_t width, std::uint32_t outputSlot) override
    {
        real_->setVectorOutput(values, width, outputSlot);
    }
    void generate(ImageCursor& cursor) override
    {
        // Comes first because the registers checked below are assigned in it, and the instructions
        // stay in the program afterwards.
        real_->generate(cursor);
        writerLog->instructionCounts.push_back(static_cast<std::uint32_t>(program_.instructions.size()));
        for (const IrInstruction& instruction : program_.instructions) {
            // Instructions with bit 0x20 are not emitted and need no register; op 3 and ops from
            // 70 up count as having no value. In the others a register number of 16 or more means
            // none was assigned.
            const bool emitted = (instruction.flags & 0x20u) == 0;
            const bool hasValue = instruction.op != 3 && instruction.op < 70;
            if (emitted && hasValue && instruction.destinationRegister >= 16) {
                writerLog->registersAssigned = false;
            }
        }
        cursor.reserve(4);
        // The count already includes this program, so the markers run 0xC0DE0001, 0xC0DE0002 and
        // so on, and differ between programs.
        cursor.put(std::uint32_t{0xC0DE0000u | static_cast<std::uint32_t>(writerLog->instructionCounts.size())});
    }

private:
    CodeGenDriver* real_;
    IrProgram& program_;
};

CodeGenDriver* recordingX86(const void* options, IrProgram& program, UsageRecorder context, std::uint32_t)
{
    return linkerNew<RecordingWriterDriver>(options, program, context);
}

TEST(CodeGenLink, CpuPlatformLinkReachesTheDriversForEveryFunction)
{
    WriterLog log;
    writerLog = &log;
    CodeGenDriverTable table;
    table.constructors[static_cast<std::uint32_t>(CodeGenTarget::X86)] = recordingX86;
    const InstalledDrivers installed(table);
    // Starts at 1 so that the 0 expected below must come from the link.
    std::uint32_t result = 1;
    const std::vector<std::uint8_t> binary = build(EnginePlatform::kStdc, Fixture::assembly(), result);
    // The log is local to this test, so the global must not keep pointing at it.
    writerLog = nullptr;
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(binary.empty());
    EXPECT_EQ(log.compiled, 4u) << "the three node functions and the pixel program";
    ASSERT_EQ(log.instructionCounts.size(), 4u);
    for (std::uint32_t count : log.instructionCounts) {
        EXPECT_GT(count, 1u) << "lowered into instructions";
    }
    EXPECT_TRUE(log.registersAssigned);
}

} // namespace
