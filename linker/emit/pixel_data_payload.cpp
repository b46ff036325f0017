/*
 * Holds a bitmap's stored pixels and converts them only when write runs. The constructor fixes the
 * bounded pixel count and the byte size; write then fills exactly that many bytes at the cursor.
 * equals and hash both work from the source address and the target format, without reading a
 * pixel.
 */
#include "linker/emit/pixel_data_payload.h"

#include "linker/emit/payload_hash.h"
#include "linker/emit/pixel_conversion.h"
#include "linker/emit/pixel_format.h"
#include "linker/image/image_cursor.h"

#include <algorithm>
#include <limits>

namespace {

// Pixels the source holds in whole or in part.
std::uint64_t pixelsInSource(const ByteSpan& source, std::uint32_t sourceFormat)
{
    const std::uint64_t bytesPerPixel = PixelFormat::bytesPerPixel(sourceFormat);
    if (bytesPerPixel == 0) {
        return 0;
    }
    // Rounding up by testing the remainder cannot overflow: 10 bytes of 3-byte pixels give 3 + 1 =
    // 4.
    return source.remaining / bytesPerPixel + (source.remaining % bytesPerPixel != 0 ? 1 : 0);
}

std::uint64_t boundedPixelCount(const ByteSpan& source, std::uint32_t sourceFormat, std::uint32_t targetFormat,
                                std::uint64_t pixelCount)
{
    std::uint64_t count = std::min(pixelCount, pixelsInSource(source, sourceFormat));
    const std::uint64_t targetBytes = PixelFormat::targetBytesPerPixel(targetFormat);
    if (targetBytes != 0) {
        // Keeps the constructor's count x target bytes from wrapping past 64 bits.
        count = std::min(count, std::numeric_limits<std::uint64_t>::max() / targetBytes);
    }
    return count;
}

} // namespace

PixelDataPayload::PixelDataPayload(ByteSpan source, std::uint32_t sourceFormat, std::uint32_t targetFormat,
                                   std::uint64_t pixelCount)
    : source_(source),
      sourceFormat_(sourceFormat),
      targetFormat_(targetFormat),
      pixelCount_(boundedPixelCount(source, sourceFormat, targetFormat, pixelCount)),
      byteSize_(pixelCount_ * PixelFormat::targetBytesPerPixel(targetFormat))
{
}

bool PixelDataPayload::equals(const NodePayload& other) const
{
    if (other.kind() != kind()) {
        return false;
    }
    // Kind 0 is only ever this final class.
    const auto& pixels = static_cast<const PixelDataPayload&>(other);
    return pixels.source_.data == source_.data && pixels.targetFormat_ == targetFormat_;
}

std::uint64_t PixelDataPayload::hash() const
{
    return payloadHash(source_.data, targetFormat_);
}

void PixelDataPayload::write(ImageCursor& cursor)
{
    // convertPixels consumes the span it is given, so it gets a copy and source_ still starts at
    // the first pixel for later equals, hash and write calls.
    ByteSpan source = source_;
    convertPixels(source, sourceFormat_, targetFormat_, pixelCount_, cursor.base() + cursor.position());
    // The conversion wrote through a raw pointer, which does not move the cursor.
    cursor.setPosition(cursor.position() + byteSize_);
}
