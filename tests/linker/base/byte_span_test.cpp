/*
 * Checks integer reads from a byte range and the cutting of sub-ranges. Reads take bytes from the
 * front; one that needs more than is left returns 0 and consumes nothing, so a 0 alone does not
 * tell a short read from a stored zero.
 */
#include "linker/base/byte_span.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteSpan, ReadsLittleEndianAndStopsAtTheEnd)
{
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    ByteSpan span(bytes, sizeof bytes);
    EXPECT_EQ(span.readU32(), 0x04030201u);
    EXPECT_EQ(span.readU32(), 0u); // three bytes left: 0, nothing consumed
    EXPECT_EQ(span.remaining, 3u);
    EXPECT_EQ(span.readU16(), 0x0605u);
    EXPECT_EQ(span.readU16(), 0u);
    EXPECT_EQ(span.readU8(), 0x07u);
    EXPECT_EQ(span.readU8(), 0u);
    EXPECT_TRUE(span.empty());
}

TEST(ByteSpan, SubSpanBeyondTheEndIsEmpty)
{
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    ByteSpan span(bytes, sizeof bytes);
    // An offset equal to the size is still inside: empty, but with a pointer. One further gives
    // null.
    EXPECT_EQ(span.subSpan(4).remaining, 0u);
    EXPECT_NE(span.subSpan(4).data, nullptr);
    ByteSpan beyond = span.subSpan(5);
    EXPECT_EQ(beyond.data, nullptr);
    EXPECT_EQ(beyond.remaining, 0u);
    EXPECT_EQ(beyond.readU32(), 0u);
    EXPECT_EQ(span.subSpan(1).readU16(), 0x0302u);
    EXPECT_EQ(span.prefix(2).remaining, 2u);
    EXPECT_EQ(span.prefix(9).remaining, 4u);
    // The failed skip must leave the span whole, or skipping all four bytes next would fail too.
    EXPECT_FALSE(span.skip(5));
    EXPECT_TRUE(span.skip(4));
}

} // namespace
