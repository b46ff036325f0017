/*
 * Turns a node's function graphs into compiled code and writes a reference to that code at the
 * caller's cursor. A key built from the node's pending seed, input list and function bytes is
 * looked up first; a miss decodes and compiles the graph, a hit drops the pending seed because the
 * found code already contains it. In both cases the stored usage lists are then applied to the
 * current node. The key has to be built before compiling, since compiling consumes the seed, and
 * the seed is always compiled ahead of the function itself. Pixel programs go past both the cache
 * and the seed.
 */
#include "linker/emit/function_hand_off.h"

#include "linker/emit/node_context.h"
#include "linker/function/function_bytecode_generator.h"
#include "linker/function/function_graph.h"
#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"
#include "linker/workspace/link_environment.h"

#include <bit>

namespace {

// Padding the end of one function to this multiple puts the start of the next on a 16-byte
// boundary.
constexpr std::uint32_t kCodeAlignment = 16;

// The shader target of each GPU engine platform that compiles its pixel
// programs to shaders; every other platform runs them as node functions.
struct ShaderPlatform {
    std::uint32_t platformId;
    CodeGenTarget target;
};
// The ids are distinct, so the order of the rows does not affect the search in shaderTarget.
constexpr ShaderPlatform kShaderPlatforms[] = {
    {7, CodeGenTarget::Dxbc},   {11, CodeGenTarget::Dxbc},  // Direct3D 11
    {12, CodeGenTarget::Glsl},  {15, CodeGenTarget::Glsl},  // OpenGL 3
    {2, CodeGenTarget::Metal},  {3, CodeGenTarget::Metal},  {4, CodeGenTarget::Metal}, {5, CodeGenTarget::Metal},
    {1, CodeGenTarget::Spirv},  {18, CodeGenTarget::Spirv}, {23, CodeGenTarget::Spirv}, {31, CodeGenTarget::Spirv},
};

// Stands in for a driver whose code generator is not installed: it accepts
// every operation and produces nothing. The failure is recorded when it is
// chosen.
class IgnoringCodeGenDriver final : public CodeGenDriver {
public:
    void setScalarOutput(std::uint32_t, bool) override {}
    void compileOutput(const FunctionGraph&, bool) override {}
    void compileGraph(const FunctionGraph&, std::uint32_t, std::uint32_t) override {}
    void setVectorOutput(const std::uint32_t[], std::uint32_t, std::uint32_t) override {}
    void generate(ImageCursor&) override {}
};

// One stateless instance serves every pair. It is held only in driver_, never in made_, so the
// pair's destructor does not try to delete it.
IgnoringCodeGenDriver ignoringDriver;

// The target's number indexes the constructor table. An empty table slot and a constructor that
// answers null are treated alike: the failure is reported and null returned. The caller owns the
// driver and must keep options alive until it has generated.
CodeGenDriver* makeDriver(NodeContext& context, CodeGenTarget target, const void* options, UsageRecorder recorder)
{
    EmitterState& emitter = context.emitterState();
    const CodeGenDriverConstructor construct =
        emitter.codeGenDrivers->constructors[static_cast<std::uint32_t>(target)];
    CodeGenDriver* driver = construct != nullptr ? construct(options, emitter.program, recorder, 1) : nullptr;
    if (driver == nullptr) {
        reportMissingCodeGenerator(context);
    }
    return driver;
}

void decodeInto(FunctionGraph& graph, ByteSpan span) { graph.decode(span); }

std::uint32_t floatBits(float value) { return std::bit_cast<std::uint32_t>(value); }

} // namespace

// Platform 11, for example, gives Dxbc, while an id without a row, such as 0, gives nullopt.
std::optional<CodeGenTarget> shaderTarget(std::uint32_t platformId)
{
    for (const ShaderPlatform& row : kShaderPlatforms) {
        if (row.platformId == platformId) {
            return row.target;
        }
    }
    return std::nullopt;
}

// The flag is tested before the message is added, so calling this again for the same failure adds
// nothing.
void reportMissingCodeGenerator(NodeContext& context)
{
    EmitterState& emitter = context.emitterState();
    if (!emitter.codeGenerationFailed) {
        emitter.addMessage(2, kNoCodeGeneratorMessage, kNoCodeGeneratorText);
        emitter.codeGenerationFailed = true;
    }
}

// ---------------------------------------------------------------------------
// JitDriverPair

namespace {

// Without an environment the caps word is 0, and both halves of the x86 mode are then 0.
std::uint32_t targetCapsOf(NodeContext& node)
{
    const LinkEnvironment* environment = node.emitterState().environment;
    return environment != nullptr ? environment->targetCaps() : 0;
}

} // namespace

