// Files written through Bitmap::OpenOutput / Write / Close, read back by
// outside readers: Qt for PNG, JPEG, BMP and TIFF, ImageMagick's `convert`
// for TGA (found on PATH; in CI, CI=true, a missing tool fails), OpenEXR
// for EXR.
#include <bitmap.h>

#include <QImage>

#include "bitmap_test_support.h"
#include "exr_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Widens byte by byte, which is enough for the ASCII paths used here.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Only the exact text "true" counts; an unset variable or another value such as "1" means a local
// run, where a missing tool skips the test.
bool inCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// The shell's own lookup exits with 0 when the name is found; its output is discarded, so the exit
// status alone decides.
bool convertAvailable() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// Gives each test a folder of its own and the steps they share: makeImage fills a bitmap, writeAs
// saves it, and an outside reader opens the file. The tests compare the file with what GetPixels
// returns from the same bitmap, not with colourAt, because a storage may round a colour, turn it
// grey or drop its alpha.
class MaxImageWriters : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep parallel runs and different tests out of each
        // other's folders.
        dir = std::filesystem::temp_directory_path() /
              ("max_writers_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Width and height differ, so swapped dimensions or a wrong row length show up.
    static constexpr int kWidth = 16, kHeight = 12;

    // Every pixel a different colour (8-bit levels), varying smoothly so
    // that JPEG keeps it closely.
    static BMM_Color_64 colourAt(int x, int y)
    {
        // Multiplying by 257 repeats the byte in both halves: 10 becomes 2570, or 0x0A0A, and
        // shifting right by 8 gives 10 back exactly. No level leaves the byte range: at the far
        // corner (15, 11) red is 235, green 225, blue 156 and alpha 244.
        auto level = [](int v) { return static_cast<WORD>(v * 257); };
        // Alpha between 0 and 1, for the storages that keep it.
        return {level(10 + x * 15), level(5 + y * 20), level(30 + x * 4 + y * 6), level(40 + x * 7 + y * 9)};
    }

    // Each pixel goes through PutPixels as a 16-bit colour, so the storage converts it to its own
    // format, whatever the type.
    BitmapPtr makeImage(int type)
    {
        BitmapPtr bitmap = makeBitmap(type, kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                BMM_Color_64 c = colourAt(x, y);
                bitmap->PutPixels(x, y, 1, &c);
            }
        }
        return bitmap;
    }

    // Writes the bitmap as the bake does; the result of Write.
    static BMMRES writeAs(Bitmap& bitmap, const std::filesystem::path& file)
    {
        // Starts from a copy of the storage's own info, so that the output describes the same
        // image and only the name differs.
        BitmapInfo info = bitmap.Storage()->bi;
        std::u16string name = wide(file.string());
        info.SetName(name.c_str());
        // The name must be set by now, because its extension decides which writer is opened.
        BMMRES opened = bitmap.OpenOutput(&info);
        // When opening fails, Write is not tried and the reason for the failure becomes the
        // result.
        BMMRES written = opened == BMMRES_SUCCESS ? bitmap.Write(&info, BMM_SINGLEFRAME) : opened;
        // Closed after a failed step too, and before returning, so that the callers read a file
        // that is no longer open for output.
        bitmap.Close(&info, 0);
        return written;
    }

    // The file's pixels as 8-bit RGB rows, through ImageMagick. The values
    // are taken as they are stored: ImageMagick reads EXR as linear and
    // would otherwise encode it as sRGB on the way out.
    static std::vector<unsigned char> convertToRgb8(const std::filesystem::path& file)
    {
        std::string command = "convert '" + file.string() + "' -set colorspace sRGB -depth 8 rgb:-";
        std::vector<unsigned char> bytes;
        // If the pipe can't be opened or the tool fails, the result is empty or short, so a caller
        // has to check the size before indexing.
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            unsigned char buffer[4096];
            std::size_t n;
            // A pipe may deliver fewer bytes than asked for; only a count of zero ends the loop.
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
                bytes.insert(bytes.end(), buffer, buffer + n);
            }
            ::pclose(pipe);
        }
        return bytes;
    }

    std::filesystem::path dir;
};

