// Kind groups that carry data of the data chunk: key lists, bitmaps, data
// items, point lists, shape programs, pixel programs and the node part of
// operation-tree nodes.
//
// Every count or length read from the data is bounded by the bytes the data
// chunk really holds at its offset before anything is reserved, allocated or
// referred to: a block never covers bytes outside the chunk, and a count
// written into a node always matches the elements its block holds.
#include "linker/emit/node_translator.h"

#include "linker/emit/element_array_payload.h"
#include "linker/emit/encoded_image_payload.h"
#include "linker/emit/pixel_data_payload.h"
#include "linker/emit/pixel_format.h"
#include "linker/image/image_block.h"
#include "linker/image/image_cursor.h"
#include "linker/workspace/link_statistics.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::uint64_t kTail = 12;
constexpr std::uint64_t kLink = 4;
constexpr std::uint64_t kWord = 4;
constexpr std::uint64_t kValue = 16;

// The single-precision value nearest 1/65535: shape coordinates are u16
// fractions of the image.
constexpr float kShapeCoordinateScale = std::bit_cast<float>(std::uint32_t{0x37800080u});

// Source formats whose pixels a bitmap node may store.
bool isRawBitmapFormat(std::uint32_t format)
{
    switch (format) {
    case 1: case 2: case 3: case 5: case 6: case 7: case 17: case 18: case 19: case 33: case 34: case 35:
        return true;
    default:
        return false;
    }
}

// Marks of encoded images (one stream, two streams).
constexpr std::uint32_t kEncodedOneStream = 8;
constexpr std::uint32_t kEncodedTwoStreams = 9;

std::uint16_t bigEndian16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// Width x height of the first 8-bit baseline frame header of an encoded
// stream, 0 when there is none. The scan stops 10 bytes before the end.
std::uint64_t baselineFramePixels(ByteSpan stream)
{
    if (stream.remaining < 10) {
        return 0;
    }
    const std::uint8_t* p = stream.data;
    const std::uint64_t end = stream.remaining - 10;
    for (std::uint64_t i = 0; i < end; ++i) {
        if (p[i] == 0xFF && p[i + 1] == 0xC0 && p[i + 2] != 0xFF && p[i + 4] == 8) {
            return static_cast<std::uint64_t>(bigEndian16(p + i + 7)) * bigEndian16(p + i + 5);
        }
    }
    return 0;
}

} // namespace

// ---- Blocks over data ----

ImageBlock* NodeTranslator::chunkBlock(ByteSpan data, std::uint64_t size)
{
    ImageBlock* block = context_->allocateBlock(4);
    if (size <= data.remaining) {
        block->setExternal(data.data, size);
        return block;
    }
    // Data that is not there is written as zero bytes; callers bound size
    // by what the chunk holds, so this is at most a few fixed words.
    ImageCursor zeros;
    zeros.open(*block, context_->emitterState().imageA);
    zeros.reserve(size);
    for (std::uint64_t i = 0; i < size; ++i) {
        zeros.put(std::uint8_t{0});
    }
    zeros.close();
    return block;
}

void NodeTranslator::translateShapeReference(ByteSpan& body)
{
    cursor_->writeBlockRef(translateShapeProgram(dataAt(body.readU32())));
}

std::uint32_t NodeTranslator::linkedNodeKind(std::uint32_t index)
{
    const std::uint64_t global = static_cast<std::uint64_t>(firstNode()) + linkedIndex(index);
    const LinkerVector<NodeRecord>& nodes = context_->emitterState().nodes;
    return global < nodes.size() ? nodes[global].header & 0xFFu : 0u;
}

// ---- Key lists (kinds 0, 1) ----

