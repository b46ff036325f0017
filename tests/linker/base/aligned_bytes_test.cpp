#include "linker/base/aligned_bytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool aligned64(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; }

TEST(AlignedBytes, ResizeKeepsContentsAndAddressWhileNotGrowing)
{
    AlignedBytes bytes;
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(bytes.data(), nullptr);

    bytes.resize(10);
    ASSERT_NE(bytes.data(), nullptr);
    EXPECT_TRUE(aligned64(bytes.data()));
    std::memcpy(bytes.data(), "0123456789", 10);

    // Growth moves to a new aligned block and keeps the old bytes.
    bytes.resize(1000);
    EXPECT_EQ(bytes.size(), 1000u);
    EXPECT_TRUE(aligned64(bytes.data()));
    EXPECT_EQ(std::memcmp(bytes.data(), "0123456789", 10), 0);

    // Shrinking keeps the storage and the first bytes.
    const std::uint8_t* block = bytes.data();
    bytes.resize(4);
    EXPECT_EQ(bytes.size(), 4u);
    EXPECT_EQ(bytes.data(), block);
    EXPECT_EQ(std::memcmp(bytes.data(), "0123", 4), 0);

    // Equal size: nothing moves.
    bytes.resize(4);
    EXPECT_EQ(bytes.data(), block);

    // Growing again within the block's capacity keeps the block; only
    // growth past it moves.
    EXPECT_EQ(bytes.capacity(), 1000u);
    bytes.resize(8);
    EXPECT_EQ(bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), "0123", 4), 0);
    bytes.resize(1000);
    EXPECT_EQ(bytes.data(), block);
    bytes.resize(1001);
    EXPECT_EQ(bytes.capacity(), 1001u);
    EXPECT_EQ(std::memcmp(bytes.data(), "0123", 4), 0);
}

TEST(AlignedBytes, MoveHandsTheBlockOver)
{
    AlignedBytes source;
    source.resize(3);
    std::memcpy(source.data(), "abc", 3);
    const std::uint8_t* block = source.data();

    AlignedBytes target(std::move(source));
    EXPECT_EQ(target.data(), block);
    EXPECT_EQ(target.size(), 3u);
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(source.size(), 0u);
    // A moved-from block has no room left: growing it allocates.
    EXPECT_EQ(source.capacity(), 0u);
    source.resize(2);
    EXPECT_NE(source.data(), nullptr);

    AlignedBytes other;
    other.resize(5);
    other = std::move(target);
    EXPECT_EQ(other.data(), block);
    EXPECT_EQ(other.capacity(), 3u);
    EXPECT_TRUE(target.empty());
    EXPECT_EQ(target.capacity(), 0u);
}

TEST(AlignedBytes, ImpossibleGrowthLeavesAnEmptyBlockInsteadOfALie)
{
    AlignedBytes bytes;
    bytes.resize(16);
    bytes.resize(~std::uint64_t {0});
    EXPECT_EQ(bytes.size(), 0u);
}

} // namespace
