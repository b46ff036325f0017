// The check of a package's 7z header before the archive library reads it.
// This program runs with a cap on single allocations (see
// allocation_cap_defaults.cpp): a header that makes the library reserve a
// table of hundreds of megabytes aborts the program instead of passing.
#include "linker/package/seven_zip_header_check.h"

#include "framework/base/text_conversion.h"
#include "framework/model/package_desc.h"
#include "framework/model/pixel_format_policy.h"
#include "linker/linker.h"
#include "linker/package/memory_stream_source.h"
#include "linker/package/package_archive.h"
#include "tests/kit/qntar_writer.h"
#include "tests/linker/package/seven_zip_tool.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using TestKit::QntarWriter;

constexpr Korvane::PixelFormatPolicy kLoadPolicy{0x60F, 0};

void putLe(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::uint32_t crcOf(const Bytes& bytes) { return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))); }

// A 7z number: as many leading one bits in the first byte as bytes follow.
Bytes number(std::uint64_t value)
{
    Bytes out;
    int extra = 0;
    while (extra < 8 && value >= (std::uint64_t{1} << (7 * (extra + 1)))) {
        ++extra;
    }
    const auto ones = static_cast<std::uint8_t>(0xFF00u >> extra);
    const std::uint64_t high = extra < 8 ? value >> (8 * extra) : 0;
    out.push_back(static_cast<std::uint8_t>(ones | high));
    putLe(out, value, extra);
    return out;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An archive of the packed bytes followed by the header database, with
// both checksums right, so the library would read the header as it stands.
Bytes sevenZip(const Bytes& packed, const Bytes& database)
{
    Bytes start;
    putLe(start, packed.size(), 8);
    putLe(start, database.size(), 8);
    putLe(start, crcOf(database), 4);
    Bytes out = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
    putLe(out, crcOf(start), 4);
    return out + start + packed + database;
}

// Streams record of a compressed header: one packed stream of packedSize
// bytes at 0 and one folder of one coder giving unpackedSize bytes.
Bytes encodedHeader(std::uint64_t packedSize, const Bytes& coder, std::uint64_t unpackedSize)
{
    return Bytes{0x17, 0x06, 0x00, 0x01, 0x09} + number(packedSize) + Bytes{0x00, 0x07, 0x0B, 0x01, 0x00, 0x01} +
           coder + Bytes{0x0C} + number(unpackedSize) + Bytes{0x00, 0x00};
}

// The bytes as raw LZMA with its five property bytes in front.
Bytes lzmaOf(const Bytes& bytes, Bytes& properties)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 1);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    properties.assign(5, 0);
    lzma_properties_encode(&filters[0], properties.data());
    lzma_stream stream = LZMA_STREAM_INIT;
    Bytes out(bytes.size() + 1024);
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) {
        return {};
    }
    stream.next_in = bytes.data();
    stream.avail_in = bytes.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    while (lzma_code(&stream, LZMA_FINISH) == LZMA_OK) {
    }
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    return out;
}

bool fits(const Bytes& archive)
{
    MemoryStreamSource source(archive.data(), archive.size());
    return sevenZipHeaderFits(source);
}

// Opens the archive every way the plug-in does: the archive view, a link
// session from bytes and from the file, the description from bytes and from
// the file. True when each refuses it as a damaged package.
bool refusedEverywhere(const Bytes& archive, const SevenZipTool::ScratchFolder& folder, std::string& why)
{
    bool refused = true;
    auto expect = [&](bool condition, const char* what) {
        if (!condition) {
            refused = false;
            why += std::string(what) + " accepted it; ";
        }
    };
    expect(!fits(archive), "the check");
    expect(!PackageArchive(archive.data(), archive.size()).isOpen(), "the archive view");

    folder.write("hostile.qntar", archive);
    const std::string path = (folder.path() / "hostile.qntar").string();
    LinkerSetup* setup = nullptr;
    LinkSession* session = nullptr;
    if (linkerSetupCreate(&setup, 0x10003, 0) != LinkResult::kOk || linkSessionCreate(&session, setup) != LinkResult::kOk) {
        why += "no session; ";
        return false;
    }
    expect(linkSessionAddBuffer(session, archive.data(), archive.size()) == LinkResult::kArchiveUnreadable,
           "linkSessionAddBuffer");
    expect(linkSessionAddFile(session, path.c_str()) == LinkResult::kArchiveUnreadable, "linkSessionAddFile");
    linkSessionDestroy(session);
    linkerSetupDestroy(setup);

    const Korvane::PackageDesc fromBytes(archive.data(), archive.size(), kLoadPolicy);
    expect(fromBytes.linkData() == nullptr && fromBytes.graphDescs().empty(), "the description from bytes");
    const auto widePath = Korvane::Details::utf8ToWide(path);
    const Korvane::PackageDesc fromFile(widePath.c_str(), kLoadPolicy);
    expect(fromFile.linkData() == nullptr && fromFile.graphDescs().empty(), "the description from the file");
    return refused;
}

Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

