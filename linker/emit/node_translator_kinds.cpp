// Kind groups whose bodies are links, parameters and functions.
//
// Each group reserves the most its body can write: the leading fields, the
// common tail (up to 12 bytes: a function reference and four halfwords), the
// pair of the tail with pair (8 more) and every optional field at its widest.
#include "linker/emit/node_translator.h"

#include "linker/image/image_cursor.h"
#include "linker/workspace/link_statistics.h"

namespace {

// Widest writes of the shared parts.
constexpr std::uint64_t kTail = 12;
// The tail with pair comes to 20 bytes, so a kind that calls translateCommonTailWithPair must
// reserve this size; kTail alone would leave its bound 8 bytes short.
constexpr std::uint64_t kTailWithPair = kTail + 8;
constexpr std::uint64_t kLink = 4;
constexpr std::uint64_t kScalar = 4;
constexpr std::uint64_t kPair = 8;
constexpr std::uint64_t kQuad = 16;
constexpr std::uint64_t kValue = 16; // colour kinds: four words
constexpr std::uint64_t kFunctionRef = 4;
// Four bytes cover the leading group in each form used below: one byte and three zeros, four
// separate bytes, or the result of copyBytes4.
constexpr std::uint64_t kLeadBytes = 4;
constexpr std::uint64_t kHalfwords4 = 8;

} // namespace

// The body is consumed in the same order as the output is written, so the link, tail and parameter
// calls cannot be swapped. flagB is called a second time because the scalar's result is known only
// once the scalar has been translated; the first call leaves bits 6 and 7 free for it.
void NodeTranslator::translateKind2(ByteSpan& body)
{
    // lead, two links, tail, optional link, scalar, then halfwords (the
    // widest of halfwords, shape reference and input reference).
    reserveBody(kLeadBytes + 2 * kLink + kTail + kLink + kScalar + kHalfwords4);
    const std::uint32_t p = body.readU32();
    const std::uint32_t p03 = p & 0xFu;
    const std::uint32_t p45 = bits(p, 4, 2);
    const std::uint32_t p67 = bits(p, 6, 2);
    const std::uint32_t p1112 = bits(p, 11, 2);
    // A value of 3 in bits 11 and 12 survives only when the low four bits are zero. With p03 = 5
    // and p1112 = 3 the flags get 0; with p03 = 0 they get 3.
    const std::uint32_t m2 = (p1112 == 3 && p03 != 0) ? 0u : p1112;

    flagA(field(17, 1) | field(20, 2) << 2 | field(16, 1) << 4);
    flagB(p67 | m2 << 2 | (p45 == 3 ? 1u : 0u) << 4 | bits(p, 8, 1) << 5);

    // The four-bit value is capped at 11 before it moves to the upper half of the byte, so 15 is
    // written as 0xB0, the same as 11.
    cursor_->put(static_cast<std::uint8_t>((p03 < 11 ? p03 : 11u) << 4));
    putZeros(3);
    translateNodeLink(body);
    translateNodeLink(body);
    translateCommonTail(body);
    if (p45 == 3) {
        translateNodeLink(body);
    }
    // The scalar's selector has two possible sources. Values 1 and 2 of bits 4 and 5 are the
    // selector themselves; 0 and 3 hand the choice to bits 9 and 10, and 3 has also added a link
    // before the scalar.
    const std::uint32_t t = (p45 == 1 || p45 == 2) ? p45 : bits(p, 9, 2);
    flagB(translateScalarParameter(body, t) << 6);
    switch (p67) {
    case 1: copyHalfwords4(body); break;
    case 2: translateShapeReference(body); break;
    case 3: translateInputReference(body); break;
    default: break;
    }
    // A function selector alone is not enough for the node flag: it is set only when neither the
    // third link nor one of the p67 fields was written.
    if (t == 2 && p67 == 0 && p45 != 3) {
        setNodeFlag(kNodeFlagFunctionParameter);
    }
}

