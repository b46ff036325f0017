// Operation trees: each record of the tree becomes one block of the main
// image, linked to its children by block references. A record shared by
// several parents is translated once; a record that refers back to one of
// its ancestors is refused (its parent writes 0), and trees deeper than
// kMaxDepth stop there, so hostile data cannot exhaust the stack.
#include "linker/emit/operation_tree.h"

#include "linker/emit/node_translator.h"
#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Reinterprets the bits rather than converting the number: 0x3F800000 gives 1.0, not 1065353216.0.
// A static_cast here would corrupt each float constant read from the parameter data.
float wordFloat(std::uint32_t word)
{
    return std::bit_cast<float>(word);
}

std::uint32_t floatWord(float value)
{
    return std::bit_cast<std::uint32_t>(value);
}

constexpr std::uint32_t kOne = 0x3F800000u; // 1.0f

// Words a leaf parameter takes in the parameter data.
std::uint32_t valueWords(std::uint32_t mode, bool colour)
{
    switch (mode & 3u) {
    case 1: return colour ? 4u : 1u;
    case 2: return 1u;
    default: return (colour && mode == 3) ? 1u : 0u;
    }
}

// Callers pass the word shifted but not masked, so the neighbouring fields are still attached and
// are cut off here. A constant pair takes two words, a function reference takes one, and an absent
// pair takes none.
std::uint32_t pairWords(std::uint32_t mode)
{
    switch (mode & 3u) {
    case 1: return 2u;
    case 2: return 1u;
    default: return 0u;
    }
}

} // namespace

namespace OperationTree {

// Computes the half-extents-style bound of a pair after rotation: the width and height of the
// axis-aligned box around it. The span is taken by value, so the caller's reader stays put and can
// still read the same words as pair C and scalar D.
Extent rotatedExtent(std::uint32_t word, ByteSpan params)
{
    const std::uint32_t sizeMode = (word >> 25) & 3u;
    const std::uint32_t turnMode = (word >> 27) & 3u;
    // A mode of 2 means the size or the turn comes from a function, so the result is not known
    // while linking and zeros are returned.
    if (sizeMode == 2 || turnMode == 2) {
        return {0.0f, 0.0f};
    }
    float b = 1.0f;
    float c = 1.0f;
    if (sizeMode == 1) {
        b = wordFloat(params.readU32());
        c = wordFloat(params.readU32());
    }
    float d = 0.0f;
    if (turnMode == 1) {
        d = wordFloat(params.readU32());
    }
    // The turn d is counted in whole revolutions, so a multiple of 0.5 leaves the box as it was.
    // Testing this before the trigonometry keeps such results exact, since sin and cos of a
    // rounded pi would not give exact zeros.
    const float e = std::fmod(d, 0.5f);
    if (e == 0.0f) {
        return {std::fabs(b), std::fabs(c)};
    }
    // An odd number of quarter turns swaps the two sides. fmod keeps the sign of d, hence the
    // fabs: 0.75 leaves 0.25 and -0.25 leaves -0.25, and both swap.
    if (std::fabs(e) == 0.25f) {
        return {std::fabs(c), std::fabs(b)};
    }
    const float a = 2.0f * 3.14159265358979323846f * d;
    const float s = std::sin(a);
    const float k = std::cos(a);
    // Each axis takes the larger reach of two neighbouring corners; the other two corners mirror
    // them. With b = 3, c = 4 and d = 0.125, s and k are both about 0.707, so the candidates are
    // 0.707 and 4.95 on each axis and the result is about 4.95 by 4.95.
    return {std::fmax(std::fabs(c * s - b * k), std::fabs(b * k + c * s)),
            std::fmax(std::fabs(b * s + c * k), std::fabs(c * k - b * s))};
}

} // namespace OperationTree

using namespace OperationTree;

