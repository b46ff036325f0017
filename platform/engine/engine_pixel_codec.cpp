/*
 * Converts pixels between four floats and the bytes of the engine's image formats.
 * enginePixelLayout maps a format code to a layout; the encode and decode functions take that
 * layout and leave the number conversion to the linker's pixel rules. A three-channel layout
 * carries the four-channel code, so encoding drops the alpha bytes and decoding switches to the
 * three-channel code. No state is kept between calls.
 */
#include "platform/engine/engine_pixel_codec.h"

#include "linker/emit/pixel_conversion.h"
#include "linker/emit/pixel_format.h"

#include <cstring>

namespace StandInEngine {

EnginePixelLayout enginePixelLayout(std::uint32_t engineFormat)
{
    // Bit 0x40 float channels (with 0x10: half), 0x10 two-byte channels,
    // 0x0C one channel, 0x08 three channels.
    switch (engineFormat & 0x5F) {
    case 0: case 4: return {4, 4, 3};
    case 8: return {3, 3, 3};
    case 12: return {1, 1, 1};
    case 16: case 20: return {8, 4, 7};
    case 24: return {6, 3, 7};
    case 28: return {2, 1, 5};
    case 64: case 68: return {16, 4, 35};
    case 72: return {12, 3, 35};
    case 76: return {4, 1, 33};
    case 80: case 84: return {8, 4, 19};
    case 88: return {6, 3, 19};
    case 92: return {2, 1, 17};
    // Any other code, such as 1, gets zero bytes per pixel, and known() then returns false.
    default: return {};
    }
}

void encodeEnginePixel(const Rgba& pixel, const EnginePixelLayout& layout, std::uint8_t* out)
{
    const RgbaFloat value{pixel[0], pixel[1], pixel[2], pixel[3]};
    if (layout.channels == 3) {
        // The RGBA form without its alpha channel.
        std::uint8_t rgba[16];
        encodeRgbaFloatPixel(value, layout.bitmapCode, rgba);
        // For 8-bit RGB this keeps 3 of the 4 bytes written, for float RGB 12 of 16.
        std::memcpy(out, rgba, layout.bytesPerPixel);
        return;
    }
    encodeRgbaFloatPixel(value, layout.bitmapCode, out);
}

void encodeEnginePixels(const Rgba* pixels, std::uint64_t count, const EnginePixelLayout& layout, std::uint8_t* out)
{
    // Float channels keep their bits, so four of them are the values as
    // they are.
    if (layout.channels == 4 && layout.bitmapCode == (PixelFormat::kTypeFloat | 3) && count != 0) {
        static_assert(sizeof(Rgba) == 16);
        std::memcpy(out, pixels, 16 * count);
        return;
    }
    for (std::uint64_t i = 0; i < count; ++i, out += layout.bytesPerPixel) {
        encodeEnginePixel(pixels[i], layout, out);
    }
}

Rgba decodeEnginePixel(const std::uint8_t* pixel, const EnginePixelLayout& layout, std::uint8_t channelOrder)
{
    // Three-channel formats read as their RGB bitmap code (one less).
    const std::uint32_t code = layout.channels == 3 ? layout.bitmapCode - 1 : layout.bitmapCode;
    ByteSpan span(pixel, layout.bytesPerPixel);
    const RgbaFloat stored = decodePixelToRgbaFloat(span, code);
    if (layout.channels == 1) {
        return {stored.r, stored.g, stored.b, stored.a};
    }
    const float memory[4] = {stored.r, stored.g, stored.b, stored.a};
    Rgba out{memory[0], memory[1], memory[2], memory[3]};
    for (std::uint32_t c = 0; c < layout.channels; ++c) {
        // Two bits per channel: 0xC6 gives positions 2, 1, 0 and 3, so red comes from the third
        // stored value and blue from the first.
        const std::uint32_t position = (channelOrder >> (2 * c)) & 3u;
        // Position 3 names no stored channel in a three-channel format; the channel then keeps the
        // value at its own place.
        if (position < layout.channels) {
            out[c] = memory[position];
        }
    }
    return out;
}

Rgba decodeBitmapPixel(const std::uint8_t* pixel, std::uint64_t available, std::uint32_t bitmapCode)
{
    ByteSpan span(pixel, available);
    const RgbaFloat stored = decodePixelToRgbaFloat(span, bitmapCode);
    return {stored.r, stored.g, stored.b, stored.a};
}

} // namespace StandInEngine
