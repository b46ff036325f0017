// The caller's link-time requests, applied once every graph is in the
// emitter: the output choice, the derived outputs, the wires between graphs
// and the merged inputs. They change which outputs are exported, append
// engine nodes after the graphs' nodes and rewrite the nodes that read wired
// inputs; finalize numbers and writes the result.
#include "linker/emit/binary_emitter.h"

#include "linker/image/image_block.h"
#include "linker/image/image_cursor.h"
#include "linker/image/image_fixup.h"
#include "linker/workspace/link_workspace.h"

#include <algorithm>
#include <bit>
#include <charconv>

namespace {

// Engine node kinds written here.
constexpr std::uint8_t kKindKeyList = 1;
constexpr std::uint8_t kKindTakeGrey = 4; // | colour flag: 5 takes a colour result
constexpr std::uint8_t kKindColourToGrey = 6;
constexpr std::uint8_t kKindResize = 5;
constexpr std::uint8_t kKindChannelShuffle = 7;
constexpr std::uint8_t kKindLevels = 31;
// Kinds whose result is a graph input's image (| colour flag).
constexpr std::uint32_t kKindImageInput = 10;
constexpr std::uint32_t kKindBitmap = 32;

constexpr std::uint32_t kNotInGraph = 0xFFFFFFFFu;
// The largest size exponent a 4-bit field holds.
constexpr std::uint32_t kMaxSizeExponent = 15;
constexpr std::uint32_t kMaxMipmaps = 15;

// The node header fields the nodes made here copy.
struct HeaderFields {
    std::uint8_t sizeByte = 0; // height exponent | width exponent << 4
    std::uint8_t depth = 0;
    std::uint8_t nodeFunction = 0; // header bit 16
    bool colour = false;

    explicit HeaderFields(std::uint32_t h)
        : sizeByte(static_cast<std::uint8_t>(((h >> 12) & 0xFu) | ((h >> 8) & 0xFu) << 4)),
          depth(static_cast<std::uint8_t>((h >> 20) & 3u)), nodeFunction(static_cast<std::uint8_t>((h >> 16) & 1u)),
          colour((h & NodeRecord::kColourFlag) != 0)
    {
    }

    // Flag byte A of the nodes made for a derived output.
    std::uint8_t derivedFlagA() const { return static_cast<std::uint8_t>(depth << 2 | nodeFunction << 4); }
};

void putByte(ImageCursor& cursor, std::uint32_t value) { cursor.put(static_cast<std::uint8_t>(value)); }
void putHalf(ImageCursor& cursor, std::uint32_t value) { cursor.put(static_cast<std::uint16_t>(value)); }
void putFloat(ImageCursor& cursor, float value) { cursor.put(std::bit_cast<std::uint32_t>(value)); }
void putNodeRef(ImageCursor& cursor, std::uint32_t node) { cursor.writeFixup(kFixupNodeIndex, node, 0); }

// ceil(log2 pixels) for a positive pixel count, kept within a 4-bit field.
std::uint32_t sizeExponent(std::int32_t pixels)
{
    if (pixels <= 1) {
        return 0;
    }
    const auto exponent = static_cast<std::uint32_t>(std::bit_width(static_cast<std::uint32_t>(pixels) - 1u));
    return std::min(exponent, kMaxSizeExponent);
}

// Opens a cursor on a new block of alignment 4 at the end of image A, with
// room for `bytes` bytes.
ImageBlock* openNodeBlock(EmitterState& state, ImageCursor& cursor, std::uint64_t bytes)
{
    ImageBlock* block = state.blocks.allocate(4);
    cursor.open(*block, state.imageA);
    cursor.reserve(bytes);
    return block;
}

// Appends a node record made at link time (no graph, no layout row) and
// answers its global index.
std::uint32_t appendNode(EmitterState& state, std::uint32_t header, ImageBlock* block, const FunctionCodeRef& function,
                         std::initializer_list<std::uint32_t> dependencies)
{
    const auto index = static_cast<std::uint32_t>(state.nodes.size());
    NodeRecord& node = state.nodes.emplace_back();
    node.header = header;
    node.block = block;
    node.function = function;
    node.dependencies.assign(dependencies.begin(), dependencies.end());
    node.flags = 0;
    node.index = index;
    node.indexInGraph = kNotInGraph;
    node.layoutRow = -1;
    return index;
}

// The four channels of a derived output as the shuffle and levels steps see
// them.
struct ChannelAnalysis {
    bool present[4] = {false, false, false, false};
    std::uint32_t node[4] = {0, 0, 0, 0};
    std::uint32_t mask = 0; // channel k is taken from node[k]
    LinkerSet<std::uint32_t> sources;
    std::uint32_t first = 0; // node of the first non-empty channel
    bool anyPresent = false;
    bool needsLevels = false;
};

// A node can take a wired result in place of its input when its own result
// is the input's image: an image input node (kinds 10, 11 with header bit
// 24) or a bitmap node over a graph input (kinds 32, 33 without a pixel
// format).
bool takesWire(std::uint32_t header)
{
    const std::uint32_t kind = header & 0xFFu;
    if (kind == kKindImageInput || kind == (kKindImageInput | 1u)) {
        return ((header >> 24) & 1u) != 0;
    }
    if (kind == kKindBitmap || kind == (kKindBitmap | 1u)) {
        return ((header >> 24) & 0x3Fu) == 0;
    }
    return false;
}

} // namespace

