// The output cache files: their size and names, the folders made when a path
// is asked for, a write read back, a clone reading its source's files until it
// commits its own cache GUID, and the files the reader refuses.
#include "output_node_fixture.h"

#include "plugin/core/output_cache.h"

#include <fstream>

namespace {

using namespace Zel::Max;
using NodeTest::EngineImage;

// Checks the cache through the files on disk as well as through its own calls. A test describes
// its outputs, then calls Instance and CreateMaps in that order. A render result copied with true
// as second argument leaves a file, if its format is one the cache stores; GetOutputCachePath
// tells where, and ReadOutputCache loads it again. Paths come with backslashes, so FileSize turns
// them into slashes before asking std::filesystem, and gives 0 where no file exists. Header builds
// the leading bytes by hand, so a test can put a wrong value into a single field.
std::uint64_t FileSize(const MSTR& path)
{
    std::string narrow(path.str().begin(), path.str().end());
    for (char& c : narrow) {
        if (c == '\\') {
            c = '/';
        }
    }
    return std::filesystem::exists(narrow) ? std::filesystem::file_size(narrow) : 0;
}

// Lays out 14 packed bytes: version at 0, width at 4, height at 6, format at 8, channel order at 9
// and the pixel byte count at 10. The fields are copied one at a time because a struct would get
// padding before the count, which isn't on a 4-byte boundary.
std::vector<std::uint8_t> Header(std::uint32_t version, std::uint16_t width, std::uint16_t height,
                                 std::uint8_t format, std::uint32_t count)
{
    std::vector<std::uint8_t> bytes(14);
    std::memcpy(bytes.data(), &version, 4);
    std::memcpy(bytes.data() + 4, &width, 2);
    std::memcpy(bytes.data() + 6, &height, 2);
    bytes[8] = format;
    bytes[9] = 0xE4;
    std::memcpy(bytes.data() + 10, &count, 4);
    return bytes;
}

class OutputCacheTest : public NodeTest::OutputNodeFixture {};

TEST_F(OutputCacheTest, FilesHoldTheHeaderAndThePixelsOfTheSizeRuleUnderTheOutputsUid)
{
    // The largest 32-bit uid: the file name must show it unsigned, as 4294967295 and not -1.
    AddOutput(4294967295u, "Base Color", 0x00, 1);
    AddOutput(5, "Height", 0x4C, 10);
    AddOutput(6, "Colour", 0x40, 3);
    Instance();
    CreateMaps();
    const std::uint8_t formats[] = {0x00, 0x4C, 0x40};
    // The 14 header bytes plus 512 * 256 = 131072 pixels, at 4 bytes each for the first two
    // formats and 16 for the last.
    const std::uint64_t sizes[] = {14 + 524288, 14 + 524288, 14 + 2097152};
    for (std::size_t i = 0; i < 3; ++i) {
        EngineImage image(512, 256, formats[i], formats[i] == 0x40 ? 16 : 4);
        Map(i)->CopyRenderResultToBitmap(image.texture, true);
        const MSTR path = GetOutputCache()->GetOutputCachePath(*Map(i));
        EXPECT_EQ(FileSize(path), sizes[i]) << i;
    }
    const std::u16string first = GetOutputCache()->GetOutputCachePath(*Map(0)).str();
    const std::u16string guid = node_->GetUniqueIDText().str();
    // The GUID text is in braces; substr(1, 36) keeps the 32 digits and 4 hyphens between them.
    const std::u16string expected = u"\\QuintariaCache\\" + guid.substr(1, 36) + u"\\4294967295.quintariacache";
    // Must hold before the next line, where a shorter path would make the unsigned subtraction
    // wrap and substr throw. The part in front of the suffix depends on the temporary root and
    // isn't compared.
    ASSERT_GE(first.size(), expected.size());
    EXPECT_EQ(first.substr(first.size() - expected.size()), expected);
}

TEST_F(OutputCacheTest, AskingWhetherAFileExistsCreatesBothFolders)
{
    AddOutput(9, "Base Color", 0x00, 1);
    Instance();
    CreateMaps();
    MSTR path;
    // Nothing has been rendered, so the answer is false, yet the call fills the empty path and
    // makes the folders checked below.
    EXPECT_FALSE(GetOutputCache()->OutputCacheExists(instance_->outputs()[0], &path));
    EXPECT_FALSE(path.isNull());
    const std::string guid(node_->GetUniqueIDText().str().begin() + 1, node_->GetUniqueIDText().str().end() - 1);
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "images" / "QuintariaCache"));
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "images" / "QuintariaCache" / guid));
    // A path already given is kept.
    MSTR given(u"kept");
    GetOutputCache()->OutputCacheExists(instance_->outputs()[0], &given);
    EXPECT_EQ(given.str(), u"kept");
    EXPECT_FALSE(GetOutputCache()->ReadOutputCache(*Map(0)));
}