// Reads one child reference and returns its block, or null when the parent should write 0. Four
// bytes are consumed even if the child is then refused, so the parent's reader stays aligned with
// its next reference.
ImageBlock* NodeTranslator::translateReference(ByteSpan& reader, std::uint32_t& slotMode, OperationMemo& memo)
{
    if (reader.remaining < 4) {
        return nullptr;
    }
    const std::uint32_t offset = reader.readU32();
    if (offset == 0) {
        return nullptr;
    }
    const auto found = memo.find(offset);
    if (found != memo.end()) {
        // A record still in progress is an ancestor: the tree is cyclic.
        return found->second.inProgress ? nullptr : found->second.block;
    }
    // A record refused for depth gets no memo entry, so it can still be translated later if a
    // shorter path reaches it.
    if (depth_ >= kMaxDepth) {
        return nullptr;
    }
    ++depth_;
    ImageBlock* block = translateOperation(offset, slotMode, memo);
    --depth_;
    return block;
}

// Builds the block for one record. The operation's translator fills in everything after the first
// four bytes and returns the block length, while the header is collected in a struct and stored
// last.
ImageBlock* NodeTranslator::translateOperation(std::uint32_t offset, std::uint32_t& slotMode, OperationMemo& memo)
{
    ByteSpan reader = dataAt(offset);
    const std::uint32_t word = reader.readU32();
    // This is shared context state, and translating a child overwrites it. The translators
    // therefore emit their own seed-dependent functions before they descend into children;
    // reversing that order would apply a child's setting to the parent.
    context_->seedAbsolute = (word & 8u) != 0 ? 0u : 1u;
    const std::uint32_t operation = word & 7u;
    if (operation > kRepeater) {
        return nullptr;
    }
    // The entry must exist before any child is translated, because this is how a descendant that
    // refers back here is recognised as a cycle.
    memo[offset] = OperationMemoEntry{};

    ImageBlock* block = context_->allocateBlock(4);
    ImageCursor out;
    out.open(*block, context_->emitterState().imageA);
    out.reserve(4);
    // Holds the place of the header, whose bytes are not known until the parameters and children
    // are done. It also leaves the cursor at offset 4, where the N-way selector starts writing.
    out.put(std::uint32_t{0});
    OperationHeader header;
    std::uint64_t end = 4;
    switch (operation) {
    case kSelector2: end = translateSelector2(out, word, reader, header, slotMode, memo); break;
    case kSelectorN: end = translateSelectorN(out, word, reader, header, slotMode, memo); break;
    case kRepeater: end = translateRepeater(out, word, reader, header, slotMode, memo); break;
    default: end = translateLeaf(out, word, reader, header, slotMode, memo); break;
    }
    // Fields are written out of order, so the cursor may stand short of the end. A repeater, for
    // instance, finishes with the field at offset 4, leaving the cursor at 8 in a block of 12 or
    // 16 bytes.
    out.setPosition(end);
    out.close();
    const std::uint8_t bytes[4] = {header.x, header.y, header.byte2, header.byte3};
    // Copying single bytes fixes their order in the image whatever the host's byte order. This
    // also stores the raw slot number in byte 3, so it has to happen before compactInputSlots
    // patches that byte.
    std::memcpy(block->image->data() + block->start, bytes, 4);
    memo[offset] = OperationMemoEntry{block, false};
    return block;
}

// Takes the seed from whichever span is passed in: the record itself for selectors and repeaters,
// the separate parameter data for leaves. Mode 1 holds a constant and mode 2 an offset to a
// function; other modes consume nothing.
void NodeTranslator::readOperationSeed(std::uint32_t word, ByteSpan& reader)
{
    switch ((word >> 4) & 3u) {
    case 1: context_->seedConstant = reader.readU32(); break;
    case 2: context_->seedFunction = dataAt(reader.readU32()); break;
    default: break;
    }
}

void NodeTranslator::writeChildAt(ImageCursor& out, std::uint64_t position, ByteSpan& reader,
                                  std::uint32_t& slotMode, OperationMemo& memo)
{
    ImageBlock* child = translateReference(reader, slotMode, memo);
    out.setPosition(position);
    out.writeBlockRefOrZero(child);
}

// The record holds seed, condition and two references in that order, but the block puts the
// references at 4 and 8 and the condition function at 12. The condition is still emitted first, to
// follow the reading order and to use this record's seed.
std::uint64_t NodeTranslator::translateSelector2(ImageCursor& out, std::uint32_t word, ByteSpan& reader,
                                                 OperationHeader& header, std::uint32_t& slotMode,
                                                 OperationMemo& memo)
{
    out.reserve(12);
    readOperationSeed(word, reader);
    out.setPosition(12);
    if ((word & 0x80u) == 0) {
        // With bit 7 clear there is no condition to read: bit 6 itself is the fixed answer,
        // emitted as a function returning 1.0 or 0.0.
        translateConstantFunction(out, (word & 0x40u) != 0 ? 1.0f : 0.0f, CodeGenOutput::kTwoWaySelector);
    } else {
        translateFunction(out, reader, CodeGenOutput::kTwoWaySelector);
    }
    writeChildAt(out, 4, reader, slotMode, memo);
    writeChildAt(out, 8, reader, slotMode, memo);
    header.x = 0x20;
    return 16;
}

