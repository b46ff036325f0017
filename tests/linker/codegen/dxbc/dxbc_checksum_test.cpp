#include "linker/codegen/dxbc/dxbc_checksum.h"

#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <cstring>
#include <vector>

namespace {

// The reference: OpenSSL's MD5 block transform over the container's final
// padding, laid out by hand.
std::array<std::uint32_t, 4> referenceChecksum(const std::vector<std::uint8_t>& data)
{
    MD5_CTX context;
    MD5_Init(&context);
    const std::size_t whole = data.size() / 64 * 64;
    for (std::size_t offset = 0; offset < whole; offset += 64) {
        MD5_Transform(&context, data.data() + offset);
    }
    const std::size_t rest = data.size() - whole;
    const std::uint32_t bits = static_cast<std::uint32_t>(data.size() * 8);
    const std::uint32_t last = bits >> 2 | 1;
    std::uint8_t block[64] = {};
    if (rest < 56) {
        std::memcpy(block, &bits, 4);
        if (rest != 0) {
            std::memcpy(block + 4, data.data() + whole, rest);
        }
        block[4 + rest] = 0x80;
        std::memcpy(block + 60, &last, 4);
        MD5_Transform(&context, block);
    } else {
        std::memcpy(block, data.data() + whole, rest);
        block[rest] = 0x80;
        MD5_Transform(&context, block);
        std::memset(block, 0, 64);
        std::memcpy(block, &bits, 4);
        std::memcpy(block + 60, &last, 4);
        MD5_Transform(&context, block);
    }
    return {context.A, context.B, context.C, context.D};
}

TEST(DxbcChecksum, MatchesTheMd5TransformWithTheContainerPadding)
{
    // 55 is the longest remainder that fits the padded last block, 56 the
    // shortest that needs a block of its own for the bit count.
    for (std::size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 119u, 120u, 200u}) {
        std::vector<std::uint8_t> data(length);
        for (std::size_t i = 0; i < length; ++i) {
            data[i] = static_cast<std::uint8_t>(i * 37 + 11);
        }
        EXPECT_EQ(dxbcChecksum(data.data(), data.size()), referenceChecksum(data)) << length;
    }
}

TEST(DxbcChecksum, EveryByteCounts)
{
    std::vector<std::uint8_t> data(56, 0x5A);
    const auto before = dxbcChecksum(data.data(), data.size());
    data[55] ^= 1;
    EXPECT_NE(dxbcChecksum(data.data(), data.size()), before);
    // A different length of the same bytes differs too.
    EXPECT_NE(dxbcChecksum(data.data(), 55), dxbcChecksum(data.data(), 56));
}

} // namespace
