/*
 * Exercises the host's bitmap interface by storing known levels and comparing what comes back. For
 * the round trip, a table of storage types drives everything: pixelLevel picks a level, rawLayout
 * turns the levels into memory bytes, and expected16 and expectedFloat turn the same levels into
 * the colours that GetPixels must return. The other tests build small bitmaps and check grey
 * conversion, run bounds, refused creation, file probing and filtered sampling. The BitmapControl
 * switches outlive a single bitmap, so a test that changes them relies on the fixture to put them
 * back.
 */
#include <bitmap.h>

#include "bitmap_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Restores the manager's switches after each test.
class MaxBitmaps : public ::testing::Test {
protected:
    // Google Test calls this even when an ASSERT ends the test early, so direct access left off or
    // creation left failing cannot leak into the next test.
    void TearDown() override { BitmapControl::Reset(); }
};

// How a storage type keeps its channels.
enum class Depth { Five, Eight, Sixteen, Float };

struct StorageCase {
    int type;
    int bytesPerPixel;
    bool grey;
    Depth depth;
    bool alpha; // keeps the alpha written to it
};

// Channel levels that each depth holds exactly.
double level(Depth depth, int i)
{
    // Each integer list holds zero, the smallest step, a level with only the top bit set and the
    // maximum. The float levels are exact binary fractions, so no rounding enters before the
    // conversions under test.
    static const double five[] = {0, 1, 16, 31};
    static const double eight[] = {0, 1, 128, 255};
    static const double sixteen[] = {0, 1, 0x8000, 0xFFFF};
    static const double floats[] = {0, 0.25, 0.5, 1};
    switch (depth) {
    case Depth::Five: return five[i % 4];
    case Depth::Eight: return eight[i % 4];
    case Depth::Sixteen: return sixteen[i % 4];
    default: return floats[i % 4];
    }
}

// Level of pixel p, channel c (grey storage: the same in every colour
// channel); channel 3 is alpha.
double pixelLevel(const StorageCase& sc, int p, int c) { return level(sc.depth, sc.grey ? p : p + c); }

// Gives the 16-bit channel that a stored level must read back as. Eight-bit levels are multiplied
// by 257, which repeats the byte: 128 becomes 32896 and 255 becomes 65535. Float levels round to
// nearest, so 0.25 becomes 16384.
WORD expected16(Depth depth, double l)
{
    switch (depth) {
    // Adding 15, half the divisor, before the integer division rounds to nearest: level 16 gives
    // (1048560 + 15) / 31 = 33825, and level 31 gives exactly 65535.
    case Depth::Five: return static_cast<WORD>((static_cast<unsigned>(l) * 65535u + 15u) / 31u);
    case Depth::Eight: return static_cast<WORD>(l * 257);
    case Depth::Sixteen: return static_cast<WORD>(l);
    default: return static_cast<WORD>(std::lround(l * 65535));
    }
}

// Five-bit levels reach float by way of their rounded 16-bit value, so level 16 is expected as
// 33825 / 65535 and not as 16 / 31. The other integer depths divide by their own maximum in a
// single step.
float expectedFloat(Depth depth, double l)
{
    switch (depth) {
    case Depth::Five: return static_cast<float>(expected16(depth, l)) / 65535.0f;
    case Depth::Eight: return static_cast<float>(l) / 255.0f;
    case Depth::Sixteen: return static_cast<float>(l) / 65535.0f;
    default: return static_cast<float>(l);
    }
}