std::uint64_t NodeTranslator::translateSelectorN(ImageCursor& out, std::uint32_t word, ByteSpan& reader,
                                                 OperationHeader& header, std::uint32_t& slotMode,
                                                 OperationMemo& memo)
{
    const std::uint32_t total = (word >> 8) & 0xFFFFu;
    // The count must fit in one header byte, so children beyond 255 are dropped. A total of 300
    // gives 255 children, byte3 = 255 and a block of 8 + 4 * 255 = 1028 bytes.
    const std::uint32_t children = total < 255 ? total : 255u;
    out.reserve(4ull * (children + 1));
    readOperationSeed(word, reader);
    // The constant index is present in the record in mode 1 alone; in mode 0 the index is 0 and no
    // word is consumed.
    const std::uint32_t k = ((word >> 6) & 3u) == 1 ? reader.readU32() : 0u;
    if ((word & 0x80u) == 0) {
        translateConstantFunction(out, static_cast<float>(k), CodeGenOutput::kNWaySelector);
    } else {
        translateFunction(out, reader, CodeGenOutput::kNWaySelector);
    }
    header.x = 0x40;
    header.byte3 = static_cast<std::uint8_t>(total < 256 ? (word >> 8) & 0xFFu : 255u);
    for (std::uint32_t i = 0; i < children; ++i) {
        writeChildAt(out, 8 + 4ull * i, reader, slotMode, memo);
    }
    return 8 + 4ull * children;
}

std::uint64_t NodeTranslator::translateRepeater(ImageCursor& out, std::uint32_t word, ByteSpan& reader,
                                                OperationHeader& header, std::uint32_t& slotMode,
                                                OperationMemo& memo)
{
    out.reserve(12);
    readOperationSeed(word, reader);
    const std::uint32_t count = (word >> 8) & 0xFFFFFu;
    std::uint64_t end = 12;
    // A constant count up to 255 fits in the header, which saves the function word. A pending seed
    // still forces the function form, so readOperationSeed must run before this test. A count of
    // 300 becomes a function returning 300.0 and the block grows to 16 bytes.
    if ((word & 0x80u) == 0 && !seedPending() && count <= 255) {
        header.byte3 = static_cast<std::uint8_t>(count);
        header.x = 0x60;
    } else {
        out.setPosition(12);
        if ((word & 0x80u) == 0) {
            translateConstantFunction(out, static_cast<float>(count), CodeGenOutput::kRepeatCount);
        } else {
            translateFunction(out, reader, CodeGenOutput::kRepeatCount);
        }
        header.x = 0x70;
        end = 16;
    }
    // The first reference in the record goes to offset 8 and the optional second one to offset 4.
    // Swapping these calls would exchange the two children, since both read from the same reader.
    writeChildAt(out, 8, reader, slotMode, memo);
    if ((word & 0x40u) != 0) {
        writeChildAt(out, 4, reader, slotMode, memo);
    } else {
        out.setPosition(4);
        out.put(std::uint32_t{0});
    }
    return end;
}