TEST_F(OutputCacheTest, AWriteReadBackGivesTheSamePixelsAndACloneReadsItsSourcesFilesUntilItCommits)
{
    AddOutput(9, "Base Color", 0x10, 1);
    Instance();
    CreateMaps();
    EngineImage image(3, 2, 0x10, 8);
    for (std::size_t i = 0; i < 6; ++i) {
        // Four 16-bit values make up the 8 bytes of a pixel. Each channel has its own range, so
        // swapped channels or shifted pixels would show.
        image.Set<std::uint16_t>(i, {std::uint16_t(1000 * i), std::uint16_t(500 + i), std::uint16_t(65535 - i), 7});
    }
    Map(0)->CopyRenderResultToBitmap(image.texture, true);

    // A clone starts with its source's cache GUID.
    RemapDir* remap = NewRemapDir();
    auto* clone = static_cast<Nodes::GraphNode*>(static_cast<Texmap*>(remap->CloneRef(node_)));
    // Released before the assertion, so a failed clone doesn't leak the remap directory.
    remap->DeleteThis();
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->GetUniqueIDText().str(), node_->GetUniqueIDText().str());
    // Does for the clone what Instance and CreateMaps do for node_, as those two work on node_
    // alone. The handle ties the graph instance to the clone.
    auto cloneInstance = graph_.instance();
    cloneInstance->setUserData(Animatable::GetHandleByAnim(clone));
    clone->GetGraphInstances().push_back(cloneInstance);
    Nodes::OutputNode* copy = clone->CreateOutputNode(cloneInstance->outputs()[0]);
    ASSERT_NE(copy, nullptr);
    clone->GetOutputNodes().push_back(copy);
    EXPECT_EQ(GetOutputCache()->GetOutputCachePath(*copy).str(), GetOutputCache()->GetOutputCachePath(*Map(0)).str());
    ASSERT_TRUE(GetOutputCache()->ReadOutputCache(*copy));
    ASSERT_NE(copy->GetBitmap(0), nullptr);
    EXPECT_EQ(copy->GetBitmap(0)->Width(), 3);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            BMM_Color_64 written;
            BMM_Color_64 read;
            Map(0)->GetBitmap(0)->GetPixels(x, y, 1, &written);
            copy->GetBitmap(0)->GetPixels(x, y, 1, &read);
            EXPECT_EQ(read, written);
            // Compares with the number put in, not just with the other bitmap: x 2, y 1 is pixel 5
            // and must read 5000.
            EXPECT_EQ(read.r, 1000 * (y * 3 + x));
        }
    }
    // A read is not written back; the clone's first write goes under its own GUID.
    EXPECT_EQ(std::memcmp(&clone->GetCacheID(), &node_->GetUniqueID(), sizeof(GUID)), 0);
    copy->CopyRenderResultToBitmap(image.texture, true);
    // Asked for again after the write, since the path follows the cache GUID, which that write has
    // just changed.
    const std::u16string own = GetOutputCache()->GetOutputCachePath(*copy).str();
    EXPECT_NE(own.find(clone->GetUniqueIDText().str().substr(1, 36)), std::u16string::npos);
    // 14 bytes would be a header without pixels.
    EXPECT_GT(FileSize(MSTR(own)), 14u);
    EXPECT_EQ(std::memcmp(&clone->GetCacheID(), &clone->GetUniqueID(), sizeof(GUID)), 0);
    // TearDown deletes node_ but knows nothing of the clone.
    clone->DeleteMe();
}

