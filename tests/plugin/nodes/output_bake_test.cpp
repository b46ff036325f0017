// Baking a graph texture map's outputs into image files: the file names, the
// six extensions read back by outside readers (Qt, OpenEXR), separators in
// the names, two outputs with one label, and the arguments refused before
// anything is written.
#include "output_node_fixture.h"

#include "plugin/core/output_cache.h"
#include "tests/platform/maxsdk/exr_test_support.h"

#include <maxexceptions.h>

#include <QImage>

#include <fstream>

#include <set>

namespace {

using namespace Zel::Max;
using NodeTest::EngineImage;

// Fills a two-output node with known pixels, bakes it through the output cache and checks what
// lands on disk. MakeNodeWithTwoOutputs must run before Bake, since it gives both maps their
// bitmaps and creates folder_. Those bitmaps are then the reference for the files read back,
// because the engine images last for just one loop pass. Bake hands folder and extension on
// unchanged, so a refusal reaches the test as a MAXException. Wide turns path bytes into UTF-16
// units one by one, which holds for ASCII paths.
std::u16string Wide(const std::filesystem::path& path)
{
    const std::string text = path.string();
    return std::u16string(text.begin(), text.end());
}

// Lists one level, folders included, so a stray subfolder shows up too. Being a set, the result
// doesn't depend on the iterator's unspecified order. A missing folder makes the iterator throw.
std::set<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class OutputBakeTest : public NodeTest::OutputNodeFixture {
protected:
    // Node "M" with outputs A (a colour gradient) and B (a grey level),
    // both 8-bit RGBA from the engine, with alphas between 0 and 1 that
    // differ from pixel to pixel.
    void MakeNodeWithTwoOutputs(const char* labelA = "A", const char* labelB = "B")
    {
        AddOutput(100, labelA, 0x00, 1);
        AddOutput(101, labelB, 0x00, 3);
        Instance();
        CreateMaps();
        node_->SetName(MSTR(u"M"));
        for (std::size_t i = 0; i < 2; ++i) {
            EngineImage image(8, 4, 0x00, 4);
            for (std::size_t p = 0; p < 32; ++p) {
                // All values fit a byte without wrapping: with p up to 31, the first image runs
                // from 0 to 217 and the second from 200 down to 169. The alphas run from 40 to 195
                // and from 230 to 137, so they stay clear of 0 and 255.
                const auto level = static_cast<std::uint8_t>(i == 0 ? p * 7 : 200 - p);
                const auto alpha = static_cast<std::uint8_t>(i == 0 ? 40 + p * 5 : 230 - p * 3);
                image.Set<std::uint8_t>(p, {level, static_cast<std::uint8_t>(255 - level), static_cast<std::uint8_t>(p), alpha});
            }
            Map(i)->CopyRenderResultToBitmap(image.texture, false);
        }
        // The bake refuses a folder that doesn't exist, so it is made here. It lies under root_,
        // which TearDown removes.
        folder_ = root_ / "baked";
        std::filesystem::create_directories(folder_);
    }

    void Bake(const std::filesystem::path& folder, const char16_t* extension)
    {
        GetOutputCache()->BakeAllQuintariaOutputs(*node_, MSTR(Wide(folder)), MSTR(extension));
    }

    std::filesystem::path folder_;
};

TEST_F(OutputBakeTest, EachExtensionGivesOneFilePerOutputThatReadsBack)
{
    MakeNodeWithTwoOutputs();
    for (const char16_t* extension : {u".PNG", u".JPG", u".BMP", u".EXR", u".TGA", u".TIFF"}) {
        const std::string ext(extension, extension + std::char_traits<char16_t>::length(extension));
        SCOPED_TRACE(ext);
        Bake(folder_, extension);
        for (std::size_t i = 0; i < 2; ++i) {
            const std::filesystem::path file = folder_ / ("M_" + std::string(i == 0 ? "A" : "B") + ext);
            ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
            Bitmap* bitmap = Map(i)->GetBitmap(0);
            if (ext == ".EXR") {
                const ExrImage image = readExr(file);
                ASSERT_EQ(image.width, 8);
                ASSERT_EQ(image.height, 4);
                BMM_Color_fl pixel;
                bitmap->GetPixels(5, 2, 1, &pixel);
                // Channels are stored row by row, so pixel (5, 2) is at 2 * 8 + 5 = 21. The
                // tolerance is half an 8-bit step, about 0.002, so a value one level off fails.
                EXPECT_NEAR(image.channels.at("G")[2 * 8 + 5], pixel.g, 0.5f / 255.0f);
                // The bitmap's alpha is a channel of its own.
                ASSERT_EQ(image.channels.count("A"), 1u);
                for (std::size_t p = 0; p < 32; ++p) {
                    bitmap->GetPixels(int(p % 8), int(p / 8), 1, &pixel);
                    // Strictly between 0 and 1, so a channel filled with plain 0 or 1 couldn't
                    // match the bitmap by chance.
                    ASSERT_GT(pixel.a, 0.0f);
                    ASSERT_LT(pixel.a, 1.0f);
                    EXPECT_NEAR(image.channels.at("A")[p], pixel.a, 0.5f / 255.0f) << p;
                }
                continue;
            }
            if (ext == ".TGA") {
                // Qt reads no TGA of this kind: the header's size is checked.
                std::ifstream tga(file, std::ios::binary);
                // A TGA header is 18 bytes long, with width at bytes 12 and 13 and height at 14
                // and 15, low byte first. An 8 by 4 image gives 8, 0, 4, 0. A shorter file fails
                // the read.
                unsigned char header[18] = {};
                ASSERT_TRUE(tga.read(reinterpret_cast<char*>(header), sizeof header));
                EXPECT_EQ(header[12] | (header[13] << 8), 8);
                EXPECT_EQ(header[14] | (header[15] << 8), 4);
                continue;
            }
            QImage image(QString::fromStdString(file.string()));
            ASSERT_FALSE(image.isNull());
            ASSERT_EQ(image.width(), 8);
            ASSERT_EQ(image.height(), 4);
            // PNG and TIFF keep the alpha, JPEG and BMP are opaque.
            const bool withAlpha = ext == ".PNG" || ext == ".TIFF";
            EXPECT_EQ(image.hasAlphaChannel(), withAlpha);
            if (!withAlpha) {
                continue;
            }
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 8; ++x) {
                    BMM_Color_64 pixel;
                    bitmap->GetPixels(x, y, 1, &pixel);
                    const QRgb read = image.pixel(x, y);
                    ASSERT_NE(pixel.a >> 8, 0);
                    ASSERT_NE(pixel.a >> 8, 255);
                    // The bitmap gives 16-bit channels and the file holds 8-bit ones, so the high
                    // byte is compared: anything from 0x9100 to 0x91FF counts as 145. For TIFF the
                    // comparison ends with the alpha.
                    EXPECT_EQ(qAlpha(read), pixel.a >> 8) << x << "," << y;
                    if (ext == ".PNG") { // lossless and straight: every colour equals the bitmap's
                        EXPECT_EQ(qRed(read), pixel.r >> 8) << x << "," << y;
                        EXPECT_EQ(qGreen(read), pixel.g >> 8) << x << "," << y;
                        EXPECT_EQ(qBlue(read), pixel.b >> 8) << x << "," << y;
                    }
                }
            }
        }
    }
    // Six extensions times two outputs. A larger number would mean that a bake left something
    // beside its images.
    EXPECT_EQ(FilesIn(folder_).size(), 12u);
}

