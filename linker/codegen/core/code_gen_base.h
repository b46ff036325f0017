// The state and the target-neutral operations every code-generation driver
// shares, between the linker's five-operation interface and the per-target
// TargetCodeGen<Tag>: the program record, the node context, the fixed
// constant slots and constant de-duplication window, the flags word that
// tells the writer what the program needs, the lowering pass over the
// schedule and the arithmetic expansions. Targets differ only through their
// TargetDescription (capability table and a few constants).
#pragma once

#include "linker/codegen/core/ir_builder.h"
#include "linker/codegen/core/ir_op.h"
#include "linker/codegen/core/target_capabilities.h"
#include "linker/codegen/core/generated_program_info.h"
#include "linker/emit/code_gen_driver.h"
#include "linker/function/ir_program.h"
#include "linker/function/usage_recorder.h"

#include <cstdint>

class FunctionGraph;
class NodeContext;
struct FunctionNode;

// Graph node index of a loop end -> variable id of its counter, in the
// order the loops were met.
struct LoopCounterMap {
    struct Entry {
        std::uint32_t node;
        std::uint32_t id;
    };
    LinkerVector<Entry> entries;

    void set(std::uint32_t node, std::uint32_t id);
    // kIrNone when the loop has no counter.
    std::uint32_t find(std::uint32_t node) const;
};

// Receives the instructions of a generated program in order, with the
// register copies, spills and reloads already turned into instructions.
class IrInstructionSink {
public:
    virtual void emit(const IrInstruction& instruction) = 0;

protected:
    ~IrInstructionSink() = default;
};

// Hands each instruction to a machine-code emitter's emit.
template <class Emitter>
class EmitterSink final : public IrInstructionSink {
public:
    explicit EmitterSink(Emitter& emitter) : emitter_(emitter) {}
    void emit(const IrInstruction& instruction) override { emitter_.emit(instruction); }

private:
    Emitter& emitter_;
};

class CodeGenBase : public CodeGenDriver {
public:
    static constexpr std::uint32_t kFixedSlotCount = 58;

    // Fixed constant slots the lowering and the expansions ask for.
    enum FixedSlot : std::uint32_t {
        SlotZero = 0,
        SlotOnes = 1,
        SlotSignBit = 2,
        SlotQuarter = 3,
        SlotHalf = 4,
        SlotOne = 5,
        SlotTwo = 6,
        SlotPhases = 11,
        SlotInvTwoPi = 12,
        SlotPi = 13,
        SlotTwoPi = 14,
        SlotHalfPi = 15,
        SlotLn2 = 46,
        SlotMantissaMask = 48,
        SlotLnHalf = 49,
        SlotInfinity = 50,
        SlotTwoPowMinus24 = 51,
        Slot126 = 56,
        Slot127 = 57,
    };

    CodeGenBase(const TargetDescription& target, const void* targetArgument, IrProgram& program,
                UsageRecorder context, std::uint32_t width);

    // --- Capabilities ---
    std::uint32_t capabilities(IrOp op) const { return (*target_.capabilities)[irOpIndex(op)]; }
    bool isNative(IrOp op) const { return isNativeOn(*target_.capabilities, op, hasSse41_); }
    const TargetDescription& target() const { return target_; }
    bool typedValues() const { return target_.typedValues; }

    // --- Constants ---
    // The instruction yielding fixed slot k with at least `width` lanes.
    std::uint32_t fixedConstant(std::uint32_t k, std::uint32_t width);
    std::uint32_t fixedConstant(std::uint32_t k) { return fixedConstant(k, width_); }
    // The first n lanes of v, interned in the pool (or a fixed slot for 0,
    // 0.25, 0.5, 1.0 and 2.0 repeated).
    std::uint32_t vectorConstant(const std::uint32_t v[4], std::uint32_t n);
    std::uint32_t splatConstant(std::uint32_t bits, std::uint32_t n);
    std::uint32_t zeroConstant();
    std::uint32_t onesConstant();
    // A constant of a function-graph type from the word at p.
    std::uint32_t nodeConstant(const std::uint32_t* p, std::uint32_t type, std::uint32_t n);
    // Forgets the fixed slots and restarts the pool window: constants made
    // before a loop start, loop end or break are not shared after it.
    void startConstantWindow();
    // Loops open in the lowering: constants are not shared while any is.
    void suspendDeduplication() { ++suspension_; }
    void resumeDeduplication()
    {
        if (suspension_ > 0) {
            --suspension_;
        }
    }