void BinaryEmitter::selectOutputs(std::uint8_t choiceMode, const LinkerSet<std::uint32_t>& choiceList)
{
    if (choiceMode == 0 && choiceList.empty()) {
        return;
    }
    for (auto& [uid, slot] : outputs) {
        const bool listed = choiceList.count(uid) != 0;
        if ((choiceMode == 1 && !listed) || (choiceMode == 0 && listed)) {
            slot.flags &= ~OutputSlot::kExported;
        }
    }
    selectionApplied = 1;
}

void BinaryEmitter::aliasInput(std::uint32_t keptUid, std::uint32_t mergedUid)
{
    auto kept = inputs.find(keptUid);
    auto merged = inputs.find(mergedUid);
    if (kept == inputs.end() || merged == inputs.end() || kept == merged) {
        return;
    }
    // A kept input that was wired has no slot left: the merged input's
    // readers take the wired result as the kept input's readers did.
    if (auto wire = wiredInputs_.find(keptUid); wire != wiredInputs_.end()) {
        if (!rewriteReaders(merged->second.consumers, wire->second, mergedUid)) {
            return;
        }
    }
    LinkerVector<std::uint32_t>& consumers = kept->second.consumers;
    consumers.insert(consumers.end(), merged->second.consumers.begin(), merged->second.consumers.end());
    merged->second.flags |= InputSlot::kResolvedAtLink | InputSlot::kMerged;
    merged->second.uid = keptUid;
}

void BinaryEmitter::emitConnection(std::uint32_t inputUid, std::uint32_t outputUid)
{
    auto input = inputs.find(inputUid);
    auto output = outputs.find(outputUid);
    if (input == inputs.end() || output == outputs.end() || input->second.consumers.empty()) {
        return;
    }
    const std::uint32_t producer = output->second.node;
    if (producer >= nodes.size()) {
        return; // a graph output on a node its graph does not have
    }
    if (!rewriteReaders(input->second.consumers, producer, inputUid)) {
        return;
    }
    wiredInputs_[inputUid] = producer;
    input->second.flags |= InputSlot::kResolvedAtLink;
    output->second.flags &= ~OutputSlot::kExported;
    selectionApplied = 1;
}

bool BinaryEmitter::rewriteReaders(const LinkerVector<std::uint32_t>& consumers, std::uint32_t producer,
                                   std::uint32_t inputUid)
{
    // Every reader must take the wire: one left reading the input would
    // read a slot the input no longer has.
    LinkerVector<std::uint32_t> readers = consumers;
    std::sort(readers.begin(), readers.end());
    readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
    for (std::uint32_t reader : readers) {
        if (reader >= nodes.size() || reader == producer || !takesWire(nodes[reader].header)) {
            char digits[16];
            const auto end = std::to_chars(digits, digits + sizeof(digits), inputUid).ptr;
            LinkerString text("wired input ");
            text.append(digits, end);
            text.append(" is read by a node that cannot take the wired output, binary not written");
            addMessage(2, kWireRefusedMessage, text.c_str());
            connectionRefused = true;
            return false;
        }
    }
    for (std::uint32_t reader : readers) {
        rewriteReader(reader, producer);
    }
    return true;
}

