// The per-node context of the binary emitter: what the node translator, the
// function bytecode generator and the code generators read and update while
// they translate or compile one node.
//
// The emitter state the context reaches (input map, node records, slot
// counters) lives in EmitterState, which the binary emitter owns; the
// context holds a pointer to it and the position of the current node.
#pragma once

#include "linker/base/aligned_bytes.h"
#include "linker/base/byte_span.h"
#include "linker/base/linker_allocator.h"
#include "linker/emit/code_gen_driver.h"
#include "linker/emit/function_code_cache.h"
#include "linker/function/function_bytecode_generator.h"
#include "linker/function/function_compile_context.h"
#include "linker/function/ir_program.h"
#include "linker/function/usage_recorder.h"
#include "linker/image/block_allocator.h"
#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"

#include <cstdint>

struct AssemblyRecord;
class ImageBlock;
class LinkEnvironment;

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
    // Compiles every bytecode function of the emitter, one after the other.
    FunctionBytecodeGenerator bytecodeGenerator;
};

// What an emitter allocates that the next build of the same session can use
// again: the two images' storage, the blocks, the node list and the function
// cache. An emitter borrows it for its lifetime and hands it back emptied
// with its memory kept, so a relink of a graph as large as the one before
// asks for no new image, block or node memory.
struct EmitterMemory {
    AlignedBytes imageA;
    AlignedBytes imageB;
    BlockAllocator blocks;
    LinkerVector<NodeRecord> nodes;
    FunctionCodeCache functionCode;
    // Room for the fix-ups of the binary's root block, the longest list of a
    // build: every placed block's fix-ups are copied into it.
    std::vector<ImageFixup> rootFixups;
};

// Old input uid -> new uid, the renames made after uid collisions.
using InputRenameMap = LinkerMap<std::uint32_t, std::uint32_t>;

// The emitter state reached through a NodeContext: everything that the
// node translator, the function hand-off and the code generators read or
// change while a node is translated. The binary emitter is made of it.
struct EmitterState {
    static constexpr std::uint32_t kFirstGraphCounter = 0x80000000u;
    static constexpr std::uint64_t kCodeAlignment = 16;

    // environment: the workspace's (not owned); may be null where no
    // message can be delivered (tests of single compilers). memory: borrowed
    // until destruction, then handed back emptied (not owned; must be empty
    // and outlive the emitter); null for memory of the emitter's own.
    explicit EmitterState(LinkEnvironment* environment = nullptr, EmitterMemory* memory = nullptr);
    // Gives every block up and hands the memory back.
    ~EmitterState();
    EmitterState(const EmitterState&) = delete;
    EmitterState& operator=(const EmitterState&) = delete;

    // Adds a message to the environment, when there is one.
    void addMessage(std::uint32_t severity, std::uint32_t code, const char* text);

private:
    // Declared first, so the memory of the emitter's own outlives every
    // member that refers to it.
    EmitterMemory ownMemory_;
    EmitterMemory* memory_;

public:
    // Incremented at the start of every graph; the first graph runs with
    // 0x80000001. Part of the function keys that need it.
    std::uint32_t graphCounter = kFirstGraphCounter;
    LinkEnvironment* environment = nullptr;
    LinkerMap<std::uint32_t, InputSlot> inputs;
    // A node's global index is its position.
    LinkerVector<NodeRecord> nodes;
    // Image A: node data blocks, input defaults, tables, bytecode and shader
    // programs.
    AlignedBytes& imageAStorage;
    ImageBuffer imageA{imageAStorage};
    // Image B: the one machine-code block.
    AlignedBytes& imageBStorage;
    ImageBuffer imageB{imageBStorage};
    // Payload blocks in the order the node translator appended them.
    LinkerVector<ImageBlock*> payloadBlocks;
    // Owns every block of the emitter.
    BlockAllocator& blocks;
    // Kept room for the root block's fix-up list (the finalizer lends it to
    // the root and takes it back).
    std::vector<ImageFixup>& rootFixups;
    // Slots per category: 0 low slots used directly by generated code (at
    // least 16), 1 graph variables, 2 and 3 numbered per build by their users.
    std::uint16_t slotCounters[4] = {16, 0, 0, 0};
    // slotCounters[1] at the start of the current graph: variable v of the
    // graph is slot slotBase + v of category 1.
    std::uint16_t slotBase = 0;
    // The current graph's variable table: global node index per variable
    // index, 0xFFFFFFFF while not set. Emptied at the start of every graph
    // and released at its end.
    LinkerVector<std::uint32_t> variables;
    // Constant pool and program tables shared by all generated code.
    IrProgram program;
    // The machine-code block in image B and the cursor that receives all
    // machine code of the build; open for the emitter's lifetime.
    ImageBlock* codeBlock = nullptr;
    ImageCursor codeCursor;
    FunctionCodeCache functionCode;
    // The cache entries made during the current graph (entries never move
    // while in the cache), for the check at its end.
    LinkerVector<FunctionCodeCache::value_type*> graphFunctions;
    // Resource data shared within a build, by key.
    LinkerMap<std::uint32_t, ImageBlock*> resources;
    NodeScratch scratch;
    // The code-generation drivers this emitter hands functions to.
    const CodeGenDriverTable* codeGenDrivers = nullptr;
    // Set when a function could not be compiled because no code generator
    // exists for the target; the binary must not be handed to the engine.
    bool codeGenerationFailed = false;
};

