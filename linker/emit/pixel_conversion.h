// Conversion of stored bitmap pixels to the pixel format an engine takes.
//
// Common pairs (L 8-bit to L 16-bit or RGBA 8-bit, RGB to RGBA of the same
// channel type, RGBA 16-bit to RGBA float) have a direct one-pass rule; every
// other pair decodes each pixel to four floats and encodes those. Reads go
// through a bounded span: bytes missing at the end read as 0, and nothing
// outside the span is read.
#pragma once

#include "linker/base/byte_span.h"

#include <cstdint>

struct RgbaFloat {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
};

// Reads one pixel stored in sourceFormat. 8-bit channels are divided by 255,
// 16-bit ones by 65535, halves widened, floats taken as they are; an L pixel
// gives r = g = b, and a is 1 unless the format carries alpha. A code that is
// no pixel format reads nothing and gives all zeros.
RgbaFloat decodePixelToRgbaFloat(ByteSpan& source, std::uint32_t sourceFormat);

// Writes PixelFormat::targetBytesPerPixel(targetFormat) bytes at out (none
// for a code an engine does not take). L targets take the mean of r, g and
// b; 8- and 16-bit channels are clamped to [0, 1], scaled and truncated;
// half and float channels keep the value unclamped.
void encodeRgbaFloatPixel(const RgbaFloat& pixel, std::uint32_t targetFormat, std::uint8_t* out);

// Converts count pixels read from source (which it consumes) and writes
// exactly count x PixelFormat::targetBytesPerPixel(targetFormat) bytes at out.
void convertPixels(ByteSpan& source, std::uint32_t sourceFormat, std::uint32_t targetFormat, std::uint64_t count,
                   std::uint8_t* out);