// The raw selectors p68 and p2830 go straight into flagB, and p2527 into the lead byte, which is
// why the results of the parameter calls are dropped here while other kinds merge them into their
// flags.
void NodeTranslator::translateKind4(ByteSpan& body)
{
    reserveBody(kLeadBytes + kLink + kTail + kFunctionRef + kQuad + kPair + kValue);
    const std::uint32_t p = body.readU32();
    const std::uint32_t p04 = p & 0x1Fu;
    const std::uint32_t p68 = bits(p, 6, 3);
    const std::uint32_t p2527 = bits(p, 25, 3);
    const std::uint32_t p2830 = bits(p, 28, 3);

    flagA(field(17, 1) | field(24, 2) << 1 | field(20, 2) << 3);
    flagB(field(16, 1) | bits(p, 5, 1) << 1 | p68 << 2 | p2830 << 5);

    // Five bits and three bits fill the byte exactly: p04 = 30 with p2527 = 1 gives 30 + 32 = 62.
    cursor_->put(static_cast<std::uint8_t>(p04 | p2527 << 5));
    cursor_->put(static_cast<std::uint8_t>(field(18, 2)));
    cursor_->put(static_cast<std::uint8_t>(bits(p, 17, 8)));
    cursor_->put(static_cast<std::uint8_t>(bits(p, 9, 8)));
    translateNodeLink(body);
    translateCommonTail(body);
    // The value 30 of the low five bits brings a function with it, placed between the tail and the
    // optional parameters. Other values take nothing from the body here.
    if (p04 == 30) {
        writeFunction(body);
    }
    // Values 0 and 4 to 7 write nothing and read nothing, so the next field follows directly. The
    // reserved quad is also wide enough for the two words of value 3.
    if (p68 == 1 || p68 == 2) {
        translateQuadParameter(body, p68);
    } else if (p68 == 3) {
        copyWords2(body);
    }
    // The value 3 has no field of its own: it remains visible in the lead byte, but the body is
    // not read for it.
    if (p2527 == 1 || p2527 == 2) {
        translatePairParameter(body, p2527);
    } else if (p2527 >= 4) {
        copyHalfwords2(body);
    }
    translateValueParameter(body, p2830);
}

void NodeTranslator::translateKind6(ByteSpan& body)
{
    reserveBody(kLink + kTail + kQuad + kValue);
    flagA(field(28, 1) | field(17, 1) << 1 | field(20, 2) << 2 | field(16, 1) << 4);
    translateNodeLink(body);
    translateCommonTail(body);
    const std::uint32_t r1 = translateQuadParameter(body, field(24, 2));
    // The shift leaves header bits 28 and up above the selector, and bit 28 is already used for
    // flagA, so this relies on the callee looking only at the low bits.
    const std::uint32_t r2 = translateValueParameter(body, header_ >> 26);
    flagB(r1 << 6 | r2 << 4 | 1u << 3);
}

void NodeTranslator::translateKind7(ByteSpan& body)
{
    reserveBody(kLeadBytes + 2 * kLink + kTail);
    flagA(field(17, 1) << 1 | field(20, 2) << 2 | field(16, 1) << 4);
    copyBytes4(body);
    translateNodeLink(body);
    translateNodeLink(body);
    translateCommonTail(body);
}

// The first field is a reference of one word whichever way bit 24 points, so the tail starts at
// the same place. flagB bit 4 tells the two cases apart.
void NodeTranslator::translateKind10(ByteSpan& body)
{
    reserveBody(kLink + kTail + kValue);
    flagA(field(18, 2) << 1 | field(20, 2) << 3);
    flagB(field(16, 1) << 3 | field(17, 1) << 7);
    if (field(24, 1) == 0) {
        translateShapeReference(body);
    } else {
        translateInputReference(body);
        flagB(1u << 4);
    }
    translateCommonTail(body);
    // translateNodeLink returns a link index and not a parameter result, so the link case sets
    // bits 5 and 6 by hand. The link needs less room than the value reserved for this place.
    if (field(25, 2) == 3) {
        translateNodeLink(body);
        flagB(3u << 5);
    } else {
        flagB(translateValueParameter(body, header_ >> 25) << 5);
    }
}

void NodeTranslator::translateUniform(ByteSpan& body)
{
    reserveBody(kTail + kValue);
    flagA(field(17, 1) << 2 | field(20, 2) << 3);
    flagB(field(16, 1) << 7);
    // translateBitmapPixels uses these two header fields as powers of two for the pixel count, so
    // the counter skips nodes of a single pixel: 0 and 0 give 1, while 3 and 2 would give 32.
    if (field(8, 4) != 0 || field(12, 4) != 0) {
        statistics_->counters[5] += 1;
    }
    translateCommonTail(body);
    // The earlier flagA call starts at bit 2, which leaves bits 0 and 1 for how the value was
    // stored.
    flagA(translateValueParameter(body, header_ >> 24));
}