void NodeTranslator::translateKeyListNode(ByteSpan& body)
{
    reserveBody(kLink + kWord + kWord + kLink + kTail);
    const std::uint32_t mode = field(24, 2);
    flagA(field(18, 2) | field(20, 2) << 2 | field(16, 1) << 4);
    translateNodeLink(body);
    const std::uint32_t count = body.readU16();
    body.skip(std::min<std::uint64_t>(2, body.remaining));

    ImageBlock* list = nullptr;
    std::uint32_t written = 0;
    if (context_->formatVersion < 8) {
        flagB(field(26, 1) << 3 | (mode > 1 ? 1u : 0u) << 4 | ((mode & 1u) == 0 ? 1u : 0u) << 5 |
              field(17, 1) << 7);
        auto* payload = new ElementArrayPayload(dataAt(body.readU32()), colour() ? 1 : 0, mode, count);
        written = payload->elementCount();
        list = context_->allocateBlock(4);
        list->setPayload(payload);
        cursor_->put(static_cast<std::uint16_t>(written));
        cursor_->put(std::uint16_t{0});
    } else {
        flagB(field(27, 1) << 3 | field(26, 1) << 4 | mode << 5 | field(17, 1) << 7);
        // The count is written before the list, whose offset follows the
        // optional constant: look ahead for the offset to bound the count.
        ByteSpan ahead = body;
        if (mode == 2) {
            ahead.readU32();
        }
        const ByteSpan data = dataAt(ahead.readU32());
        const std::uint64_t elementSize = field(26, 1) != 0 ? (colour() ? 20u : 8u) + (mode == 1 ? 4u : 0u)
                                                            : (colour() ? 6u : 4u) + (mode == 1 ? 2u : 0u);
        written = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, data.remaining / elementSize));
        cursor_->put(static_cast<std::uint16_t>(written));
        cursor_->put(std::uint16_t{0});
        if (mode == 2) {
            translateScalarParameter(body, 1);
        }
        body.readU32();
        list = chunkBlock(data, written * elementSize);
    }
    cursor_->writeBlockRef(list);
    translateCommonTail(body);
}

// ---- Bitmaps (kinds 32, 33) ----

void NodeTranslator::translateBitmap(ByteSpan& body)
{
    const std::uint32_t format = field(24, 6);
    reserveBody(format == 0 ? kWord + 4 * kWord + kTail : kWord + kTail);
    statistics_->counters[2] += 1;
    flagA(field(16, 1) << 2 | (format == 0 ? 1u : 0u) << 3 | field(17, 1) << 4);
    flagB((format == kEncodedOneStream || format == kEncodedTwoStreams ? 1u : 0u) << 2 | field(20, 2) << 6);
    const std::uint32_t colourBit = colour() ? 1u : 0u;

    if (format == 0) {
        const std::uint32_t uid = translateInputReference(body);
        const auto& inputs = context_->emitterState().inputs;
        const auto found = inputs.find(uid);
        for (int i = 0; i < 4; ++i) {
            cursor_->put(found != inputs.end() ? found->second.value[i] : 0u);
        }
        flagA(colourBit << 1);
        translateCommonTail(body);
        return;
    }

    const std::uint32_t offset = body.readU32();
    if (offset != 0 && isRawBitmapFormat(format)) {
        translateBitmapPixels(format, offset);
    } else if (offset != 0 && (format == kEncodedOneStream || format == kEncodedTwoStreams)) {
        translateEncodedImage(body, format, offset);
    } else {
        cursor_->put(0xFFFFFFFFu);
        flagA(colourBit << 1);
    }
    translateCommonTail(body);
}

void NodeTranslator::translateBitmapPixels(std::uint32_t format, std::uint32_t offset)
{
    flagA((colour() ? 1u : 0u) << 1);
    const std::uint64_t pixels = 1ull << (field(8, 4) + field(12, 4));
    const ByteSpan source = dataAt(offset);
    // A bitmap whose pixels the chunk does not hold in full has no image:
    // the engine would read every pixel the node's size promises.
    if (pixels * PixelFormat::bytesPerPixel(format) > source.remaining) {
        cursor_->put(0xFFFFFFFFu);
        return;
    }
    auto& payloads = context_->emitterState().payloadBlocks;
    cursor_->put(static_cast<std::uint32_t>(payloads.size()));
    ImageBlock* block = context_->allocateBlock(64);
    const std::uint32_t target = PixelFormat::bitmapTarget(gpuEngine(), colour(), field(20, 2));
    statistics_->counters[3] += static_cast<std::uint32_t>(pixels);
    if (format == target) {
        block->setExternal(source.data, pixels * PixelFormat::bytesPerPixel(target));
    } else {
        block->setPayload(new PixelDataPayload(source, format, target, pixels));
    }
    payloads.push_back(block);
}

