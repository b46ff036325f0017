// The 32-byte header in front of every GLSL, Metal and SPIR-V shader blob:
// what the program reads, and the XXH3 128-bit hash and length of the
// payload that follows it.
#pragma once

#include <cstdint>

class ImageCursor;

struct ShaderBlobHeader {
    static constexpr std::uint32_t kSize = 32;
    // Offsets of the words within the header.
    static constexpr std::uint32_t kHashOffset = 12;
    static constexpr std::uint32_t kLengthOffset = 28;
    static constexpr std::uint32_t kHashPlaceholder = 0xBADF00D0u;
    static constexpr std::uint32_t kLengthPlaceholder = 0xBADF00DFu;

    // 1 when the program reads the seed.
    std::uint32_t usesSeed = 0;
    std::uint32_t uniformCount = 0;
    // Entries of the program's sampler list.
    std::uint32_t samplerCount = 0;
    // XXH3-128 of the padded payload: the low 64-bit half, then the high one.
    std::uint32_t hash[4] = {kHashPlaceholder, kHashPlaceholder + 1, kHashPlaceholder + 2, kHashPlaceholder + 3};
    // Payload bytes after the header, without the padding.
    std::uint32_t payloadLength = kLengthPlaceholder;

    // Reserves room for the header and writes it at the cursor, hash and
    // length still placeholders.
    void write(ImageCursor& cursor) const;
    // Reads the header at blob start; the test side of write.
    static ShaderBlobHeader read(const std::uint8_t* blob);

    // Ends a payload at the cursor: writes one zero byte and then zeros until
    // the block position is a multiple of 4, hashes the bytes from the end of
    // the header at blobStart to that padded end, and patches the hash and
    // the unpadded length into the header. The cursor stays at the padded end.
    static void seal(ImageCursor& cursor, std::uint64_t blobStart);
};
