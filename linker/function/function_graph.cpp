/*
 * Turns a serialized program into a table of nodes whose inputs point only backwards, so the graph
 * has no cycles. decode() sizes the table and has decodeNode() fill it in index order, since
 * checking an input or marking a loop body relies on the earlier nodes being complete. The span
 * moves by the length each header declares, while a copy of it reads the body. If a node is
 * malformed or a chain of inputs is too long, the whole table gives way to a single zero constant.
 */
#include "linker/function/function_graph.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kOneFloatBits = 0x3F800000u;

// Skips to the next 4-byte boundary of the byte address, only when the
// padding bytes are there.
void skipPadding(ByteSpan& span)
{
    const auto address = reinterpret_cast<std::uintptr_t>(span.data);
    // The outer mask turns 4 into 0 for an aligned address; an address ending in 2 gives 4 - 2 =
    // 2. The memory address decides, so moving the same bytes to another alignment changes how
    // they decode.
    const std::uint64_t padding = (4u - (address & 3u)) & 3u;
    span.skip(padding);
}

// Reads one u16 input index for node `index`: 0xFFFF becomes "no input";
// any other value must name an earlier node. A short read gives 0.
bool readInput(ByteSpan& body, std::uint32_t index, std::int32_t& input)
{
    const std::uint16_t word = body.readU16();
    if (word == kFunctionNoInputWord) {
        input = kFunctionNoInput;
        return true;
    }
    // Equality is refused too, since a node reading itself would be a cycle. Node 0 can therefore
    // have only absent inputs.
    if (word >= index) {
        input = 0;
        return false;
    }
    input = word;
    return true;
}

std::uint32_t payloadWordsOf(FunctionValueType type)
{
    return componentCount(type);
}

} // namespace

std::uint32_t componentCount(std::uint32_t typeCode)
{
    switch (typeCode) {
    case 1:
    case 2:
    case 4:
    case 8:
        return 1;
    case 5:
    case 9:
        return 2;
    case 6:
    case 10:
        return 3;
    case 7:
    case 11:
        return 4;
    default:
        return 0;
    }
}

bool isIntegerTypeCode(std::uint32_t typeCode)
{
    return typeCode == 2 || (typeCode >= 8 && typeCode <= 11);
}

FunctionGraph::FunctionGraph(void* contextPointer) : context(contextPointer) {}

void FunctionGraph::addFloatConstant(float value)
{
    FunctionNode node;
    node.op = FunctionNodeOp::Constant;
    node.type = FunctionValueType::Float;
    // The payload keeps the bit pattern, so 1.0f is stored as 0x3F800000.
    std::memcpy(&node.payload[0], &value, sizeof value);
    nodes.push_back(node);
}

void FunctionGraph::decode(ByteSpan& span)
{
    const std::uint16_t count = span.readU16();
    nodes.clear();
    loops.clear();
    totalInputs = 0;
    // An empty program has no result node; it is malformed like any other.
    // Every node takes at least its 2-byte header, so a count the bytes
    // cannot hold is malformed too, before a node table of that size is
    // made: a few bytes must not cost tens of thousands of nodes.
    bool ok = count != 0 && count <= span.remaining / 2;
    if (ok) {
        nodes.resize(count);
    }
    for (std::uint32_t i = 0; ok && i < count; ++i) {
        ok = decodeNode(span, i);
    }
    if (!ok || !inputChainsBounded()) {
        becomeFallback();
        return;
    }
    // The Loop node's index sits in the high half of a record, so it decides the order before the
    // body start does.
    std::sort(loops.begin(), loops.end());
    for (const FunctionNode& node : nodes) {
        totalInputs += node.inputCount;
    }
}

bool FunctionGraph::decodeNode(ByteSpan& span, std::uint32_t index)
{
    if (span.remaining < 2) {
        return false; // the node is not there
    }
    const std::uint16_t header = span.readU16();
    FunctionNode& node = nodes[index];
    // No loop flag is lost here, because decodeLoop() marks only nodes before the Loop, which are
    // already decoded.
    node = FunctionNode{};
    // For example, header 0x0912 gives operation 18 (Add), type 4 (Float) and a body of 2 words.
    node.op = static_cast<FunctionNodeOp>(header & 0x3Fu);
    node.type = static_cast<FunctionValueType>((header >> 6) & 0xFu);
    const std::uint32_t words = header >> 10;

    ByteSpan body = span;
    span.skip(2u * static_cast<std::uint64_t>(words));

    bool ok = true;
    switch (node.op) {
    case FunctionNodeOp::Constant:
        if (node.type == FunctionValueType::Bool) {
            if (body.remaining >= 2) {
                // Any nonzero word becomes the bits of 1.0f, so a Bool constant has the same form
                // as a Float one.
                node.payload[0] = body.readU16() != 0 ? kOneFloatBits : 0u;
            }
        } else {
            // Padding counts towards the declared length: a Float whose body starts 2 bytes past a
            // boundary takes 2 + 4 bytes, so its header must say 3 words.
            skipPadding(body);
            const std::uint32_t count = payloadWordsOf(node.type);
            for (std::uint32_t c = 0; c < count; ++c) {
                node.payload[c] = body.readU32();
            }
        }
        break;
    case FunctionNodeOp::GraphInput:
        skipPadding(body);
        node.payload[0] = body.readU32();
        break;
    case FunctionNodeOp::NodeInput:
    case FunctionNodeOp::GetVariable1:
    case FunctionNodeOp::GetVariable2:
    case FunctionNodeOp::GetVariable3:
        node.payload[0] = body.readU16();
        break;
    case FunctionNodeOp::SetVariable1:
    case FunctionNodeOp::SetVariable2:
    case FunctionNodeOp::SetVariable3:
    case FunctionNodeOp::Swizzle:
        ok = readInput(body, index, node.inputs[0]);
        node.inputCount = 1;
        node.payload[0] = body.readU16();
        break;
    case FunctionNodeOp::Loop:
        ok = decodeLoop(body, index);
        break;
    case FunctionNodeOp::SampleGrey:
    case FunctionNodeOp::SampleColour:
        usesSampling = 1;
        ok = readInput(body, index, node.inputs[0]);
        node.inputCount = 1;
        node.payload[0] = body.readU16();
        // The mode is optional; a body of two words ends with the texture index and gets mode 0.
        node.payload[1] = words > 2 ? body.readU16() : 0u;
        break;
    default:
        // These bodies consist of input indices alone, one word each, so the body length doubles
        // as the input count.
        ok = decodeGeneralInputs(body, index, words);
        break;
    }
    // The body must occupy exactly its declared length.
    return ok && body.data == span.data;
}