    // --- Lowering ---
    void selectAll(const FunctionGraph& graph);
    void selectInstructions(ScheduleSlot& slot, const FunctionGraph& graph, const LoopCounterMap& counters);
    std::uint32_t inputValue(const ScheduleSlot& slot, std::uint32_t i);
    void initRandomState(std::uint32_t id);
    std::uint32_t loadVariable(std::uint32_t space, std::uint32_t reference, std::uint32_t typeBits);
    std::uint32_t storeVariable(std::uint32_t space, std::uint32_t value, std::uint32_t reference);

    // --- Variables, inputs, random numbers, sampling ---
    // Component slot of a variable node: the variable's value (get) or the
    // value stored (set); space 1, 2 or 3.
    std::uint32_t getVariable(const FunctionNode& node, ScheduleSlot& slot, std::uint32_t space);
    std::uint32_t setVariable(const FunctionNode& node, ScheduleSlot& slot, std::uint32_t space);
    // The lane mask under which a slot inside select branches runs.
    std::uint32_t conditionMask(const ScheduleSlot& slot);
    // A graph input: a constant when the link fixes it, else a run-time load.
    std::uint32_t engineValue(const FunctionNode& node, std::uint32_t component);
    // A node input slot (slot 0: the built-in graph input).
    std::uint32_t nodeInputValue(const FunctionNode& node, std::uint32_t component);
    // One step of the random state, scaled by the slot's input.
    std::uint32_t randomNumber(ScheduleSlot& slot);
    // The texture read of a sampling node, once per node, kept as the
    // record's first cached value (four lanes).
    std::uint32_t sampleTexture(const FunctionNode& node, ScheduleNode& record);
    // CPU targets: addressing, texel loads and filtering of one read.
    std::uint32_t sampleBilinear(std::uint32_t coordinate, bool colour, std::uint32_t format, bool filter, bool clamp);
    std::uint32_t loadTexel(std::uint32_t texels, std::uint32_t lane, bool colour, std::uint32_t format);
    // Component slot of a polar-to-cartesian node.
    std::uint32_t polarToCartesian(ScheduleSlot& slot);

    // Returns the driver to its constructed state for the same program.
    void reset();
    void releaseRegister(std::uint32_t r);

    // Hands every instruction to the sink in order: before instruction i the
    // move records due there, as instructions; instructions marked skip are
    // left out.
    void emitInstructions(IrInstructionSink& sink) const;

    // --- Emission shorthands ---
    std::uint32_t emit(IrOp op, std::uint32_t width, std::uint32_t a = kIrNone, std::uint32_t b = kIrNone,
                       std::uint32_t c = kIrNone, std::uint32_t imm = 0, std::uint32_t flags = 0)
    {
        return addInstruction(*program_, op, width, a, b, c, imm, flags);
    }
    std::uint32_t unary(IrOp op, std::uint32_t a, std::uint32_t flags = 0) { return emit(op, width_, a, kIrNone, kIrNone, 0, flags); }
    std::uint32_t binary(IrOp op, std::uint32_t a, std::uint32_t b, std::uint32_t flags = 0)
    {
        return emit(op, width_, a, b, kIrNone, 0, flags);
    }

    // --- Arithmetic expansions: the native operation when the target has
    // it, else an equivalent sequence. ---
    std::uint32_t absValue(std::uint32_t x);
    std::uint32_t negate(std::uint32_t x);
    std::uint32_t logicalNot(std::uint32_t mask);
    std::uint32_t logicalAndNot(std::uint32_t a, std::uint32_t b);
    std::uint32_t select(std::uint32_t mask, std::uint32_t ifTrue, std::uint32_t ifFalse, std::uint32_t typeFlags);
    std::uint32_t maskValue(std::uint32_t mask, std::uint32_t value, std::uint32_t typeFlags);
    std::uint32_t floor(std::uint32_t x);
    std::uint32_t ceiling(std::uint32_t x);
    std::uint32_t truncate(std::uint32_t x) { return truncate(x, width_); }
    std::uint32_t truncate(std::uint32_t x, std::uint32_t width);
    std::uint32_t floatBitsToUint(std::uint32_t x);
    std::uint32_t uintBitsToFloat(std::uint32_t x);
    std::uint32_t log2(std::uint32_t x);
    std::uint32_t ln(std::uint32_t x);
    std::uint32_t exp(std::uint32_t x, std::uint32_t typeFlags);
    std::uint32_t exp2(std::uint32_t x);
    std::uint32_t pow(std::uint32_t base, std::uint32_t exponent, std::uint32_t typeFlags);
    // mode 0 cosine, 1 sine, 2 the pair (cos, sin, cos, sin) of the lanes.
    std::uint32_t sinCos(std::uint32_t mode, std::uint32_t x) { return sinCos(mode, x, width_); }
    std::uint32_t sinCos(std::uint32_t mode, std::uint32_t x, std::uint32_t width);
    std::uint32_t expandSinCos(std::uint32_t mode, std::uint32_t x) { return expandSinCos(mode, x, width_); }
    std::uint32_t expandSinCos(std::uint32_t mode, std::uint32_t x, std::uint32_t width);
    std::uint32_t tangent(std::uint32_t x);
    // The angle of the vector (x, y) in (-pi, pi]; 0 for (0, 0).
    std::uint32_t atan2(std::uint32_t x, std::uint32_t y);
    // a - floor(a / b) * b; on GPU-platform builds a result equal to b is 0.
    std::uint32_t floatModulo(std::uint32_t a, std::uint32_t b);
    // sqrt(max(x, 0)).
    std::uint32_t squareRoot(std::uint32_t x);
    // Low 32 bits of the lane products (IMul, or products of even lanes).
    std::uint32_t integerMultiply(std::uint32_t a, std::uint32_t b, std::uint32_t width);
    // v clamped lane-wise to [0, limit] as integers.
    std::uint32_t integerClamp(std::uint32_t v, std::uint32_t limit, std::uint32_t width);