// The caps word is split at bit 8: 0x0302 gives the mode the arguments 3 and 2. The recorder holds
// pointers to usage and node, so both have to outlive the compilation.
JitDriverPair::JitDriverPair(NodeContext& node, UsageLists& usage, bool outputTypeAboveOne)
    : node_(node), x86Mode_(targetCapsOf(node) >> 8, targetCapsOf(node) & 0xFFu)
{
    const UsageRecorder context{&usage, &node};
    const LinkEnvironment* environment = node.emitterState().environment;
    const bool arm64 = environment != nullptr && environment->isArm64Platform();
    // The ARM64 driver gets the option area the linker leaves zeroed.
    made_ = arm64 ? makeDriver(node, CodeGenTarget::Arm64, zeroOptions_, context)
                  : makeDriver(node, CodeGenTarget::X86, &x86Mode_, context);
    driver_ = made_ != nullptr ? made_ : &ignoringDriver;

    // With a seed present it is absolute if the node's flag is set or the output type is at most
    // 1: constant 5 with flag 0 is relative for output type 2 and absolute for type 1. With no
    // seed but the flag set, absolute stays true and a constant 0 is compiled. With neither,
    // nothing is set up.
    bool absolute = true;
    if (node.seedConstant != 0 || node.seedFunction.data != nullptr) {
        absolute = node.seedAbsolute != 0 || !outputTypeAboveOne;
    } else if (node.seedAbsolute == 0) {
        return;
    }
    // A seed function wins over a seed constant when both are set.
    if (node.seedFunction.data != nullptr) {
        FunctionGraph seed(node.emitterState().environment);
        decodeInto(seed, node.seedFunction);
        driver_->compileOutput(seed, absolute);
    } else {
        driver_->setScalarOutput(node.seedConstant, absolute);
    }
    // The seed belongs to the first function only; left pending, it would be compiled into the
    // node's next function too.
    node.clearSeed();
}

JitDriverPair::~JitDriverPair() { linkerDelete(made_); }

// The start offset must stay below 0xFFFFFFFF, because that value in a reference means the block
// itself and the result has to fit 32 bits. Code ending at position 37 gets 11 zero bytes and ends
// at 48; at most 15 are needed, which the reserve of 16 covers.
std::uint32_t JitDriverPair::generate()
{
    ImageCursor& cursor = node_.emitterState().codeCursor;
    const std::uint64_t offset = cursor.position();
    if (offset >= FunctionCodeRef::kBlockItself) {
        imageMemoryExhausted("machine-code offset");
    }
    driver_->generate(cursor);
    cursor.reserve(kCodeAlignment);
    while (cursor.position() % kCodeAlignment != 0) {
        cursor.put(std::uint8_t{0});
    }
    return static_cast<std::uint32_t>(offset);
}

// ---------------------------------------------------------------------------
// FunctionHandOff

ByteSpan FunctionHandOff::functionSpan(std::uint32_t offset) const { return context_->dataChunk.subSpan(offset); }

// The word read from body is an offset into the context's data chunk, not into body.
FunctionCodeRef FunctionHandOff::translateFunction(FunctionCodeEntry& local, ImageCursor& cursor, ByteSpan& body,
                                                   std::uint32_t outputType)
{
    const std::uint32_t offset = body.readU32();
    return translateFunctionAt(local, cursor, functionSpan(offset), outputType);
}

FunctionCodeRef FunctionHandOff::translateFunctionAt(FunctionCodeEntry& local, ImageCursor& cursor, ByteSpan function,
                                                     std::uint32_t outputType)
{
    NodeContext& context = *context_;
    FunctionCodeKey key = context.makeFunctionKey();
    context.setPrimaryFunction(key, function);
    NodeContext::FunctionLookup found = context.lookupFunctionCode(key);
    FunctionCodeEntry* result = &found.entry;
    // A found entry can still have a null block: a sampling graph is compiled into local and
    // leaves its cache entry empty. The next lookup of that key then finds the entry with inserted
    // false and must compile again.
    if (found.inserted || result->code.block == nullptr) {
        FunctionGraph graph(context.emitterState().environment);
        decodeInto(graph, function);
        if (graph.usesSampling != 0) {
            // What a sampling graph reads depends on the node's inputs, so it
            // is compiled at every use and never shared.
            local = FunctionCodeEntry{};
            result = &local;
        }
        compile(*result, graph, outputType);
    } else {
        // The cached code already carries this seed: it is part of the key.
        context.clearSeed();
    }
    return finishFunction(*result, cursor);
}

// The key has no function bytes; the float's bits stand in its word instead, so 1.0 is keyed as
// 0x3F800000, and 0.0 and -0.0 get different keys. The graph is built only on a miss.
FunctionCodeRef FunctionHandOff::translateConstantFunction(ImageCursor& cursor, float value, std::uint32_t outputType)
{
    NodeContext& context = *context_;
    FunctionCodeKey key = context.makeFunctionKey();
    key.primary.word = floatBits(value);
    NodeContext::FunctionLookup found = context.lookupFunctionCode(key);
    if (found.inserted || found.entry.code.block == nullptr) {
        FunctionGraph graph(context.emitterState().environment);
        graph.addFloatConstant(value);
        compile(found.entry, graph, outputType);
    } else {
        context.clearSeed();
    }
    return finishFunction(found.entry, cursor);
}

// Usage is tracked on cache hits as well, because each node that reuses the code needs its own
// consumer and dependency records. That is why the lists are stored beside the code.
FunctionCodeRef FunctionHandOff::finishFunction(FunctionCodeEntry& result, ImageCursor& cursor)
{
    context_->trackVariables(result.usage);
    writeCodeRef(cursor, result.code);
    return result.code;
}

