// Turns the graph assemblies of one build into one engine binary. The build
// driver makes one emitter per build and adds every assembly (producers
// before consumers); each node is translated into an engine node block in
// image A, with its functions handed to code generation. The emit-time
// connections are applied here; finalize and the layout table (in the
// binary stage) then read the state kept here.
#pragma once

#include "linker/base/linker_allocator.h"
#include "linker/emit/layout_key.h"
#include "linker/emit/node_context.h"

#include <cstdint>

struct AssemblyRecord;
struct FixedInputValue;
struct LinkStatistics;
struct StoredDerivation;

// A graph output of the binary, by uid.
struct OutputSlot {
    static constexpr std::uint32_t kExported = 1u;
    static constexpr std::uint32_t kOutputFlag = 2u;

    std::uint32_t type = 0;
    // Images: pixel format << 4 | mipmap count; 0xFFFFFFFF otherwise.
    std::uint32_t packedFormat = 0xFFFFFFFFu;
    // Global index of the node that computes the output.
    std::uint32_t node = 0;
    std::uint32_t uid = 0;
    std::uint32_t flags = 0;
};

class BinaryEmitter : public EmitterState {
public:
    static constexpr std::uint32_t kSizeClampMessage = 12289;
    static constexpr const char* kSizeClampText = "bitmap compositing node size exceed limit, cannot scale down";

    // environment and fixedInputs: the workspace's, not owned; fixedInputs is
    // only read, and may be null for none. memory: as EmitterState takes it.
    BinaryEmitter(LinkEnvironment* environment, const LinkerMap<std::uint32_t, FixedInputValue>* fixedInputs,
                  EmitterMemory* memory = nullptr);

    // A derived output appends at most four channel-shuffle nodes, a levels
    // node and a resize node.
    static constexpr std::size_t kMostDerivedOutputNodes = 6;
    // Room for this many node records, so the list does not move as it grows.
    void reserveNodes(std::size_t count) { nodes.reserve(count); }

    // Adds one graph: its outputs and inputs, then every node translated in
    // order. The record must stay valid during the call; the assembly image
    // it points into must stay valid until the binary is finalized.
    void addGraph(const AssemblyRecord& record, LinkStatistics& statistics);

    // Emit-time requests, applied after the last graph in this order.
    // The output choice: mode 1 keeps only the listed outputs, mode 0 leaves
    // the listed outputs out; mode 0 with an empty list changes nothing.
    void selectOutputs(std::uint8_t choiceMode, const LinkerSet<std::uint32_t>& choiceList);
    // One derived output: a chain of channel-shuffle nodes over its sources,
    // then a levels node and a resize node when asked for, and the exported
    // output slot of the derived uid on the last of them.
    void emitOutputEntry(const StoredDerivation& derivation);
    // One wire: every node that reads the input is rewritten into a node
    // that takes the producing node's result, converting between greyscale
    // and colour; the input gets no slot and the output no row. Only nodes
    // whose result is the input's image (image input nodes, bitmap nodes
    // over a graph input) can be rewritten; a wire into an input that any
    // other node reads refuses the build (message 12295 naming the input).
    void emitConnection(std::uint32_t inputUid, std::uint32_t outputUid);
    static constexpr std::uint32_t kWireRefusedMessage = 12295;
    // One merge: the merged input takes the kept input's uid (and so its
    // slot) and its consumers join the kept input's; when the kept input was
    // wired, the merged input's readers take the wired result too.
    void aliasInput(std::uint32_t keptUid, std::uint32_t mergedUid);

    const LinkerMap<std::uint32_t, FixedInputValue>* fixedInputs = nullptr;
    LinkerMap<std::uint32_t, OutputSlot> outputs;
    // Set when an output choice or a connection applies; finalize then keeps
    // only the nodes that exported outputs need.
    std::uint8_t selectionApplied = 0;
    LinkerVector<LayoutKey> layoutKeys;
    // Set when a wire could not be applied; the binary must not be handed
    // to the engine.
    bool connectionRefused = false;

private:
    // Rewrites every node of consumers to take the producer's result; false,
    // rewriting nothing, with message 12295 naming inputUid when one of them
    // cannot take it.
    bool rewriteReaders(const LinkerVector<std::uint32_t>& consumers, std::uint32_t producer, std::uint32_t inputUid);
    // Replaces the reader node's block by one that takes the producer's result.
    void rewriteReader(std::uint32_t reader, std::uint32_t producer);
    std::int32_t addLayoutKey(const AssemblyRecord& record);
    void addOutputs(const AssemblyRecord& record, std::uint32_t firstNode);
    void addInputs(const AssemblyRecord& record, std::int32_t layoutRow);
    void readInputValue(InputSlot& slot, const AssemblyRecord& record, std::uint32_t type, ByteSpan& defaults);
    // The header with its size exponents clamped to maxExponent (message
    // 12289 and no change for a bitmap node with a source pixel format).
    std::uint32_t clampNodeSize(std::uint32_t header, std::uint32_t maxExponent);
    void translateNode(const AssemblyRecord& record, std::uint32_t firstNode, std::uint32_t index,
                       std::int32_t layoutRow, std::int32_t maxExponent, LinkerVector<std::uint32_t>& table,
                       LinkStatistics& statistics);
    void keepDependencies(NodeRecord& node);
    void dropFunctionsUsingVariables();

    // Wired input uid -> the node whose result its readers now take.
    LinkerMap<std::uint32_t, std::uint32_t> wiredInputs_;
};