// The pixel memory as a caller with direct access writes it (bitmap.h).
std::vector<BYTE> rawLayout(const StorageCase& sc, int pixels)
{
    std::vector<BYTE> raw;
    // Copies the object's bytes in the machine's own order, so the result can be compared with
    // pixel memory by memcmp.
    auto append = [&raw](const void* p, std::size_t n) {
        raw.insert(raw.end(), static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n);
    };
    const int channels = sc.grey ? 1 : (sc.alpha ? 4 : 3);
    for (int p = 0; p < pixels; ++p) {
        if (sc.depth == Depth::Five) {
            // Channel 0 goes to bits 10 to 14, channel 1 to bits 5 to 9 and channel 2 to bits 0 to
            // 4; bit 15 stays clear. Pixel 1 has levels 1, 16 and 31, which pack to 1024 + 512 +
            // 31 = 0x061F. All three channels share one word, so the per-channel loop below is
            // skipped.
            WORD v = static_cast<WORD>((static_cast<unsigned>(pixelLevel(sc, p, 0)) << 10) |
                                       (static_cast<unsigned>(pixelLevel(sc, p, 1)) << 5) |
                                       static_cast<unsigned>(pixelLevel(sc, p, 2)));
            append(&v, 2);
            continue;
        }
        for (int c = 0; c < channels; ++c) {
            double l = pixelLevel(sc, p, c);
            if (sc.depth == Depth::Eight) {
                BYTE v = static_cast<BYTE>(l);
                append(&v, 1);
            } else if (sc.depth == Depth::Sixteen) {
                WORD v = static_cast<WORD>(l);
                append(&v, 2);
            } else {
                float v = static_cast<float>(l);
                append(&v, 4);
            }
        }
    }
    return raw;
}

// The byte counts must agree with rawLayout, because its buffer size decides how much is copied
// and compared. BMM_FLOAT_A_32 is listed as grey without alpha: its one channel is expected back
// in the three colour channels, with alpha reading as 1.
const StorageCase kStorageCases[] = {
    {BMM_GRAY_8, 1, true, Depth::Eight, false},       {BMM_GRAY_16, 2, true, Depth::Sixteen, false},
    {BMM_TRUE_16, 2, false, Depth::Five, false},      {BMM_TRUE_32, 4, false, Depth::Eight, true},
    {BMM_TRUE_64, 8, false, Depth::Sixteen, true},    {BMM_FLOAT_RGBA_32, 16, false, Depth::Float, true},
    {BMM_FLOAT_GRAY_32, 4, true, Depth::Float, false}, {BMM_FLOAT_A_32, 4, true, Depth::Float, false},
};

