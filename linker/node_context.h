// The per-node context of the binary emitter: what the node translator, the
// function bytecode generator and the code generators read and update while
// they translate or compile one node.
//
// The emitter state the context reaches (input map, node records, slot
// counters) lives in EmitterState, which the binary emitter owns; the
// context holds a pointer to it and the position of the current node.
#pragma once

#include "linker/byte_span.h"
#include "linker/linker_allocator.h"

#include <cstdint>

struct AssemblyRecord;
class ImageBlock;

// A compiled function referenced by a node: value 0xFFFFFFFF means the
// block itself is referenced (bytecode and shader programs); any other value
// is the byte offset of the function inside the machine-code block.
struct FunctionCodeRef {
    ImageBlock* block = nullptr;
    std::uint32_t value = 0xFFFFFFFFu;
};

// One engine node of the binary being emitted.
struct NodeRecord {
    // Bit 0 of the header marks a node whose image has four channels.
    static constexpr std::uint32_t kColourFlag = 1u;

    // Node header word: bits 0-7 kind, 8-11 and 12-15 size exponents,
    // bit 16 node function, bits 20-21 pixel depth.
    std::uint32_t header = 0;
    // The node's engine data.
    ImageBlock* block = nullptr;
    FunctionCodeRef function;
    // Global indices of the nodes whose results this node reads.
    LinkerVector<std::uint32_t> dependencies;
    std::uint32_t flags = 0;
    // Global index; after finalize the final engine index, or 0xFFFFFFFF.
    std::uint32_t index = 0;
    std::uint32_t indexInGraph = 0xFFFFFFFFu;
    std::int32_t layoutRow = -1;
};

// A graph input of the binary, by uid.
struct InputSlot {
    static constexpr std::uint32_t kResolvedAtLink = 1u; // fixed, merged or wired
    static constexpr std::uint32_t kMerged = 2u;

    std::uint32_t type = 0;
    std::uint32_t uid = 0;
    // Default or fixed value words.
    std::uint32_t value[4] = {0, 0, 0, 0};
    // Engine slot, assigned by finalize.
    std::uint32_t slot = 0xFFFFFFFFu;
    // Global indices of the nodes that read the input, in registration order.
    LinkerVector<std::uint32_t> consumers;
    std::uint32_t flags = 0;
    // Position among its assembly's input entries.
    std::uint32_t index = 0;
    std::int32_t layoutRow = -1;
};

// Lists reused by every node of an emitter.
struct NodeScratch {
    // Input-list position -> dense number, 0xFFFFFFFF while unused.
    LinkerVector<std::uint32_t> slotMap;
    // Input-list positions in order of first use.
    LinkerVector<std::uint32_t> usedSlots;
    LinkerVector<std::uint32_t> compactSlots;
    LinkerVector<std::uint32_t> dependencies;
};

// Old input uid -> new uid, the renames made after uid collisions.
using InputRenameMap = LinkerMap<std::uint32_t, std::uint32_t>;

// The emitter state reached through a NodeContext.
struct EmitterState {
    LinkerMap<std::uint32_t, InputSlot> inputs;
    LinkerVector<NodeRecord> nodes;
    // Slots per category: 0 low slots used directly by generated code (at
    // least 16), 1 graph variables, 2 and 3 numbered per build by their users.
    std::uint16_t slotCounters[4] = {16, 0, 0, 0};
    // slotCounters[1] at the start of the current graph: variable v of the
    // graph is slot slotBase + v of category 1.
    std::uint16_t slotBase = 0;
    NodeScratch scratch;
};

class NodeContext {
public:
    static constexpr std::uint32_t kBuiltinInputUid = 0x80000000u;

    NodeContext(EmitterState& emitter, std::uint32_t firstNode, std::uint32_t nodeIndex);

    // The node of the same graph with index i when i is below the current
    // node's index and exists; otherwise the emitter's first node record.
    NodeRecord& nodeRecord(std::uint32_t i);
    // The node named by input-list entry k (the first entry when k lies
    // beyond the list, 0 when its bytes are short), as nodeRecord.
    NodeRecord& nodeRecordForParam(std::uint32_t k);
    // The input's value words when it is resolved at link time (its value is
    // folded into code), null for an unknown uid or a live input. A resolved
    // input of a graph with a layout row records the current node as a
    // consumer.
    const std::uint32_t* useInput(std::uint32_t uid);
    // Records the current node as a consumer of the input unless it already
    // is the last one; false for an unknown uid or no change.
    bool consumeInput(std::uint32_t uid);
    // The new uid when the assembly renamed uid, else uid.
    std::uint32_t remapInputUid(std::uint32_t uid) const;
    // input list := span of count u32 source node indices; the dense
    // numbering starts afresh.
    void setInputList(ByteSpan list, std::uint32_t count);
    // Dense number of input-list position k, handed out 0, 1, 2... in order
    // of first use.
    std::uint32_t denseIndex(std::uint32_t k);
    // slotCounters[category] := max(itself, value + 1), in 16-bit arithmetic.
    void raiseSlotCount(std::int32_t category, std::uint16_t value);

    // Global index of the current node.
    std::uint32_t globalIndex() const { return firstNode + nodeIndex; }
    NodeRecord& node();
    EmitterState& emitterState() { return *emitter; }

    // Seed state, header bytes and input list belong to the node translator.
    std::uint32_t seedConstant = 0;
    ByteSpan seedFunction;
    std::uint8_t seedAbsolute = 0;
    std::uint8_t engineHeader[4] = {0, 0, 0, 0};
    ByteSpan inputList;
    std::uint32_t inputCount = 0;
    std::uint32_t formatVersion = 0;
    // The assembly's data chunk.
    ByteSpan dataChunk;
    // The graph's variable table: global node index per variable, 0xFFFFFFFF
    // while not set.
    LinkerVector<std::uint32_t>* variables = nullptr;
    // The assembly's input renames; null when it has none.
    const InputRenameMap* inputRenames = nullptr;
    AssemblyRecord* assembly = nullptr;

private:
    EmitterState* emitter;
    std::uint32_t firstNode;
    std::uint32_t nodeIndex;
    // Answered by nodeRecord when the emitter holds no node at all.
    NodeRecord emptyRecord_;
};
