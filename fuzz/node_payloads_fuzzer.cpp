// Builds one node payload from the fuzz input (a 12-byte choice of kind,
// formats and counts, then the source bytes) and writes it through an image
// block: the write must stay inside the source and produce exactly the
// payload's byte size.
#include "linker/emit/element_array_payload.h"
#include "linker/emit/encoded_image_payload.h"
#include "linker/emit/pixel_data_payload.h"
#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

NodePayload* makePayload(ByteSpan header, const ByteSpan& source)
{
    const std::uint8_t kind = header.readU8() % 3;
    const std::uint8_t first = header.readU8();
    const std::uint8_t second = header.readU8();
    const std::uint8_t shift = header.readU8();
    const std::uint32_t count = header.readU32();
    const std::uint32_t countB = header.readU32();
    switch (kind) {
    case 0:
        return new PixelDataPayload(source, first, second, std::uint64_t{count} << (shift & 31));
    case 1: {
        const std::uint64_t split = source.remaining == 0 ? 0 : count % (source.remaining + 1);
        return new EncodedImagePayload(source.prefix(split), count, source.subSpan(split), countB);
    }
    default:
        return new ElementArrayPayload(source, first & 1, second, count);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kHeader = 12;
    if (size < kHeader) {
        return 0;
    }
    // An exact-size copy, so a read past the source is caught.
    const std::vector<std::uint8_t> blob(data + kHeader, data + size);
    NodePayload* payload = makePayload(ByteSpan(data, kHeader), ByteSpan(blob.data(), blob.size()));

    AlignedBytes storage;
    ImageBuffer image(storage);
    ImageBlock root(4);
    ImageCursor out;
    out.open(root, image);
    ImageBlock block(64);
    block.setPayload(payload);
    out.reserve(block.size);
    block.writeTo(out);
    if (out.position() != block.size || out.position() > out.reservedEnd()) {
        __builtin_trap();
    }
    out.close();
    return 0;
}