TEST_F(MaxBitmaps, PixelsRoundTripThroughEveryStorageTypeByBothCopyPaths)
{
    // Six pixels are more than the four levels, so each level is used in grey storage too, and two
    // rows show a mistake in the row offset.
    constexpr int width = 3, height = 2, count = width * height;
    for (const StorageCase& sc : kStorageCases) {
        for (bool direct : {true, false}) {
            SCOPED_TRACE("type " + std::to_string(sc.type) + (direct ? " direct" : " through PutPixels"));
            BitmapControl::SetDirectStorageAccess(direct);
            BitmapPtr bitmap = makeBitmap(sc.type, width, height);
            ASSERT_NE(bitmap, nullptr);
            ASSERT_EQ(BitmapStorage::BytesPerPixel(sc.type), sc.bytesPerPixel);
            const std::vector<BYTE> raw = rawLayout(sc, count);
            int type = -1;
            // The storage type is reported in both modes, even when the returned pointer is null
            // because direct access is off.
            void* memory = bitmap->Storage()->GetStoragePtr(&type);
            EXPECT_EQ(type, sc.type);
            if (direct) {
                ASSERT_NE(memory, nullptr);
                // One copy fills the whole image, which relies on rows having no padding: a row of
                // the one-byte type takes exactly 3 bytes.
                std::memcpy(memory, raw.data(), raw.size());
            } else {
                ASSERT_EQ(memory, nullptr);
                // Row by row, as a caller without direct access copies: the
                // float storage types take float colours, the others 64-bit
                // ones; the types without alpha are sent the level of channel
                // 3 too, which they drop.
                for (int y = 0; y < height; ++y) {
                    std::vector<BMM_Color_64> row64;
                    std::vector<BMM_Color_fl> rowFl;
                    for (int x = 0; x < width; ++x) {
                        const int p = y * width + x;
                        row64.push_back({expected16(sc.depth, pixelLevel(sc, p, 0)),
                                         expected16(sc.depth, pixelLevel(sc, p, 1)),
                                         expected16(sc.depth, pixelLevel(sc, p, 2)),
                                         expected16(sc.depth, pixelLevel(sc, p, 3))});
                        rowFl.push_back({expectedFloat(sc.depth, pixelLevel(sc, p, 0)),
                                         expectedFloat(sc.depth, pixelLevel(sc, p, 1)),
                                         expectedFloat(sc.depth, pixelLevel(sc, p, 2)),
                                         expectedFloat(sc.depth, pixelLevel(sc, p, 3))});
                    }
                    // The pointer type selects the PutPixels overload. Float storage must get the
                    // float row, since a trip through 16 bits would turn 0.25 into 16384 / 65535
                    // and spoil the exact comparison.
                    ASSERT_EQ(sc.depth == Depth::Float ? bitmap->PutPixels(0, y, width, rowFl.data())
                                                       : bitmap->PutPixels(0, y, width, row64.data()), 1);
                }
            }
            for (int y = 0; y < height; ++y) {
                std::vector<BMM_Color_64> row64(width);
                std::vector<BMM_Color_fl> rowFl(width);
                // Both colour forms are read for each storage type, so the conversion is also
                // checked where the form read differs from the form written.
                ASSERT_EQ(bitmap->GetPixels(0, y, width, row64.data()), 1);
                ASSERT_EQ(bitmap->GetPixels(0, y, width, rowFl.data()), 1);
                for (int x = 0; x < width; ++x) {
                    const int p = y * width + x;
                    // Storage without alpha must read as opaque, whatever alpha was sent to it.
                    BMM_Color_64 want64 {expected16(sc.depth, pixelLevel(sc, p, 0)),
                                         expected16(sc.depth, pixelLevel(sc, p, 1)),
                                         expected16(sc.depth, pixelLevel(sc, p, 2)),
                                         sc.alpha ? expected16(sc.depth, pixelLevel(sc, p, 3)) : WORD(0xFFFF)};
                    BMM_Color_fl wantFl {expectedFloat(sc.depth, pixelLevel(sc, p, 0)),
                                         expectedFloat(sc.depth, pixelLevel(sc, p, 1)),
                                         expectedFloat(sc.depth, pixelLevel(sc, p, 2)),
                                         sc.alpha ? expectedFloat(sc.depth, pixelLevel(sc, p, 3)) : 1.0f};
                    EXPECT_EQ(row64[static_cast<std::size_t>(x)], want64) << "pixel " << p;
                    EXPECT_EQ(rowFl[static_cast<std::size_t>(x)], wantFl) << "pixel " << p;
                }
            }
            // Both paths leave the same bytes in the pixel memory.
            BitmapControl::SetDirectStorageAccess(true);
            // The switch acts on a bitmap that already exists: one filled through PutPixels now
            // hands out its memory. The type argument may be null when the caller does not need
            // it.
            memory = bitmap->Storage()->GetStoragePtr(nullptr);
            ASSERT_NE(memory, nullptr);
            EXPECT_EQ(std::memcmp(memory, raw.data(), raw.size()), 0);
        }
    }
}

TEST_F(MaxBitmaps, GreyStorageTakesTheMeanOfAColour)
{
    BitmapPtr bitmap = makeBitmap(BMM_GRAY_16, 1, 1);
    // The mean is (300 + 600 + 900) / 3 = 600. The alpha of 0 is dropped, so it comes back as
    // 0xFFFF.
    BMM_Color_64 colour {300, 600, 900, 0};
    ASSERT_EQ(bitmap->PutPixels(0, 0, 1, &colour), 1);
    BMM_Color_64 back;
    bitmap->GetPixels(0, 0, 1, &back);
    EXPECT_EQ(back, (BMM_Color_64 {600, 600, 600, 0xFFFF}));
}

