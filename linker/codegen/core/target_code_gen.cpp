/*
 * Lowers constants and function graphs into a shared IR program for one target, then passes the
 * finished instructions to that target's writer. The output methods append to the program and set
 * its schedule fields, which say where a result goes, so their work must be in place before
 * generate runs. Scalar results go back into the seed, vector results to an output slot. The two
 * functions at the end turn a run-time target number into the matching driver or constants.
 */
#include "linker/codegen/core/target_code_gen.h"

#include "linker/base/linker_allocator.h"
#include "linker/codegen/dxbc/dxbc_writer.h"
#include "linker/codegen/glsl/glsl_writer.h"
#include "linker/codegen/metal/metal_writer.h"
#include "linker/codegen/spirv/spirv_writer.h"
#include "linker/function/function_graph.h"

#include <type_traits>

namespace {

constexpr std::uint32_t kOutputFormatSeed = 0;

// The writer the shader targets hand their programs to, all made alike;
// void for the others (a machine-code target specialises generate).
template <class Target>
struct TargetWriter {
    using type = void;
};
template <>
struct TargetWriter<DxbcTarget> {
    using type = DxbcWriter;
};
template <>
struct TargetWriter<GlslTarget> {
    using type = GlslWriter;
};
template <>
struct TargetWriter<MetalTarget> {
    using type = MetalWriter;
};
template <>
struct TargetWriter<SpirvTarget> {
    using type = SpirvWriter;
};

// Passes each instruction the driver emits on to a writer's emit.
template <class Writer>
class WriterSink final : public IrInstructionSink {
public:
    explicit WriterSink(Writer& writer) : writer_(writer) {}
    void emit(const IrInstruction& instruction) override { writer_.emit(instruction); }

private:
    // Held by reference, so the writer must outlive the sink; generate declares it first for that
    // reason.
    Writer& writer_;
};

} // namespace

template <class Target>
TargetCodeGen<Target>::TargetCodeGen(const void* targetArgument, IrProgram& program, UsageRecorder context,
                                     std::uint32_t width)
    : CodeGenBase(TargetTraits<Target>::description, targetArgument, program, context, width)
{
}

// Stores the constant in the seed, or adds it to the seed when not absolute. With bits 3 and a
// seed of 10, the relative form stores 13 and the absolute form 3. The seed load comes before the
// store that overwrites it, so it reads the old value.
template <class Target>
void TargetCodeGen<Target>::setScalarOutput(std::uint32_t bits, bool absolute)
{
    std::uint32_t value = splatConstant(bits, width());
    if (!absolute) {
        value = binary(IrOp::IAdd, value, addLoad(program(), width(), IrKind::Seed, 0, IrFlag::Reloadable));
    }
    addStore(program(), width(), IrKind::Seed, value, 0);
}

// Runs the graph with noStore set, then takes the value of the last scheduled node and stores it
// in the seed itself.
template <class Target>
void TargetCodeGen<Target>::compileOutput(const FunctionGraph& graph, bool absolute)
{
    ProgramSchedule& schedule = program().schedule;
    resetSchedule(schedule);
    schedule.noStore = 1;
    schedule.outputBase = 0;
    schedule.outputKind = kOutputFormatSeed;
    selectAll(graph);
    std::uint32_t value = zeroConstant();
    // The empty test must come first, since back() on an empty order is undefined. With no
    // scheduled node, or a last node without a value, the result stays zero: absolute stores 0,
    // relative stores the seed unchanged.
    if (!schedule.order.empty() && schedule.order.back()->valueIndex != kIrNone) {
        value = schedule.order.back()->valueIndex;
    }
    if (!absolute) {
        value = binary(IrOp::IAdd, value, addLoad(program(), width(), IrKind::Seed, 0, IrFlag::Reloadable));
    }
    addStore(program(), width(), IrKind::Seed, value, 0);
}

