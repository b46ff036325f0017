/*
 * Gives the translation of one node its access to the shared emitter state: earlier node records,
 * graph inputs and the numbering of input-list positions. Constructing a context clears the shared
 * dependency list, so contexts on one emitter have to be used one after another. The slot lists
 * are reset only by setInputList, which must therefore run before denseIndex numbers a new list.
 */
#include "linker/node_context.h"

NodeContext::NodeContext(EmitterState& state, std::uint32_t first, std::uint32_t index)
    : emitter(&state), firstNode(first), nodeIndex(index)
{
    state.scratch.dependencies.clear();
}

NodeRecord& NodeContext::node()
{
    const std::uint32_t global = globalIndex();
    if (global < emitter->nodes.size()) {
        return emitter->nodes[global];
    }
    // No node index exceeds this value, so the lookup falls through to the first or the empty
    // record.
    return nodeRecord(0xFFFFFFFFu);
}

NodeRecord& NodeContext::nodeRecord(std::uint32_t i)
{
    LinkerVector<NodeRecord>& nodes = emitter->nodes;
    // The sum is widened to 64 bits so it cannot wrap past the size check.
    if (i < nodeIndex && static_cast<std::uint64_t>(firstNode) + i < nodes.size()) {
        return nodes[firstNode + i];
    }
    if (nodes.empty()) {
        return emptyRecord_;
    }
    return nodes[0];
}

NodeRecord& NodeContext::nodeRecordForParam(std::uint32_t k)
{
    const std::uint64_t offset = 4ull * k;
    // With 12 bytes left, k = 2 reads at offset 8, while k = 4 asks for 16 and falls back to entry
    // 0.
    ByteSpan entry = inputList.subSpan(offset <= inputList.remaining ? offset : 0);
    return nodeRecord(entry.readU32());
}

const std::uint32_t* NodeContext::useInput(std::uint32_t uid)
{
    auto found = emitter->inputs.find(uid);
    if (found == emitter->inputs.end() || (found->second.flags & InputSlot::kResolvedAtLink) == 0) {
        return nullptr;
    }
    InputSlot& input = found->second;
    if (input.layoutRow >= 0) {
        // Unlike consumeInput, repeated calls from one node append it again.
        input.consumers.push_back(globalIndex());
    }
    return input.value;
}

bool NodeContext::consumeInput(std::uint32_t uid)
{
    auto found = emitter->inputs.find(uid);
    if (found == emitter->inputs.end()) {
        return false;
    }
    LinkerVector<std::uint32_t>& consumers = found->second.consumers;
    // Only the last entry is compared, so duplicates are caught while one node registers at a
    // time.
    if (!consumers.empty() && consumers.back() == globalIndex()) {
        return false;
    }
    consumers.push_back(globalIndex());
    return true;
}

std::uint32_t NodeContext::remapInputUid(std::uint32_t uid) const
{
    if (inputRenames == nullptr) {
        return uid;
    }
    auto found = inputRenames->find(uid);
    return found == inputRenames->end() ? uid : found->second;
}

void NodeContext::setInputList(ByteSpan list, std::uint32_t count)
{
    inputList = list;
    inputCount = count;
    emitter->scratch.slotMap.assign(count, 0xFFFFFFFFu);
    emitter->scratch.usedSlots.clear();
}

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
        // Positions 5, 2, 5 answer 0, 1, 0 and leave usedSlots as 5, 2.
        entry = static_cast<std::uint32_t>(scratch.usedSlots.size());
        scratch.usedSlots.push_back(k);
    }
    return entry;
}

void NodeContext::raiseSlotCount(std::int32_t category, std::uint16_t value)
{
    if (category < 0 || category > 3) {
        return;
    }
    // A value of 0xFFFF wraps to 0 here and leaves the counter unchanged.
    const auto needed = static_cast<std::uint16_t>(value + 1u);
    std::uint16_t& counter = emitter->slotCounters[category];
    if (needed > counter) {
        counter = needed;
    }
}
