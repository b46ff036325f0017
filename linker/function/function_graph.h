// Function graphs: the small typed programs that node parameters, seeds and
// pixel programs of a graph assembly carry instead of plain values.
//
// A serialized graph is a u16 node count followed by that many nodes, each a
// u16 header (bits 0-5 operation, 6-9 value type, 10-15 body length in u16
// words) and its body. Inputs are u16 indices of earlier nodes, 0xFFFF for
// none. Decoding never fails outward: a malformed program becomes a graph of
// one Float constant 0.0. The last node of a graph is its result.
//
// The function stage decodes these graphs and compiles them into bytecode,
// and keeps the program tables (IR program, constant pool, symbol table,
// schedule) that code generation fills; the emitter's function hand-off
// picks the compiler and writes the result into the node's block.
#pragma once

#include "linker/base/byte_span.h"
#include "linker/base/linker_allocator.h"

#include <cstdint>

enum class FunctionValueType : std::uint32_t {
    None = 0,
    Bool = 1,
    UInt = 2,
    // 3 carries no value and has no name.
    Float = 4,
    Float2 = 5,
    Float3 = 6,
    Float4 = 7,
    Int = 8,
    Int2 = 9,
    Int3 = 10,
    Int4 = 11,
    // 12 to 15 are not used.
};

enum class FunctionNodeOp : std::uint32_t {
    Constant = 0,
    NodeInput = 1,
    GraphInput = 2,
    GetVariable1 = 3,
    GetVariable2 = 4,
    GetVariable3 = 5,
    SetVariable1 = 6,
    SetVariable2 = 7,
    SetVariable3 = 8,
    Select = 9,
    // No operation; its inputs are not evaluated and it reads as zero.
    Inert10 = 10,
    Loop = 11,
    Sequence = 12,
    // Three codes with one behaviour.
    MakeVector = 13,
    MakeVector14 = 14,
    MakeVector15 = 15,
    Swizzle = 16,
    Convert = 17,
    Add = 18,
    Sub = 19,
    Mul = 20,
    Div = 21,
    Mod = 22,
    Neg = 23,
    Dot = 24,
    // No operation; its inputs are not evaluated and no code is produced.
    Inert25 = 25,
    And = 26,
    Or = 27,
    Not = 28,
    Equal = 29,
    NotEqual = 30,
    Greater = 31,
    GreaterEqual = 32,
    Less = 33,
    LessEqual = 34,
    Abs = 35,
    Floor = 36,
    Ceil = 37,
    Cos = 38,
    Sin = 39,
    Sqrt = 40,
    Ln = 41,
    Exp = 42,
    Exp2 = 43,
    Tan = 44,
    Atan2 = 45,
    FromPolar = 46,
    Lerp = 47,
    Min = 48,
    Max = 49,
    Random = 50,
    SampleGrey = 51,
    SampleColour = 52,
    Log2 = 53,
    Pow = 54,
    // 55 to 63 are not used: decoded as general nodes, compiled to zero.
};

// Flag bits of FunctionNode::flags.
inline constexpr std::uint32_t kFunctionNodeLoopBodyStart = 1u << 0; // lowest node reachable from a loop's condition or value
inline constexpr std::uint32_t kFunctionNodeLoopCondition = 1u << 1; // a loop's condition node

// The serialized "no input" index and its decoded form.
inline constexpr std::uint16_t kFunctionNoInputWord = 0xFFFF;
inline constexpr std::int32_t kFunctionNoInput = -1;

struct FunctionNode {
    FunctionNodeOp op = FunctionNodeOp::Constant;
    std::uint32_t flags = 0;
    FunctionValueType type = FunctionValueType::None;
    // Constant components; the index of NodeInput; the uid of GraphInput; the
    // slot of variable nodes (low 16 bits); the selector of Swizzle; the
    // iteration limit of Loop; texture index and sampling mode of sampling nodes.
    std::uint32_t payload[4] = {0, 0, 0, 0};
    // Node indices of the inputs, kFunctionNoInput for none.
    std::int32_t inputs[4] = {kFunctionNoInput, kFunctionNoInput, kFunctionNoInput, kFunctionNoInput};
    // Number of input entries filled (0 to 4).
    std::uint32_t inputCount = 0;
};

// Components of a value type: 1 for Bool, UInt, Float and Int, 2 to 4 for the
// vector types, 0 otherwise.
std::uint32_t componentCount(std::uint32_t typeCode);
inline std::uint32_t componentCount(FunctionValueType type) { return componentCount(static_cast<std::uint32_t>(type)); }

// True for UInt and Int to Int4 (Bool is not an integer type).
bool isIntegerTypeCode(std::uint32_t typeCode);

class FunctionGraph {
public:
    // The longest chain of inputs a decoded graph may hold, counting both
    // ends. The compilers walk input chains recursively, so a longer chain is
    // malformed like any other program instead of exhausting the stack.
    static constexpr std::uint32_t kMaxInputChain = 4096;

    // The context is kept for the consumers (the function hand-off passes the
    // link environment); the graph's own operations do not use it.
    explicit FunctionGraph(void* context = nullptr);

    // Decodes the program at the span's position into this graph, replacing
    // what it held. The span advances node by node as far as decoding went.
    // Afterwards the graph is always usable and holds at least one node.
    void decode(ByteSpan& span);

    // Appends {Constant, Float, value}; builds the one-node graph of a
    // constant parameter.
    void addFloatConstant(float value);

    // The smallest index among the node and every node reachable from it
    // through inputs; 0xFFFFFFFF when start names no node.
    std::uint32_t lowestReachable(std::uint32_t start) const;

    // Index of the result node: node count - 1.
    std::uint32_t lastIndex() const { return static_cast<std::uint32_t>(nodes.size()) - 1u; }

    static std::uint32_t componentCountOf(const FunctionNode& node) { return componentCount(node.type); }
    static bool isIntegerType(const FunctionNode& node) { return isIntegerTypeCode(static_cast<std::uint32_t>(node.type)); }

    void* context = nullptr;
    LinkerVector<FunctionNode> nodes;
    // Sum of inputCount over all nodes.
    std::uint64_t totalInputs = 0;
    // Set once a SampleGrey or SampleColour node was decoded; kept after a
    // failed decode.
    std::uint8_t usesSampling = 0;
    // Loop records: low 32 bits the first node of the loop body, high 32 bits
    // the index of the Loop node; ascending after a successful decode.
    LinkerVector<std::uint64_t> loops;

private:
    bool decodeNode(ByteSpan& span, std::uint32_t index);
    bool decodeLoop(ByteSpan& body, std::uint32_t index);
    bool decodeGeneralInputs(ByteSpan& body, std::uint32_t index, std::uint32_t count);
    bool inputChainsBounded() const;
    void becomeFallback();
};
