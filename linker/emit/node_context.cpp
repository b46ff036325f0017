/*
 * Holds the state one build shares between its nodes and answers the questions asked while a node
 * is emitted. The emitter state borrows its containers from a memory object and hands them back
 * emptied at the end. Each node context opens a block for its node and finds earlier node records,
 * inputs and texture numbers through that shared state. Usage lists of compiled functions become
 * input consumers and dependencies on the nodes that last set a variable. The scratch data is
 * reset for each node, so contexts of one emitter have to take turns.
 */
#include "linker/emit/node_context.h"

#include "linker/image/image_block.h"
#include "linker/workspace/link_environment.h"

namespace {

// Fills the gaps when the variable table grows, and so marks a variable that no node has set.
constexpr std::uint32_t kVariableNotSet = 0xFFFFFFFFu;
constexpr std::uint32_t kGetBeforeSetMessage = 12292;
constexpr const char* kGetBeforeSetText = "variable GET before being SET, possible cache injection issue";

} // namespace

// When the caller passes no memory, ownMemory_ takes its place and the other members need no null
// case. The node list and function cache are swapped in, so one memory object cannot serve two
// live states.
EmitterState::EmitterState(LinkEnvironment* env, EmitterMemory* memory)
    : memory_(memory != nullptr ? memory : &ownMemory_), environment(env), imageAStorage(memory_->imageA),
      imageBStorage(memory_->imageB), blocks(memory_->blocks), rootFixups(memory_->rootFixups),
      codeGenDrivers(&installedCodeGenDrivers())
{
    nodes.swap(memory_->nodes);
    functionCode.swap(memory_->functionCode);
    codeBlock = blocks.allocate(kCodeAlignment);
    codeCursor.open(*codeBlock, imageB);
}

// The cursor is closed while its block still exists; the blocks are reset last. Clearing before
// the swap hands back empty containers that keep their room.
EmitterState::~EmitterState()
{
    codeCursor.close();
    // Emptied, keeping their memory: the node records and cache entries go,
    // the list's room and the cache's slots and chunks stay.
    nodes.clear();
    nodes.swap(memory_->nodes);
    functionCode.clear();
    functionCode.swap(memory_->functionCode);
    blocks.reset();
}

// Without an environment the message is dropped.
void EmitterState::addMessage(std::uint32_t severity, std::uint32_t code, const char* text)
{
    if (environment != nullptr) {
        environment->addMessage(severity, code, text);
    }
}

// An offset of 48 is written as the plain word 48; the block is written only when the value marks
// the block itself.
void writeCodeRef(ImageCursor& cursor, const FunctionCodeRef& ref)
{
    if (ref.value == FunctionCodeRef::kBlockItself) {
        cursor.writeBlockRefOrZero(ref.block);
    } else {
        cursor.put(ref.value);
    }
}

// Dependencies left by the previous node are cleared here, before this node records its own.
NodeContext::NodeContext(EmitterState& state, std::uint32_t first, std::uint32_t index)
    : variables(&state.variables), emitter(&state), firstNode(first), nodeIndex(index)
{
    state.scratch.dependencies.clear();
    cursor.open(*state.blocks.allocate(4), state.imageA);
}

// When this node has no record yet, the index 0xFFFFFFFF can never be below nodeIndex, so
// nodeRecord goes straight to its fallback.
NodeRecord& NodeContext::node()
{
    const std::uint32_t global = globalIndex();
    if (global < emitter->nodes.size()) {
        return emitter->nodes[global];
    }
    return nodeRecord(0xFFFFFFFFu);
}

// Only nodes before the current one in the same graph can be reached: with firstNode 10 and
// nodeIndex 3, i = 2 gives record 12, while i = 3 gives the fallback. The sum is 64 bits wide so
// that it cannot wrap. The fallback is the build's real first record, not a copy, or an empty
// record when there are none.
NodeRecord& NodeContext::nodeRecord(std::uint32_t i)
{
    LinkerVector<NodeRecord>& nodes = emitter->nodes;
    if (i < nodeIndex && static_cast<std::uint64_t>(firstNode) + i < nodes.size()) {
        return nodes[firstNode + i];
    }
    if (nodes.empty()) {
        return emptyRecord_;
    }
    return nodes[0];
}

