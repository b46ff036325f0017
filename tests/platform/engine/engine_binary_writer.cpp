/*
 * Serializes test descriptions into the byte formats that the engine readers parse. For an engine
 * binary, rootBytes first calculates the root's size, place then assigns an offset to each block
 * behind it, and only after that are the root and the blocks written, since the root names offsets
 * of blocks that come later. The positions of fields and blocks are kept in WrittenBinary, so
 * tests can patch single values afterwards. The contents of a spec are not validated, which lets
 * tests describe invalid ones. Layout tables and cache maps are written in one pass.
 */
#include "tests/platform/engine/engine_binary_writer.h"

#include <stdexcept>

namespace StandInEngineTest {

namespace {

class ByteWriter {
public:
    Bytes bytes;

    std::uint64_t position() const { return bytes.size(); }
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) { little(v, 2); }
    void u32(std::uint32_t v) { little(v, 4); }
    void u64(std::uint64_t v) { little(v, 8); }
    void raw(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    void words(const std::vector<std::uint32_t>& w)
    {
        for (std::uint32_t v : w) {
            u32(v);
        }
    }
    void alignTo(std::uint64_t alignment)
    {
        while (bytes.size() % alignment != 0) {
            bytes.push_back(0);
        }
    }

private:
    void little(std::uint64_t v, int width)
    {
        // Lowest byte first, independent of the host: 0x4090 with width 2 becomes 90 40.
        for (int i = 0; i < width; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
};

std::uint64_t roundUp(std::uint64_t v, std::uint64_t a)
{
    // The result is the next multiple of a, or v itself if it already is one: 100 with 64 gives
    // 163 / 64 * 64 = 128. It works for any a above zero, not only powers of two.
    return (v + a - 1) / a * a;
}

std::uint64_t inputRowBytes(const InputSpec& input)
{
    // A row marked as having many consumers writes no list, even if the spec names some. This must
    // match writeInputRows, or every block offset behind the root shifts.
    return input.manyConsumers ? 8 : 8 + 4 * input.consumers.size();
}

std::uint64_t rootBytes(const BinarySpec& spec)
{
    std::uint64_t dependencies = 0;
    for (const NodeSpec& node : spec.nodes) {
        dependencies += node.dependencies.size();
    }
    // The terms follow the order of the root's fields. The 40 covers the target word, a size and
    // offset pair for each of defaults, code and pool, and three words for the payloads. A new
    // root field has to be counted here too.
    std::uint64_t size = 4 + 12 * spec.outputs.size() + 4 + 4 * spec.nodes.size() + 40 + 4 + 4 * dependencies
        + 4 * spec.nodes.size() + 4;
    for (const InputSpec& input : spec.inputs) {
        size += inputRowBytes(input);
    }
    return size;
}

// The blocks behind the root, at the positions layout gives them.
struct Placement {
    std::vector<std::uint64_t> nodes;
    // These stay 0 for blocks that are not placed, and the root stores that 0 as the offset.
    std::uint64_t defaults = 0, code = 0, pool = 0, table = 0, section = 0;
    std::vector<std::uint64_t> payloadEntries;
};

Placement place(const BinarySpec& spec, std::uint64_t rootEnd)
{
    Placement p;
    std::uint64_t at = rootEnd;
    for (const NodeSpec& node : spec.nodes) {
        at = roundUp(at, 4);
        p.nodes.push_back(at);
        at += node.block.size();
    }
    // Aligns the shared cursor, returns that position and moves the cursor past the block, so the
    // calls below must keep the order in which writeBlocks emits the blocks.
    auto next = [&at](std::uint64_t alignment, std::uint64_t size) {
        at = roundUp(at, alignment);
        std::uint64_t placed = at;
        at += size;
        return placed;
    };
    if (spec.placeDefaults) {
        p.defaults = next(16, 4 * spec.defaultWords.size());
    }
    if (!spec.machineCode.empty()) {
        p.code = next(16, spec.machineCode.size());
    }
    if (!spec.poolWords.empty()) {
        p.pool = next(16, 4 * spec.poolWords.size());
    }
    if (!spec.payloads.empty()) {
        p.table = next(8, 8 * spec.payloads.size());
        p.section = roundUp(at, 64);
        // Entries count from the section start, not from the start of the binary, so the first is
        // 0. Payloads of 100 and 10 bytes get the entries 0 and 128.
        std::uint64_t entry = 0;
        for (const Bytes& payload : spec.payloads) {
            p.payloadEntries.push_back(entry);
            entry += roundUp(payload.size(), 64);
        }
    }
    return p;
}

std::uint32_t u32Of(std::uint64_t v)
{
    // The root holds 32-bit offsets, so a larger value throws instead of being cut to a wrong
    // position.
    if (v > 0xFFFFFFFFu) {
        throw std::length_error("offset beyond 32 bits");
    }
    return static_cast<std::uint32_t>(v);
}

void writeRootFields(ByteWriter& w, const BinarySpec& spec, const Placement& p, WrittenBinary& out)
{
    out.targetAt = w.position();
    w.u32(spec.targetWord);
    out.defaultsFieldAt = w.position();
    // The size comes from the words alone, while the offset depends on placeDefaults. A spec that
    // lists default words must also set that flag to get a matching pair.
    w.u32(u32Of(4 * spec.defaultWords.size()));
    w.u32(u32Of(p.defaults));
    out.codeFieldAt = w.position();
    w.u32(u32Of(spec.machineCode.size()));
    w.u32(u32Of(p.code));
    out.poolFieldAt = w.position();
    w.u32(u32Of(4 * spec.poolWords.size()));
    w.u32(u32Of(p.pool));
    out.payloadFieldAt = w.position();
    w.u32(u32Of(spec.payloads.size()));
    w.u32(u32Of(p.table));
    w.u32(u32Of(p.section));
}

void writeDependencies(ByteWriter& w, const BinarySpec& spec, WrittenBinary& out)
{
    out.dependencyCountAt = w.position();
    std::uint32_t total = 0;
    for (const NodeSpec& node : spec.nodes) {
        total += static_cast<std::uint32_t>(node.dependencies.size());
    }
    w.u32(total);
    for (const NodeSpec& node : spec.nodes) {
        w.words(node.dependencies);
    }
    // The counts come after all the entries, so a reader has to get past the flat list before it
    // can divide it among the nodes. Bit 31 carries the flag, leaving 31 bits for the count.
    for (const NodeSpec& node : spec.nodes) {
        w.u32(static_cast<std::uint32_t>(node.dependencies.size()) | (node.countFlag ? 0x80000000u : 0));
    }
}

void writeInputRows(ByteWriter& w, const BinarySpec& spec, WrittenBinary& out)
{
    out.exponentAt = w.position();
    w.u8(spec.slotExponent);
    w.u8(0);
    w.u16(static_cast<std::uint16_t>(spec.inputs.size()));
    for (const InputSpec& input : spec.inputs) {
        out.inputRowAt.push_back(w.position());
        // 4095 is the largest value of the 12-bit count and means that no list follows, so a real
        // list has to be shorter. Type 2 with two consumers is stored as 0x2002.
        const std::uint32_t count = input.manyConsumers ? 4095 : static_cast<std::uint32_t>(input.consumers.size());
        w.u16(static_cast<std::uint16_t>(count | (input.valueType << 12)));
        w.u16(input.slot);
        w.u32(input.uid);
        if (!input.manyConsumers) {
            w.words(input.consumers);
        }
    }
}

void writeBlocks(ByteWriter& w, const BinarySpec& spec, const Placement& p)
{
    // Fills with zeros up to the planned position but cannot go back. If the root came out longer
    // than rootBytes said, blocks would land behind the offsets already written.
    auto padTo = [&w](std::uint64_t at) {
        while (w.position() < at) {
            w.u8(0);
        }
    };
    for (std::size_t i = 0; i < spec.nodes.size(); ++i) {
        padTo(p.nodes[i]);
        w.raw(spec.nodes[i].block);
    }
    if (spec.placeDefaults) {
        padTo(p.defaults);
        w.words(spec.defaultWords);
    }
    if (!spec.machineCode.empty()) {
        padTo(p.code);
        w.raw(spec.machineCode);
    }
    if (!spec.poolWords.empty()) {
        padTo(p.pool);
        w.words(spec.poolWords);
    }
    if (!spec.payloads.empty()) {
        padTo(p.table);
        for (std::uint64_t entry : p.payloadEntries) {
            w.u64(entry);
        }
        for (std::size_t i = 0; i < spec.payloads.size(); ++i) {
            padTo(p.section + p.payloadEntries[i]);
            w.raw(spec.payloads[i]);
        }
    }
}

} // namespace

std::uint32_t WrittenBinary::u32At(std::uint64_t at) const
{
    std::uint32_t v = 0;
    // Goes from the highest byte down, so the byte at the lowest address ends up lowest. Access
    // through at throws if the field reaches past the end.
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | bytes.at(at + i);
    }
    return v;
}

void WrittenBinary::putU16(std::uint64_t at, std::uint16_t value)
{
    for (int i = 0; i < 2; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void WrittenBinary::putU32(std::uint64_t at, std::uint32_t value)
{
    // Overwrites bytes in place and never grows the binary, so recorded positions stay valid after
    // a patch.
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void WrittenBinary::putU64(std::uint64_t at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

WrittenBinary writeEngineBinary(const BinarySpec& spec)
{
    WrittenBinary out;
    out.rootEnd = rootBytes(spec);
    // Needs only sizes from the spec, so the offsets are known before the first byte is written.
    const Placement p = place(spec, out.rootEnd);
    ByteWriter w;
    w.u16(spec.formatWord);
    w.u16(static_cast<std::uint16_t>(spec.outputs.size()));
    for (const OutputSpec& o : spec.outputs) {
        w.u32(o.uid);
        w.u16(o.format);
        w.u8(o.flagByte);
        w.u8(o.valueType);
        w.u32(o.node);
    }
    out.nodeCountAt = w.position();
    w.u32(static_cast<std::uint32_t>(spec.nodes.size()));
    for (std::uint64_t at : p.nodes) {
        w.u32(u32Of(at));
    }
    writeRootFields(w, spec, p, out);
    writeDependencies(w, spec, out);
    writeInputRows(w, spec, out);
    writeBlocks(w, spec, p);
    out.bytes = std::move(w.bytes);
    out.nodeAt = p.nodes;
    out.defaultsAt = p.defaults;
    out.codeAt = p.code;
    out.poolAt = p.pool;
    out.payloadTableAt = p.table;
    out.payloadSectionAt = p.section;
    return out;
}

Bytes writeLayoutTable(const std::vector<StandInEngine::LayoutRowView>& rows)
{
    ByteWriter w;
    w.u32(static_cast<std::uint32_t>(rows.size()));
    for (const StandInEngine::LayoutRowView& row : rows) {
        w.words({ row.key.assemblyUid, row.key.callerTag, row.key.nodeCount, row.key.inputCount });
        w.words(row.nodeWords);
        // Gathers the values and consumers of all entries in the row, which follow as one counted
        // run behind the packed words. A reader has to take them in entry order, each entry's
        // values before its consumers.
        std::vector<std::uint32_t> extra;
        for (const StandInEngine::LayoutEntryView& entry : row.entries) {
            w.u32(entry.packed);
            extra.insert(extra.end(), entry.values.begin(), entry.values.end());
            extra.insert(extra.end(), entry.consumers.begin(), entry.consumers.end());
        }
        w.u32(static_cast<std::uint32_t>(extra.size()));
        w.words(extra);
    }
    return w.bytes;
}

Bytes writeCacheMap(const StandInEngine::CacheMapDiff& diff, bool hasDiff, const Bytes& table, std::uint32_t version)
{
    // Built in its own buffer because the header in front of it states its size in bytes. Without
    // a diff that size is 0, while a diff with nothing in it still writes its five header words,
    // 20 bytes.
    ByteWriter d;
    if (hasDiff) {
        std::vector<std::uint32_t> constants, lives;
        for (const auto& r : diff.becameConstant) {
            constants.push_back(r.head);
            constants.insert(constants.end(), r.values.begin(), r.values.end());
            constants.insert(constants.end(), r.consumers.begin(), r.consumers.end());
        }
        for (const auto& r : diff.becameLive) {
            lives.push_back(r.head);
            lives.insert(lives.end(), r.values.begin(), r.values.end());
        }
        // The first three words count pairs and changed items, but the last two are sizes in
        // bytes, because the constant and live records vary in length.
        d.words({ static_cast<std::uint32_t>(diff.nodePairs.size()), static_cast<std::uint32_t>(diff.slotPairs.size()),
            static_cast<std::uint32_t>(diff.changed.size()), static_cast<std::uint32_t>(4 * constants.size()),
            static_cast<std::uint32_t>(4 * lives.size()) });
        for (const auto* pairs : { &diff.nodePairs, &diff.slotPairs }) {
            for (const auto& pair : *pairs) {
                // The new value goes before the old one, in both pair lists.
                d.words({ pair.newValue, pair.oldValue });
            }
        }
        d.words(diff.changed);
        d.words(constants);
        d.words(lives);
    }
    ByteWriter w;
    w.words({ StandInEngine::kCacheMapMagic, version, static_cast<std::uint32_t>(d.bytes.size()),
        static_cast<std::uint32_t>(table.size()) });
    w.raw(d.bytes);
    w.raw(table);
    return w.bytes;
}

} // namespace StandInEngineTest