void NodeTranslator::translateKind14(ByteSpan& body)
{
    reserveBody(kLeadBytes + 2 * kLink + kTailWithPair + kHalfwords4 + kScalar + kFunctionRef);
    flagA(field(24, 2) | field(20, 2) << 2 | field(16, 1) << 4);
    flagB(field(18, 2) << 2 | field(26, 2) << 4 | field(28, 1) << 6 | field(17, 1) << 7);
    // Format versions up to 8 have no such word. Reading it there would swallow the first link;
    // using 0 instead leaves the lead byte zero and skips the function at the end.
    const std::uint32_t q = context_->formatVersion > 8 ? body.readU32() : 0u;
    cursor_->put(static_cast<std::uint8_t>(q & 3u));
    putZeros(3);
    translateNodeLink(body);
    translateNodeLink(body);
    translateCommonTailWithPair(body);
    if (field(28, 1) != 0) {
        copyHalfwords4(body);
    }
    flagB(translateScalarParameter(body, header_ >> 29));
    // All three bits are compared, so a value of 6 does not set the node flag although its low two
    // bits are 2.
    if (field(29, 3) == 2) {
        setNodeFlag(kNodeFlagFunctionParameter);
    }
    if ((q & 3u) == 2) {
        writeFunction(body);
    }
}

// The four two-bit selectors are kept unchanged in the lead byte, so the parameter results are not
// needed for flagB. Reading goes from the lowest selector up: two scalars, then two values.
void NodeTranslator::translateKind16(ByteSpan& body)
{
    reserveBody(kLeadBytes + 2 * kLink + kTailWithPair + kHalfwords4 + 2 * kScalar + 2 * kValue);
    const std::uint32_t p = body.readU32();
    flagA(field(24, 2) | field(20, 2) << 2 | field(16, 1) << 4);
    flagB(field(18, 2) << 2 | field(26, 2) << 4 | bits(p, 0, 1) << 6 | field(17, 1) << 7);
    // The selectors are stored in reverse order: bits 1 and 2 of p move to the top and bits 7 and
    // 8 to the bottom. With p = 2 the first selector is 1 and the byte is 0x40.
    cursor_->put(static_cast<std::uint8_t>(bits(p, 7, 2) | bits(p, 5, 2) << 2 | bits(p, 3, 2) << 4 |
                                           bits(p, 1, 2) << 6));
    putZeros(3);
    translateNodeLink(body);
    translateNodeLink(body);
    translateCommonTailWithPair(body);
    if ((p & 1u) != 0) {
        copyHalfwords4(body);
    }
    translateScalarParameter(body, bits(p, 1, 2));
    translateScalarParameter(body, p >> 3);
    translateValueParameter(body, p >> 5);
    translateValueParameter(body, p >> 7);
    if (bits(p, 1, 2) == 2) {
        setNodeFlag(kNodeFlagFunctionParameter);
    }
}

// The word p is not copied to the output. What remains of its selectors is r1 and r2 in flagB, in
// two-bit places, so a result above 3 would spill into the neighbouring flag.
void NodeTranslator::translateKind18(ByteSpan& body)
{
    reserveBody(2 * kLink + kTailWithPair + 2 * kScalar);
    const std::uint32_t p = body.readU32();
    flagA(field(26, 2) | field(17, 1) << 2 | field(24, 2) << 3);
    translateNodeLink(body);
    translateNodeLink(body);
    translateCommonTailWithPair(body);
    const std::uint32_t r1 = translateScalarParameter(body, p & 3u);
    const std::uint32_t r2 = translateScalarParameter(body, p >> 2);
    flagB(field(16, 1) | r2 << 1 | r1 << 3 | field(20, 2) << 5 | field(19, 1) << 7);
    if ((p & 3u) == 2) {
        setNodeFlag(kNodeFlagFunctionParameter);
    }
}

void NodeTranslator::translateKind20(ByteSpan& body)
{
    reserveBody(kLink + kTailWithPair + kScalar);
    flagA(field(26, 2) | field(17, 1) << 2 | field(24, 2) << 3);
    flagB(field(20, 2) | field(16, 1) << 2 | field(18, 2) << 6);
    const std::uint32_t index = translateNodeLink(body);
    // The index returned by the link is looked up in the node list. An index outside that list
    // yields kind 0, so such a link is counted as well.
    const std::uint32_t linkedKind = linkedNodeKind(index);
    if (linkedKind != 10 && linkedKind != 11) {
        statistics_->counters[7] += 1;
    }
    translateCommonTailWithPair(body);
    flagB(translateScalarParameter(body, header_ >> 28) << 3);
}