void NodeTranslator::translateEncodedImage(ByteSpan& body, std::uint32_t format, std::uint32_t offset)
{
    auto& payloads = context_->emitterState().payloadBlocks;
    cursor_->put(static_cast<std::uint32_t>(payloads.size()));
    ImageBlock* block = context_->allocateBlock(64);

    ByteSpan streamA = dataAt(offset);
    const std::uint32_t lengthA = streamA.readU32();
    ByteSpan streamB;
    std::uint32_t lengthB = 0;
    if (format == kEncodedTwoStreams) {
        streamB = dataAt(body.readU32());
        lengthB = streamB.readU32();
    }
    // The payload cuts each length to the bytes its stream really holds.
    block->setPayload(new EncodedImagePayload(streamA, lengthA, streamB, lengthB));
    payloads.push_back(block);
    statistics_->counters[3] += static_cast<std::uint32_t>(baselineFramePixels(streamA.prefix(lengthA)));
    flagA(format == kEncodedOneStream ? 1u : (colour() ? 1u : 0u) << 1);
}

// ---- Data items (kinds 34, 35) ----

void NodeTranslator::translateDataItems(ByteSpan& body)
{
    reserveBody(kWord + 2 * kWord + kTail + 2 * kValue + 16 + 8 + kWord + kWord);
    const std::uint32_t p = body.readU32();
    const std::uint32_t q = body.readU32();
    flagA(field(16, 1) | field(17, 1) << 1 | field(20, 2) << 3);
    cursor_->put(static_cast<std::uint8_t>(field(24, 2) | bits(p, 0, 2) << 2 | bits(p, 12, 2) << 4 |
                                           bits(p, 8, 2) << 6));
    cursor_->put(std::uint8_t{0});
    cursor_->put(static_cast<std::uint16_t>(q & 0xFFFFu));
    writeFirstDataItem(body, bits(p, 1, 1) != 0);
    writeSecondDataItem(body, bits(p, 0, 1) != 0);
    translateCommonTail(body);
    std::uint32_t r1 = kPackedOrLinked;
    if (bits(p, 2, 2) == 3) {
        translateNodeLink(body);
    } else {
        r1 = translateValueParameter(body, p >> 2);
    }
    const std::uint32_t r2 = translateValueParameter(body, p >> 4);
    const std::uint32_t r4 = translateQuadParameter(body, p >> 10);
    const std::uint32_t r5 = translatePairParameter(body, p >> 6);
    translateScalarParameter(body, p >> 8);
    if (bits(p, 12, 2) == 3) {
        writeFunction(body);
    }
    flagB(r5 | r4 << 2 | r2 << 4 | r1 << 6);
}

void NodeTranslator::writeFirstDataItem(ByteSpan& body, bool input)
{
    if (input) {
        translateInputReference(body);
        return;
    }
    const std::uint32_t offset = body.readU32();
    ByteSpan data = dataAt(offset);
    ByteSpan counted = data;
    const std::uint64_t size = 4 + 4ull * counted.readU32();
    // An array that the chunk does not hold in full is left out: its count
    // would make the engine read past its block.
    if (offset == 0 || size > data.remaining) {
        cursor_->put(0u);
        return;
    }
    cursor_->writeBlockRef(chunkBlock(data, size));
}

void NodeTranslator::writeSecondDataItem(ByteSpan& body, bool input)
{
    if (input) {
        translateInputReference(body);
        return;
    }
    const std::uint32_t offset = body.readU32();
    ByteSpan data = dataAt(offset);
    ByteSpan fields = data;
    const std::uint32_t key = fields.readU32();
    const std::uint64_t size = 8 + static_cast<std::uint64_t>(fields.readU32());
    if (offset == 0) {
        cursor_->put(0u);
        return;
    }
    // The build keeps one block per key: a key seen before is referenced
    // whatever this item's own length says.
    auto& resources = context_->emitterState().resources;
    auto found = resources.find(key);
    if (found == resources.end()) {
        // As for the first item, a resource longer than the chunk is left out.
        if (size > data.remaining) {
            cursor_->put(0u);
            return;
        }
        found = resources.emplace(key, chunkBlock(data, size)).first;
    }
    cursor_->writeBlockRef(found->second);
}

// ---- Point lists (kinds 44, 45) ----