// Unlike compileOutput, adds no store of its own: the destination goes into the schedule with
// noStore 0 before selectAll runs.
template <class Target>
void TargetCodeGen<Target>::compileGraph(const FunctionGraph& graph, std::uint32_t outputType,
                                         std::uint32_t outputSlot)
{
    ProgramSchedule& schedule = program().schedule;
    resetSchedule(schedule);
    schedule.outputBase = outputSlot;
    schedule.outputKind = outputType;
    schedule.noStore = 0;
    selectAll(graph);
}

// Compiles no graph, so the schedule is not reset and outputKind keeps its earlier value. The
// width parameter, not the driver's width(), sizes both the constant and the store.
template <class Target>
void TargetCodeGen<Target>::setVectorOutput(const std::uint32_t values[], std::uint32_t width,
                                            std::uint32_t outputSlot)
{
    ProgramSchedule& schedule = program().schedule;
    schedule.outputBase = outputSlot;
    schedule.noStore = 0;
    addStore(program(), width, IrKind::Output, vectorConstant(values, width), outputSlot);
}

template <class Target>
void TargetCodeGen<Target>::generate(ImageCursor& cursor)
{
    prepareGenerate();
    using Writer = typename TargetWriter<Target>::type;
    // The branch must be chosen at compile time, because a writer variable of type void would not
    // compile.
    if constexpr (std::is_void_v<Writer>) {
        markGenerated();
    } else {
        Writer writer(targetArgument(), cursor, programInfo(), program());
        WriterSink<Writer> sink(writer);
        emitInstructions(sink);
        markGenerated();
        writer.finish();
    }
}

// The member bodies are visible only here and the header declares these instantiations extern, so
// a new target needs its own line in both places, plus a case in both switches below.
template class TargetCodeGen<X86Target>;
template class TargetCodeGen<Arm64Target>;
template class TargetCodeGen<DxbcTarget>;
template class TargetCodeGen<GlslTarget>;
template class TargetCodeGen<MetalTarget>;
template class TargetCodeGen<SpirvTarget>;

CodeGenDriver* makeCodeGenDriver(CodeGenTarget target, const void* targetOptions, IrProgram& program,
                                 UsageRecorder context, std::uint32_t width)
{
    switch (target) {
    case CodeGenTarget::X86:
        return linkerNew<TargetCodeGen<X86Target>>(targetOptions, program, context, width);
    case CodeGenTarget::Arm64:
        return linkerNew<TargetCodeGen<Arm64Target>>(targetOptions, program, context, width);
    case CodeGenTarget::Dxbc:
        return linkerNew<TargetCodeGen<DxbcTarget>>(targetOptions, program, context, width);
    case CodeGenTarget::Glsl:
        return linkerNew<TargetCodeGen<GlslTarget>>(targetOptions, program, context, width);
    case CodeGenTarget::Metal:
        return linkerNew<TargetCodeGen<MetalTarget>>(targetOptions, program, context, width);
    case CodeGenTarget::Spirv:
        return linkerNew<TargetCodeGen<SpirvTarget>>(targetOptions, program, context, width);
    }
    // Reached only by a number outside the enumeration, so callers can get null.
    return nullptr;
}

const TargetDescription& targetDescription(CodeGenTarget target)
{
    switch (target) {
    case CodeGenTarget::X86:
        return TargetTraits<X86Target>::description;
    case CodeGenTarget::Arm64:
        return TargetTraits<Arm64Target>::description;
    case CodeGenTarget::Dxbc:
        return TargetTraits<DxbcTarget>::description;
    case CodeGenTarget::Glsl:
        return TargetTraits<GlslTarget>::description;
    case CodeGenTarget::Metal:
        return TargetTraits<MetalTarget>::description;
    // SPIR-V shares the final return, so a number outside the enumeration also gets its
    // description; a reference cannot be null as the driver pointer above can.
    case CodeGenTarget::Spirv:
        break;
    }
    return TargetTraits<SpirvTarget>::description;
}