// Reads the record in a fixed order: optional extra word, optional parameter offset, then
// children. The parameters are emitted before the children because the children change the shared
// seed state and slotMode.
std::uint64_t NodeTranslator::translateLeaf(ImageCursor& out, std::uint32_t word, ByteSpan& reader,
                                            OperationHeader& header, std::uint32_t& slotMode, OperationMemo& memo)
{
    out.reserve(28);
    const std::uint32_t extra = (word >> 31) != 0 ? reader.readU32() : 0u;
    const std::uint32_t source = (word >> 6) & 3u;
    const std::uint32_t slot = (word >> 8) & 0xFFu;
    const std::uint32_t scalarF = extra & 3u;
    // The slot is dynamic when scalar F supplies or alters it, or when the whole tree uses wide
    // slots. A dynamic slot is delivered by a function instead of header byte 3.
    const bool dynamic = source == 2 && (scalarF != 0 || slotMode == kSlotModeWide);

    LeafParameters params;
    params.word = word;
    params.extra = extra;
    params.slot = slot;
    params.dynamic = dynamic;
    // The parameter offset occupies a word in the record when some seed, parameter or scalar F
    // mode is nonzero. Otherwise the next word is already the first child reference, so this test
    // decides how the rest of the record is read.
    if ((((word >> 4) & 3u) != 0 || ((word >> 19) & 0xFFFu) != 0 || scalarF != 0) && reader.remaining >= 4) {
        const std::uint32_t q = reader.readU32();
        if (q != 0) {
            params.data = dataAt(q);
            params.present = true;
            readOperationSeed(word, params.data);
        }
    }
    // Marks that pair C or scalar D is in use. bytecodeParameterBlock applies the same test to
    // decide whether the two extent floats lead its block, so the two conditions must change
    // together.
    if (((word >> 25) & 0xFu) != 0) {
        header.x |= 0x10;
    }
    out.setPosition(4);
    translateLeafParameters(out, params, header, slotMode);

    if (source == 1) {
        header.byte2 |= 1u;
        header.byte3 = static_cast<std::uint8_t>(slot <= 16 ? slot : 0u);
    } else if (source == 2) {
        header.byte2 |= static_cast<std::uint8_t>(2u | ((extra >> 2) & 1u) << 6 | ((extra >> 3) & 1u) << 7);
        if (colour()) {
            header.byte2 |= static_cast<std::uint8_t>(((extra >> 4) & 1u) << 5);
        }
        if (!dynamic) {
            header.byte3 = static_cast<std::uint8_t>(slot);
            out.setPosition(3);
            // Records where the slot number sits so that compactInputSlots can replace it. Dynamic
            // leaves get no such fix-up, as their slot is not stored in the header.
            out.addFixup(kFixupSlotByte, slot);
            // slotMode moves from none to fixed, or from none or fixed to dynamic, but a fixed
            // leaf does not pull it back from dynamic, and wide is left as it is.
            if (slotMode == kSlotModeNone) {
                slotMode = kSlotModeFixed;
            }
        } else if (slotMode != kSlotModeWide) {
            slotMode = kSlotModeDynamic;
        }
    }
    header.byte2 |= static_cast<std::uint8_t>(((word >> 18) & 1u) << 4 | (((word >> 16) & 1u) == 0 ? 1u : 0u) << 3);

    // Mode 1 has four children at offsets 8 to 20 and mode 2 a single child at 8. The remaining
    // modes read no reference and store 0 at 8, so the block is at least 12 bytes long.
    switch ((word >> 16) & 3u) {
    case 1:
        for (std::uint32_t i = 0; i < 4; ++i) {
            writeChildAt(out, 8 + 4ull * i, reader, slotMode, memo);
        }
        return 24;
    case 2:
        writeChildAt(out, 8, reader, slotMode, memo);
        return 12;
    default:
        out.setPosition(8);
        out.put(std::uint32_t{0});
        return 12;
    }
}