// Writes a function reference: a block reference when the value is
// 0xFFFFFFFF (u32 0 without fix-up when there is no block), else the u32
// code offset.
void writeCodeRef(ImageCursor& cursor, const FunctionCodeRef& ref);

class NodeContext final : public FunctionCompileContext {
public:
    // Opens the cursor on a new block (alignment 4) in image A: the node's
    // data block. The dependency list of the scratch is emptied.
    NodeContext(EmitterState& emitter, std::uint32_t firstNode, std::uint32_t nodeIndex);
    NodeContext(const NodeContext&) = delete;
    NodeContext& operator=(const NodeContext&) = delete;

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
    const std::uint32_t* useInput(std::uint32_t uid) override;
    // Records the current node as a consumer of the input unless it already
    // is the last one; false for an unknown uid or no change.
    bool consumeInput(std::uint32_t uid);
    // The new uid when the assembly renamed uid, else uid.
    std::uint32_t remapInputUid(std::uint32_t uid) const override;
    // input list := span of count u32 source node indices; the dense
    // numbering starts afresh.
    void setInputList(ByteSpan list, std::uint32_t count);
    // Dense number of input-list position k, handed out 0, 1, 2... in order
    // of first use.
    std::uint32_t denseIndex(std::uint32_t k) override;
    // slotCounters[category] := max(itself, value + 1), in 16-bit arithmetic.
    void raiseSlotCount(std::int32_t category, std::uint16_t value) override;
    std::uint16_t variableSlot(std::uint16_t index) override;
    std::uint32_t seedWord() const override { return seedConstant; }
    bool seedIsAbsolute() const override { return seedAbsolute != 0; }
    std::uint32_t textureCount() const override { return inputCount; }
    // The node named by input-list entry k carries the colour flag.
    bool textureIsColour(std::uint32_t k) override;
    bool textureIsBound(std::uint32_t k) override;
    std::uint32_t usedTextureCount() const override;
    // False without a link environment.
    bool isGpuPlatform() const override;
    bool isOpenGlPlatform() const override;
    // Bits 20-21 of the header of the node named by input-list entry k.
    std::uint32_t texturePixelDepth(std::uint32_t k) override;
    // A new block from the emitter's allocator.
    ImageBlock* allocateBlock(std::uint64_t alignment);
    // Registers the current node with the live inputs a compiled function
    // reads, and replays its variable operations on the graph's variable
    // table: a SET makes the node the variable's setter, a GET makes it
    // depend on the last setter (message 12292 when there is none).
    void trackVariables(const UsageLists& usage);
    // A key with no primary function, the context's seed state, input list
    // and the emitter's graph counter.
    FunctionCodeKey makeFunctionKey() const;
    // Sets the key's primary function to the encoded graph at span.
    void setPrimaryFunction(FunctionCodeKey& key, ByteSpan span) const;
    struct FunctionLookup {
        FunctionCodeEntry& entry;
        bool inserted;
    };
    // Finds the key in the emitter's function cache or inserts a fresh entry.
    FunctionLookup lookupFunctionCode(const FunctionCodeKey& key);
    // Seed constant 0, no seed function, seed-absolute cleared.
    void clearSeed();
    // A seed constant, a seed function or the seed-absolute flag is set.
    bool seedPending() const;

    // Global index of the current node.
    std::uint32_t globalIndex() const { return firstNode + nodeIndex; }
    NodeRecord& node();
    EmitterState& emitterState() { return *emitter; }

    // The node's data block, open from construction until addGraph closes it.
    ImageCursor cursor;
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
    // The graph's variable table (the emitter's).
    LinkerVector<std::uint32_t>* variables = nullptr;
    // The assembly's input renames; null when it has none (no function can
    // then read a renamed uid).
    const InputRenameMap* inputRenames = nullptr;
    const AssemblyRecord* assembly = nullptr;

private:
    EmitterState* emitter;
    std::uint32_t firstNode;
    std::uint32_t nodeIndex;
    // Answered by nodeRecord when the emitter holds no node at all.
    NodeRecord emptyRecord_;
};