TEST_F(MaxImageWriters, QtFormatsReadBackWithThePixelsWritten)
{
    // PNG and TIFF keep the alpha of the storages that have one; BMP and
    // JPEG, and grey storages, read back opaque. The reader holds an 8-bit
    // TIFF with alpha premultiplied, so its colours are compared as colour x
    // alpha, to one step.
    struct Case {
        // The tolerance is in 8-bit steps: 0 for lossless files, 1 for rounding in premultiplied
        // colours and 12 for JPEG loss. Alpha says whether the reader must find an alpha channel.
        const char* file;
        int storageType;
        int tolerance;
        bool alpha;
        bool readPremultiplied = false;
    };
    // Upper and lower case extensions are mixed, since the choice of writer must not depend on
    // case.
    const Case cases[] = {
        {"a.PNG", BMM_TRUE_32, 0, true},
        {"b.png", BMM_TRUE_64, 0, true},
        {"c.BMP", BMM_TRUE_32, 0, false},
        {"d.TIFF", BMM_TRUE_32, 1, true, true},
        {"e.tif", BMM_FLOAT_RGBA_32, 0, true},
        {"f.JPG", BMM_TRUE_32, 12, false},
        {"g.jpeg", BMM_TRUE_64, 12, false},
        {"h.png", BMM_GRAY_8, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        BitmapPtr bitmap = makeImage(c.storageType);
        ASSERT_EQ(writeAs(*bitmap, dir / c.file), BMMRES_SUCCESS);
        QImage image(QString::fromStdString((dir / c.file).string()));
        // A null image ends the test here, before its pixels are read.
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.width(), kWidth);
        ASSERT_EQ(image.height(), kHeight);
        EXPECT_EQ(image.hasAlphaChannel(), c.alpha);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // What the storage holds, at 8 bits a channel.
                BMM_Color_64 stored;
                bitmap->GetPixels(x, y, 1, &stored);
                QColor read = image.pixelColor(x, y);
                // Scaling both sides brings the comparison down to the precision a premultiplied
                // pixel keeps. At (0, 0) alpha is 40, so the scale is about 0.157 and a difference
                // of 6 levels counts as 0.94, within one step.
                const double scale = c.readPremultiplied ? double(stored.a >> 8) / 255.0 : 1.0;
                EXPECT_NEAR(read.red() * scale, (stored.r >> 8) * scale, c.tolerance) << x << "," << y;
                EXPECT_NEAR(read.green() * scale, (stored.g >> 8) * scale, c.tolerance) << x << "," << y;
                EXPECT_NEAR(read.blue() * scale, (stored.b >> 8) * scale, c.tolerance) << x << "," << y;
                // Alpha gets no tolerance, not even for JPEG: a file without it must read as fully
                // opaque.
                EXPECT_EQ(read.alpha(), c.alpha ? stored.a >> 8 : 255) << x << "," << y;
            }
        }
    }
}

TEST_F(MaxImageWriters, SixteenBitPngKeepsSixteenBits)
{
    BitmapPtr bitmap = makeBitmap(BMM_TRUE_64, 1, 1);
    // Three channels have unequal high and low bytes, so a detour through 8 bits would show:
    // 0x1234 would come back as 0x1212.
    BMM_Color_64 c {0x1234, 0xABCD, 0x0101, 0x7F3A};
    bitmap->PutPixels(0, 0, 1, &c);
    ASSERT_EQ(writeAs(*bitmap, dir / "deep.png"), BMMRES_SUCCESS);
    QImage image(QString::fromStdString((dir / "deep.png").string()));
    // Four channels of 16 bits make 64; a file stored with 8 bits a channel would fail here
    // already.
    ASSERT_EQ(image.depth(), 64);
    QRgba64 read = image.pixelColor(0, 0).rgba64();
    EXPECT_EQ(read.red(), 0x1234);
    EXPECT_EQ(read.green(), 0xABCD);
    EXPECT_EQ(read.blue(), 0x0101);
    EXPECT_EQ(read.alpha(), 0x7F3A);
}

