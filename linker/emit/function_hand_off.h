// The hand-off of a node's function programs to code generation: each
// function graph found in a node becomes machine code in the emitter's code
// block (engines whose JIT word is 1), function bytecode in a block of its
// own (every other engine), or, for the pixel programs of GPU engines, a
// shader block. Identical functions are compiled once per build through the
// emitter's function cache, and a node's pending seed goes into the first
// function compiled (or found) for the node.
//
// When the engine needs a code generator that is not installed, the hand-off
// records message 12293 once per build, marks the emitter's code generation
// as failed and writes zero references: the binary must not reach the engine.
#pragma once

#include "linker/base/byte_span.h"
#include "linker/emit/code_gen_driver.h"
#include "linker/emit/function_code_cache.h"
#include "linker/function/usage_recorder.h"

#include <cstdint>
#include <optional>

class FunctionGraph;
class ImageCursor;
class NodeContext;

// The message recorded when a function cannot be compiled for lack of a
// code generator.
inline constexpr std::uint32_t kNoCodeGeneratorMessage = 12293;
inline constexpr const char* kNoCodeGeneratorText = "no code generator for the engine platform, function not compiled";

// The shader target of an engine platform's pixel programs; none for CPU
// engines and GPU engines without a shader target of their own.
std::optional<CodeGenTarget> shaderTarget(std::uint32_t platformId);

// The machine-code driver of one JIT compilation: the ARM64 driver on ARM64
// platforms, else the x86/x64 one with the mode taken from the environment's
// caps word. Only the chosen driver is made, so no other constructor resets
// the shared program record under it.
class JitDriverPair {
public:
    // Makes the driver and compiles the node's pending seed into it (then
    // clears the seed): a seed function through compileOutput, a seed
    // constant through setScalarOutput. outputTypeAboveOne: the function is
    // an operation-tree leaf or selector, whose seed is relative unless the
    // seed-absolute flag says otherwise. The driver records what the
    // function reads and writes into usage.
    JitDriverPair(NodeContext& node, UsageLists& usage, bool outputTypeAboveOne);
    ~JitDriverPair();
    JitDriverPair(const JitDriverPair&) = delete;
    JitDriverPair& operator=(const JitDriverPair&) = delete;

    // The chosen driver; a driver that ignores everything when the target
    // has no code generator (the failure is recorded already).
    CodeGenDriver& driver() { return *driver_; }
    bool hasGenerator() const { return made_ != nullptr; }

    // Emits the program at the emitter's code cursor and pads the code to a
    // multiple of 16 with zero bytes; answers the offset where it starts.
    std::uint32_t generate();

private:
    NodeContext& node_;
    // The drivers keep a pointer to their options and read them while they
    // generate, so the options live as long as the pair.
    X86Mode x86Mode_;
    std::uint8_t zeroOptions_[8] = {};
    CodeGenDriver* made_ = nullptr;
    CodeGenDriver* driver_ = nullptr;
};

// The hand-off for the node of one context.
class FunctionHandOff {
public:
    explicit FunctionHandOff(NodeContext& context) : context_(&context) {}

    // Reads the u32 data offset of a function graph from body and hands the
    // graph at that offset over (translateFunctionAt).
    FunctionCodeRef translateFunction(FunctionCodeEntry& local, ImageCursor& cursor, ByteSpan& body,
                                      std::uint32_t outputType);
    // Finds the function in the emitter's cache or compiles it, tracks what
    // it reads and writes, and writes its reference at cursor: a block
    // reference for bytecode, the u32 code offset for machine code. A graph
    // that samples images is compiled into local at every use and never
    // cached. Answers the reference written.
    FunctionCodeRef translateFunctionAt(FunctionCodeEntry& local, ImageCursor& cursor, ByteSpan function,
                                        std::uint32_t outputType);
    // The same for a function that returns one float constant.
    FunctionCodeRef translateConstantFunction(ImageCursor& cursor, float value, std::uint32_t outputType);

    // Compiles into result: machine code through a JitDriverPair, or a new
    // bytecode block. Both consume the pending seed.
    void compileJitFunction(FunctionCodeEntry& result, const FunctionGraph& graph, std::uint32_t outputType);
    void compileBytecodeFunction(FunctionCodeEntry& result, const FunctionGraph& graph);

    // The JIT form of an operation-tree parameter of width 1, 2 or 4:
    // mode & 3 = 1 reads width constant words from reader, 2 a data offset of
    // a function graph, 0 takes the defaults, 3 does nothing.
    void loadJitParameter(std::uint32_t width, std::uint32_t mode, ByteSpan& reader, JitDriverPair& pair,
                          std::uint32_t slot, std::uint32_t outputType, const std::uint32_t* defaults);

    // A pixel program at the u32 data offset read from body, compiled by the
    // platform's shader driver into a new block; a block reference to it is
    // written at cursor. The seed is not touched.
    void translateShaderProgram(ImageCursor& cursor, ByteSpan& body);

private:
    ByteSpan functionSpan(std::uint32_t offset) const;
    void compile(FunctionCodeEntry& result, const FunctionGraph& graph, std::uint32_t outputType);
    FunctionCodeRef finishFunction(FunctionCodeEntry& result, ImageCursor& cursor);

    NodeContext* context_;
};

// Records the missing-generator failure on the context's emitter: message
// 12293 the first time, and the emitter's failure flag.
void reportMissingCodeGenerator(NodeContext& context);
