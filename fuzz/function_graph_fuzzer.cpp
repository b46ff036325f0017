// Feeds random bytes to the function-graph decoder, checks what a decoded
// graph promises, and compiles it to function bytecode as a main part and as
// a seed part. The first byte picks the seed mode and the input list.
#include "linker/emit/node_context.h"
#include "linker/function/function_bytecode_generator.h"
#include "linker/function/function_graph.h"
#include "linker/image/block_allocator.h"
#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

// Runs on whatever decode leaves behind, since its caller tests no result: even input that holds
// nothing after the options byte must give a graph with at least one node.
void checkGraph(const FunctionGraph& graph)
{
    check(!graph.nodes.empty());
    std::uint64_t inputs = 0;
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        const FunctionNode& node = graph.nodes[i];
        check(node.inputCount <= 4);
        for (std::uint32_t k = 0; k < node.inputCount; ++k) {
            // An input names a strictly earlier node or none, so the graph has no cycles and node
            // 0 can have no real input.
            check(node.inputs[k] == kFunctionNoInput || static_cast<std::size_t>(node.inputs[k]) < i);
        }
        inputs += node.inputCount;
    }
    check(inputs == graph.totalInputs);
    // Starting at 1 keeps an empty or one-entry list from being indexed; equal neighbours pass.
    for (std::size_t i = 1; i < graph.loops.size(); ++i) {
        check(graph.loops[i - 1] <= graph.loops[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The bits are shared out below, and seedConstant takes the whole byte. For example, 0x2B sets
    // the header to 1, gives a list count of 1, sets seedAbsolute, clears the input flag and
    // compiles the graph as the seed.
    const std::uint8_t options = data[0];
    ByteSpan span(data + 1, size - 1);
    FunctionGraph graph;
    graph.decode(span);
    checkGraph(graph);

    EmitterState emitter;
    emitter.nodes.resize(4);
    emitter.nodes[1].header = options & 1u; // colour or single-channel source
    NodeContext context(emitter, 0, 3);
    const std::uint32_t list[3] = {1, 2, 7};
    // Two bits give a count of 0 to 3, so it can't exceed the three entries of the list.
    context.setInputList(ByteSpan(list, sizeof list), (options >> 1) & 3u);
    context.seedAbsolute = (options >> 3) & 1u;
    context.seedConstant = options;
    emitter.inputs[NodeContext::kBuiltinInputUid].flags = (options >> 4) & 1u;

    AlignedBytes storage;
    ImageBuffer image(storage);
    BlockAllocator blocks;
    ImageBlock* block = blocks.allocate(4);
    ImageCursor cursor;
    cursor.open(*block, image);
    UsageLists usage;
    FunctionBytecodeGenerator generator(UsageRecorder{&usage, &context});
    if ((options & 0x20u) != 0) {
        generator.compile(cursor, graph, true);
    } else {
        generator.compileConstantSeed(cursor);
    }
    // The main part goes through the same cursor after the seed, so the checks below cover both
    // parts in one block.
    generator.compile(cursor, graph, false);
    cursor.close();
    check(block->size % 4 == 0);
    for (const ImageFixup& fixup : block->fixups) {
        // No branch fixup may be left once compiling is done, and the two bytes at each remaining
        // offset must lie inside the block.
        check(fixup.kind != BytecodeFixup::Branch);
        check(fixup.offset + 2 <= block->size);
    }
    return 0;
}
