#include "linker/package/package_archive.h"

#include "tests/kit/qntar_writer.h"
#include "tests/linker/package/seven_zip_tool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<std::uint8_t>;
using TestKit::QntarWriter;

std::u16string nameOf(const PackageArchive& archive, std::uint32_t index)
{
    LinkerU16String name;
    EXPECT_TRUE(archive.entryName(index, name));
    return std::u16string(name.begin(), name.end());
}

Bytes extracted(PackageArchive& archive, std::uint32_t index)
{
    AlignedBytes out;
    EXPECT_TRUE(archive.extract(index, out)) << index;
    return Bytes(out.data(), out.data() + out.size());
}

Bytes patterned(std::size_t size, std::uint32_t seed)
{
    Bytes bytes(size);
    for (std::uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

TEST(PackageArchive, ListsEntriesInArchiveOrderAndExtractsAnyIndex)
{
    const Bytes bigBytes = patterned(3 << 20, 7); // incompressible, several read blocks
    const Bytes archiveBytes = QntarWriter()
                                   .folder("assemblies")
                                   .file("assemblies/one.txt", "first entry")
                                   .file("assemblies/empty.bin", Bytes())
                                   .file("big.bin", bigBytes)
                                   .file("last.txt", "last")
                                   .build(QntarWriter::Compression::Store);
    ASSERT_FALSE(archiveBytes.empty());
    PackageArchive archive(archiveBytes.data(), archiveBytes.size());
    ASSERT_TRUE(archive.isOpen());
    ASSERT_EQ(archive.entryCount(), 5u);
    // The writer stores entries with data first, in insertion order, then
    // the folders and empty files.
    EXPECT_EQ(nameOf(archive, 0), u"assemblies/one.txt");
    EXPECT_EQ(nameOf(archive, 1), u"big.bin");
    EXPECT_EQ(nameOf(archive, 2), u"last.txt");
    LinkerU16String unused;
    EXPECT_FALSE(archive.entryName(5, unused));

    std::uint32_t folder = 0, big = 0, empty = 0;
    ASSERT_TRUE(archive.findEntry(u"assemblies", folder)); // no trailing '/'
    ASSERT_TRUE(archive.findEntry(u"big.bin", big));
    ASSERT_TRUE(archive.findEntry(u"assemblies/empty.bin", empty));
    EXPECT_EQ(big, 1u);
    std::uint32_t index = 0;
    EXPECT_FALSE(archive.findEntry(u"BIG.bin", index));
    EXPECT_FALSE(archive.findEntry(u"assemblies/", index));

    // Backwards and repeated requests work too.
    EXPECT_EQ(extracted(archive, 2), Bytes({'l', 'a', 's', 't'}));
    EXPECT_EQ(extracted(archive, big), bigBytes);
    const std::string first = "first entry";
    EXPECT_EQ(extracted(archive, 0), Bytes(first.begin(), first.end()));
    EXPECT_EQ(extracted(archive, 0), Bytes(first.begin(), first.end()));
    EXPECT_TRUE(extracted(archive, folder).empty());
    EXPECT_TRUE(extracted(archive, empty).empty());

    AlignedBytes out;
    EXPECT_FALSE(archive.extract(5, out));

    archive.close();
    EXPECT_FALSE(archive.isOpen());
    EXPECT_EQ(archive.entryCount(), 0u);
}

TEST(PackageArchive, EmptyEntryLeavesTheBlockAloneAndALargeBlockIsReused)
{
    const Bytes longer = patterned(300, 5);
    const Bytes archiveBytes =
        QntarWriter().file("empty", Bytes()).file("four", "abcd").file("longer", longer).build();
    PackageArchive archive(archiveBytes.data(), archiveBytes.size());
    ASSERT_TRUE(archive.isOpen());
    std::uint32_t empty = 0, four = 0;
    ASSERT_TRUE(archive.findEntry(u"empty", empty));
    ASSERT_TRUE(archive.findEntry(u"four", four));
    AlignedBytes out;
    out.resize(16);
    std::memset(out.data(), 'x', 16);
    const std::uint8_t* block = out.data();
    EXPECT_TRUE(archive.extract(empty, out));
    EXPECT_EQ(out.size(), 16u);
    EXPECT_EQ(out.data()[0], 'x');
    EXPECT_TRUE(archive.extract(four, out));
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(out.data(), block);
    EXPECT_EQ(std::memcmp(out.data(), "abcd", 4), 0);

    // A block too small for the next entry is replaced, and only that
    // entry's bytes are in it.
    std::uint32_t longerIndex = 0;
    ASSERT_TRUE(archive.findEntry(u"longer", longerIndex));
    std::uint64_t length = 0;
    ASSERT_TRUE(archive.extractInto(longerIndex, out, length));
    ASSERT_EQ(length, longer.size());
    ASSERT_GE(out.size(), longer.size());
    EXPECT_EQ(Bytes(out.data(), out.data() + length), longer);
}

TEST(PackageArchive, UnreadableArchivesAreNotOpen)
{
    const Bytes good = QntarWriter().file("a/b.txt", "some text that is long enough").build();
    Bytes garbage = {'7', 'z'};
    const std::string tail = "garbage that is no archive at all";
    garbage.insert(garbage.end(), tail.begin(), tail.end());
    const Bytes truncated(good.begin(), good.end() - 20);
    const Bytes cases[] = {garbage, truncated, Bytes(good.begin(), good.begin() + 32), Bytes()};
    for (const Bytes& bytes : cases) {
        PackageArchive archive(bytes.data(), bytes.size());
        EXPECT_FALSE(archive.isOpen()) << bytes.size();
        EXPECT_EQ(archive.entryCount(), 0u);
        AlignedBytes out;
        EXPECT_FALSE(archive.extract(0, out));
    }
}

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

// The start header's next-header size is read before the library checks it
// against the archive, and a huge one made it allocate that much.
TEST(PackageArchive, HeaderDatabaseBeyondTheArchiveIsNotOpened)
{
    Bytes bytes = QntarWriter().file("a.txt", "text").build();
    ASSERT_GT(bytes.size(), 32u);
    const std::uint64_t huge = 0x0100000000000000ull;
    for (int i = 0; i < 8; ++i) {
        bytes[20 + i] = static_cast<std::uint8_t>(huge >> (8 * i));
    }
    const std::uint32_t crc = crc32(bytes.data() + 12, 20);
    for (int i = 0; i < 4; ++i) {
        bytes[8 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    PackageArchive archive(bytes.data(), bytes.size());
    EXPECT_FALSE(archive.isOpen());
}

TEST(PackageArchive, CorruptedEntryFailsToExtract)
{
    const std::string text = "stored bytes whose checksum will not match";
    Bytes bytes = QntarWriter().file("entry.txt", text).build(QntarWriter::Compression::Store);
    // Stored data starts right after the 32-byte signature header.
    ASSERT_EQ(std::memcmp(bytes.data() + 32, text.data(), text.size()), 0);
    bytes[40] ^= 0x20;
    PackageArchive archive(bytes.data(), bytes.size());
    ASSERT_TRUE(archive.isOpen());
    AlignedBytes out;
    EXPECT_FALSE(archive.extract(0, out));
}

TEST(PackageArchive, ReadsNamesBeyondAsciiFromTheOutsideTool)
{
    REQUIRE_SEVEN_ZIP();
    SevenZipTool::ScratchFolder folder;
    folder.write("d\xC3\xA9j\xC3\xA0/\xE6\x9D\x90\xE8\xB3\xAA.txt", {'o', 'k'});
    const Bytes bytes = SevenZipTool::archive(folder, "-m0=lzma2", "'d\xC3\xA9j\xC3\xA0'");
    ASSERT_FALSE(bytes.empty());
    PackageArchive archive(bytes.data(), bytes.size());
    ASSERT_TRUE(archive.isOpen());
    std::uint32_t index = 0;
    ASSERT_TRUE(archive.findEntry(u"d\u00E9j\u00E0/\u6750\u8CEA.txt", index));
    EXPECT_EQ(extracted(archive, index), Bytes({'o', 'k'}));
    EXPECT_TRUE(archive.findEntry(u"d\u00E9j\u00E0", index));
}

} // namespace
