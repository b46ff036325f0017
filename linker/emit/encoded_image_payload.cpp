/*
 * Packs one or two encoded image streams into a node payload. The constructor settles both lengths
 * once, and byteSize and write work from those alone, so the size announced matches the bytes put.
 * Equality and hash look at the stream addresses, not at the bytes behind them.
 */
#include "linker/emit/encoded_image_payload.h"

#include "linker/emit/payload_hash.h"
#include "linker/image/image_cursor.h"

#include <algorithm>

namespace {

std::uint32_t boundedLength(const ByteSpan& stream, std::uint64_t length)
{
    // Asked for 100 bytes with 60 left in the span, this keeps 60; the last bound makes the
    // narrowing cast lossless.
    return static_cast<std::uint32_t>(std::min({length, stream.remaining, std::uint64_t{0xFFFFFFFFu}}));
}

} // namespace

EncodedImagePayload::EncodedImagePayload(ByteSpan streamA, std::uint64_t lengthA, ByteSpan streamB,
                                         std::uint64_t lengthB)
    : streamA_(streamA),
      lengthA_(boundedLength(streamA, lengthA)),
      streamB_(streamB),
      lengthB_(boundedLength(streamB, lengthB)),
      hasStreamB_(lengthB != 0)
{
}

std::uint64_t EncodedImagePayload::byteSize() const
{
    std::uint64_t size = 4 + std::uint64_t{lengthA_};
    if (hasStreamB_) {
        size += 4 + std::uint64_t{lengthB_};
    }
    return size;
}

bool EncodedImagePayload::equals(const NodePayload& other) const
{
    if (other.kind() != kind()) {
        return false;
    }
    // Kind 1 is only ever this final class.
    const auto& image = static_cast<const EncodedImagePayload&>(other);
    return image.streamA_.data == streamA_.data && image.streamB_.data == streamB_.data;
}

std::uint64_t EncodedImagePayload::hash() const
{
    return payloadHash(streamA_.data, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(streamB_.data)));
}

void EncodedImagePayload::write(ImageCursor& cursor)
{
    // Length words precede both streams: lengths 10 and 6 take 4 + 4 + 10 + 6 = 24 bytes.
    cursor.put(lengthA_);
    if (hasStreamB_) {
        cursor.put(lengthB_);
    }
    cursor.putBytes(streamA_.data, lengthA_);
    if (hasStreamB_) {
        cursor.putBytes(streamB_.data, lengthB_);
    }
}
