// OpenEXR, single-part scanline file without compression. Layout (all
// little-endian):
//   magic 76 2f 31 01, version 2 (4 bytes, no flags);
//   header: attributes as name\0 type\0 i32 size value, ended by a 0 byte:
//     channels (chlist: per channel name\0 i32 pixel type (2 float) u8 linear
//       3 reserved bytes i32 x sampling i32 y sampling; a 0 byte ends it;
//       channels in name order), compression (1 byte, 0 none), dataWindow
//       and displayWindow (box2i: i32 xMin yMin xMax yMax), lineOrder (1 byte,
//       0 increasing y), pixelAspectRatio (float), screenWindowCenter (v2f),
//       screenWindowWidth (float);
//   offset table: one u64 file offset per scanline block;
//   blocks: i32 y, i32 byte count, then each channel's row of floats.
#include "image_writer.h"

#include <cstring>
#include <string>

namespace {

class ByteWriter {
public:
    std::vector<BYTE> bytes;
    void u8(unsigned v) { bytes.push_back(static_cast<BYTE>(v)); }
    void text(const char* s)
    {
        bytes.insert(bytes.end(), s, s + std::strlen(s));
        u8(0);
    }
    template <typename T>
    void value(T v)
    {
        BYTE raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
    }
    void attribute(const char* name, const char* type, std::int32_t size)
    {
        text(name);
        text(type);
        value(size);
    }
};

} // namespace

std::vector<BYTE> ImageWriter::encodeExr(const BitmapStorage& storage)
{
    const std::int32_t width = storage.Width();
    const std::int32_t height = storage.Height();
    if (width <= 0 || height <= 0) {
        return {};
    }
    const std::vector<const char*> channels =
        isGrey(storage.Type()) ? std::vector<const char*> {"Y"} : std::vector<const char*> {"B", "G", "R"};

    ByteWriter out;
    for (unsigned b : {0x76u, 0x2fu, 0x31u, 0x01u, 2u, 0u, 0u, 0u}) {
        out.u8(b);
    }
    std::int32_t chlistSize = 1;
    for (const char* name : channels) {
        chlistSize += static_cast<std::int32_t>(std::strlen(name)) + 1 + 16;
    }
    out.attribute("channels", "chlist", chlistSize);
    for (const char* name : channels) {
        out.text(name);
        out.value<std::int32_t>(2); // float
        out.value<std::uint32_t>(0); // linear flag and reserved bytes
        out.value<std::int32_t>(1);
        out.value<std::int32_t>(1);
    }
    out.u8(0);
    out.attribute("compression", "compression", 1);
    out.u8(0);
    for (const char* window : {"dataWindow", "displayWindow"}) {
        out.attribute(window, "box2i", 16);
        out.value<std::int32_t>(0);
        out.value<std::int32_t>(0);
        out.value<std::int32_t>(width - 1);
        out.value<std::int32_t>(height - 1);
    }
    out.attribute("lineOrder", "lineOrder", 1);
    out.u8(0);
    out.attribute("pixelAspectRatio", "float", 4);
    out.value(1.0f);
    out.attribute("screenWindowCenter", "v2f", 8);
    out.value(0.0f);
    out.value(0.0f);
    out.attribute("screenWindowWidth", "float", 4);
    out.value(1.0f);
    out.u8(0);

    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * 4 * channels.size();
    const std::uint64_t tableStart = out.bytes.size();
    const std::uint64_t firstBlock = tableStart + 8 * static_cast<std::uint64_t>(height);
    for (std::int32_t y = 0; y < height; ++y) {
        out.value<std::uint64_t>(firstBlock + static_cast<std::uint64_t>(y) * (8 + rowBytes));
    }
    std::vector<BMM_Color_fl> row(static_cast<std::size_t>(width));
    for (std::int32_t y = 0; y < height; ++y) {
        storage.GetPixels(0, y, width, row.data());
        out.value(y);
        out.value(static_cast<std::int32_t>(rowBytes));
        if (channels.size() == 1) {
            for (const BMM_Color_fl& p : row) out.value(p.r);
        } else {
            for (const BMM_Color_fl& p : row) out.value(p.b);
            for (const BMM_Color_fl& p : row) out.value(p.g);
            for (const BMM_Color_fl& p : row) out.value(p.r);
        }
    }
    return std::move(out.bytes);
}