// Each entry is a 4-byte node index, so k = 3 reads at byte 12. An offset past the end of the list
// falls back to entry 0.
NodeRecord& NodeContext::nodeRecordForParam(std::uint32_t k)
{
    const std::uint64_t offset = 4ull * k;
    ByteSpan entry = inputList.subSpan(offset <= inputList.remaining ? offset : 0);
    return nodeRecord(entry.readU32());
}

// Null means the uid is unknown or its slot is not flagged as resolved at link. A consumer is
// noted only for a slot with a layout row, and without a test for duplicates.
const std::uint32_t* NodeContext::useInput(std::uint32_t uid)
{
    auto found = emitter->inputs.find(uid);
    if (found == emitter->inputs.end() || (found->second.flags & InputSlot::kResolvedAtLink) == 0) {
        return nullptr;
    }
    InputSlot& input = found->second;
    if (input.layoutRow >= 0) {
        input.consumers.push_back(globalIndex());
    }
    return input.value;
}

// True only when this node was added now. Just the last consumer is compared, which is enough
// while the entries of one node are adjacent.
bool NodeContext::consumeInput(std::uint32_t uid)
{
    auto found = emitter->inputs.find(uid);
    if (found == emitter->inputs.end()) {
        return false;
    }
    LinkerVector<std::uint32_t>& consumers = found->second.consumers;
    if (!consumers.empty() && consumers.back() == globalIndex()) {
        return false;
    }
    consumers.push_back(globalIndex());
    return true;
}

// A single lookup, not a chain: the new uid is not looked up again.
std::uint32_t NodeContext::remapInputUid(std::uint32_t uid) const
{
    if (inputRenames == nullptr) {
        return uid;
    }
    auto found = inputRenames->find(uid);
    return found == inputRenames->end() ? uid : found->second;
}

// Has to run before denseIndex for each node, or the numbers given out for the previous node's
// inputs would still stand.
void NodeContext::setInputList(ByteSpan list, std::uint32_t count)
{
    inputList = list;
    inputCount = count;
    emitter->scratch.slotMap.assign(count, 0xFFFFFFFFu);
    emitter->scratch.usedSlots.clear();
}

// Numbers input positions in order of first use: asking for 5, 2 and 5 again answers 0, 1 and 0.
// usedSlots is the inverse, giving the position for each number.
std::uint32_t NodeContext::denseIndex(std::uint32_t k)
{
    NodeScratch& scratch = emitter->scratch;
    if (k >= scratch.slotMap.size()) {
        // Callers keep k below the input count; a position beyond the map
        // still gets a number instead of touching memory outside it.
        scratch.slotMap.resize(static_cast<std::size_t>(k) + 1, 0xFFFFFFFFu);
    }
    std::uint32_t& entry = scratch.slotMap[k];
    if (entry == 0xFFFFFFFFu) {
        entry = static_cast<std::uint32_t>(scratch.usedSlots.size());
        scratch.usedSlots.push_back(k);
    }
    return entry;
}

// The counter holds a count, not an index, so value 6 raises it to at least 7. It never goes down,
// and categories outside 0 to 3 are ignored.
void NodeContext::raiseSlotCount(std::int32_t category, std::uint16_t value)
{
    if (category < 0 || category > 3) {
        return;
    }
    const auto needed = static_cast<std::uint16_t>(value + 1u);
    std::uint16_t& counter = emitter->slotCounters[category];
    if (needed > counter) {
        counter = needed;
    }
}

// With a slot base of 5, index 2 becomes slot 7, and the count of category 1 rises to at least 8.
std::uint16_t NodeContext::variableSlot(std::uint16_t index)
{
    const auto slot = static_cast<std::uint16_t>(index + emitter->slotBase);
    const auto needed = static_cast<std::uint16_t>(slot + 1u);
    if (needed > emitter->slotCounters[1]) {
        emitter->slotCounters[1] = needed;
    }
    return slot;
}

// An unbound entry of 0xFFFFFFFF ends in nodeRecord's fallback, so the answer then says nothing
// about an input.
bool NodeContext::textureIsColour(std::uint32_t k)
{
    ByteSpan entry = inputList.subSpan(4ull * k);
    const std::uint32_t source = entry.readU32();
    return (nodeRecord(source).header & NodeRecord::kColourFlag) != 0;
}

