/*
 * Turns stored pixels into engine pixels along one of two paths. convertPixels first looks for a
 * direct rule for the exact format pair and otherwise decodes each pixel to four floats and
 * encodes those. A rule is written once and run with two readers: a raw pointer over the pixels
 * that lie wholly in the source, then the bounded span for what is left. Output words are built
 * from single bytes, low byte first, so the output buffer needs no alignment.
 */
#include "linker/emit/pixel_conversion.h"

#include "linker/emit/half_float.h"
#include "linker/emit/pixel_format.h"

#include <algorithm>
#include <bit>

namespace {

void storeU16(std::uint8_t* out, std::uint16_t value)
{
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

void storeU32(std::uint8_t* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Reads pixels known to lie wholly inside the source, without bound checks;
// the same rules then run over a ByteSpan for a partial last pixel.
struct UncheckedReader {
    const std::uint8_t* p;

    std::uint8_t readU8() { return *p++; }
    std::uint16_t readU16()
    {
        const auto value = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
        p += 2;
        return value;
    }
    std::uint32_t readU32()
    {
        const std::uint32_t value = ByteSpan::loadU32(p);
        p += 4;
        return value;
    }
};

// Direct rules: kSourceBytes in, kTargetBytes out per pixel.

struct L8ToL16 { // u16 = v x 257, so 255 becomes 0xFFFF
    static constexpr std::uint64_t kSourceBytes = 1;
    static constexpr std::uint64_t kTargetBytes = 2;
    template <class Reader>
    static void pixel(Reader& in, std::uint8_t* out)
    {
        // 257 is 0x101, so the product repeats the byte in both halves: 0x80 becomes 0x8080, with
        // no rounding step.
        storeU16(out, static_cast<std::uint16_t>(in.readU8() * 257u));
    }
};

struct L8ToRgba8 { // v, v, v, 255
    static constexpr std::uint64_t kSourceBytes = 1;
    static constexpr std::uint64_t kTargetBytes = 4;
    template <class Reader>
    static void pixel(Reader& in, std::uint8_t* out)
    {
        const std::uint8_t v = in.readU8();
        out[0] = v;
        out[1] = v;
        out[2] = v;
        out[3] = 0xFF;
    }
};

struct Rgb8ToRgba8 { // r, g, b, 255
    static constexpr std::uint64_t kSourceBytes = 3;
    static constexpr std::uint64_t kTargetBytes = 4;
    template <class Reader>
    static void pixel(Reader& in, std::uint8_t* out)
    {
        for (int c = 0; c < 3; ++c) {
            out[c] = in.readU8();
        }
        out[3] = 0xFF;
    }
};

// r, g, b as 16-bit words (unorm or half), then the word meaning 1.
template <std::uint16_t Alpha>
struct Rgb16ToRgba16 {
    static constexpr std::uint64_t kSourceBytes = 6;
    static constexpr std::uint64_t kTargetBytes = 8;
    template <class Reader>
    static void pixel(Reader& in, std::uint8_t* out)
    {
        for (int c = 0; c < 3; ++c) {
            storeU16(out + 2 * c, in.readU16());
        }
        storeU16(out + 6, Alpha);
    }
};

struct RgbFloatToRgbaFloat { // r, g, b, 1.0
    static constexpr std::uint64_t kSourceBytes = 12;
    static constexpr std::uint64_t kTargetBytes = 16;
    template <class Reader>
    static void pixel(Reader& in, std::uint8_t* out)
    {
        for (int c = 0; c < 3; ++c) {
            storeU32(out + 4 * c, in.readU32());
        }
        storeU32(out + 12, std::bit_cast<std::uint32_t>(1.0f));
    }
};

struct Rgba16ToRgbaFloat { // c x (the float nearest 1/65535)
    static constexpr std::uint64_t kSourceBytes = 8;
    static constexpr std::uint64_t kTargetBytes = 16;
    template <class Reader>
    static void pixel(Reader& in, std::uint8_t* out)
    {
        // The bits are 2^-16 x (1 + 2^-16). 65535 times that is 1 - 2^-32, which rounds to exactly
        // 1.0 in a float, so a full channel stays full.
        const float scale = std::bit_cast<float>(0x37800080u);
        for (int c = 0; c < 4; ++c) {
            storeU32(out + 4 * c, std::bit_cast<std::uint32_t>(static_cast<float>(in.readU16()) * scale));
        }
    }
};

template <class Rule>
void convertRun(ByteSpan& source, std::uint64_t count, std::uint8_t* out)
{
    // Ten bytes of 3-byte pixels with count 4 give whole = min(4, 3) = 3; the fourth pixel then
    // takes its red from the last byte and zeros for green and blue from the span.
    const std::uint64_t whole = std::min(count, source.remaining / Rule::kSourceBytes);
    UncheckedReader unchecked{source.data};
    for (std::uint64_t i = 0; i < whole; ++i, out += Rule::kTargetBytes) {
        Rule::pixel(unchecked, out);
    }
    // The unchecked reader moved only its own pointer. Without this skip the tail loop would read
    // the first pixels again, and the caller's span would not be consumed.
    source.skip(whole * Rule::kSourceBytes);
    for (std::uint64_t i = whole; i < count; ++i, out += Rule::kTargetBytes) {
        Rule::pixel(source, out);
    }
}

struct DirectConversion {
    std::uint32_t source;
    std::uint32_t target;
    // A pointer to one convertRun instance hides the rule's type, so rules of different types fit
    // in one table and the indirect call is paid per run, not per pixel.
    void (*convert)(ByteSpan& source, std::uint64_t count, std::uint8_t* out);
};

// A table row, checked against the pixel sizes of both formats.
template <std::uint32_t Source, std::uint32_t Target, class Rule>
constexpr DirectConversion direct()
{
    // A rule listed under formats of another size stops the build here instead of stepping through
    // the buffers at the wrong stride.
    static_assert(Rule::kSourceBytes == PixelFormat::bytesPerPixel(Source));
    static_assert(Rule::kTargetBytes == PixelFormat::targetBytesPerPixel(Target));
    return {Source, Target, convertRun<Rule>};
}

constexpr DirectConversion kDirectConversions[] = {
    direct<1, 5, L8ToL16>(),
    direct<1, 3, L8ToRgba8>(),
    direct<2, 3, Rgb8ToRgba8>(),
    direct<6, 7, Rgb16ToRgba16<0xFFFF>>(),
    direct<18, 19, Rgb16ToRgba16<0x3C00>>(), // alpha is half 1.0
    direct<34, 35, RgbFloatToRgbaFloat>(),
    direct<7, 35, Rgba16ToRgbaFloat>(),
};

float readChannel(ByteSpan& source, std::uint32_t channelType)
{
    switch (channelType) {
    case PixelFormat::kType8:
        return static_cast<float>(source.readU8()) / 255.0f;
    case PixelFormat::kType16:
        return static_cast<float>(source.readU16()) / 65535.0f;
    case PixelFormat::kTypeHalf:
        return halfToFloat(source.readU16());
    default:
        return std::bit_cast<float>(source.readU32());
    }
}

// Below 0 -> 0, else min(1, value); NaN compares false both times and gives 1.
float clampUnit(float value)
{
    if (value < 0.0f) {
        return 0.0f;
    }
    return value < 1.0f ? value : 1.0f;
}

void encodeChannel(float value, std::uint32_t channelType, std::uint8_t* out)
{
    switch (channelType) {
    case PixelFormat::kType8:
        // The clamp has to come before the cast, because converting a float outside the target
        // type's range is undefined. 0.5 gives 127.5 and is stored as 127.
        out[0] = static_cast<std::uint8_t>(clampUnit(value) * 255.0f);
        break;
    case PixelFormat::kType16:
        storeU16(out, static_cast<std::uint16_t>(clampUnit(value) * 65535.0f));
        break;
    case PixelFormat::kTypeHalf:
        storeU16(out, floatToHalf(value));
        break;
    default:
        storeU32(out, std::bit_cast<std::uint32_t>(value));
        break;
    }
}

std::uint32_t channelType(std::uint32_t format)
{
    // 19 gives 16 and 35 gives 32. The result is meaningful only for a known format: 9 would give
    // 8, which the channel switches would treat as float, so callers check the code first.
    return format & ~PixelFormat::kLayoutMask;
}

} // namespace

RgbaFloat decodePixelToRgbaFloat(ByteSpan& source, std::uint32_t sourceFormat)
{
    const PixelFormat::Info info = PixelFormat::info(sourceFormat);
    if (!PixelFormat::isPixelFormat(sourceFormat)) {
        return {};
    }
    const std::uint32_t type = channelType(sourceFormat);
    RgbaFloat pixel;
    // One statement per channel fixes the read order to the stored order r, g, b, a; each call
    // consumes its bytes from the shared span.
    pixel.r = readChannel(source, type);
    if (info.channels == 1) {
        pixel.g = pixel.r;
        pixel.b = pixel.r;
    } else {
        pixel.g = readChannel(source, type);
        pixel.b = readChannel(source, type);
    }
    pixel.a = info.channels == 4 ? readChannel(source, type) : 1.0f;
    return pixel;
}

void encodeRgbaFloatPixel(const RgbaFloat& pixel, std::uint32_t targetFormat, std::uint8_t* out)
{
    const PixelFormat::Info info = PixelFormat::info(targetFormat);
    if (!info.isTarget) {
        return;
    }
    const std::uint32_t type = channelType(targetFormat);
    if (info.channels == 1) {
        // The mean is taken before encodeChannel clamps, so 3, 0, 0 gives 1.0 and a full 8-bit
        // value of 255. Alpha is dropped.
        encodeChannel((pixel.r + pixel.g + pixel.b) / 3.0f, type, out);
        return;
    }
    const float channels[4] = {pixel.r, pixel.g, pixel.b, pixel.a};
    for (int c = 0; c < 4; ++c) {
        encodeChannel(channels[c], type, out + c * info.bytesPerChannel);
    }
}

void convertPixels(ByteSpan& source, std::uint32_t sourceFormat, std::uint32_t targetFormat, std::uint64_t count,
                   std::uint8_t* out)
{
    const std::uint32_t targetBytes = PixelFormat::targetBytesPerPixel(targetFormat);
    // Returns before any read, so source is left unconsumed for such a target.
    if (targetBytes == 0) {
        return;
    }
    for (const DirectConversion& direct : kDirectConversions) {
        if (direct.source == sourceFormat && direct.target == targetFormat) {
            direct.convert(source, count, out);
            return;
        }
    }
    // The loop runs count times even after source runs out, so the promised output size holds; a
    // source code that is no pixel format yields count pixels encoded from all zeros.
    for (std::uint64_t i = 0; i < count; ++i, out += targetBytes) {
        encodeRgbaFloatPixel(decodePixelToRgbaFloat(source, sourceFormat), targetFormat, out);
    }
}