// Writes the parameter word at offset 4 and sets the header bits that say how to read it. JIT
// engines get a constant block or a program offset; bytecode engines get a parameter block or a
// lone function; 0 means there are no parameters.
void NodeTranslator::translateLeafParameters(ImageCursor& out, LeafParameters& params, OperationHeader& header,
                                             std::uint32_t slotMode)
{
    const std::uint32_t word = params.word;
    // Mode bits that name a function: W20, W22, ... W30, the seed function
    // (W5) and scalar F's (X1).
    const bool anyFunction = (word & 0x55500020u) != 0 || (params.extra & 2u) != 0;
    if (jitEngine()) {
        if (!anyFunction && !seedPending()) {
            if (!params.present) {
                out.put(std::uint32_t{0});
                return;
            }
            out.writeBlockRef(jitConstantBlock(params));
            header.x |= 0x04;
            return;
        }
        // This is a plain code offset rather than a block reference, and header bit 0x08 tells it
        // apart from the constant block marked by 0x04.
        out.put(jitProgram(params));
        header.x |= 0x08;
        if ((params.extra & 3u) == 2) {
            header.byte2 |= 0x04;
        }
        return;
    }
    if (!params.present) {
        // Even without parameter data, a dynamic slot or an absolute seed needs a function to
        // carry it. A dynamic slot 7 becomes a function returning 7.0, flagged in byte2; otherwise
        // the function returns 0.0 and code 2 goes into the low bits of y, where scalar E's code
        // belongs.
        if (params.dynamic || context_->seedAbsolute != 0) {
            ImageBlock* block = context_->allocateBlock(4);
            ImageCursor function;
            function.open(*block, context_->emitterState().imageA);
            function.reserve(4);
            translateConstantFunction(function, params.dynamic ? static_cast<float>(params.slot) : 0.0f,
                                      CodeGenOutput::kNodeFunction);
            function.close();
            out.writeBlockRef(block);
            if (params.dynamic) {
                header.byte2 |= 0x04;
            } else {
                header.y = 2;
            }
            return;
        }
        out.put(std::uint32_t{0});
        return;
    }
    out.writeBlockRef(bytecodeParameterBlock(params, header, slotMode));
}

// The 16 slots of a leaf whose parameters are all constants, for JIT
// engines: constants from the parameter data, defaults for the rest.
ImageBlock* NodeTranslator::jitConstantBlock(LeafParameters& params)
{
    const std::uint32_t word = params.word;
    ByteSpan& data = params.data;
    // Slots 0 to 3 default to 1.0 and the others start at zero. A leaf without colour loads its
    // single value into slot 3 and keeps 1.0 in the first three.
    std::uint32_t slots[16] = {kOne, kOne, kOne, kOne};
    if (((word >> 19) & 3u) == 1) {
        if (colour()) {
            for (int i = 0; i < 4; ++i) {
                slots[i] = data.readU32();
            }
        } else {
            slots[3] = data.readU32();
        }
    }
    auto readInto = [&data](std::uint32_t mode, std::uint32_t* target, int width, std::uint32_t fallback) {
        for (int i = 0; i < width; ++i) {
            target[i] = (mode & 3u) == 1 ? data.readU32() : fallback;
        }
    };
    // The calls follow the order of the words in the data, not of the slots they fill. Each call
    // moves the shared reader, so reordering them by slot number would load the wrong values.
    readInto(word >> 21, slots + 12, 2, 0u);   // pair A
    readInto(word >> 23, slots + 6, 2, 0u);    // pair B
    // Must run once pair B is consumed and before pair C is, because it expects the data to start
    // at pair C's words and leaves them there to be read again.
    const Extent extent = rotatedExtent(word, data);
    slots[4] = floatWord(extent.x);
    slots[5] = floatWord(extent.y);
    readInto(word >> 25, slots + 8, 2, kOne);  // pair C
    readInto(word >> 27, slots + 10, 1, 0u);   // scalar D
    readInto(word >> 29, slots + 11, 1, 0u);   // scalar E
    readInto(params.extra, slots + 14, 1, 0u); // scalar F
    slots[15] = 0;

    ImageBlock* block = context_->allocateBlock(4);
    ImageCursor out;
    out.open(*block, context_->emitterState().imageA);
    out.reserve(64);
    for (std::uint32_t value : slots) {
        out.put(value);
    }
    out.close();
    return block;
}