constexpr std::uint64_t kHundredMillion = 100000000; // the library's own limit for most counts

TEST(SevenZipHeaderCheck, ArchivesOfTheWriterAnd7zzFit)
{
    const QntarWriter writer = QntarWriter()
                                   .file("assemblies/a/g.qntasm", std::string(3000, 'x'))
                                   .file("assemblies/a/empty.bin", "")
                                   .folder("assemblies/b")
                                   .file("b.txt", "text");
    for (const auto compression : {QntarWriter::Compression::Store, QntarWriter::Compression::Lzma2}) {
        const Bytes archive = writer.build(compression);
        EXPECT_TRUE(fits(archive));
        EXPECT_TRUE(PackageArchive(archive.data(), archive.size()).isOpen());
    }

    REQUIRE_SEVEN_ZIP();
    SevenZipTool::ScratchFolder folder;
    folder.write("assemblies/content/0000/g.qntasm", Bytes(5000, 7));
    folder.write("assemblies/content/0000/g.xml", Bytes(300, 'x'));
    folder.write("assemblies/content/0000/empty.bin", {});
    folder.write("assemblies/content/0001/other.bin", Bytes(70000, 3));
    // Compressed headers (LZMA, the default), plain ones, several folders,
    // stored data, times and attributes.
    for (const char* switches : {"-m0=lzma2 -mf=BCJ -ms=on", "-mhc=off", "-m0=copy", "-ms=off -mtc=on -mta=on",
                                 "-mhc=off -ms=off -m0=lzma"}) {
        const Bytes archive = SevenZipTool::archive(folder, switches, "assemblies");
        ASSERT_FALSE(archive.empty()) << switches;
        EXPECT_TRUE(fits(archive)) << switches;
        PackageArchive opened(archive.data(), archive.size());
        EXPECT_TRUE(opened.isOpen()) << switches;
        EXPECT_EQ(opened.entryCount(), 8u) << switches;
        std::filesystem::remove(folder.path() / "out.qntar");
    }
}

