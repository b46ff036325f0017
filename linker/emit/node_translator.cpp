// The node translator's frame: header, dispatch by kind, field copies,
// parameter translators, references and the common tail. The kind groups
// live in node_translator_kinds.cpp and node_translator_data.cpp.
#include "linker/emit/node_translator.h"

#include "linker/image/binary_fixup_kinds.h"

#include "linker/image/image_block.h"
#include "linker/image/image_cursor.h"
#include "linker/workspace/link_environment.h"
#include "linker/workspace/link_statistics.h"

#include <cassert>
#include <bit>
#include <cstring>

namespace {

// Turns the header word and body of one node into its engine block. The constructor writes a zero
// word to hold the header's place, translate picks a kind translator from the low header byte, and
// finish writes the real header bytes over that word. The kind translators share one cursor and
// read the body front to back, so the order of reads must match the source layout exactly.
// Parameter translators take a small mode and answer what they wrote, while links and input
// references also update the node's dependencies and the inputs' consumers.
std::uint32_t floatBits(float value) { return std::bit_cast<std::uint32_t>(value); }
float bitsToFloat(std::uint32_t bits) { return std::bit_cast<float>(bits); }

} // namespace

NodeTranslator::NodeTranslator(NodeContext& context)
    : context_(&context), cursor_(&context.cursor), handOff_(context), header_(context.node().header)
{
    context.node().block = cursor_->block();
    cursor_->reserve(4);
    // The header bytes are not final yet: flagA and flagB may still set bits in bytes 2 and 3
    // while the body is translated, so a zero word keeps the place until finish.
    cursor_->put(std::uint32_t{0});
    reservedEnd_ = cursor_->reservedEnd();
    context.engineHeader[0] = static_cast<std::uint8_t>(header_ & 0xFFu);
    // The two size exponents change places: header bits 8-11 go to the high nibble and bits 12-15
    // to the low one. With 0xA in bits 8-11 and 0x9 in bits 12-15 the byte is 0xA9.
    context.engineHeader[1] = static_cast<std::uint8_t>(field(12, 4) | (field(8, 4) << 4));
    // Bytes 2 and 3 must start at zero because flagA and flagB only OR bits into them.
    context.engineHeader[2] = 0;
    context.engineHeader[3] = 0;
}

void NodeTranslator::translate(ByteSpan& body, LinkStatistics& statistics)
{
    statistics_ = &statistics;
    statistics.counters[0] += 1;
    // Counts nodes that have a node function and at least one size exponent of 9 or more; an
    // exponent of 8 does not count.
    if (field(16, 1) != 0 && (field(8, 4) > 8 || field(12, 4) > 8)) {
        statistics.counters[6] += 1;
    }
    dispatch(body);
    checkReserve();
}

void NodeTranslator::dispatch(ByteSpan& body)
{
    // Where an even and an odd kind share a translator, the odd one is the colour form, which
    // colour() reads from bit 0. Kinds 28, 36 and those above 45 reach the default.
    switch (header_ & 0xFFu) {
    case 0: case 1: translateKeyListNode(body); break;
    case 2: case 3: translateKind2(body); break;
    case 4: case 5: translateKind4(body); break;
    case 6: translateKind6(body); break;
    case 7: translateKind7(body); break;
    case 8: case 9: translateOperationTreeNode(body); break;
    case 10: case 11: translateKind10(body); break;
    case 12: case 13: translateUniform(body); break;
    case 14: case 15: translateKind14(body); break;
    case 16: case 17: translateKind16(body); break;
    case 18: case 19: translateKind18(body); break;
    case 20: case 21: translateKind20(body); break;
    case 22: case 23: translateKind22(body); break;
    case 24: case 25: translateKind24(body); break;
    case 26: case 27: translateKind26(body); break;
    case 29: translateKind29(body); break;
    case 30: case 31: translateKind30(body); break;
    case 32: case 33: translateBitmap(body); break;
    case 34: case 35: translateDataItems(body); break;
    case 37: translateKind37(body); break;
    case 38: case 39: translateKind38(body); break;
    case 40: case 41: translatePixelProgram(body); break;
    case 42: case 43: translateKind42(body); break;
    case 44: case 45: translatePointList(body); break;
    default: translateUnknown(body); break;
    }
}

void NodeTranslator::finish()
{
    checkReserve();
    ImageCursor& cursor = *cursor_;
    ImageBlock* block = cursor.block();
    cursor.close();
    // A block without image storage or with fewer than 4 bytes has no room for the header, so the
    // copy is skipped.
    if (block == nullptr || block->image == nullptr || block->size < 4) {
        return;
    }
    std::memcpy(block->image->data() + block->start, context_->engineHeader, 4);
}

// ---- Reservation ----

void NodeTranslator::reserveBody(std::uint64_t bytes)
{
    cursor_->reserve(bytes);
    // The limit counts from the current position and replaces the previous one, so a second call
    // does not add to what the first left unused. At position p, reserving 20 bytes sets the limit
    // to p + 20.
    reservedEnd_ = cursor_->position() + bytes;
}

