/*
 * Fills a version record and checks its raw bytes at fixed offsets, then its two string pointers,
 * so a moved or resized field fails the test.
 */
#include "linker/linker_version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(LinkerVersionTest, RecordBytes)
{
    unsigned char bytes[sizeof(LinkerVersionRecord)];
    // With this fill, bytes the call leaves alone differ from zeros it writes.
    std::memset(bytes, 0xAB, sizeof bytes);
    LinkerVersionRecord record;
    std::memcpy(&record, bytes, sizeof bytes);
    linkerGetVersionRecord(&record);
    std::memcpy(bytes, &record, sizeof bytes);

    // Three little-endian 32-bit words, 9, 6 and 1, then four untouched fill bytes.
    const unsigned char numbers[] = { 9, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 0, 0xAB, 0xAB, 0xAB, 0xAB };
    EXPECT_EQ(std::memcmp(bytes, numbers, sizeof numbers), 0) << "the word at 12 is left as it was";
    const unsigned char hash[] = { 0x07, 0xD0, 0xA9, 0xA9 };
    EXPECT_EQ(std::memcmp(bytes + 32, hash, sizeof hash), 0);

    ASSERT_NE(record.text, nullptr);
    EXPECT_STREQ(record.text, "");
    ASSERT_NE(record.buildDate, nullptr);
    EXPECT_EQ(std::string(record.buildDate).size(), 11u) << "\"Mmm dd yyyy\"";

    linkerGetVersionRecord(nullptr);
}

} // namespace