TEST_F(MaxBitmaps, PixelRunsOutsideTheImageAreRefused)
{
    BitmapPtr bitmap = makeBitmap(BMM_TRUE_32, 4, 2);
    // One element more than the image is wide, and enough for the longest run tried, which is 4
    // pixels.
    std::vector<BMM_Color_64> row(5);
    struct Run {
        int x, y, count, result;
    };
    // A run is accepted when it starts inside the image and x + count is at most 4. The empty run
    // at x = 4 sits on the right edge and passes, while {1, 0, 4} would end at 5 and the empty run
    // at x = 5 already starts beyond the edge.
    const Run runs[] = {{0, 0, 4, 1}, {2, 1, 2, 1}, {4, 0, 0, 1}, {1, 0, 4, 0}, {0, 2, 1, 0},
                        {-1, 0, 1, 0}, {0, -1, 1, 0}, {0, 0, -1, 0}, {5, 0, 0, 0}};
    for (const Run& r : runs) {
        EXPECT_EQ(bitmap->GetPixels(r.x, r.y, r.count, row.data()), r.result) << r.x << "," << r.y << "," << r.count;
        EXPECT_EQ(bitmap->PutPixels(r.x, r.y, r.count, row.data()), r.result) << r.x << "," << r.y << "," << r.count;
    }
    EXPECT_EQ(bitmap->GetPixels(0, 0, 1, static_cast<BMM_Color_64*>(nullptr)), 0);
}

TEST_F(MaxBitmaps, ManagerRefusesWhileSwitchedOffAndForImpossibleBitmaps)
{
    BitmapPtr made = makeBitmap(BMM_TRUE_16, 8, 8);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Width(), 8);
    EXPECT_EQ(made->Storage()->bi.Type(), BMM_TRUE_16);

    BitmapControl::SetCreateFails(true);
    EXPECT_EQ(makeBitmap(BMM_TRUE_32, 8, 8), nullptr);
    BitmapControl::SetCreateFails(false);
    EXPECT_NE(makeBitmap(BMM_TRUE_32, 8, 8), nullptr);

    EXPECT_EQ(makeBitmap(BMM_NO_TYPE, 8, 8), nullptr);
    EXPECT_EQ(makeBitmap(19, 8, 8), nullptr);
    EXPECT_EQ(makeBitmap(BMM_TRUE_32, 0, 8), nullptr);
    EXPECT_EQ(makeBitmap(BMM_TRUE_32, 8, -1), nullptr);
    // This asks for 10,000,000,000 pixels of 16 bytes each. The pixel count alone exceeds a 32-bit
    // integer, so the request must be refused and not wrap to a small size.
    EXPECT_EQ(makeBitmap(BMM_FLOAT_RGBA_32, 100000, 100000), nullptr);
    EXPECT_EQ(TheManager->Create(static_cast<BitmapInfo*>(nullptr)), nullptr);
}

TEST_F(MaxBitmaps, BmmIsFileAnswersOnlyForExistingFiles)
{
    // The process id keeps test processes that run at the same time out of each other's directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("max_bmm_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before it is probed.
    std::ofstream(dir / "a.png") << "x";
    auto wide = [](const std::filesystem::path& p) {
        std::u16string text;
        for (char c : p.string()) text += static_cast<char16_t>(c);
        return text;
    };
    EXPECT_EQ(BMMIsFile(wide(dir / "a.png").c_str()), TRUE);
    // The directory exists, yet only a file may be answered with TRUE.
    EXPECT_EQ(BMMIsFile(wide(dir).c_str()), FALSE);
    EXPECT_EQ(BMMIsFile(wide(dir / "missing.png").c_str()), FALSE);
    EXPECT_EQ(BMMIsFile(u""), FALSE);
    EXPECT_EQ(BMMIsFile(nullptr), FALSE);
    std::filesystem::remove_all(dir);
}

// A 4 x 4 checkerboard of black pixels of alpha 0.25 and white ones of
// alpha 0.75.
BitmapPtr checkerboard()
{
    BitmapPtr bitmap = makeBitmap(BMM_FLOAT_RGBA_32, 4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Pixels whose x + y is odd are white, so any 2 x 2 block holds two of each colour and
            // averages to 0.5.
            float v = static_cast<float>((x + y) % 2);
            BMM_Color_fl c {v, v, v, 0.25f + 0.5f * v};
            bitmap->PutPixels(x, y, 1, &c);
        }
    }
    return bitmap;
}