// One archive per count the library reserves a table for before it knows
// the header holds what the count says. Each is refused, and none reaches
// the library: the allocation cap would abort the program.
TEST(SevenZipHeaderCheck, CountsTheHeaderCannotDescribeAreRefusedBeforeAnyReservation)
{
    const Bytes big = number(kHundredMillion);
    // One stored byte as a pack stream and folder, for the counts behind them.
    const Bytes streams = Bytes{0x06, 0x00, 0x01, 0x09, 0x01, 0x00, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x01, 0x00, 0x0C, 0x01, 0x00};
    Bytes lzmaProperties;
    const Bytes hostileFiles = Bytes{0x01, 0x05} + number(74645601) + Bytes{0x00};
    const Bytes lzmaFiles = lzmaOf(hostileFiles, lzmaProperties);
    ASSERT_FALSE(lzmaFiles.empty());

    struct Case {
        const char* what;
        Bytes archive;
    };
    const Case cases[] = {
        // Found by fuzzing: a files count of 74,645,601 in a 6-byte header.
        {"files with nothing after them",
         fromHex("377abcaf271c000341334d6708000000000000000600000000000000caffabed0100033c6c2f3e000105e4610073")},
        {"files beyond the streams and a few empty-stream bits",
         sevenZip({0xAA}, Bytes{0x01, 0x04} + streams + Bytes{0x00, 0x05} + number(10000000) +
                              Bytes{0x0E, 0x02, 0xFF, 0xFF, 0x00, 0x00})},
        {"pack streams", sevenZip({}, Bytes{0x01, 0x04, 0x06, 0x00} + big + Bytes{0x09, 0x01, 0x01, 0x00, 0x00, 0x00})},
        {"folders", sevenZip({}, Bytes{0x01, 0x04, 0x07, 0x0B} + big + Bytes{0x00, 0x01, 0x01, 0x00, 0x0C, 0x01, 0x00})},
        {"a coder's input streams",
         sevenZip({0xAA}, Bytes{0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 0x01, 0x00, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x11, 0x21} +
                              big + Bytes{0x01, 0x0C, 0x01, 0x00, 0x00, 0x00})},
        {"sub-streams", sevenZip({0xAA}, Bytes{0x01, 0x04} + streams + Bytes{0x08, 0x0D} + big + Bytes{0x00, 0x00, 0x00})},
        {"sub-streams with a few sizes",
         sevenZip({0xAA}, Bytes{0x01, 0x04} + streams + Bytes{0x08, 0x0D} + big + Bytes{0x09, 0x01, 0x01, 0x00, 0x00, 0x00})},
        // Per-file properties whose sizes run past the header: names,
        // empty-stream bits, times.
        {"a names property", sevenZip({0xAA}, Bytes{0x01, 0x04} + streams + Bytes{0x00, 0x05, 0x01, 0x11} + big +
                                                  Bytes{0x00, 0x61, 0x00, 0x00, 0x00, 0x00})},
        {"an empty-stream property",
         sevenZip({0xAA}, Bytes{0x01, 0x04} + streams + Bytes{0x00, 0x05, 0x01, 0x0E} + big + Bytes{0x00, 0x00, 0x00})},
        {"a times property",
         sevenZip({0xAA}, Bytes{0x01, 0x04} + streams + Bytes{0x00, 0x05, 0x01, 0x14} + big + Bytes{0x01, 0x00, 0x00})},
        {"files behind a stored header",
         sevenZip(hostileFiles, encodedHeader(hostileFiles.size(), {0x01, 0x00}, hostileFiles.size()))},
        {"files behind an LZMA header",
         sevenZip(lzmaFiles, encodedHeader(lzmaFiles.size(), Bytes{0x23, 0x03, 0x01, 0x01, 0x05} + lzmaProperties,
                                           hostileFiles.size()))},
        {"a stored header claiming more bytes than it has",
         sevenZip(hostileFiles, encodedHeader(hostileFiles.size(), {0x01, 0x00}, std::uint64_t{1} << 40))},
    };
    SevenZipTool::ScratchFolder folder;
    for (const Case& c : cases) {
        std::string why;
        EXPECT_TRUE(refusedEverywhere(c.archive, folder, why)) << c.what << ": " << why;
    }
}

TEST(SevenZipHeaderCheck, HeadersThatCannotBeReadOrPlacedAreRefused)
{
    // One empty file named "a".
    const Bytes header = Bytes{0x01, 0x05, 0x01, 0x0E, 0x01, 0x80, 0x11, 0x05, 0x00, 0x61, 0x00, 0x00, 0x00, 0x00};
    const Bytes good = sevenZip({}, header);
    EXPECT_TRUE(fits(good));
    // Properties past the count are stepped over by their sizes, whatever
    // their layout: attributes defined for one of two empty files.
    EXPECT_TRUE(fits(sevenZip({}, Bytes{0x01, 0x05, 0x02, 0x0E, 0x01, 0xC0, 0x15, 0x07, 0x00, 0x80, 0x00, 0x20, 0x00,
                                        0x00, 0x00, 0x00, 0x00})));
    // A stub program in front: the library would search for the archive.
    EXPECT_FALSE(fits(Bytes{'M', 'Z'} + good));
    // A header lying beyond the archive's end.
    Bytes beyond = good;
    beyond[20] = 0x40;
    EXPECT_FALSE(fits(beyond));
    // Cut short, a name shorter than the files need, a compressed header of
    // a coder it is not decoded with, and of a second header behind it.
    EXPECT_FALSE(fits(sevenZip({}, Bytes(header.begin(), header.end() - 3))));
    EXPECT_FALSE(fits(sevenZip({}, Bytes{0x01, 0x05, 0x02, 0x0E, 0x01, 0xC0, 0x11, 0x05, 0x00, 0x61, 0x00, 0x00, 0x00, 0x00})));
    EXPECT_FALSE(fits(sevenZip(header, encodedHeader(header.size(), {0x01, 0x05}, header.size()))));
    EXPECT_FALSE(fits(sevenZip(Bytes{0x17}, encodedHeader(1, {0x01, 0x00}, 1))));
    EXPECT_TRUE(fits(sevenZip(header, encodedHeader(header.size(), {0x01, 0x00}, header.size()))));
    // Too short to be anything, or without entries: the library decides.
    EXPECT_TRUE(fits(Bytes{'7', 'z'}));
    EXPECT_TRUE(fits(sevenZip({}, {})));
}

} // namespace
