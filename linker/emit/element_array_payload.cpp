#include "linker/emit/element_array_payload.h"

#include "linker/emit/payload_hash.h"
#include "linker/image/image_cursor.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kWideWords = 2;  // mode bit 1
constexpr std::uint32_t kSourcePadding = 1; // mode bit 0

// Bytes of one element as the assembly stores it.
std::uint64_t sourceElementSize(bool colour, std::uint32_t mode)
{
    if ((mode & kWideWords) != 0) {
        return (colour ? 20 : 8) + ((mode & kSourcePadding) != 0 ? 4 : 0);
    }
    return (colour ? 6 : 4) + ((mode & kSourcePadding) != 0 ? 2 : 0);
}

// Bytes of one element as the engine reads it.
std::uint64_t engineElementSize(bool colour, std::uint32_t mode)
{
    if ((mode & kWideWords) != 0) {
        return (colour ? 20 : 8) + ((mode & kSourcePadding) != 0 ? 0 : 4);
    }
    return (colour ? 6 : 4) + ((mode & kSourcePadding) != 0 ? 0 : 2);
}

std::uint32_t boundedCount(const ByteSpan& source, bool colour, std::uint32_t mode, std::uint32_t count)
{
    // Only whole elements count: a partial last element would be padded
    // with zeros the package never held.
    const std::uint64_t held = source.remaining / sourceElementSize(colour, mode);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, held));
}

} // namespace

ElementArrayPayload::ElementArrayPayload(ByteSpan source, std::uint8_t colour, std::uint32_t mode,
                                         std::uint32_t count)
    : source_(source),
      count_(boundedCount(source, colour != 0, mode & 3, count)),
      mode_(mode & 3),
      byteSize_(count_ * engineElementSize(colour != 0, mode & 3)),
      colour_(colour != 0)
{
}

std::uint64_t ElementArrayPayload::hash() const
{
    return payloadHash(source_.data, mode_);
}

void ElementArrayPayload::write(ImageCursor& cursor)
{
    // Reads through a copy, so the payload stays as hashed and compared.
    ByteSpan source = source_;
    for (std::uint32_t i = 0; i < count_; ++i) {
        writeElement(source, cursor);
    }
}

void ElementArrayPayload::writeElement(ByteSpan& source, ImageCursor& cursor) const
{
    const bool padded = (mode_ & kSourcePadding) != 0;
    if ((mode_ & kWideWords) != 0) {
        for (int word = 0; word < (colour_ ? 5 : 2); ++word) {
            cursor.put(source.readU32());
        }
        if (padded) {
            source.skip(4);
        } else {
            cursor.put(std::uint32_t{0});
        }
        return;
    }
    cursor.put(source.readU16());
    if (colour_) {
        cursor.put(source.readU32());
    } else {
        cursor.put(source.readU16());
    }
    if (padded) {
        source.skip(2);
    } else {
        cursor.put(std::uint16_t{0});
    }
}