TEST_F(MaxBitmaps, FilteredSamplesAverageTheFootprint)
{
    struct Sample {
        UINT filter;
        // Position and footprint are fractions of the image, so a pixel is 0.25 wide. In the
        // two-pixel case, u = 0.25 with du = 0.5 spans 0 to 0.5, which is columns 0 and 1.
        // Coordinates outside 0 to 1 wrap: 1.375 becomes 0.375 and -0.875 becomes 0.125. Without a
        // filter the footprint is ignored.
        float u, v, du, dv;
        float expected;
    };
    // Pixel (1, 0) is white, (0, 0) black; u = 0.375 is the centre of column 1.
    const Sample samples[] = {
        {BMM_FILTER_NONE, 0.375f, 0.125f, 0.5f, 0.5f, 1.0f},
        {BMM_FILTER_NONE, 1.375f, -0.875f, 0, 0, 1.0f},      // wraps to the same pixel
        {BMM_FILTER_SUM, 0.375f, 0.125f, 0, 0, 1.0f},         // one pixel
        {BMM_FILTER_SUM, 0.25f, 0.125f, 0.5f, 0.25f, 0.5f},   // two pixels of a row
        {BMM_FILTER_SUM, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f},       // 2 x 2 across the corner
        {BMM_FILTER_SUM, 0.5f, 0.5f, 4.0f, 4.0f, 0.5f},       // larger than the image
        {BMM_FILTER_PYRAMID, 0.375f, 0.125f, 0, 0, 1.0f},     // level 0 at a pixel centre
        {BMM_FILTER_PYRAMID, 0.4f, 0.6f, 0.5f, 0.5f, 0.5f},   // a level of 2 x 2 averages
    };
    for (const Sample& s : samples) {
        // A new bitmap for each sample keeps filter tables built for one case from serving the
        // next.
        BitmapPtr bitmap = checkerboard();
        ASSERT_EQ(bitmap->SetFilter(s.filter), TRUE);
        BMM_Color_fl out;
        ASSERT_EQ(bitmap->GetFiltered(s.u, s.v, s.du, s.dv, &out), TRUE);
        EXPECT_NEAR(out.r, s.expected, 1e-6) << "filter " << s.filter << " at " << s.u << "," << s.v;
        EXPECT_EQ(out.r, out.b);
        // Alpha is averaged like the colour.
        EXPECT_NEAR(out.a, 0.25f + 0.5f * s.expected, 1e-6) << "filter " << s.filter << " at " << s.u << "," << s.v;
    }
    EXPECT_EQ(checkerboard()->SetFilter(7), FALSE);
}

TEST_F(MaxBitmaps, FilterTablesFollowThePixelsAfterMakeDirty)
{
    BitmapPtr bitmap = makeBitmap(BMM_FLOAT_GRAY_32, 2, 2);
    bitmap->SetFilter(BMM_FILTER_SUM);
    ASSERT_NE(bitmap->Filter(), nullptr);
    BMM_Color_fl out;
    // Samples once before any write, so the tables are built from the black image. A footprint of
    // 1 x 1 around the centre covers all four pixels.
    bitmap->GetFiltered(0.5f, 0.5f, 1, 1, &out);
    EXPECT_EQ(out.r, 0.0f);
    BMM_Color_fl white {1, 1, 1, 1};
    bitmap->PutPixels(0, 0, 1, &white);
    bitmap->GetFiltered(0.5f, 0.5f, 1, 1, &out);
    EXPECT_EQ(out.r, 0.0f) << "the tables are kept until marked dirty";
    // Without this call the sample below would still come from the old tables. After it, one white
    // pixel in four gives 0.25, and the build count of 2 stands for the first sample and this
    // rebuild.
    bitmap->Filter()->MakeDirty();
    bitmap->GetFiltered(0.5f, 0.5f, 1, 1, &out);
    EXPECT_FLOAT_EQ(out.r, 0.25f);
    EXPECT_EQ(bitmap->Filter()->BuildCount(), 2);
}

} // namespace