TEST_F(MaxImageWriters, TgaReadsBackThroughAnOutsideReader)
{
    if (!convertAvailable()) {
        // FAIL returns from the test, so the skip below is reached only outside CI.
        if (inCi()) FAIL() << "ImageMagick's convert is not on PATH";
        GTEST_SKIP() << "ImageMagick's convert is not on PATH";
    }
    struct Case {
        const char* file;
        int storageType;
    };
    const Case cases[] = {{"a.TGA", BMM_TRUE_32}, {"b.tga", BMM_GRAY_8}, {"c.tga", BMM_FLOAT_RGBA_32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        BitmapPtr bitmap = makeImage(c.storageType);
        ASSERT_EQ(writeAs(*bitmap, dir / c.file), BMMRES_SUCCESS);
        std::vector<unsigned char> rgb = convertToRgb8(dir / c.file);
        // Three bytes a pixel for grey files as well: 16 * 12 * 3 = 576. The indexing below relies
        // on this size.
        ASSERT_EQ(rgb.size(), std::size_t(kWidth * kHeight * 3));
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                BMM_Color_fl stored;
                bitmap->GetPixels(x, y, 1, &stored);
                // Rows are packed without padding, top row first: pixel (3, 2) starts at byte (2 *
                // 16 + 3) * 3 = 105.
                const unsigned char* p = &rgb[static_cast<std::size_t>((y * kWidth + x) * 3)];
                // The storage is read as floats from 0 to 1 here; one step of tolerance covers the
                // rounding to bytes.
                EXPECT_NEAR(p[0], stored.r * 255.0f, 1.0) << x << "," << y;
                EXPECT_NEAR(p[1], stored.g * 255.0f, 1.0) << x << "," << y;
                EXPECT_NEAR(p[2], stored.b * 255.0f, 1.0) << x << "," << y;
            }
        }
    }
}

