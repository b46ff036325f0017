/*
 * Collects, for the recorded graphs of one build, where each node and input ended up, and
 * serialises that as a stream of 32-bit words. appendLayoutTable drives it: the constructor sizes
 * one row per key, fillLayoutTable routes the emitter's records through the bounds-checked
 * setters, and write emits the rows in sorted order. Rows and keys are parallel arrays joined by
 * index, and the keys are held by reference, so the key list must stay unchanged from construction
 * until write returns.
 */
#include "linker/binary/layout_table.h"

#include "linker/emit/binary_emitter.h"
#include "linker/emit/node_context.h"
#include "linker/workspace/assembly_record.h"
#include "linker/workspace/link_workspace.h"

#include <algorithm>

void appendLayoutWord(LinkerString& out, std::uint32_t word)
{
    // Shifting the bytes out keeps the stream independent of host byte order: 0x00010203 becomes
    // 03 02 01 00. The explicit length below matters because the bytes may be zero.
    const char bytes[4] = { static_cast<char>(word & 0xFF), static_cast<char>((word >> 8) & 0xFF),
        static_cast<char>((word >> 16) & 0xFF), static_cast<char>((word >> 24) & 0xFF) };
    out.append(bytes, 4);
}

std::uint32_t LayoutEntry::packed() const
{
    // Clamping keeps the two counts within 12 and 4 bits, so neither can spill into its neighbour.
    // With 3 consumers, 1 value word and slot -1 the result is 0x0031FFFF.
    const auto consumers = static_cast<std::uint32_t>(std::min(consumerCount, LayoutTable::kUnlistedConsumers));
    const auto values = static_cast<std::uint32_t>(std::min(valueWordCount, LayoutTable::kMaxValueWords));
    return ((consumers << 4 | values) << 16) | (static_cast<std::uint32_t>(slot) & 0xFFFFu);
}

LayoutTable::LayoutTable(const LinkerVector<LayoutKey>& keys)
    : keys_(keys)
{
    rows_.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // These sizes must equal the key's counts, because writeRow emits the counts from the key
        // but the words from these vectors.
        rows_[i].nodes.assign(keys[i].nodeCount, kNoNode);
        rows_[i].entries.resize(keys[i].inputCount);
    }
}

void LayoutTable::setNode(std::uint32_t row, std::uint32_t column, std::uint32_t index)
{
    if (row < rows_.size() && column < rows_[row].nodes.size()) {
        rows_[row].nodes[column] = index;
    }
}

void LayoutTable::setInputSlot(std::uint32_t row, std::uint32_t column, std::int32_t slot)
{
    if (LayoutEntry* entry = mutableEntry(row, column)) {
        entry->slot = slot;
    }
}

void LayoutTable::setInputConstant(std::uint32_t row, std::uint32_t column, const std::uint32_t* valueWords,
    std::uint64_t count, std::span<const std::uint32_t> consumers)
{
    LayoutEntry* entry = mutableEntry(row, column);
    if (entry == nullptr) {
        return;
    }
    // The packed word has four bits for the value word count.
    const std::uint64_t kept = valueWords == nullptr ? 0 : std::min(count, kMaxValueWords);
    // assign replaces the words of an earlier call, and a null pointer gives an empty range since
    // kept is then 0.
    entry->words.assign(valueWords, valueWords + kept);
    entry->valueWordCount = kept;
    // The full count is stored; packed() does the saturating. A count of exactly 4095 is not
    // listed below, as its packed form is the same as that of any larger count.
    entry->consumerCount = consumers.size();
    if (!consumers.empty() && consumers.size() < kUnlistedConsumers) {
        entry->words.insert(entry->words.end(), consumers.begin(), consumers.end());
    }
}

LayoutEntry* LayoutTable::mutableEntry(std::uint32_t row, std::uint32_t column)
{
    // The row test must come first, since the column test indexes rows_ with it.
    if (row >= rows_.size() || column >= rows_[row].entries.size()) {
        return nullptr;
    }
    return &rows_[row].entries[column];
}

std::uint32_t LayoutTable::nodeWord(std::uint32_t row, std::uint32_t column) const
{
    if (row >= rows_.size() || column >= rows_[row].nodes.size()) {
        // The same value marks a node that was not set, so a caller cannot tell the two cases
        // apart.
        return kNoNode;
    }
    return rows_[row].nodes[column];
}