void NodeTranslator::checkReserve() const
{
    // Every kind reserves the most its body can write before anything else
    // (a further block may follow the node's block in the image at once).
    assert(cursor_->block() == nullptr || cursor_->position() <= reservedEnd_);
}

// ---- Field copies ----

void NodeTranslator::copyBytes4(ByteSpan& body)
{
    for (int i = 0; i < 4; ++i) {
        cursor_->put(body.readU8());
    }
}

void NodeTranslator::copyHalfwords2(ByteSpan& body)
{
    for (int i = 0; i < 2; ++i) {
        cursor_->put(body.readU16());
    }
}

void NodeTranslator::copyHalfwords4(ByteSpan& body)
{
    for (int i = 0; i < 4; ++i) {
        cursor_->put(body.readU16());
    }
}

void NodeTranslator::copyWord(ByteSpan& body)
{
    cursor_->put(body.readU32());
}

void NodeTranslator::copyWords2(ByteSpan& body)
{
    for (int i = 0; i < 2; ++i) {
        cursor_->put(body.readU32());
    }
}

void NodeTranslator::copyWords4(ByteSpan& body)
{
    for (int i = 0; i < 4; ++i) {
        cursor_->put(body.readU32());
    }
}

// ---- Parameter translators ----

std::uint32_t NodeTranslator::translateScalarParameter(ByteSpan& body, std::uint32_t mode)
{
    // Only the low two bits count, so mode 6 acts as 2. Modes 0 and 3 leave the body where it is,
    // and the next field is read from the same place.
    switch (mode & 3u) {
    case 1: copyWord(body); return kConstant;
    case 2: writeFunction(body); return kFunction;
    default: return kNothing;
    }
}

std::uint32_t NodeTranslator::translatePairParameter(ByteSpan& body, std::uint32_t mode)
{
    switch (mode & 3u) {
    case 1: copyWords2(body); return kConstant;
    case 2: writeFunction(body); return kFunction;
    default: return kNothing;
    }
}

std::uint32_t NodeTranslator::translateQuadParameter(ByteSpan& body, std::uint32_t mode)
{
    switch (mode & 3u) {
    case 1: copyWords4(body); return kConstant;
    case 2: writeFunction(body); return kFunction;
    default: return kNothing;
    }
}

std::uint32_t NodeTranslator::translateValueParameter(ByteSpan& body, std::uint32_t mode)
{
    if (!colour()) {
        return translateScalarParameter(body, mode);
    }
    if ((mode & 3u) == 1 || (mode & 3u) == 2) {
        return translateQuadParameter(body, mode);
    }
    // The packed colour needs the whole mode value handed in to be 3.
    if (mode == 3) {
        copyBytes4(body);
        return kPackedOrLinked;
    }
    return kNothing;
}

std::uint32_t NodeTranslator::translateValueOrLink(ByteSpan& body, std::uint32_t mode)
{
    // Tested before the value parameter, so a colour node's mode 3 is a link here and never a
    // packed colour.
    if ((mode & 3u) == 3) {
        translateNodeLink(body);
        return kPackedOrLinked;
    }
    return translateValueParameter(body, mode);
}

void NodeTranslator::translateDefaultedParameter(ByteSpan& body, std::uint32_t width, std::uint32_t mode,
                                                 const std::uint32_t* defaults)
{
    // The defaults are read only in this mode and must then hold width words; the body does not
    // advance.
    if ((mode & 3u) == 0) {
        for (std::uint32_t i = 0; i < width; ++i) {
            cursor_->put(defaults[i]);
        }
    } else if ((mode & 3u) == 1) {
        for (std::uint32_t i = 0; i < width; ++i) {
            copyWord(body);
        }
    }
}

std::uint32_t NodeTranslator::translateFloatParameter(ByteSpan& body, bool seedPending, std::uint32_t mode,
                                                      float defaultValue)
{
    // A function in the body comes first, whether or not a seed is pending.
    if ((mode & 3u) == 2) {
        writeFunction(body);
        return kFunction;
    }
    if (seedPending) {
        // The constant is still taken from the body, so reading stays in step even though a
        // function is written in its place. With a seed pending, mode 1 and the word 0x3F800000
        // give a constant function of 1.0; modes 0 and 3 read nothing and use the default.
        const float value = (mode & 3u) == 1 ? bitsToFloat(body.readU32()) : defaultValue;
        writeConstantFunction(value);
        return kFunction;
    }
    if ((mode & 3u) == 1) {
        copyWord(body);
        return kConstant;
    }
    // Without a seed, modes 0 and 3 write nothing and the default goes unused.
    return kNothing;
}

// ---- References ----

std::uint32_t NodeTranslator::translateNodeLink(ByteSpan& body)
{
    const std::uint32_t index = body.readU32();
    writeNodeLinkTo(index);
    // This is the index as read, not the one linked to. In the graph's node 5, an index of 7 links
    // to node 0 but answers 7; linkedIndex gives the index really used.
    return index;
}

