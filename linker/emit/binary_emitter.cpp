/*
 * Adds graphs one after another to the shared node, input and output tables of a binary. For each
 * graph it registers the layout key, outputs and inputs, then translates the nodes in order into
 * records that follow those of earlier graphs. Indices inside a graph become global by adding the
 * graph's first node index. Function code that depends on graph variables is removed from the
 * cache when the graph ends, so a later graph cannot pick it up.
 */
#include "linker/emit/binary_emitter.h"

#include "linker/emit/node_translator.h"
#include "linker/linker.h"
#include "linker/workspace/assembly_record.h"
#include "linker/workspace/link_environment.h"
#include "linker/workspace/link_statistics.h"
#include "linker/workspace/link_workspace.h"

#include <algorithm>
#include <bit>

namespace {

constexpr std::uint32_t kNodeFlagFunctionParameter = 0x40;

// Bitmap nodes (kinds 32 and 33) with a source pixel format cannot be
// scaled down: their pixels come from the assembly as they are.
bool isSourcedBitmap(std::uint32_t header)
{
    // The mask 0xFE ignores the lowest kind bit, so 0x20 and 0x21 both match; bits 24 to 29 hold
    // the pixel format.
    return (header & 0xFEu) == 0x20u && ((header >> 24) & 0x3Fu) != 0;
}

} // namespace

BinaryEmitter::BinaryEmitter(LinkEnvironment* env, const LinkerMap<std::uint32_t, FixedInputValue>* fixed,
                             EmitterMemory* memory)
    : EmitterState(env, memory), fixedInputs(fixed)
{
}

void BinaryEmitter::addGraph(const AssemblyRecord& record, LinkStatistics& statistics)
{
    ++graphCounter;
    slotBase = slotCounters[1];
    // Must be read before the list grows, as it is the offset of this graph's nodes.
    const auto firstNode = static_cast<std::uint32_t>(nodes.size());
    const std::int32_t layoutRow = addLayoutKey(record);
    addOutputs(record, firstNode);
    addInputs(record, layoutRow);

    const auto nodeCount = static_cast<std::uint32_t>(record.nodes.size());
    // All records are made before translation, because translateNode holds a reference into this
    // list that a later growth could invalidate.
    nodes.resize(static_cast<std::size_t>(firstNode) + nodeCount);
    const std::uint32_t maxSize = environment != nullptr ? environment->option(LINKER_OPT_MAX_NODE_SIZE) : 0;
    // Rounds down to a power of two: 2048 and 3000 both give 11. -1 stands for no limit, since 0
    // is a real exponent (size 1).
    const std::int32_t maxExponent = maxSize != 0 ? std::bit_width(maxSize) - 1 : -1;

    variables.clear();
    for (std::uint32_t i = 0; i < nodeCount; ++i) {
        translateNode(record, firstNode, i, layoutRow, maxExponent, variables, statistics);
    }
    // Swapping with an empty temporary releases the storage, which clear alone would keep.
    LinkerVector<std::uint32_t>().swap(variables);
    dropFunctionsUsingVariables();
}

std::int32_t BinaryEmitter::addLayoutKey(const AssemblyRecord& record)
{
    // A record without a caller tag gets no layout row, and its inputs and nodes carry -1 instead.
    if (record.callerTag == 0) {
        return -1;
    }
    const auto row = static_cast<std::int32_t>(layoutKeys.size());
    layoutKeys.push_back(LayoutKey{record.assemblyUid, record.callerTag, static_cast<std::uint32_t>(record.nodes.size()),
                                   static_cast<std::uint32_t>(record.inputs.size())});
    return row;
}

void BinaryEmitter::addOutputs(const AssemblyRecord& record, std::uint32_t firstNode)
{
    // The two lists are paired by position; entries beyond the shorter one are ignored.
    const std::size_t count = std::min(record.outputUids.size(), record.outputs.size());
    for (std::size_t i = 0; i < count; ++i) {
        const AssemblyOutputEntry& entry = record.outputs[i];
        // Each field is written, so a uid seen again replaces the earlier output completely.
        OutputSlot& slot = outputs[record.outputUids[i]];
        slot.type = entry.valueType;
        slot.packedFormat = entry.packedFormat;
        slot.node = firstNode + entry.nodeIndex;
        slot.uid = record.outputUids[i];
        slot.flags = entry.outputFlag != 0 ? OutputSlot::kExported | OutputSlot::kOutputFlag : OutputSlot::kExported;
    }
}

void BinaryEmitter::addInputs(const AssemblyRecord& record, std::int32_t layoutRow)
{
    // One span runs through the defaults of all inputs, so each input must consume exactly its own
    // words or the following ones read wrong values.
    ByteSpan defaults = record.inputDefaults;
    for (std::size_t j = 0; j < record.inputs.size(); ++j) {
        const AssemblyInputEntry& entry = record.inputs[j];
        if (entry.valueType == ValueType::kUnknown) {
            // A skipped input takes no default words, but j still advances, so later inputs keep
            // their position in the record.
            continue;
        }
        InputSlot& slot = inputs[entry.uid];
        slot.type = entry.valueType;
        slot.uid = entry.uid;
        slot.index = static_cast<std::uint32_t>(j);
        slot.layoutRow = layoutRow;
        slot.slot = 0xFFFFFFFFu;
        slot.flags = 0;
        readInputValue(slot, record, entry.valueType, defaults);
    }
}

