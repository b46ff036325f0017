/*
 * Pins the results of fnv1a64 and of the functions that fold hashes into a seed, so that a change
 * in either shows as a wrong number. Known values, byte order, integer width and overflow are
 * checked separately.
 */
#include "linker/base/hashing.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Hashing, Fnv1a64MatchesPublishedVectors)
{
    struct Case {
        const char* text;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"", 0xcbf29ce484222325ull},
        {"a", 0xaf63dc4c8601ec8cull},
        {"foobar", 0x85944171f73967e8ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fnv1a64(c.text, std::strlen(c.text)), c.hash) << '"' << c.text << '"';
    }
}

TEST(Hashing, IntegersHashAsTheirLittleEndianBytes)
{
    const std::uint8_t u32Bytes[] = {0x61, 0x62, 0x63, 0x64};
    // The lowest byte goes in first: 0x64636261 hashes as 61 62 63 64.
    EXPECT_EQ(fnv1a64(std::uint32_t{0x64636261}), fnv1a64(u32Bytes, 4));

    const std::uint8_t u64Bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(fnv1a64(std::uint64_t{0x0807060504030201ull}), fnv1a64(u64Bytes, 8));

    EXPECT_EQ(fnv1a64(std::uint8_t{'a'}), 0xaf63dc4c8601ec8cull);
    // Width is part of the hash: a u32 0 is four zero bytes, not one.
    EXPECT_NE(fnv1a64(std::uint32_t{0}), fnv1a64(std::uint8_t{0}));
}

TEST(Hashing, ByteRunsCombineByteByByte)
{
    EXPECT_EQ(hashCombineBytes(0, "abc", 3), 0x9115513a7db3a02full);

    std::uint64_t seed = 0;
    for (char c : {'a', 'b', 'c'}) {
        seed = hashCombine(seed, fnv1a64(static_cast<std::uint8_t>(c)));
    }
    EXPECT_EQ(seed, 0x9115513a7db3a02full);
    // An empty run leaves the seed as it was.
    EXPECT_EQ(hashCombineBytes(7, "", 0), 7u);
}

TEST(Hashing, CombineWrapsInSixtyFourBits)
{
    // seed ^ (h + 0x9e3779b9 + (seed << 6) + (seed >> 2)) with every term
    // wrapping: h = 2^64 - 1 makes the sum overflow.
    const std::uint64_t seed = 0x8000000000000001ull;
    // A hash of 2^64 - 1 acts as -1, hence the "- 1" here. The shift by 6 drops the seed's top bit
    // and leaves 0x40, while the shift by 2 gives 0x2000000000000000.
    const std::uint64_t expected = seed ^ (0x9e3779b9ull - 1 + (seed << 6) + (seed >> 2));
    EXPECT_EQ(hashCombine(seed, ~std::uint64_t{0}), expected);
    EXPECT_EQ(hashCombine(0, 0), 0x9e3779b9ull);
}

} // namespace