void NodeTranslator::translatePointList(ByteSpan& body)
{
    reserveBody(kLink + kWord + kWord + kTail);
    flagA(field(18, 2) | field(20, 2) << 2 | field(16, 1) << 4);
    flagB(field(25, 1) << 5 | field(24, 1) << 6 | field(17, 1) << 7);
    translateNodeLink(body);
    const std::uint32_t count = body.readU32();
    const ByteSpan data = dataAt(body.readU32());
    // (6 k + extra) words: the count is cut to the points the chunk holds.
    const std::uint64_t extra = colour() ? 5u : 1u;
    const std::uint64_t words = data.remaining / 4;
    const std::uint64_t fits = words >= extra ? (words - extra) / 6 : 0;
    const std::uint64_t points = std::min<std::uint64_t>(count, fits);
    cursor_->put(static_cast<std::uint32_t>(points));
    cursor_->writeBlockRef(chunkBlock(data, (6 * points + extra) * 4));
    translateCommonTail(body);
}

// ---- Shape programs ----

ImageBlock* NodeTranslator::translateShapeProgram(ByteSpan data)
{
    ImageBlock* block = context_->allocateBlock(4);
    ImageCursor out;
    out.open(*block, context_->emitterState().imageA);
    for (;;) {
        if (data.remaining < 4) {
            break;
        }
        const std::uint32_t command = data.readU32();
        if (command == 0) {
            break;
        }
        writeShapeCommand(out, command, data);
    }
    out.reserve(8);
    out.put(std::uint32_t{0});
    out.put(std::uint32_t{0});
    out.close();
    return block;
}

void NodeTranslator::writeShapeCommand(ImageCursor& out, std::uint32_t command, ByteSpan& data)
{
    const std::uint32_t op = command & 7u;
    switch (op) {
    case 1: case 2: {
        // Points the data does not hold are not written: the count is cut.
        const std::uint64_t count = std::min<std::uint64_t>(command >> 3, data.remaining / 4);
        out.reserve(8 + 8 * count);
        out.put(static_cast<std::uint8_t>(op));
        out.put(std::uint8_t{0});
        out.put(std::uint16_t{0});
        out.put(static_cast<std::uint32_t>(count));
        for (std::uint64_t i = 0; i < 2 * count; ++i) {
            const float scaled = static_cast<float>(data.readU16()) * kShapeCoordinateScale;
            std::uint32_t bits = 0;
            std::memcpy(&bits, &scaled, 4);
            out.put(bits);
        }
        statistics_->counters[4] += static_cast<std::uint32_t>(count);
        break;
    }
    case 3:
        out.reserve(4);
        out.put(std::uint8_t{3});
        out.put(static_cast<std::uint8_t>(command >> 3));
        out.put(static_cast<std::uint8_t>(command >> 11));
        out.put(static_cast<std::uint8_t>(command >> 19));
        break;
    case 4: {
        const std::uint64_t count = std::min<std::uint64_t>(command >> 3, data.remaining / 8);
        out.reserve(8 + 6 * count + 2);
        out.put(std::uint8_t{4});
        out.put(std::uint8_t{0});
        out.put(std::uint16_t{0});
        out.put(static_cast<std::uint32_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            out.put(data.readU16());
            for (int b = 0; b < 4; ++b) {
                out.put(data.readU8());
            }
            data.readU16();
        }
        if ((count & 1u) != 0) {
            out.put(std::uint16_t{0});
        }
        break;
    }
    case 5:
        out.reserve(16);
        out.put(std::uint8_t{5});
        out.put(static_cast<std::uint8_t>(command >> 6));
        out.put(static_cast<std::uint8_t>((command >> 3) & 7u));
        out.put(std::uint8_t{0});
        for (int i = 0; i < 3; ++i) {
            out.put(data.readU32());
        }
        break;
    default:
        break;
    }
}

// ---- Input lists ----

void NodeTranslator::recordInputList(ByteSpan& body, std::uint32_t count)
{
    const std::uint64_t bytes = 4ull * count;
    context_->setInputList(body.prefix(bytes), count);
    body.skip(std::min<std::uint64_t>(bytes, body.remaining));
}

std::uint32_t NodeTranslator::inputListEntry(std::uint32_t slot) const
{
    ByteSpan entry = context_->inputList.subSpan(4ull * slot);
    return entry.readU32();
}