TEST_F(OutputCacheTest, TheReaderRefusesFilesThatDoNotHoldWhatTheirHeaderSays)
{
    std::vector<std::uint8_t> pixels(2 * 2 * 4, 0x55);
    // Takes the header by value and appends up to 16 pixel bytes, all that the buffer holds.
    auto with = [&](std::vector<std::uint8_t> header, std::size_t pixelBytes) {
        header.insert(header.end(), pixels.begin(), pixels.begin() + std::ptrdiff_t(pixelBytes));
        return header;
    };
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool accepted;
    };
    const std::vector<std::uint8_t> good = with(Header(1, 2, 2, 0x00, 16), 16);
    // Each refused row departs from the good file in one respect. A 2 by 2 image at 4 bytes per
    // pixel needs a count of 16, so 8 is wrong although all the pixels are there. With width 0 the
    // count is 0 too, which leaves the empty size itself as the ground for refusal.
    const Row rows[] = {
        {"a good file", good, true},
        {"version 2", with(Header(2, 2, 2, 0x00, 16), 16), false},
        {"a cut header", std::vector<std::uint8_t>(good.begin(), good.begin() + 13), false},
        {"cut pixels", std::vector<std::uint8_t>(good.begin(), good.end() - 1), false},
        {"a count off the size rule", with(Header(1, 2, 2, 0x00, 8), 16), false},
        {"width 0", with(Header(1, 0, 2, 0x00, 0), 0), false},
        {"format 0x50", with(Header(1, 2, 2, 0x50, 16), 16), false},
        {"format 0x5C", with(Header(1, 2, 2, 0x5C, 16), 16), false},
    };
    AddOutput(9, "Base Color", 0x00, 1);
    Instance();
    CreateMaps();
    // std::ofstream makes no folders, so the path has to be asked for before the rows are written.
    MSTR path = GetOutputCache()->GetOutputCachePath(*Map(0));
    std::string narrow(path.str().begin(), path.str().end());
    for (char& c : narrow) {
        if (c == '\\') {
            c = '/';
        }
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OutputCacheRecord record;
        EXPECT_EQ(DecodeOutputCacheFile(row.bytes.data(), row.bytes.size(), record), row.accepted);
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the read below. Truncating matters because the 30-byte good file comes before
        // shorter ones.
        std::ofstream(narrow, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(row.bytes.data()), std::streamsize(row.bytes.size()));
        EXPECT_EQ(GetOutputCache()->ReadOutputCache(*Map(0)), row.accepted);
    }
    // Still the bitmap of the first row: the seven refused files after it left the map's image in
    // place.
    EXPECT_EQ(Map(0)->GetBitmap(0)->Width(), 2);
}

TEST_F(OutputCacheTest, AResultOutsideTheSixFormatsWritesNoFile)
{
    AddOutput(9, "Packed", 0x50, 1);
    Instance();
    CreateMaps();
    EngineImage image(4, 4, 0x50, 8);
    Map(0)->CopyRenderResultToBitmap(image.texture, true);
    EXPECT_EQ(FileSize(GetOutputCache()->GetOutputCachePath(*Map(0))), 0u);
    // Asks the encoder directly as well: for this format it gives no bytes, not a header alone.
    EXPECT_TRUE(EncodeOutputCacheFile(image.texture).empty());
}

} // namespace