    // --- State ---
    IrProgram& program() { return *program_; }
    const IrProgram& program() const { return *program_; }
    UsageRecorder context() const { return context_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t flagsWord() const { return flags_; }
    void addFlags(std::uint32_t bits) { flags_ |= bits; }
    std::uint32_t registerCount() const { return registerCount_; }
    std::uint32_t registerLimit() const { return registerLimit_; }
    std::uint32_t freeRegisterHint() const { return freeRegisterHint_; }
    std::uint32_t textureCount() const { return textureCount_; }
    std::uint64_t pendingLoops() const { return pendingLoops_; }
    std::uint32_t suspension() const { return suspension_; }
    std::uint32_t poolWindowStart() const { return poolWindowStart_; }
    std::uint32_t fixedSlot(std::uint32_t k) const { return fixedSlots_[k]; }
    const void* targetArgument() const { return targetArgument_; }
    bool generated() const { return generated_; }
    // The build's engine platform runs on a GPU / is an OpenGL platform;
    // false without a link environment.
    bool gpuPlatform() const { return gpuPlatform_; }
    bool openGlPlatform() const { return openGlPlatform_; }
    // Next internal variable id (loop counters, random state).
    std::uint32_t takeVariableId() { return idCounter_++; }
    GeneratedProgramInfo programInfo() const { return {registerCount_, flags_, textureCount_}; }

protected:
    // The common part of generate: a second generate starts over; the
    // register assignment runs; the texture count is taken from the node
    // context. The writer runs after it.
    void prepareGenerate();
    // Register assignment of the target: fills the instructions' register
    // fields, the move records and the register count.
    void assignRegisters();
    void markGenerated() { generated_ = true; }

    // The generate of a machine-code target: register assignment, then the
    // target's emitter constructed over the cursor (which writes the
    // prologue), every instruction with the scheduled moves in order, and
    // the epilogue. Emitter is constructed as
    // Emitter(options, cursor, programInfo(), program(), width()) and has
    // emit(const IrInstruction&) and finish().
    template <class Emitter, class Options>
    void writeMachineCode(const Options& options, ImageCursor& cursor)
    {
        prepareGenerate();
        Emitter emitter(options, cursor, programInfo(), program(), width());
        EmitterSink<Emitter> sink(emitter);
        emitInstructions(sink);
        emitter.finish();
        markGenerated();
    }

    std::uint32_t registerCount_ = 0;
    std::uint32_t freeRegisterHint_ = 0;

private:
    std::uint32_t passLargeThrough(std::uint32_t x, std::uint32_t rounded, std::uint32_t width);
    std::uint32_t typeFlagsOf(std::uint32_t type) const;
    std::uint32_t variableTypeBits(const FunctionNode& node) const;
    std::uint32_t variableReference(const FunctionNode& node, std::uint32_t component, std::uint32_t space,
                                    bool write);
    void openLoop(std::uint32_t end);
    void closeLoop(std::uint32_t end);
    void resetProgram();

    const TargetDescription& target_;
    const void* targetArgument_;
    IrProgram* program_;
    UsageRecorder context_;
    std::uint32_t width_;
    std::uint32_t fixedSlots_[kFixedSlotCount];
    std::uint32_t poolWindowStart_ = 0;
    std::uint32_t flags_ = 0;
    std::uint32_t textureCount_ = 0;
    std::uint32_t suspension_ = 0;
    std::uint64_t pendingLoops_ = 0;
    // End nodes of the loops opened and not yet closed, innermost last.
    LinkerVector<std::uint32_t> openLoops_;
    bool generated_ = false;
    bool hasSse41_ = true;
    bool gpuPlatform_ = false;
    bool openGlPlatform_ = false;
    std::uint32_t registerLimit_ = 0;
    std::uint32_t idCounter_ = 0;
};
