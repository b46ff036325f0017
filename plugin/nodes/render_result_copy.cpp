#include "plugin/nodes/render_result_copy.h"

#include <cstring>
#include <vector>

namespace Zel::Max::Nodes {

namespace {

using Korvane::EngineTextureDescription;

template <class T>
T Load(const BYTE* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T>
void Store(BYTE* p, T value)
{
    std::memcpy(p, &value, sizeof value);
}

// Positions of red, green, blue and alpha within a source pixel, from the
// channel order byte (two bits each, red lowest).
struct ChannelPositions {
    explicit ChannelPositions(std::uint8_t order)
        : red(order & 3u), green((order >> 2) & 3u), blue((order >> 4) & 3u), alpha((order >> 6) & 3u)
    {
    }
    bool IsInOrder() const { return red == 0 && green == 1 && blue == 2 && alpha == 3; }
    unsigned red;
    unsigned green;
    unsigned blue;
    unsigned alpha;
};

// Direct access: each pixel written in the storage's own layout (the colour
// types hold red, green, blue and alpha, which is kept).
void CopyDirect(BYTE* target, const BYTE* source, std::size_t count, int type, const EngineTextureDescription& texture,
                bool twoByteGrey)
{
    const ChannelPositions at(texture.channelOrder);
    switch (type) {
    case BMM_GRAY_8:
    case BMM_GRAY_16: std::memcpy(target, source, count * (twoByteGrey ? 2u : 1u)); break;
    case BMM_FLOAT_GRAY_32:
    case BMM_FLOAT_A_32: std::memcpy(target, source, count * 4u); break;
    case BMM_TRUE_32:
        if (at.IsInOrder()) {
            std::memcpy(target, source, count * 4u);
            break;
        }
        for (std::size_t i = 0; i < count; ++i, source += 4, target += 4) {
            target[0] = source[at.red];
            target[1] = source[at.green];
            target[2] = source[at.blue];
            target[3] = source[at.alpha];
        }
        break;
    case BMM_TRUE_64: std::memcpy(target, source, count * 8u); break;
    case BMM_FLOAT_RGBA_32:
        if (at.IsInOrder()) {
            std::memcpy(target, source, count * 16u);
            break;
        }
        for (std::size_t i = 0; i < count; ++i, source += 16, target += 16) {
            std::memcpy(target, source + 4 * at.red, 4);
            std::memcpy(target + 4, source + 4 * at.green, 4);
            std::memcpy(target + 8, source + 4 * at.blue, 4);
            std::memcpy(target + 12, source + 4 * at.alpha, 4);
        }
        break;
    default: break;
    }
}

// One source pixel as a 64-bit colour (types 3, 4, 6, 7); the colour types
// keep their alpha, a grey value has alpha 0 (its storage keeps none).
BMM_Color_64 Colour64(const BYTE* source, int type, const ChannelPositions& at, bool twoByteGrey)
{
    switch (type) {
    case BMM_TRUE_32:
        return {WORD(source[at.red] << 8), WORD(source[at.green] << 8), WORD(source[at.blue] << 8),
                WORD(source[at.alpha] << 8)};
    case BMM_TRUE_64:
        return {Load<WORD>(source), Load<WORD>(source + 2), Load<WORD>(source + 4), Load<WORD>(source + 6)};
    default: {
        const WORD grey = twoByteGrey ? Load<WORD>(source) : WORD(source[0] << 8);
        return {grey, grey, grey, 0};
    }
    }
}

// One source pixel as a float colour (types 17, 18, 20); the colour type
// keeps its alpha, a grey value has alpha 0.
BMM_Color_fl ColourFl(const BYTE* source, int type, const ChannelPositions& at)
{
    if (type == BMM_FLOAT_RGBA_32) {
        return {Load<float>(source + 4 * at.red), Load<float>(source + 4 * at.green), Load<float>(source + 4 * at.blue),
                Load<float>(source + 4 * at.alpha)};
    }
    const float grey = Load<float>(source);
    return {grey, grey, grey, 0};
}

// Without direct access: one row of colours at a time through PutPixels,
// rows counted from 0 in source order.
template <class Colour, class Convert>
void CopyByRows(Bitmap& bitmap, const BYTE* source, int width, int height, std::size_t step, Convert convert)
{
    std::vector<Colour> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (Colour& pixel : row) {
            pixel = convert(source);
            source += step;
        }
        bitmap.PutPixels(0, y, width, row.data());
    }
}

} // namespace

int EngineFormatToBitmapType(std::uint32_t pixelFormat)
{
    if (pixelFormat > 0x7F) {
        return BMM_NO_TYPE;
    }
    switch (pixelFormat & ~0x20u) {
    case 0x00: return BMM_TRUE_32;
    case 0x0C: return BMM_GRAY_8;
    case 0x10: return BMM_TRUE_64;
    case 0x1C:
    case 0x5C: return BMM_GRAY_16;
    case 0x40: return BMM_FLOAT_RGBA_32;
    case 0x4C: return BMM_FLOAT_GRAY_32;
    case 0x50: return BMM_TRUE_16;
    default: return BMM_NO_TYPE;
    }
}

int SourceBytesPerPixel(int storageType, bool twoByteGrey)
{
    switch (storageType) {
    case BMM_GRAY_8:
    case BMM_GRAY_16: return twoByteGrey ? 2 : 1;
    case BMM_TRUE_32: return 4;
    case BMM_TRUE_64: return 8;
    case BMM_FLOAT_RGBA_32: return 16;
    case BMM_FLOAT_GRAY_32:
    case BMM_FLOAT_A_32: return 4;
    default: return 0;
    }
}

bool CopyTextureToBitmap(Bitmap& bitmap, const EngineTextureDescription& texture, bool twoByteGrey)
{
    BitmapStorage* storage = bitmap.Storage();
    if (storage == nullptr || texture.pixels == nullptr || storage->Width() != texture.width ||
        storage->Height() != texture.height) {
        return false;
    }
    const int type = storage->Type();
    const int sourceBytes = SourceBytesPerPixel(type, twoByteGrey);
    // The texture holds width x height pixels of its own format: read it
    // only by a layout of that many bytes a pixel.
    if (sourceBytes == 0 || Korvane::levelZeroSize(texture.pixelFormat, 1, 1, 0) != std::uint64_t(sourceBytes)) {
        return false;
    }
    const auto* source = static_cast<const BYTE*>(texture.pixels);
    const std::size_t count = std::size_t(texture.width) * texture.height;
    const bool grey = type == BMM_GRAY_8 || type == BMM_GRAY_16;
    int storageType = type;
    if (auto* target = static_cast<BYTE*>(storage->GetStoragePtr(&storageType))) {
        // A grey value of another depth than the storage's would not fit.
        if (grey && BitmapStorage::BytesPerPixel(type) != sourceBytes) {
            return false;
        }
        CopyDirect(target, source, count, type, texture, twoByteGrey);
        return true;
    }
    const ChannelPositions at(texture.channelOrder);
    const std::size_t step = std::size_t(sourceBytes);
    if (type == BMM_FLOAT_RGBA_32 || type == BMM_FLOAT_GRAY_32 || type == BMM_FLOAT_A_32) {
        CopyByRows<BMM_Color_fl>(bitmap, source, texture.width, texture.height, step,
                                 [&](const BYTE* p) { return ColourFl(p, type, at); });
    } else {
        CopyByRows<BMM_Color_64>(bitmap, source, texture.width, texture.height, step,
                                 [&](const BYTE* p) { return Colour64(p, type, at, twoByteGrey); });
    }
    return true;
}

} // namespace Zel::Max::Nodes
