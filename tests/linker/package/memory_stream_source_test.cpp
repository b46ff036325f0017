/*
 * Runs a stream source over a small block in memory and checks that reads, views and seeks share
 * one position that stays within the block. Sizes and offsets are passed by reference: the caller
 * puts in a request and gets back what was really done.
 */
#include "linker/package/memory_stream_source.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MemoryStreamSource, ReadsAreClampedToWhatIsLeft)
{
    const char bytes[] = "abcdefgh";
    MemoryStreamSource source(bytes, 8);
    char buffer[16] = {};
    std::size_t n = 0;
    EXPECT_TRUE(source.read(buffer, n));
    EXPECT_EQ(n, 0u);
    n = 3;
    source.read(buffer, n);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);
    // Three of the 8 bytes are gone, so a request for 16 is cut to 5. At the end the count becomes
    // 0.
    n = 16;
    source.read(buffer, n);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(std::memcmp(buffer, "defgh", 5), 0);
    n = 4;
    source.read(buffer, n);
    EXPECT_EQ(n, 0u);
}

TEST(MemoryStreamSource, ViewsHandOutTheRestInPlace)
{
    const char bytes[] = "abcdefgh";
    MemoryStreamSource source(bytes, 8);
    std::int64_t start = 2;
    source.seek(start, MemoryStreamSource::kBegin);
    const void* block = nullptr;
    std::size_t n = 0;
    EXPECT_TRUE(source.view(block, n));
    // The pointer lies inside the caller's array, so a view copies nothing.
    EXPECT_EQ(block, bytes + 2);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(source.position(), 8u);
    EXPECT_TRUE(source.view(block, n));
    EXPECT_EQ(n, 0u);
}

TEST(MemoryStreamSource, SeekOriginsClampToTheBlock)
{
    const char bytes[10] = {};
    MemoryStreamSource source(bytes, 10);
    struct SeekCase {
        std::int64_t start, offset;
        int origin;
        std::int64_t expected;
    } cases[] = {
        {0, 4, 0, 4},   {0, 40, 0, 10},  {0, -3, 0, 0}, {6, 3, 1, 9},  {6, 30, 1, 10},
        {6, -9, 1, 0},  {6, 0, 2, 10},   {6, 4, 2, 6},  {6, -4, 2, 10}, {6, 99, 2, 0},
        {6, 2, 7, 6},   {6, INT64_MAX, 1, 10}, {6, INT64_MIN, 2, 10},
    };
    // Origin 2 subtracts the offset from the end: 4 gives 10 - 4 = 6, and -4 would give 14, so it
    // clamps to 10. The unknown origin 7 leaves the position at 6. The INT64 extremes must clamp
    // to 10 without wrapping round.
    for (const SeekCase& c : cases) {
        std::int64_t start = c.start;
        source.seek(start, MemoryStreamSource::kBegin);
        std::int64_t offset = c.offset;
        EXPECT_TRUE(source.seek(offset, c.origin));
        EXPECT_EQ(offset, c.expected) << c.start << " " << c.offset << " " << c.origin;
        EXPECT_EQ(source.position(), static_cast<std::uint64_t>(c.expected));
    }
}

} // namespace