TEST_F(OutputBakeTest, SeparatorsInTheNamesBecomeHyphensAndTheLaterOfTwoLabelsStays)
{
    MakeNodeWithTwoOutputs("Same/Label", "Same/Label");
    // Replaces the name "M" before baking. Both kinds of slash turn into hyphens while the space
    // stays.
    node_->SetName(MSTR(u"a/b\\c d"));
    Bake(folder_, u".PNG");
    EXPECT_EQ(FilesIn(folder_), (std::set<std::string> {"a-b-c d_Same-Label.PNG"}));
    QImage image(QString::fromStdString((folder_ / "a-b-c d_Same-Label.PNG").string()));
    ASSERT_FALSE(image.isNull());
    BMM_Color_64 later;
    // Pixel (3, 1) is index 11, where the images' first values are 77 and 189, so the red value
    // tells which one stayed. Not every pixel would do: at index 25 both hold 175.
    Map(1)->GetBitmap(0)->GetPixels(3, 1, 1, &later);
    EXPECT_EQ(qRed(image.pixel(3, 1)), later.r >> 8);
}

TEST_F(OutputBakeTest, RefusedArgumentsGiveTheirTextsAndWriteNothing)
{
    MakeNodeWithTwoOutputs();
    const std::filesystem::path plainFile = root_ / "plain.txt";
    std::ofstream(plainFile) << "x";
    // Taken once the baked folder and plain.txt exist, so that the final comparison sees just what
    // the refused bakes add.
    const std::set<std::string> before = FilesIn(root_);
    const std::u16string badPath = u"Function: BakeAllQuintariaOutputs - Invalid Filepath passed to BakeAllQuintariaOutputs";
    const std::u16string badExtension =
        u"Function: BakeAllQuintariaOutputs - Invalid Image Extension type passed to BakeAllQuintariaOutputs - "
        u"Options are .PNG | .JPG | .BMP | .EXR | .TGA | .TIFF";
    struct Case {
        std::filesystem::path folder;
        const char16_t* extension;
        const std::u16string* text;
    };
    // Each row has one bad argument, so the expected text doesn't depend on which is checked
    // first. The extension must match exactly: lower case and the short ".TIF" are refused. A path
    // to an existing plain file counts as a bad folder.
    const Case cases[] = {
        {folder_, u".png", &badExtension},       {folder_, u".TIF", &badExtension},
        {folder_, u"", &badExtension},           {root_ / "missing", u".PNG", &badPath},
        {plainFile, u".PNG", &badPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        try {
            Bake(c.folder, c.extension);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const MAXException& e) {
            EXPECT_EQ(e.message.str(), *c.text);
            EXPECT_EQ(e.error_code, 0);
        }
    }
    // FilesIn doesn't look into subfolders, so folder_ needs a check of its own beside the one on
    // root_.
    EXPECT_TRUE(FilesIn(folder_).empty());
    EXPECT_FALSE(std::filesystem::exists(root_ / "missing"));
    EXPECT_EQ(FilesIn(root_), before);
}

} // namespace
