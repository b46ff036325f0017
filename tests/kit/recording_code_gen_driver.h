// A code-generation driver for tests: it records every construction and
// every call of the five driver operations, lowers just enough of a graph
// to register what a real driver registers with the node's context (live
// graph inputs, variable operations, sampled input slots), and writes a few
// marker bytes when it generates.
#pragma once

#include "linker/emit/code_gen_driver.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

struct IrProgram;

namespace TestKit {

struct CodeGenCall {
    enum Op : std::uint32_t { Construct, SetScalarOutput, CompileOutput, CompileGraph, SetVectorOutput, Generate };

    Op op = Construct;
    CodeGenTarget target = CodeGenTarget::X86;
    // Construct: the two option words (an X86Mode, or the first 8 option
    // bytes of the other targets), then the width.
    // SetScalarOutput: bits, absolute. CompileOutput: graph id, absolute.
    // CompileGraph: graph id, output type, output slot.
    // SetVectorOutput: width, output slot, then the width values.
    // Generate: the cursor position on entry.
    std::vector<std::uint32_t> args;
};

// A graph's identity in the call log: the first payload word of its last
// node (the constant bits of a one-constant graph).
std::uint32_t graphId(const FunctionGraph& graph);

// While it exists, drivers made through table() record into it. One at a
// time.
class CodeGenRecording {
public:
    CodeGenRecording();
    ~CodeGenRecording();
    CodeGenRecording(const CodeGenRecording&) = delete;
    CodeGenRecording& operator=(const CodeGenRecording&) = delete;

    // Constructors for every target except those listed.
    CodeGenDriverTable table(std::initializer_list<CodeGenTarget> missing = {}) const;

    // The calls of one operation, in order.
    std::vector<CodeGenCall> callsOf(CodeGenCall::Op op) const;

    std::vector<CodeGenCall> calls;
    // The program record each driver was made over.
    std::vector<const IrProgram*> programs;
    // Bytes each generate writes: 0xC0 + the number of generates before it.
    std::uint32_t generatedBytes = 6;
    // Drivers alive right now; 0 once every driver was destroyed.
    int liveDrivers = 0;
};

} // namespace TestKit