// A machine-code program that computes every slot of the leaf; answers its
// code offset.
std::uint32_t NodeTranslator::jitProgram(LeafParameters& params)
{
    const std::uint32_t word = params.word;
    ByteSpan& data = params.data;
    static const std::uint32_t kOnes[4] = {kOne, kOne, kOne, kOne};
    static const std::uint32_t kZeros[4] = {0, 0, 0, 0};
    UsageLists usage;
    JitDriverPair pair(*context_, usage, true);
    CodeGenDriver& driver = pair.driver();
    if (colour()) {
        handOff_.loadJitParameter(4, word >> 19, data, pair, 0, CodeGenOutput::kLeafValue, kOnes);
    } else {
        // Without colour, slots 0 to 2 are set to 1.0 in two steps, two slots and then one, and
        // the value goes to slot 3. This matches the layout of jitConstantBlock.
        driver.setVectorOutput(kOnes, 2, 0);
        driver.setVectorOutput(kOnes, 1, 2);
        handOff_.loadJitParameter(1, word >> 19, data, pair, 3, CodeGenOutput::kLeafValue, kOnes);
    }
    handOff_.loadJitParameter(2, word >> 21, data, pair, 12, CodeGenOutput::kLeafPairA, kZeros);
    handOff_.loadJitParameter(2, word >> 23, data, pair, 6, CodeGenOutput::kLeafPairB, kZeros);
    const Extent extent = rotatedExtent(word, data);
    const std::uint32_t extentWords[2] = {floatWord(extent.x), floatWord(extent.y)};
    driver.setVectorOutput(extentWords, 2, 4);
    handOff_.loadJitParameter(2, word >> 25, data, pair, 8, CodeGenOutput::kLeafPairC, kOnes);
    handOff_.loadJitParameter(1, word >> 27, data, pair, 10, CodeGenOutput::kLeafScalarD, kZeros);
    handOff_.loadJitParameter(1, word >> 29, data, pair, 11, CodeGenOutput::kLeafScalarE, kZeros);
    handOff_.loadJitParameter(1, params.extra, data, pair, 14, CodeGenOutput::kLeafScalarF, kZeros);
    const std::uint32_t offset = pair.generate();
    // The usage lists are filled while parameters are loaded and code is generated, so they are
    // handed to the context after generate.
    context_->trackVariables(usage);
    return offset;
}

// The parameter block of a leaf for bytecode engines: the extent when it is
// computed, then each parameter present, as constants, a packed colour or a
// function reference; the result codes go to the header.
ImageBlock* NodeTranslator::bytecodeParameterBlock(LeafParameters& params, OperationHeader& header,
                                                   std::uint32_t slotMode)
{
    const std::uint32_t word = params.word;
    ByteSpan& data = params.data;
    ImageBlock* block = context_->allocateBlock(4);
    ImageCursor out;
    out.open(*block, context_->emitterState().imageA);
    out.reserve(60);
    if (((word >> 25) & 0xFu) != 0) {
        // The extent comes first in the block, but its inputs lie behind the value and pairs A and
        // B. A copy of the reader skips ahead: a constant colour and a constant pair A with no
        // pair B skip 4 * (4 + 2) = 24 bytes. The skip is capped at what remains.
        ByteSpan atPairC = data;
        atPairC.skip(std::min<std::uint64_t>(
            4ull * (valueWords(word >> 19, colour()) + pairWords(word >> 21) + pairWords(word >> 23)),
            atPairC.remaining));
        const Extent extent = rotatedExtent(word, atPairC);
        out.put(floatWord(extent.x));
        out.put(floatWord(extent.y));
    }

    // The parameter translators write at the node's cursor: point it at the
    // parameter block meanwhile.
    ImageCursor* nodeCursor = cursor_;
    cursor_ = &out;
    const std::uint32_t value = translateValueParameter(data, word >> 19);
    const std::uint32_t pairA = translatePairParameter(data, word >> 21);
    const std::uint32_t pairB = translatePairParameter(data, word >> 23);
    const std::uint32_t pairC = translatePairParameter(data, word >> 25);
    const std::uint32_t scalarD = translateScalarParameter(data, word >> 27);
    std::uint32_t scalarE = kNothing;
    const std::uint32_t modeE = (word >> 29) & 3u;
    const std::uint32_t modeF = params.extra & 3u;
    // A pending seed needs a function to carry it. If scalar F or a wide slot will not produce one
    // below, scalar E is written as a function returning its constant, or 0.0 when it is absent.
    if (modeE != 2 && seedPending() && modeF == 0 && slotMode != kSlotModeWide) {
        const float constant = modeE == 1 ? wordFloat(data.readU32()) : 0.0f;
        writeConstantFunction(constant);
        scalarE = kFunction;
    } else {
        scalarE = translateScalarParameter(data, modeE);
    }
    if (modeF == 2) {
        writeFunction(data);
        header.byte2 |= 0x04;
    } else if (modeF == 1 || slotMode == kSlotModeWide) {
        // Scalar F's word is an integer and is converted by value, so 5 becomes 5.0, while scalar
        // E's word above already holds float bits. In wide mode without a constant, the record's
        // own slot number is used.
        const float constant = static_cast<float>(modeF == 1 ? data.readU32() : params.slot);
        writeConstantFunction(constant);
        header.byte2 |= 0x04;
    }
    // Must run before this function returns, since cursor_ points at a local until then; an early
    // return added above would leave it dangling.
    cursor_ = nodeCursor;
    out.close();

    // Packs six two-bit result codes into two bytes. Value code 2 with pair A code 1 adds 9 to x;
    // codes 1, 2, 0 and 1 for pair B, pair C, scalar D and scalar E add 0x61 to y.
    header.x |= static_cast<std::uint8_t>(value << 2 | pairA);
    header.y |= static_cast<std::uint8_t>(pairB << 6 | pairC << 4 | scalarD << 2 | scalarE);
    return block;
}