void NodeTranslator::translateKind22(ByteSpan& body)
{
    reserveBody(kLink + kTailWithPair + 2 * kScalar);
    const std::uint32_t p = body.readU32();
    flagA(field(26, 2) | field(17, 1) << 2 | field(24, 2) << 3);
    translateNodeLink(body);
    translateCommonTailWithPair(body);
    const std::uint32_t r1 = translateScalarParameter(body, p);
    const std::uint32_t r2 = translateScalarParameter(body, p >> 2);
    flagB(field(16, 1) | field(19, 1) << 1 | r2 << 2 | r1 << 4 | field(20, 2) << 6);
}

void NodeTranslator::translateKind24(ByteSpan& body)
{
    reserveBody(kLeadBytes + 2 * kLink + kTailWithPair + kHalfwords4 + 2 * kScalar + kFunctionRef + kScalar);
    const std::uint32_t p = body.readU32();
    const std::uint32_t p12 = bits(p, 1, 2);
    const std::uint32_t p56 = bits(p, 5, 2);
    const std::uint32_t p78 = bits(p, 7, 2);
    flagA(field(24, 2) | field(20, 2) << 2 | field(16, 1) << 4);
    // Only header bit 19 is taken here, not the pair 18 and 19 as in translateKind14, because
    // flagB bit 2 is needed for the first scalar's function mark.
    flagB(field(19, 1) << 3 | field(26, 2) << 4 | bits(p, 0, 1) << 6 | field(17, 1) << 7);
    cursor_->put(static_cast<std::uint8_t>(p56 | p78 << 2));
    putZeros(3);
    translateNodeLink(body);
    translateNodeLink(body);
    translateCommonTailWithPair(body);
    if ((p & 1u) != 0) {
        copyHalfwords4(body);
    }
    // Without a selector the constant 10 fills the scalar's place and no body bytes are used, so
    // the fields after it keep their position.
    if (p12 == 0) {
        writeFloat(10.0f);
    } else {
        const std::uint32_t r1 = translateScalarParameter(body, p12);
        // One bit is all that is kept of this result: it is set for a function and clear for
        // anything else, including the default above.
        flagB((r1 == kFunction ? 1u : 0u) << 2);
        if (p12 == 2) {
            setNodeFlag(kNodeFlagFunctionParameter);
        }
    }
    flagB(translateScalarParameter(body, p >> 3));
    if (p56 == 2) {
        writeFunction(body);
    }
    if (p78 != 0) {
        translateScalarParameter(body, p78);
    }
}

void NodeTranslator::translateKind26(ByteSpan& body)
{
    reserveBody(kLeadBytes + kLink + kTailWithPair + kScalar + kFunctionRef);
    flagA(field(24, 2) | field(20, 2) << 2 | field(16, 1) << 4);
    flagB(field(18, 2) << 3 | field(26, 2) << 5 | field(17, 1) << 7);
    cursor_->put(static_cast<std::uint8_t>(field(30, 2)));
    putZeros(3);
    translateNodeLink(body);
    translateCommonTailWithPair(body);
    // Bits 30 and 31, already stored in the lead byte, are still present above the selector in
    // this argument; the callee must ignore them.
    flagB(translateScalarParameter(body, header_ >> 28) << 1);
    if (field(30, 2) == 2) {
        writeFunction(body);
    }
}

// There is no parameter word: the three selectors sit in header bits 24 to 29. Their results are
// packed in reverse, so 1, 0 and 2 give 1 << 5 | 2 << 1 = 36 before the top bit is added.
void NodeTranslator::translateKind29(ByteSpan& body)
{
    reserveBody(kLink + kTail + 3 * kScalar);
    flagA(field(18, 2) | field(20, 2) << 2 | field(16, 1) << 4);
    translateNodeLink(body);
    translateCommonTail(body);
    const std::uint32_t r1 = translateScalarParameter(body, header_ >> 24);
    const std::uint32_t r2 = translateScalarParameter(body, header_ >> 26);
    const std::uint32_t r3 = translateScalarParameter(body, header_ >> 28);
    flagB(r3 << 1 | r2 << 3 | r1 << 5 | field(17, 1) << 7);
}