// Default words from the defaults block (strings, fonts and the images of
// format versions below 8 carry none), then a fixed value over them.
void BinaryEmitter::readInputValue(InputSlot& slot, const AssemblyRecord& record, std::uint32_t type, ByteSpan& defaults)
{
    // The slot may already exist from an earlier graph with the same uid, so old words are cleared
    // even for types that read none.
    std::fill(std::begin(slot.value), std::end(slot.value), 0u);
    const bool image = type == ValueType::kImage;
    if (type == ValueType::kString || type == ValueType::kFont || (image && record.formatVersion < 8)) {
        return;
    }
    const std::uint32_t words = image ? 4 : valueWordCount(type);
    for (std::uint32_t k = 0; k < words; ++k) {
        slot.value[k] = defaults.readU32();
    }
    // Images leave only after their four words are read, which keeps the span in step; they take
    // no fixed value.
    if (image || fixedInputs == nullptr) {
        return;
    }
    auto fixed = fixedInputs->find(slot.uid);
    if (fixed == fixedInputs->end()) {
        return;
    }
    // A null fixed value still marks the input as resolved at link, but leaves the default words
    // in place.
    slot.flags = (slot.flags & ~InputSlot::kMerged) | InputSlot::kResolvedAtLink;
    if (!fixed->second.isNull) {
        std::copy(fixed->second.value, fixed->second.value + words, slot.value);
    }
}

std::uint32_t BinaryEmitter::clampNodeSize(std::uint32_t header, std::uint32_t maxExponent)
{
    // Width and height are powers of two stored as exponents in bits 8 to 11 and 12 to 15. Each is
    // clamped separately: with a limit of 11, width 12 and height 9 (0x9C00) become 11 and 9
    // (0x9B00).
    const std::uint32_t width = (header >> 8) & 0xFu;
    const std::uint32_t height = (header >> 12) & 0xFu;
    if (width <= maxExponent && height <= maxExponent) {
        return header;
    }
    if (isSourcedBitmap(header)) {
        addMessage(0, kSizeClampMessage, kSizeClampText);
        return header;
    }
    return (header & ~0xFF00u) | (std::min(width, maxExponent) << 8) | (std::min(height, maxExponent) << 12);
}

void BinaryEmitter::translateNode(const AssemblyRecord& record, std::uint32_t firstNode, std::uint32_t index,
                                  std::int32_t layoutRow, std::int32_t maxExponent, LinkerVector<std::uint32_t>& table,
                                  LinkStatistics& statistics)
{
    // The first word is the header; the translator receives the span after it.
    ByteSpan body = record.nodes[index];
    NodeRecord& node = nodes[firstNode + index];
    node.header = body.readU32();
    node.flags = 0;
    node.layoutRow = layoutRow;
    node.index = firstNode + index;
    node.indexInGraph = index;
    if (maxExponent >= 0) {
        node.header = clampNodeSize(node.header, static_cast<std::uint32_t>(maxExponent));
    }

    NodeContext context(*this, firstNode, index);
    context.dataChunk = record.dataChunk;
    context.formatVersion = record.formatVersion;
    context.variables = &table;
    context.inputRenames = record.inputRenames.empty() ? nullptr : &record.inputRenames;
    context.assembly = &record;

    NodeTranslator translator(context);
    translator.translate(body, statistics);
    translator.finish();
    // Runs after translate and finish, so that dependencies found by either are in the scratch
    // list.
    keepDependencies(node);
    context.cursor.close();
}

// The nodes whose results this node reads, ascending and without repeats.
void BinaryEmitter::keepDependencies(NodeRecord& node)
{
    LinkerVector<std::uint32_t>& found = scratch.dependencies;
    if (found.empty()) {
        return;
    }
    std::sort(found.begin(), found.end());
    // unique removes only neighbouring repeats, hence the sort: 7, 3, 7 becomes 3, 7.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    node.dependencies.insert(node.dependencies.end(), found.begin(), found.end());
    // A node that reads another node's result loses this flag; one with no dependencies returned
    // above and keeps it if set.
    node.flags &= ~kNodeFlagFunctionParameter;
}

// Code that uses graph variables is shared only between nodes of one graph.
// Its code stays in the image.
// Only entries made during the graph can use its variables: the entries of
// earlier graphs that did were dropped at their graph's end.
void BinaryEmitter::dropFunctionsUsingVariables()
{
    for (FunctionCodeCache::value_type* entry : graphFunctions) {
        if (!entry->second.usage.variableOps.empty()) {
            functionCode.erase(entry);
        }
    }
    // The list holds pointers to cache entries, some just erased, so it must not survive into the
    // next graph.
    graphFunctions.clear();
}