void NodeTranslator::writeUsedSlotLinks()
{
    const auto& used = context_->emitterState().scratch.usedSlots;
    cursor_->put(static_cast<std::uint32_t>(used.size()));
    for (std::uint32_t slot : used) {
        writeNodeLinkTo(inputListEntry(slot));
    }
}

// ---- Pixel programs (kinds 40, 41) ----

void NodeTranslator::translatePixelProgram(ByteSpan& body)
{
    statistics_->counters[1] += 1;
    const std::uint32_t p = body.readU32();
    const std::uint32_t count = p & 0xFFFFu;
    const std::uint32_t shaderMode = bits(p, 16, 3);
    // Tail, program, used-slot count and links, constant seed function.
    reserveBody(24 + 4ull * count);
    flagB(shaderMode << 5);
    flagA(field(20, 2) << 2 | field(16, 1) << 4);
    if (count != 0) {
        recordInputList(body, count);
    }
    translateCommonTail(body);

    NodeContext& context = *context_;
    const std::uint32_t savedConstant = context.seedConstant;
    const ByteSpan savedFunction = context.seedFunction;
    const std::uint8_t savedAbsolute = context.seedAbsolute;
    context.seedConstant = 0;
    context.seedFunction = ByteSpan();
    if (shaderMode == 0 && shaderTarget(platformId()).has_value()) {
        handOff_.translateShaderProgram(*cursor_, body);
    } else {
        writeFunction(body, CodeGenOutput::kPixelProgram);
    }
    context.seedConstant = savedConstant;
    context.seedFunction = savedFunction;
    context.seedAbsolute = savedAbsolute;

    if (count != 0 && !context.emitterState().scratch.usedSlots.empty()) {
        flagA(1u);
        writeUsedSlotLinks();
    }
    if (seedPending()) {
        flagA(2u);
        writeConstantFunction(0.0f);
    }
}

// ---- Operation-tree nodes (kinds 8, 9) ----

void NodeTranslator::translateOperationTreeNode(ByteSpan& body)
{
    const std::uint32_t p = body.readU32();
    const std::uint32_t count = bits(p, 10, 16);
    flagA(field(18, 2) << 1 | field(20, 2) << 3);
    flagB(field(24, 2));
    ByteSpan rootReader = body;
    body.skip(std::min<std::uint64_t>(4, body.remaining));
    if (count != 0) {
        recordInputList(body, count);
    } else {
        context_->emitterState().scratch.usedSlots.clear();
    }
    // Lead and root, tail, used-slot count and links, compact-slot links
    // (at most one per list entry, and at most 256), value, float, f32 or
    // function, two quads.
    reserveBody(80 + 12ull * count);

    std::uint32_t slotMode = count > 255 ? OperationTree::kSlotModeWide : OperationTree::kSlotModeNone;
    OperationMemo memo;
    ImageBlock* root = translateReference(rootReader, slotMode, memo);
    compactInputSlots(root, count, slotMode);

    auto& scratch = context_->emitterState().scratch;
    cursor_->put(static_cast<std::uint8_t>(bits(p, 26, 1) | (scratch.usedSlots.empty() ? 0u : 1u) << 1 |
                                           field(16, 1) << 2 | bits(p, 8, 2) << 3 | bits(p, 6, 2) << 5 |
                                           field(17, 1) << 7));
    cursor_->put(std::uint8_t{0});
    cursor_->put(static_cast<std::uint16_t>(scratch.compactSlots.size()));
    cursor_->writeBlockRefOrZero(root);
    translateCommonTail(body);
    if (!scratch.usedSlots.empty()) {
        writeUsedSlotLinks();
    }
    if (!scratch.compactSlots.empty()) {
        for (std::uint32_t slot : scratch.compactSlots) {
            writeNodeLinkTo(inputListEntry(slot));
        }
        setNodeFlag(kNodeFlagCompactSlots);
    }
    flagB(translateValueOrLink(body, p) << 4);
    flagB(translateFloatParameter(body, seedPending(), p >> 2, 1.0f) << 6);
    switch (bits(p, 4, 2)) {
    case 1: copyWord(body); flagB(1u << 2); break;
    case 2: writeFunction(body); flagB(1u << 3); break;
    default: break;
    }
    translateQuadParameter(body, p >> 6);
    translateQuadParameter(body, p >> 8);
}