void BinaryEmitter::rewriteReader(std::uint32_t reader, std::uint32_t producer)
{
    NodeRecord& node = nodes[reader];
    const HeaderFields fields(node.header);
    const bool producerColour = (nodes[producer].header & NodeRecord::kColourFlag) != 0;
    const bool widen = fields.colour && !producerColour;

    // Bytes at most: an 8-byte head, the node reference, the key-list pair
    // and its reference, the function reference.
    ImageCursor cursor;
    node.block = openNodeBlock(*this, cursor, 24);
    node.dependencies.push_back(producer);
    ImageBlock* keyList = widen ? blocks.allocate(4) : nullptr;
    if (fields.colour == producerColour) {
        putByte(cursor, kKindTakeGrey | (fields.colour ? 1u : 0u));
        putByte(cursor, fields.sizeByte);
        putByte(cursor, fields.depth << 3);
        putByte(cursor, fields.nodeFunction | 2u);
        putByte(cursor, 0x1F);
        putByte(cursor, 0);
        putHalf(cursor, 0);
    } else {
        putByte(cursor, widen ? kKindKeyList : kKindColourToGrey);
        putByte(cursor, fields.sizeByte);
        putByte(cursor, (fields.nodeFunction << 2 | fields.depth) << 2);
        putByte(cursor, widen ? 0x20 : 0);
    }
    putNodeRef(cursor, producer);
    if (widen) {
        putHalf(cursor, 2);
        putHalf(cursor, 0);
        cursor.writeBlockRef(keyList);
    }
    if (fields.nodeFunction != 0) {
        writeCodeRef(cursor, node.function);
    }
    cursor.close();

    if (keyList != nullptr) {
        // Two keys: black at 0, white at 0x8000.
        cursor.open(*keyList, imageA);
        cursor.reserve(16);
        putHalf(cursor, 0);
        putHalf(cursor, 0);
        putByte(cursor, 0);
        putByte(cursor, 0xFF);
        putHalf(cursor, 0x8000);
        putHalf(cursor, 0xFFFF);
        cursor.put(std::uint32_t{0xFFFFFFFFu});
        putHalf(cursor, 0x8000);
        cursor.close();
    }
}

namespace {

ChannelAnalysis analyseChannels(const OutputDerivation& request, const LinkerMap<std::uint32_t, OutputSlot>& outputs,
                                std::uint64_t nodeCount)
{
    ChannelAnalysis channels;
    for (int k = 0; k < 4; ++k) {
        const ChannelSource& channel = request.channels[k];
        auto slot = channel.sourceOutputUid != 0 ? outputs.find(channel.sourceOutputUid) : outputs.end();
        if (slot == outputs.end() || slot->second.node >= nodeCount) {
            channels.needsLevels = true; // an empty channel
            continue;
        }
        channels.present[k] = true;
        channels.node[k] = slot->second.node;
        if (!channels.anyPresent) {
            channels.anyPresent = true;
            channels.first = channels.node[k];
        }
        if (request.levels == 0 || channel.low != channel.high) {
            channels.mask |= 1u << k;
            channels.sources.insert(channels.node[k]);
        }
        if (request.levels != 0 && (channel.low != 0.0f || channel.high != 1.0f)) {
            channels.needsLevels = true;
        }
    }
    return channels;
}

// The selector of channel k in a shuffle node that reads a (so far) and b:
// c + 4 takes channel c of b, c takes channel c of a.
std::uint8_t shuffleSelector(const ChannelAnalysis& channels, const OutputDerivation& request, int k, std::uint32_t a,
                             std::uint32_t b)
{
    const std::uint32_t c = std::min(static_cast<std::uint32_t>(request.channels[k].sourceChannel), 3u);
    if ((channels.mask & (1u << k)) != 0 && channels.node[k] == b) {
        return static_cast<std::uint8_t>(c + 4);
    }
    if (a == channels.first) {
        return static_cast<std::uint8_t>(c);
    }
    return static_cast<std::uint8_t>(k);
}

// The four vectors and two presence flags of a levels node.
struct LevelsParameters {
    float lo[4] = {0, 0, 0, 0};
    float hi[4] = {1, 1, 1, 1};
    float p4[4] = {0, 0, 0, 0};
    float p5[4] = {1, 1, 1, 1};
    bool hasP4 = false;
    bool hasP5 = false;
};

LevelsParameters levelsParameters(const OutputDerivation& request, const ChannelAnalysis& channels)
{
    LevelsParameters p;
    for (int k = 0; k < 4; ++k) {
        if (!channels.present[k]) {
            p.hasP5 = true;
            p.p5[k] = 0.0f;
            continue;
        }
        if (request.levels == 0) {
            continue;
        }
        const float l = request.channels[k].low;
        const float u = request.channels[k].high;
        if (l == u) {
            p.hasP5 = p.hasP5 || l != 1.0f;
            p.hasP4 = p.hasP4 || l != 0.0f;
            p.p5[k] = l;
            p.p4[k] = l;
        }
        if (l > u) {
            // An inverted range: the levels run from u to l, then flip.
            p.hasP5 = true;
            p.hasP4 = true;
            p.lo[k] = u;
            p.hi[k] = l;
            p.p4[k] = 1.0f;
            p.p5[k] = 0.0f;
        } else {
            p.lo[k] = l;
            p.hi[k] = u;
        }
    }
    return p;
}

} // namespace