std::uint32_t NodeTranslator::linkedIndex(std::uint32_t index) const
{
    return index < context_->node().indexInGraph ? index : 0u;
}

void NodeTranslator::writeNodeLinkTo(std::uint32_t index)
{
    // Dependencies and fix-ups use global indices. For a node with global index 12 and index 5 in
    // its graph, the graph starts at 7: source index 3 gives target 10, and source index 9 falls
    // back to 7.
    const std::uint32_t target = firstNode() + linkedIndex(index);
    cursor_->writeFixup(kFixupNodeIndex, target, 0);
    // Links go straight to the node's dependency list, in body order and with
    // repeats (a node read twice keeps its result). The scratch list holds
    // only the dependencies on graph variables, which clear flag 0x40.
    context_->node().dependencies.push_back(target);
}

std::uint32_t NodeTranslator::translateInputReference(ByteSpan& body)
{
    // The rename comes first so that the fix-up and the consumer list name the same input.
    const std::uint32_t uid = context_->remapInputUid(body.readU32());
    cursor_->writeFixup(kFixupInputSlotU16, uid, 0);
    context_->consumeInput(uid);
    return uid;
}

std::uint32_t NodeTranslator::firstNode() const
{
    // Needs the record's indexInGraph to be set already; its initial 0xFFFFFFFF would give a wrong
    // start.
    return context_->globalIndex() - context_->node().indexInGraph;
}

// ---- Common tail ----

void NodeTranslator::translateCommonTail(ByteSpan& body)
{
    NodeContext& context = *context_;
    // The seed goes into the context before the function is translated, because function keys are
    // built from the context's seed state. Values 0 and 3 read nothing and leave the seed state as
    // it was.
    switch (field(22, 2)) {
    case 1: context.seedConstant = body.readU32(); break;
    case 2: context.seedFunction = dataAt(body.readU32()); break;
    default: break;
    }
    if (field(16, 1) != 0) {
        // Besides writing the reference at the cursor, this keeps it in the node record;
        // writeFunction drops it.
        context.node().function = translateFunction(*cursor_, body, CodeGenOutput::kNodeFunction);
    }
    if (field(17, 1) != 0) {
        copyHalfwords4(body);
    }
}

void NodeTranslator::translateCommonTailWithPair(ByteSpan& body)
{
    translateCommonTail(body);
    translatePairParameter(body, field(26, 2));
}

// ---- Functions ----

FunctionCodeRef NodeTranslator::translateFunction(ImageCursor& cursor, ByteSpan& body, std::uint32_t outputType)
{
    // Scratch for this one call: the entry is gone on return and only the reference is passed on.
    FunctionCodeEntry local;
    return handOff_.translateFunction(local, cursor, body, outputType);
}

FunctionCodeRef NodeTranslator::translateConstantFunction(ImageCursor& cursor, float value, std::uint32_t outputType)
{
    return handOff_.translateConstantFunction(cursor, value, outputType);
}

void NodeTranslator::writeFunction(ByteSpan& body, std::uint32_t outputType)
{
    translateFunction(*cursor_, body, outputType);
}

void NodeTranslator::writeConstantFunction(float value, std::uint32_t outputType)
{
    translateConstantFunction(*cursor_, value, outputType);
}

void NodeTranslator::writeFloat(float value)
{
    cursor_->put(floatBits(value));
}

// ---- Small helpers ----

bool NodeTranslator::seedPending() const
{
    return context_->seedPending();
}

void NodeTranslator::setNodeFlag(std::uint32_t flag)
{
    context_->node().flags |= flag;
}

ByteSpan NodeTranslator::dataAt(std::uint64_t offset) const
{
    // Offsets count from the start of the assembly's data chunk, not from the body's current
    // position.
    return context_->dataChunk.subSpan(offset);
}

std::uint32_t NodeTranslator::platformId() const
{
    const LinkEnvironment* environment = context_->emitterState().environment;
    // An emitter without an environment answers platform 0, and the two engine queries below
    // answer false.
    return environment != nullptr ? environment->platformId() : 0u;
}

bool NodeTranslator::jitEngine() const
{
    const LinkEnvironment* environment = context_->emitterState().environment;
    // Only the value 1 counts as enabled; any other nonzero value answers false.
    return environment != nullptr && environment->jitEnabled() == 1;
}

bool NodeTranslator::gpuEngine() const
{
    const LinkEnvironment* environment = context_->emitterState().environment;
    return environment != nullptr && environment->isGpuPlatform();
}

void NodeTranslator::putZeros(std::uint32_t count)
{
    // Written byte by byte, so count need not be a multiple of 4; the bytes must fit in the kind's
    // reservation.
    for (std::uint32_t i = 0; i < count; ++i) {
        cursor_->put(std::uint8_t{0});
    }
}
