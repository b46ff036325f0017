/*
 * Converts between a texture description and the bytes of a cache file. Both directions share one
 * size rule and one format list, so the encoder and the decoder agree on the pixel byte count. A
 * changed field offset has to be changed in both, and in ReadOutputCache, which reads the same
 * header.
 */
#include "plugin/core/output_cache.h"

#include <cstring>
#include <limits>

namespace Zel::Max {

namespace {

template <class T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t at, T value)
{
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

template <class T>
T Get(const std::uint8_t* data, std::size_t at)
{
    T value;
    std::memcpy(&value, data + at, sizeof value);
    return value;
}

} // namespace

// Bit 0x40 wins over 0x10, and widening the first factor makes the whole product 64-bit. Example:
// 512 x 256 in format 0x1C is 131072 pixels x 2 bytes x 1 channel = 262144.
std::uint64_t ComputeImageByteSize(std::uint32_t width, std::uint32_t height, std::uint32_t pixelFormat)
{
    const std::uint64_t bytesPerChannel = (pixelFormat & 0x40u) != 0 ? 4 : ((pixelFormat & 0x10u) != 0 ? 2 : 1);
    const std::uint64_t channels = (pixelFormat & 0x0Cu) != 0 ? 1 : 4;
    return std::uint64_t(width) * height * bytesPerChannel * channels;
}

// The size rule yields a number for any format value, so it cannot reject one; this list does.
bool IsCachedPixelFormat(std::uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case 0x00:
    case 0x0C:
    case 0x10:
    case 0x1C:
    case 0x40:
    case 0x4C: return true;
    default: return false;
    }
}

std::vector<std::uint8_t> EncodeOutputCacheFile(const Korvane::EngineTextureDescription& texture)
{
    const std::uint64_t count = ComputeImageByteSize(texture.width, texture.height, texture.pixelFormat);
    if (!IsCachedPixelFormat(texture.pixelFormat) || texture.pixels == nullptr ||
        count > std::numeric_limits<std::uint32_t>::max()) {
        return {};
    }
    std::vector<std::uint8_t> bytes(kOutputCacheHeaderSize + count);
    Put<std::uint32_t>(bytes, 0, kOutputCacheVersion);
    Put<std::uint16_t>(bytes, 4, texture.width);
    Put<std::uint16_t>(bytes, 6, texture.height);
    Put<std::uint8_t>(bytes, 8, texture.pixelFormat);
    Put<std::uint8_t>(bytes, 9, texture.channelOrder);
    Put<std::uint32_t>(bytes, 10, static_cast<std::uint32_t>(count));
    // Copied in one piece without a row stride, so texture.pixels must hold count contiguous
    // bytes.
    std::memcpy(bytes.data() + kOutputCacheHeaderSize, texture.pixels, count);
    return bytes;
}

bool DecodeOutputCacheFile(const std::uint8_t* data, std::size_t size, OutputCacheRecord& record)
{
    // The size is tested before Get reads, since Get has no bounds check.
    if (data == nullptr || size < kOutputCacheHeaderSize || Get<std::uint32_t>(data, 0) != kOutputCacheVersion) {
        return false;
    }
    const auto width = Get<std::uint16_t>(data, 4);
    const auto height = Get<std::uint16_t>(data, 6);
    const auto format = Get<std::uint8_t>(data, 8);
    const auto count = Get<std::uint32_t>(data, 10);
    // Bytes beyond the count are tolerated. On failure the record is left as it was.
    if (!IsCachedPixelFormat(format) || width == 0 || height == 0 ||
        std::uint64_t(count) != ComputeImageByteSize(width, height, format) ||
        size - kOutputCacheHeaderSize < count) {
        return false;
    }
    record.pixels.assign(data + kOutputCacheHeaderSize, data + kOutputCacheHeaderSize + count);
    record.texture = Korvane::EngineTextureDescription {};
    // Taken after assign, which may move the buffer. A copy of the record would still point at the
    // original's pixels.
    record.texture.pixels = record.pixels.data();
    record.texture.width = width;
    record.texture.height = height;
    record.texture.pixelFormat = format;
    record.texture.channelOrder = Get<std::uint8_t>(data, 9);
    return true;
}

} // namespace Zel::Max