TEST_F(MaxImageWriters, ExrReadsBackThroughOpenExrWithTheChannelsTheStorageGives)
{
    // 8-bit storages go out as half channels (each 8-bit step survives),
    // 16-bit and float storages as float channels; all ZIP compressed.
    struct Case {
        const char* file;
        int storageType;
        // Listed in alphabetical order, the order in which the names read from the file are
        // compared.
        std::vector<std::string> channels;
        Imf::PixelType pixelType;
        float tolerance;
    };
    // Half an 8-bit step, about 0.00196, is the most a half channel may be off without landing
    // nearer to a neighbouring level. Float channels must match exactly.
    const Case cases[] = {
        {"a.EXR", BMM_TRUE_32, {"A", "B", "G", "R"}, Imf::HALF, 0.5f / 255.0f},
        {"b.exr", BMM_GRAY_8, {"Y"}, Imf::HALF, 0.5f / 255.0f},
        {"c.exr", BMM_TRUE_64, {"A", "B", "G", "R"}, Imf::FLOAT, 0.0f},
        {"d.exr", BMM_FLOAT_GRAY_32, {"Y"}, Imf::FLOAT, 0.0f},
        {"e.exr", BMM_FLOAT_RGBA_32, {"A", "B", "G", "R"}, Imf::FLOAT, 0.0f},
        {"f.exr", BMM_TRUE_16, {"B", "G", "R"}, Imf::HALF, 0.5f / 255.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        BitmapPtr bitmap = makeImage(c.storageType);
        ASSERT_EQ(writeAs(*bitmap, dir / c.file), BMMRES_SUCCESS);
        const ExrImage image = readExr(dir / c.file);
        ASSERT_EQ(image.width, kWidth);
        ASSERT_EQ(image.height, kHeight);
        EXPECT_EQ(image.compression, Imf::ZIP_COMPRESSION);
        std::vector<std::string> names;
        for (const auto& [name, type] : image.types) {
            names.push_back(name);
            EXPECT_EQ(type, c.pixelType) << name;
        }
        // Stops on a mismatch, since the lookups by channel name below rely on these names being
        // present.
        ASSERT_EQ(names, c.channels);
        // A single channel means the grey layout with Y; it is compared with red, which stands for
        // the grey value.
        const bool grey = c.channels.size() == 1;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                BMM_Color_fl stored;
                bitmap->GetPixels(x, y, 1, &stored);
                const std::size_t at = static_cast<std::size_t>(y * kWidth + x);
                if (grey) {
                    EXPECT_NEAR(image.channels.at("Y")[at], stored.r, c.tolerance) << x << "," << y;
                } else {
                    EXPECT_NEAR(image.channels.at("R")[at], stored.r, c.tolerance) << x << "," << y;
                    EXPECT_NEAR(image.channels.at("G")[at], stored.g, c.tolerance) << x << "," << y;
                    EXPECT_NEAR(image.channels.at("B")[at], stored.b, c.tolerance) << x << "," << y;
                }
                if (c.channels.size() == 4) {
                    // Alpha strictly between 0 and 1 makes the comparison count: a writer that put
                    // a constant 0 or 1 in the channel would not match. The levels used run from
                    // 40 / 255 to 244 / 255.
                    ASSERT_GT(stored.a, 0.0f);
                    ASSERT_LT(stored.a, 1.0f);
                    EXPECT_NEAR(image.channels.at("A")[at], stored.a, c.tolerance) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(MaxImageWriters, ExrKeepsFloatValuesOutsideTheUnitRange)
{
    BitmapPtr bitmap = makeBitmap(BMM_FLOAT_RGBA_32, 2, 1);
    int type = 0;
    // Two RGBA pixels with a negative value, values far above 1, a very small one, and an alpha of
    // 2, so clamping in any channel would show.
    const float pixels[8] = {-0.5f, 3.25f, 0.0001f, 0.5f, 12345.678f, 1.0f, 85.0f / 255.0f, 2.0f};
    // Copied straight into the storage, so no conversion in PutPixels can alter the values. This
    // needs four packed floats a pixel: 2 * 4 * 4 = 32 bytes.
    std::memcpy(bitmap->Storage()->GetStoragePtr(&type), pixels, sizeof pixels);
    ASSERT_EQ(writeAs(*bitmap, dir / "hdr.exr"), BMMRES_SUCCESS);
    const ExrImage image = readExr(dir / "hdr.exr");
    ASSERT_EQ(image.width, 2);
    for (int x = 0; x < 2; ++x) {
        // Exact equality is right here, as 32-bit floats go into float channels and ZIP
        // compression loses nothing.
        EXPECT_EQ(image.channels.at("R")[static_cast<std::size_t>(x)], pixels[x * 4]) << x;
        EXPECT_EQ(image.channels.at("G")[static_cast<std::size_t>(x)], pixels[x * 4 + 1]) << x;
        EXPECT_EQ(image.channels.at("B")[static_cast<std::size_t>(x)], pixels[x * 4 + 2]) << x;
        EXPECT_EQ(image.channels.at("A")[static_cast<std::size_t>(x)], pixels[x * 4 + 3]) << x;
    }
}

TEST_F(MaxImageWriters, OutputNeedsAKnownExtensionAndAnOpenOutput)
{
    BitmapPtr bitmap = makeImage(BMM_TRUE_32);
    BitmapInfo info = bitmap->Storage()->bi;
    std::u16string unknown = wide((dir / "x.gif").string());
    info.SetName(unknown.c_str());
    // An extension without a writer is refused on opening, before any write; a name without an
    // extension gets the same answer.
    EXPECT_EQ(bitmap->OpenOutput(&info), BMMRES_NODRIVER);
    std::u16string none = wide((dir / "noextension").string());
    info.SetName(none.c_str());
    EXPECT_EQ(bitmap->OpenOutput(&info), BMMRES_NODRIVER);
    std::u16string png = wide((dir / "x.png").string());
    info.SetName(png.c_str());
    // The name is now usable, but the failed opens left no output behind, so Write must refuse and
    // create no file.
    EXPECT_NE(bitmap->Write(&info, BMM_SINGLEFRAME), BMMRES_SUCCESS) << "not opened";
    EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
    // A folder that does not exist: opened, but the write fails.
    std::u16string missing = wide((dir / "missing" / "x.png").string());
    info.SetName(missing.c_str());
    // Opening only selects the writer and does not need the folder; the missing folder comes to
    // light in Write.
    ASSERT_EQ(bitmap->OpenOutput(&info), BMMRES_SUCCESS);
    EXPECT_EQ(bitmap->Write(&info, BMM_SINGLEFRAME), BMMRES_IOERROR);
    // A failed write leaves the output open, so the first Close succeeds and the second finds
    // nothing to close.
    EXPECT_EQ(bitmap->Close(&info, 0), BMMRES_SUCCESS);
    EXPECT_NE(bitmap->Close(&info, 0), BMMRES_SUCCESS) << "closed twice";
}

} // namespace
