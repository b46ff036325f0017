#include "linker/package/page_prefetcher.h"

#include "linker/base/aligned_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

std::uint8_t patternAt(std::uint64_t i, std::uint32_t round) { return static_cast<std::uint8_t>((i * 131u) ^ round); }

// The prefetch runs over pages already written and over pages the owner
// writes at the same time; it must leave every written byte as it is.
TEST(PagePrefetcher, PagesBroughtInKeepTheBytesWrittenBeforeAndMeanwhile)
{
    constexpr std::uint64_t kSize = std::uint64_t{12} << 20;
    PagePrefetcher prefetcher;
    for (std::uint32_t round = 0; round < 2; ++round) {
        AlignedBytes block;
        block.resize(kSize);
        ASSERT_EQ(block.size(), kSize);
        for (std::uint64_t i = 0; i < kSize / 4; ++i) {
            block.data()[i] = patternAt(i, round);
        }
        prefetcher.prefetch(block.data(), kSize / 2);
        // A second range waits for the first.
        prefetcher.prefetch(block.data() + kSize / 2, kSize / 2);
        for (std::uint64_t i = kSize / 4; i < kSize; ++i) {
            block.data()[i] = patternAt(i, round);
        }
        prefetcher.wait();
        std::uint64_t wrong = 0;
        for (std::uint64_t i = 0; i < kSize; ++i) {
            wrong += block.data()[i] != patternAt(i, round);
        }
        EXPECT_EQ(wrong, 0u) << round;
    }
    PagePrefetcher unused; // never started: nothing to join
    unused.wait();
}

} // namespace