bool FunctionGraph::decodeLoop(ByteSpan& body, std::uint32_t index)
{
    FunctionNode& node = nodes[index];
    bool ok = true;
    for (std::uint32_t k = 0; k < 3; ++k) {
        ok = readInput(body, index, node.inputs[k]) && ok;
    }
    node.inputCount = 3;
    if (!ok) {
        return false;
    }
    // Input 0 has no say in where the body starts; only what the condition and the value reach
    // counts.
    const std::int32_t condition = node.inputs[1];
    const std::int32_t value = node.inputs[2];
    std::uint32_t bodyStart = 0xFFFFFFFFu;
    if (condition != kFunctionNoInput) {
        nodes[static_cast<std::uint32_t>(condition)].flags |= kFunctionNodeLoopCondition;
        const std::uint32_t e = lowestReachable(static_cast<std::uint32_t>(condition));
        nodes[e].flags |= kFunctionNodeLoopBodyStart;
        bodyStart = e;
    }
    if (value != kFunctionNoInput) {
        const std::uint32_t g = lowestReachable(static_cast<std::uint32_t>(value));
        nodes[g].flags |= kFunctionNodeLoopBodyStart;
        // Both starts keep their flag, but the record takes the lower one: if the condition
        // reaches down to node 5 and the value to node 3, nodes 5 and 3 are flagged and bodyStart
        // is 3.
        bodyStart = std::min(bodyStart, g);
    }
    if (bodyStart == 0xFFFFFFFFu) {
        return false; // neither condition nor value
    }
    // The three inputs take 6 bytes, so a body starting on a 4-byte boundary has 2 bytes of
    // padding here and one starting 2 bytes later has none.
    skipPadding(body);
    node.payload[0] = body.readU32();
    loops.push_back(static_cast<std::uint64_t>(bodyStart) | (static_cast<std::uint64_t>(index) << 32));
    return true;
}

bool FunctionGraph::decodeGeneralInputs(ByteSpan& body, std::uint32_t index, std::uint32_t count)
{
    // The length field can say up to 63, but a node has room for four inputs, so this must come
    // before the loop writes any.
    if (count > 4) {
        return false;
    }
    FunctionNode& node = nodes[index];
    bool ok = true;
    for (std::uint32_t k = 0; k < count; ++k) {
        ok = readInput(body, index, node.inputs[k]) && ok;
    }
    node.inputCount = count;
    return ok;
}

// Every decoded input names an earlier node, so one pass in node order gives
// each node the length of the longest input chain ending at it.
bool FunctionGraph::inputChainsBounded() const
{
    LinkerVector<std::uint32_t> chain(nodes.size(), 1);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const FunctionNode& node = nodes[i];
        for (std::uint32_t k = 0; k < node.inputCount && k < 4; ++k) {
            const std::int32_t input = node.inputs[k];
            if (input >= 0 && static_cast<std::size_t>(input) < i) {
                chain[i] = std::max(chain[i], chain[static_cast<std::size_t>(input)] + 1);
            }
        }
        // A chain of exactly kMaxInputChain nodes still passes.
        if (chain[i] > kMaxInputChain) {
            return false;
        }
    }
    return true;
}

void FunctionGraph::becomeFallback()
{
    nodes.assign(1, FunctionNode{});
    // The payload stays all zero bits, which as a Float is 0.0.
    nodes[0].op = FunctionNodeOp::Constant;
    nodes[0].type = FunctionValueType::Float;
    loops.clear();
    totalInputs = 0;
}

std::uint32_t FunctionGraph::lowestReachable(std::uint32_t start) const
{
    const std::uint32_t count = static_cast<std::uint32_t>(nodes.size());
    // The explicit work list avoids recursion, which matters because decodeLoop() calls this
    // before inputChainsBounded() has limited the depth. The visited marks keep inputs shared by
    // several nodes from being expanded again and again.
    LinkerVector<std::uint8_t> visited(count, 0);
    LinkerVector<std::int32_t> work;
    work.push_back(static_cast<std::int32_t>(start));
    std::uint32_t lowest = 0xFFFFFFFFu;
    while (!work.empty()) {
        const std::int32_t x = work.back();
        work.pop_back();
        const auto ux = static_cast<std::uint32_t>(x);
        // Absent inputs are pushed like the others and dropped here.
        if (x == kFunctionNoInput || ux >= count || visited[ux] != 0) {
            continue;
        }
        visited[ux] = 1;
        lowest = std::min(lowest, ux);
        const FunctionNode& node = nodes[ux];
        for (std::uint32_t k = 0; k < node.inputCount && k < 4; ++k) {
            work.push_back(node.inputs[k]);
        }
    }
    return lowest;
}