// Renumbers the input slots that the tree's leaves draw: every slot byte
// (fix-up kind 19) of the root block and of the blocks reachable from it
// receives the slot's compact number, and the compact-slot list maps the
// numbers back to the slots.
void NodeTranslator::compactInputSlots(ImageBlock* root, std::uint32_t count, std::uint32_t slotMode)
{
    LinkerVector<std::uint32_t>& compact = context_->emitterState().scratch.compactSlots;
    // Cleared before the early return, so a tree without slots does not inherit the previous
    // tree's list.
    compact.clear();
    if (count == 0 || root == nullptr || slotMode == kSlotModeNone) {
        return;
    }
    constexpr std::uint32_t kUnassigned = 0xFFFFFFFFu;
    LinkerVector<std::uint32_t> table(count, kUnassigned);
    std::uint32_t filled = 0;
    // Numbers can be packed when all slots are fixed in headers. If some are computed by
    // functions, those values cannot be patched here, so the table is filled in advance with each
    // slot's own low byte.
    if (slotMode != kSlotModeFixed) {
        for (std::uint32_t i = 0; i < count; ++i) {
            table[i] = i & 0xFFu;
        }
        filled = count;
    }

    LinkerVector<ImageBlock*> pending{root};
    // Blocks can be shared between parents, so each is queued once; this also ends the walk if
    // references form a loop.
    LinkerSet<const ImageBlock*> seen{root};
    while (!pending.empty()) {
        ImageBlock* block = pending.back();
        pending.pop_back();
        LinkerVector<ImageBlock*> children;
        std::vector<ImageFixup>& fixups = block->fixups;
        for (std::size_t i = 0; i < fixups.size();) {
            // A copy is needed because the removal below overwrites this element while the loop
            // body is using its values.
            const ImageFixup fixup = fixups[i];
            if (fixup.kind == kFixupBlockOffset) {
                ImageBlock* child = targetBlock(fixup.target);
                if (child != nullptr && seen.insert(child).second) {
                    children.push_back(child);
                }
                ++i;
                continue;
            }
            if (fixup.kind != kFixupSlotByte) {
                ++i;
                continue;
            }
            std::uint32_t number = 0;
            if (fixup.target < count) {
                std::uint32_t& entry = table[fixup.target];
                // Numbers are given out in the order slots are first met. Slots met as 9, 2, 9
                // receive 0, 1, 0. A slot at or beyond count has no table entry and is written as
                // 0.
                if (entry == kUnassigned) {
                    entry = filled++;
                }
                number = entry;
            }
            if (block->image != nullptr && fixup.offset < block->size) {
                block->image->data()[block->start + fixup.offset] = static_cast<std::uint8_t>(number);
            }
            // The patched fix-up is removed by moving the last one into its place. The index is
            // not advanced, so the moved fix-up is examined next.
            fixups[i] = fixups.back();
            fixups.pop_back();
        }
        // Children in fix-up order: the last pushed is taken first.
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            pending.push_back(*child);
        }
    }

    // Inverts the table into number-to-slot form. Slots are visited in ascending order but their
    // numbers may not be, so the list grows as needed: with 2 numbered 1 and 9 numbered 0, it
    // becomes {0, 2} and then {9, 2}.
    for (std::uint32_t slot = 0; slot < count; ++slot) {
        const std::uint32_t number = table[slot];
        if (number == kUnassigned) {
            continue;
        }
        if (number >= compact.size()) {
            compact.resize(static_cast<std::size_t>(number) + 1, 0u);
        }
        compact[number] = slot;
    }
}
