/*
 * Checks the header that goes in front of a shader payload, from its placeholder words to its
 * sealed form. The tests write a header, append the payload through the same cursor, then call
 * seal with the header's start offset. Sealing pads the payload with zeros and fills in the hash
 * and length, which the tests compare with an XXH3-128 computed here. The order matters, since
 * seal works on what has been written after the header.
 */
#include "linker/codegen/shader/shader_blob_header.h"

#include "tests/linker/codegen/shader_test_support.h"

#include <xxhash.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct SealCase {
    std::string payload;
    // Zero bytes expected after the payload.
    std::size_t padding;
};

class ShaderBlobHeaderTest : public ::testing::TestWithParam<SealCase> {};

TEST_P(ShaderBlobHeaderTest, HashCoversThePaddingAndLengthExcludesIt)
{
    const SealCase& c = GetParam();
    TestKit::CodeBuffer blob;
    ShaderBlobHeader header;
    header.usesSeed = 1;
    header.uniformCount = 7;
    header.samplerCount = 2;
    header.write(blob.cursor);
    blob.cursor.reserve(c.payload.size());
    blob.cursor.putBytes(c.payload.data(), c.payload.size());
    // Must follow the payload: the hash and length depend on every byte after the header, which
    // starts at offset 0 here.
    ShaderBlobHeader::seal(blob.cursor, 0);

    const auto bytes = blob.bytes();
    ASSERT_EQ(bytes.size(), 32 + c.payload.size() + c.padding);
    EXPECT_EQ(bytes.size() % 4, 0u);
    for (std::size_t i = 32 + c.payload.size(); i < bytes.size(); ++i) {
        EXPECT_EQ(bytes[i], 0) << i;
    }

    const ShaderBlobHeader read = ShaderBlobHeader::read(bytes.data());
    EXPECT_EQ(read.usesSeed, 1u);
    EXPECT_EQ(read.uniformCount, 7u);
    EXPECT_EQ(read.samplerCount, 2u);
    EXPECT_EQ(read.payloadLength, c.payload.size());

    const XXH128_hash_t expected = XXH3_128bits(bytes.data() + 32, bytes.size() - 32);
    EXPECT_EQ(read.hash[0], static_cast<std::uint32_t>(expected.low64));
    EXPECT_EQ(read.hash[1], static_cast<std::uint32_t>(expected.low64 >> 32));
    EXPECT_EQ(read.hash[2], static_cast<std::uint32_t>(expected.high64));
    EXPECT_EQ(read.hash[3], static_cast<std::uint32_t>(expected.high64 >> 32));
    // The hash is not the one of the unpadded payload.
    const XXH128_hash_t unpadded = XXH3_128bits(bytes.data() + 32, c.payload.size());
    EXPECT_NE(read.hash[0], static_cast<std::uint32_t>(unpadded.low64));
}

// A length already divisible by 4 still gets four zeros, so 4 grows to 8 and 0 to 4, while 14
// needs only 2 to reach 16. The payload is thus always followed by at least one zero byte.
INSTANTIATE_TEST_SUITE_P(PayloadEnds, ShaderBlobHeaderTest,
                         ::testing::Values(SealCase{"void main(){}\n", 2}, SealCase{"abc", 1},
                                           SealCase{"abcd", 4}, SealCase{"abcde", 3}, SealCase{"", 4}));

TEST(ShaderBlobHeader, PlaceholdersStandUntilSealed)
{
    TestKit::CodeBuffer blob;
    ShaderBlobHeader{}.write(blob.cursor);
    const auto bytes = blob.bytes();
    ASSERT_EQ(bytes.size(), 32u);
    // The four hash words take bytes 12 to 27 and the length takes byte 28 onwards.
    EXPECT_EQ(wordAt(bytes, 12), 0xBADF00D0u);
    EXPECT_EQ(wordAt(bytes, 24), 0xBADF00D3u);
    EXPECT_EQ(wordAt(bytes, 28), 0xBADF00DFu);
}

TEST(ShaderBlobHeader, BlobAfterOtherBytesHashesOnlyItsOwnPayload)
{
    TestKit::CodeBuffer blob;
    blob.cursor.reserve(8);
    blob.cursor.put(std::uint64_t{0x1122334455667788u});
    ShaderBlobHeader{}.write(blob.cursor);
    blob.cursor.reserve(2);
    blob.cursor.put(std::uint16_t{0x4142});
    // The header starts at 8, so its payload starts at 8 + 32 = 40 and the two bytes are padded to
    // four.
    ShaderBlobHeader::seal(blob.cursor, 8);
    const auto bytes = blob.bytes();
    ASSERT_EQ(bytes.size(), 8 + 32 + 4u);
    const XXH128_hash_t expected = XXH3_128bits(bytes.data() + 40, 4);
    EXPECT_EQ(wordAt(bytes, 8 + 12), static_cast<std::uint32_t>(expected.low64));
    EXPECT_EQ(wordAt(bytes, 8 + 28), 2u);
    // The low half of the leading 64-bit value comes first, and sealing has left it alone.
    EXPECT_EQ(wordAt(bytes, 0), 0x55667788u);
}

} // namespace