void NodeTranslator::translateKind30(ByteSpan& body)
{
    reserveBody(kLeadBytes + kLink + kTail + 5 * kValue);
    const std::uint32_t p = body.readU32();
    flagA(field(17, 1) << 1 | field(20, 2) << 2 | field(16, 1) << 4);
    cursor_->put(std::uint8_t{1});
    putZeros(3);
    translateNodeLink(body);
    translateCommonTail(body);
    // The defaults must be as wide as the value they replace, four words for colour kinds and one
    // otherwise, or the later values would shift.
    const std::uint32_t components = colour() ? 4u : 1u;
    std::uint32_t r1 = kNothing;
    if ((p & 3u) == 0) {
        for (std::uint32_t i = 0; i < components; ++i) {
            writeFloat(0.0f);
        }
    } else {
        r1 = translateValueParameter(body, p);
    }
    std::uint32_t r2 = kNothing;
    if (bits(p, 2, 2) == 0) {
        for (std::uint32_t i = 0; i < components; ++i) {
            writeFloat(1.0f);
        }
    } else {
        r2 = translateValueParameter(body, p >> 2);
    }
    const std::uint32_t r3 = translateValueParameter(body, p >> 4);
    const std::uint32_t r4 = translateValueParameter(body, p >> 6);
    const std::uint32_t r5 = translateValueParameter(body, p >> 8);
    // Only the upper bit of the first result is kept, so 2 and 3 look the same in the flags.
    flagA(r1 >> 1);
    // The second result also gets a single bit, at the top of flagB, since the three later results
    // take two bits each below it.
    const std::uint32_t r2Flag = (r2 == kFunction || r2 == kPackedOrLinked) ? 1u : 0u;
    flagB((bits(p, 10, 1) == 0 ? 1u : 0u) | r5 << 1 | r4 << 3 | r3 << 5 | r2Flag << 7);
}

void NodeTranslator::translateKind37(ByteSpan& body)
{
    reserveBody(kLeadBytes + kLink + kTailWithPair + kScalar + 2 * kFunctionRef);
    const std::uint32_t p = body.readU32();
    const std::uint32_t p23 = bits(p, 2, 2);
    const std::uint32_t p45 = bits(p, 4, 2);
    flagA(field(24, 2) | field(20, 2) << 2 | field(16, 1) << 4);
    flagB((p23 + 1) | field(26, 2) << 4 | field(17, 1) << 6 | field(19, 1) << 7);
    cursor_->put(static_cast<std::uint8_t>(context_->formatVersion < 5 ? 1u : p45));
    putZeros(3);
    translateNodeLink(body);
    translateCommonTailWithPair(body);
    flagB(translateScalarParameter(body, p) << 2);
    // When both selectors are 2 the body holds two functions, and the one for bits 2 and 3 comes
    // first. The reservation allows for both.
    if (p23 == 2) {
        writeFunction(body);
    }
    if (p45 == 2) {
        writeFunction(body);
    }
}

void NodeTranslator::translateKind38(ByteSpan& body)
{
    reserveBody(2 * kLink + kTail + kScalar);
    flagA(field(18, 2) | field(20, 2) << 2 | field(16, 1) << 4);
    flagB(field(27, 1) << 3 | field(24, 1) << 6 | field(17, 1) << 7);
    translateNodeLink(body);
    translateNodeLink(body);
    translateCommonTail(body);
    // The result lands in bits 4 and 5, between the header bits set earlier at 3 and 6. Bit 27 is
    // still part of the argument, above the two selector bits.
    flagB(translateScalarParameter(body, header_ >> 25) << 4);
}

void NodeTranslator::translateKind42(ByteSpan& body)
{
    reserveBody(kLeadBytes + 2 * kLink + kTailWithPair + kScalar + kFunctionRef);
    const std::uint32_t p = body.readU32();
    const std::uint32_t p46 = bits(p, 4, 3);
    flagA(field(24, 2) | field(20, 2) << 2 | field(16, 1) << 4);
    flagB(bits(p, 0, 1) << 2 | bits(p, 1, 1) << 3 | field(26, 2) << 4 | field(17, 1) << 7);
    cursor_->put(static_cast<std::uint8_t>(p46));
    putZeros(3);
    translateNodeLink(body);
    // Without the second link the tail moves up by one word; flagB bit 2 repeats this same bit of
    // p, so the test and the flag must stay in step.
    if ((p & 1u) != 0) {
        translateNodeLink(body);
    }
    translateCommonTailWithPair(body);
    flagB(translateScalarParameter(body, bits(p, 2, 2)));
    if (p46 == 7) {
        writeFunction(body);
    }
}

// A kind without its own translation is written with the header byte 12, or 13 for colour, and the
// same flag positions as translateUniform. Only the common tail is read from the body, and no
// value is written, so flagA bits 0 and 1 stay clear here.
void NodeTranslator::translateUnknown(ByteSpan& body)
{
    reserveBody(kTail);
    context_->engineHeader[0] = colour() ? 13u : 12u;
    flagA(field(17, 1) << 2 | field(20, 2) << 3);
    flagB(field(16, 1) << 7);
    translateCommonTail(body);
}