void BinaryEmitter::emitOutputEntry(const StoredDerivation& stored)
{
    const OutputDerivation& request = stored.derivation;
    ChannelAnalysis channels = analyseChannels(request, outputs, nodes.size());
    if (!channels.anyPresent && nodes.empty()) {
        return; // nothing to derive from
    }
    const std::uint32_t h = nodes[channels.first].header;
    const FunctionCodeRef fn = nodes[channels.first].function;
    const HeaderFields fields(h);
    channels.sources.erase(channels.first);
    std::uint32_t a = channels.first;
    ImageCursor cursor;

    // Channel-shuffle chain: each node adds the channels of one more source.
    do {
        const std::uint32_t b = channels.sources.empty() ? channels.first : *channels.sources.begin();
        ImageBlock* block = openNodeBlock(*this, cursor, 20);
        putByte(cursor, kKindChannelShuffle);
        putByte(cursor, fields.sizeByte);
        putByte(cursor, fields.derivedFlagA());
        putByte(cursor, 0);
        for (int k = 0; k < 4; ++k) {
            cursor.put(shuffleSelector(channels, request, k, a, b));
        }
        putNodeRef(cursor, a);
        putNodeRef(cursor, b);
        if (fields.nodeFunction != 0) {
            writeCodeRef(cursor, fn);
        }
        cursor.close();
        channels.sources.erase(b);
        a = appendNode(*this, h, block, fn, {a, b});
    } while (!channels.sources.empty());

    if (channels.needsLevels) {
        const LevelsParameters p = levelsParameters(request, channels);
        ImageBlock* block = openNodeBlock(*this, cursor, 80);
        putByte(cursor, kKindLevels);
        putByte(cursor, fields.sizeByte);
        putByte(cursor, fields.derivedFlagA());
        putByte(cursor, (p.hasP5 ? 2u : 0u) | (p.hasP4 ? 8u : 0u));
        putByte(cursor, 1);
        putByte(cursor, 0);
        putHalf(cursor, 0);
        putNodeRef(cursor, a);
        if (fields.nodeFunction != 0) {
            writeCodeRef(cursor, fn);
        }
        for (float v : p.lo) {
            putFloat(cursor, v);
        }
        for (float v : p.hi) {
            putFloat(cursor, v);
        }
        if (p.hasP4) {
            for (float v : p.p4) {
                putFloat(cursor, v);
            }
        }
        if (p.hasP5) {
            for (float v : p.p5) {
                putFloat(cursor, v);
            }
        }
        cursor.close();
        a = appendNode(*this, h, block, fn, {a});
    }

    const bool resized = request.width > 0;
    if (request.mode != 0 || resized) {
        // A height that is not positive next to a positive width counts as
        // one pixel.
        const std::uint32_t sizeByte = resized ? sizeExponent(request.width) << 4 | sizeExponent(request.height)
                                               : fields.sizeByte;
        const bool keepsFunction = !resized && fields.nodeFunction != 0;
        ImageBlock* block = openNodeBlock(*this, cursor, 16);
        putByte(cursor, kKindResize);
        putByte(cursor, sizeByte);
        putByte(cursor, fields.depth << 3 | 6u);
        putByte(cursor, (static_cast<std::uint32_t>(request.mode) | 4u) << 2 | (keepsFunction ? 1u : 0u));
        cursor.put(std::uint32_t{0});
        putNodeRef(cursor, a);
        if (keepsFunction) {
            writeCodeRef(cursor, fn);
        }
        cursor.close();
        a = appendNode(*this, h, block, resized ? FunctionCodeRef{} : fn, {a});
    }

    std::uint32_t sourcePacked = 0;
    if (auto source = outputs.find(request.sourceOutputUid); source != outputs.end()) {
        sourcePacked = source->second.packedFormat;
    }
    const std::uint32_t format =
        request.format >= 0 ? static_cast<std::uint32_t>(request.format) << 4 : sourcePacked & 0xFFFFFFF0u;
    const std::uint32_t mipmaps = request.mipmaps >= 0 ? static_cast<std::uint32_t>(request.mipmaps) : sourcePacked & 0xFu;
    OutputSlot& slot = outputs[stored.uid];
    slot.type = ValueType::kImage;
    slot.packedFormat = format | std::min(mipmaps, kMaxMipmaps);
    slot.node = a;
    slot.uid = stored.uid;
    slot.flags = fields.nodeFunction != 0 && !resized ? OutputSlot::kExported | OutputSlot::kOutputFlag
                                                     : OutputSlot::kExported;
}