const LayoutEntry* LayoutTable::entry(std::uint32_t row, std::uint32_t column) const
{
    if (row >= rows_.size() || column >= rows_[row].entries.size()) {
        return nullptr;
    }
    return &rows_[row].entries[column];
}

void LayoutTable::write(LinkerString& out) const
{
    // Rows ordered by assembly uid, then caller tag; rows equal in both keep
    // the order their graphs were added in, so the bytes are reproducible.
    LinkerVector<std::uint64_t> order(rows_.size());
    for (std::uint64_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Sorts indices instead of rows, which leaves rows_ aligned with keys_. Keys (7, 2), (3, 9),
    // (7, 1) give the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [this](std::uint64_t a, std::uint64_t b) {
        if (keys_[a].assemblyUid != keys_[b].assemblyUid) {
            return keys_[a].assemblyUid < keys_[b].assemblyUid;
        }
        return keys_[a].callerTag < keys_[b].callerTag;
    });
    appendLayoutWord(out, static_cast<std::uint32_t>(rows_.size()));
    for (std::uint64_t row : order) {
        writeRow(row, out);
    }
}

void LayoutTable::writeRow(std::uint64_t row, LinkerString& out) const
{
    const LayoutKey& key = keys_[row];
    appendLayoutWord(out, key.assemblyUid);
    appendLayoutWord(out, key.callerTag);
    appendLayoutWord(out, key.nodeCount);
    appendLayoutWord(out, key.inputCount);
    for (std::uint32_t node : rows_[row].nodes) {
        appendLayoutWord(out, node);
    }
    // Extra words carry no offsets per entry. A reader finds each entry's share by walking the
    // packed words in order: 1 value word and 3 listed consumers take 4 words, and a consumer
    // field of 4095 adds none for consumers.
    std::uint64_t extra = 0;
    for (const LayoutEntry& entry : rows_[row].entries) {
        appendLayoutWord(out, entry.packed());
        extra += entry.words.size();
    }
    appendLayoutWord(out, static_cast<std::uint32_t>(extra));
    for (const LayoutEntry& entry : rows_[row].entries) {
        for (std::uint32_t word : entry.words) {
            appendLayoutWord(out, word);
        }
    }
}

namespace {

bool isConstantInput(
    std::uint32_t uid, const InputSlot& input, const LinkerMap<std::uint32_t, FixedInputValue>* fixedInputs)
{
    if ((input.flags & InputSlot::kMerged) != 0 || fixedInputs == nullptr) {
        return false;
    }
    return fixedInputs->find(uid) != fixedInputs->end();
}

} // namespace

void fillLayoutTable(LayoutTable& table, const LinkerMap<std::uint32_t, InputSlot>& inputs,
    const LinkerMap<std::uint32_t, FixedInputValue>* fixedInputs, const LinkerVector<NodeRecord>& nodes)
{
    for (const auto& [uid, input] : inputs) {
        // A negative row marks an input outside the recorded graphs; it is tested before the cast
        // to unsigned.
        if (input.layoutRow < 0) {
            continue;
        }
        const auto row = static_cast<std::uint32_t>(input.layoutRow);
        if (isConstantInput(uid, input, fixedInputs)) {
            table.setInputConstant(row, input.index, input.value, valueWordCount(input.type),
                std::span<const std::uint32_t>(input.consumers.data(), input.consumers.size()));
        } else {
            table.setInputSlot(row, input.index, static_cast<std::int32_t>(input.slot));
        }
    }
    for (const NodeRecord& node : nodes) {
        // Skipping a node without an index leaves its position at the constructor's kNoNode.
        if (node.layoutRow >= 0 && node.index != LayoutTable::kNoNode) {
            table.setNode(static_cast<std::uint32_t>(node.layoutRow), node.indexInGraph, node.index);
        }
    }
}

bool appendLayoutTable(const BinaryEmitter& emitter, LinkerString& out)
{
    // Returning early keeps even the row count word out of the stream, so no keys means no bytes.
    if (emitter.layoutKeys.empty()) {
        return false;
    }
    LayoutTable table(emitter.layoutKeys);
    fillLayoutTable(table, emitter.inputs, emitter.fixedInputs, emitter.nodes);
    table.write(out);
    return true;
}