// A position past the count, an entry missing from a short list and the value 0xFFFFFFFF all count
// as unbound.
bool NodeContext::textureIsBound(std::uint32_t k)
{
    if (k >= inputCount) {
        return false;
    }
    ByteSpan entry = inputList.subSpan(4ull * k);
    return entry.remaining >= 4 && entry.readU32() != 0xFFFFFFFFu;
}

std::uint32_t NodeContext::usedTextureCount() const
{
    return static_cast<std::uint32_t>(emitter->scratch.usedSlots.size());
}

bool NodeContext::isGpuPlatform() const
{
    return emitter->environment != nullptr && emitter->environment->isGpuPlatform();
}

bool NodeContext::isOpenGlPlatform() const
{
    return emitter->environment != nullptr && emitter->environment->isOpenGlPlatform();
}

// The depth is bits 20 and 21 of the header: 0x00200000 gives 2.
std::uint32_t NodeContext::texturePixelDepth(std::uint32_t k) { return (nodeRecordForParam(k).header >> 20) & 3u; }

ImageBlock* NodeContext::allocateBlock(std::uint64_t alignment) { return emitter->blocks.allocate(alignment); }

// The operations are applied in list order, since each SET changes what a later GET finds. If node
// 4 set variable 2 and node 9 reads it, node 9 gets a dependency on 4. A GET with no earlier SET
// adds a message but no dependency.
void NodeContext::trackVariables(const UsageLists& usage)
{
    const std::uint32_t self = globalIndex();
    for (std::uint32_t uid : usage.inputUids) {
        auto found = emitter->inputs.find(uid);
        if (found != emitter->inputs.end()) {
            pushBackUnlessLast(found->second.consumers, self);
        }
    }
    LinkerVector<std::uint32_t>& table = *variables;
    for (const VarOp& op : usage.variableOps) {
        if (op.set != 0) {
            if (op.index >= table.size()) {
                table.resize(static_cast<std::size_t>(op.index) + 1, kVariableNotSet);
            }
            table[op.index] = self;
        } else if (op.index >= table.size() || table[op.index] == kVariableNotSet) {
            emitter->addMessage(0, kGetBeforeSetMessage, kGetBeforeSetText);
        } else {
            pushBackUnlessLast(emitter->scratch.dependencies, table[op.index]);
        }
    }
}

// Call it while the seed is still pending, as clearSeed would empty the seed part. The key points
// at the seed and input bytes instead of copying them. Renames are checked only when there are
// some.
FunctionCodeKey NodeContext::makeFunctionKey() const
{
    FunctionCodeKey key;
    key.seed.word = seedConstant;
    if (seedFunction.data != nullptr) {
        const bool check = inputRenames != nullptr && !inputRenames->empty();
        const FunctionDataExtent extent = functionDataLength(seedFunction, inputRenames, check);
        key.seed.bytes = seedFunction.data;
        key.seed.length = extent.length;
        key.seed.renamed = extent.renamed ? 1 : 0;
    }
    key.seedAbsolute = seedAbsolute;
    key.inputCount = inputCount;
    key.inputList = inputList.data;
    key.inputListBytes = inputList.remaining;
    key.graphCounter = emitter->graphCounter;
    return key;
}

void NodeContext::setPrimaryFunction(FunctionCodeKey& key, ByteSpan span) const
{
    const bool check = inputRenames != nullptr && !inputRenames->empty();
    const FunctionDataExtent extent = functionDataLength(span, inputRenames, check);
    key.primary = FunctionPart{span.data, extent.length, 0, static_cast<std::uint8_t>(extent.renamed ? 1 : 0)};
}

// The pointer can be kept in graphFunctions because cache entries do not move. Only new entries
// are listed, so a reused function is not added again.
NodeContext::FunctionLookup NodeContext::lookupFunctionCode(const FunctionCodeKey& key)
{
    auto [entry, inserted] = emitter->functionCode.tryEmplace(key);
    if (inserted) {
        emitter->graphFunctions.push_back(entry);
    }
    return FunctionLookup{entry->second, inserted};
}

// Resets all three values that seedPending tests.
void NodeContext::clearSeed()
{
    seedConstant = 0;
    seedFunction = ByteSpan();
    seedAbsolute = 0;
}

// The absolute flag alone counts, because it asks for an absolute seed of 0.
bool NodeContext::seedPending() const
{
    return seedConstant != 0 || seedFunction.data != nullptr || seedAbsolute != 0;
}
