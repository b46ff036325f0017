/*
 * Writes a fixed header of eight words in front of a shader payload and fills in its hash and
 * length once the payload exists. write leaves placeholders, the caller appends the payload, and
 * seal comes last, since a later change to the payload would no longer match the hash.
 */
#include "linker/codegen/shader/shader_blob_header.h"

#include "linker/image/image_cursor.h"

#include <xxhash.h>

#include <cstring>

namespace {

std::uint32_t readWord(const std::uint8_t* p)
{
    std::uint32_t value = 0;
    std::memcpy(&value, p, 4);
    return value;
}

} // namespace

void ShaderBlobHeader::write(ImageCursor& cursor) const
{
    cursor.reserve(kSize);
    cursor.put(usesSeed);
    cursor.put(uniformCount);
    cursor.put(samplerCount);
    for (std::uint32_t word : hash) {
        cursor.put(word);
    }
    cursor.put(payloadLength);
}

ShaderBlobHeader ShaderBlobHeader::read(const std::uint8_t* blob)
{
    ShaderBlobHeader header;
    header.usesSeed = readWord(blob);
    header.uniformCount = readWord(blob + 4);
    header.samplerCount = readWord(blob + 8);
    for (std::uint32_t i = 0; i < 4; ++i) {
        header.hash[i] = readWord(blob + kHashOffset + 4 * i);
    }
    header.payloadLength = readWord(blob + kLengthOffset);
    return header;
}

void ShaderBlobHeader::seal(ImageCursor& cursor, std::uint64_t blobStart)
{
    const std::uint64_t payloadEnd = cursor.position();
    cursor.reserve(4);
    // At least one zero is written: an end at 101 gets three and stops at 104, while an end at 104
    // gets four, the most that was reserved.
    do {
        cursor.put(std::uint8_t{0});
    } while (cursor.position() % 4 != 0);
    const std::uint64_t paddedEnd = cursor.position();

    const std::uint64_t payloadStart = blobStart + kSize;
    const XXH128_hash_t digest = XXH3_128bits(cursor.base() + payloadStart, paddedEnd - payloadStart);
    cursor.setPosition(blobStart + kHashOffset);
    // Hash and length are adjacent, so these puts fill header offsets 12, 20 and 28 in turn.
    cursor.put(static_cast<std::uint64_t>(digest.low64));
    cursor.put(static_cast<std::uint64_t>(digest.high64));
    cursor.put(static_cast<std::uint32_t>(payloadEnd - payloadStart));
    cursor.setPosition(paddedEnd);
}
