// Truevision TGA, uncompressed. The 18-byte header (all little-endian):
//   0  id length (0)          1  colour-map type (0)     2  image type
//   3  colour-map spec (5 bytes, zero)
//   8  x origin (u16)         10 y origin (u16)
//   12 width (u16)            14 height (u16)
//   16 bits per pixel         17 descriptor (bit 5: rows from the top)
// then the pixels: B, G, R per colour pixel, one byte per grey pixel.
#include "image_writer.h"

#include <cmath>

namespace {

void put16(std::vector<BYTE>& out, std::size_t at, unsigned v)
{
    out[at] = static_cast<BYTE>(v & 0xFF);
    out[at + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
}

BYTE toByte(float v) { return static_cast<BYTE>(std::lround((v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) * 255.0f)); }

} // namespace

std::vector<BYTE> ImageWriter::encodeTga(const BitmapStorage& storage)
{
    const int width = storage.Width();
    const int height = storage.Height();
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
        return {};
    }
    const bool grey = isGrey(storage.Type());
    const std::size_t bytesPerPixel = grey ? 1 : 3;
    std::vector<BYTE> out(18 + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytesPerPixel, 0);
    out[2] = grey ? 3 : 2;
    put16(out, 12, static_cast<unsigned>(width));
    put16(out, 14, static_cast<unsigned>(height));
    out[16] = static_cast<BYTE>(bytesPerPixel * 8);
    out[17] = 0x20;
    std::size_t at = 18;
    std::vector<BMM_Color_64> row(static_cast<std::size_t>(width));
    std::vector<BMM_Color_fl> rowFl(static_cast<std::size_t>(width));
    const bool isFloat = storage.Type() == BMM_FLOAT_RGBA_32 || storage.Type() == BMM_FLOAT_GRAY_32 ||
                         storage.Type() == BMM_FLOAT_A_32;
    for (int y = 0; y < height; ++y) {
        // Float pixels round from their float value; the others take the
        // high byte of their 16-bit form, which is exact for 8-bit storage.
        storage.GetPixels(0, y, width, row.data());
        if (isFloat) {
            storage.GetPixels(0, y, width, rowFl.data());
        }
        for (std::size_t x = 0; x < row.size(); ++x) {
            BYTE r = isFloat ? toByte(rowFl[x].r) : static_cast<BYTE>(row[x].r >> 8);
            BYTE g = isFloat ? toByte(rowFl[x].g) : static_cast<BYTE>(row[x].g >> 8);
            BYTE b = isFloat ? toByte(rowFl[x].b) : static_cast<BYTE>(row[x].b >> 8);
            if (grey) {
                out[at++] = r;
            } else {
                out[at++] = b;
                out[at++] = g;
                out[at++] = r;
            }
        }
    }
    return out;
}