// Only a JIT word of exactly 1 selects machine code; any other value, or no environment, selects
// bytecode.
void FunctionHandOff::compile(FunctionCodeEntry& result, const FunctionGraph& graph, std::uint32_t outputType)
{
    const LinkEnvironment* environment = context_->emitterState().environment;
    if (environment != nullptr && environment->jitEnabled() == 1) {
        compileJitFunction(result, graph, outputType);
    } else {
        compileBytecodeFunction(result, graph);
    }
}

// The pair's constructor compiles the seed, then the graph goes to slot 0, and generate comes last
// because it emits everything the driver has collected. The resulting offset counts from the start
// of the emitter's shared code block.
void FunctionHandOff::compileJitFunction(FunctionCodeEntry& result, const FunctionGraph& graph, std::uint32_t outputType)
{
    JitDriverPair pair(*context_, result.usage, outputType > 1);
    pair.driver().compileGraph(graph, outputType, 0);
    result.code.block = context_->emitterState().codeBlock;
    result.code.value = pair.generate();
}

// The code is written through a cursor of its own, so the caller's cursor stays where the
// reference will go.
void FunctionHandOff::compileBytecodeFunction(FunctionCodeEntry& result, const FunctionGraph& graph)
{
    NodeContext& context = *context_;
    ImageBlock* block = context.allocateBlock(4);
    result.code = FunctionCodeRef{block, FunctionCodeRef::kBlockItself};
    ImageCursor cursor;
    cursor.open(*block, context.emitterState().imageA);
    FunctionBytecodeGenerator& generator = context.emitterState().scratch.bytecodeGenerator;
    // The generator is shared scratch, so it has to be pointed at this result's usage lists before
    // anything is compiled.
    generator.reset(UsageRecorder{&result.usage, &context});
    // An absolute flag alone also counts as pending and takes the constant branch. The seed is
    // cleared only once it has been compiled, and before the function's own graph.
    if (context.seedPending()) {
        if (context.seedFunction.data != nullptr) {
            FunctionGraph seed(context.emitterState().environment);
            decodeInto(seed, context.seedFunction);
            generator.compile(cursor, seed, true);
        } else {
            generator.compileConstantSeed(cursor);
        }
        context.clearSeed();
    }
    generator.compile(cursor, graph, false);
    cursor.close();
}

// Only the low two bits of mode count, so mode 6 acts as 2. Width is capped at 4, the size of the
// values array. Modes 0 and 3 leave reader where it is; mode 0 needs defaults to hold as many
// words as the capped width.
void FunctionHandOff::loadJitParameter(std::uint32_t width, std::uint32_t mode, ByteSpan& reader, JitDriverPair& pair,
                                       std::uint32_t slot, std::uint32_t outputType, const std::uint32_t* defaults)
{
    const std::uint32_t words = width < 4 ? width : 4;
    switch (mode & 3u) {
    case 0:
        pair.driver().setVectorOutput(defaults, words, slot);
        break;
    case 1: {
        std::uint32_t values[4] = {};
        for (std::uint32_t i = 0; i < words; ++i) {
            values[i] = reader.readU32();
        }
        pair.driver().setVectorOutput(values, words, slot);
        break;
    }
    case 2: {
        FunctionGraph graph(context_->emitterState().environment);
        decodeInto(graph, functionSpan(reader.readU32()));
        pair.driver().compileGraph(graph, outputType, slot);
        break;
    }
    default:
        break;
    }
}

// The offset is read from body before the target is known, so body advances by one word even when
// no shader is made. Without an environment the platform is 0, which has no shader target.
void FunctionHandOff::translateShaderProgram(ImageCursor& cursor, ByteSpan& body)
{
    NodeContext& context = *context_;
    EmitterState& emitter = context.emitterState();
    FunctionGraph graph(emitter.environment);
    decodeInto(graph, functionSpan(body.readU32()));

    const std::uint32_t platform = emitter.environment != nullptr ? emitter.environment->platformId() : 0;
    const std::optional<CodeGenTarget> target = shaderTarget(platform);
    UsageLists usage;
    // The option byte of the shader drivers, which the linker leaves zero.
    const std::uint8_t zeroOption[8] = {};
    CodeGenDriver* driver = target ? makeDriver(context, *target, zeroOption, UsageRecorder{&usage, &context}) : nullptr;
    // This also covers a platform without a target, for which makeDriver was never called. A zero
    // word is written in place of the reference.
    if (driver == nullptr) {
        reportMissingCodeGenerator(context);
        cursor.put(std::uint32_t{0});
        return;
    }
    driver->compileGraph(graph, CodeGenOutput::kPixelProgram, 0);
    ImageBlock* block = context.allocateBlock(4);
    ImageCursor shader;
    shader.open(*block, emitter.imageA);
    driver->generate(shader);
    shader.close();
    // The usage lists are local to this method, not part of the driver, so they can still be read
    // after the driver is gone.
    linkerDelete(driver);
    context.trackVariables(usage);
    cursor.writeBlockRef(block);
}
