// The bitmap sampler: which pixel a point sample reads, magenta where it has
// nothing to read, the filtered sample, and the three alpha modes.
#include "plugin/core/bitmap_sampler.h"

#include <texture_controls.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using Zel::Max::Util::BitmapSampler;

struct BitmapDeleter {
    void operator()(Bitmap* bitmap) const { bitmap->DeleteThis(); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// A float bitmap whose pixel (x, y) holds red x / 1000 and green y / 1000.
BitmapPtr IndexBitmap(int width, int height)
{
    BitmapInfo info;
    info.SetType(BMM_FLOAT_RGBA_32);
    info.SetWidth(width);
    info.SetHeight(height);
    BitmapPtr bitmap(TheManager->Create(&info));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            BMM_Color_fl pixel {float(x) / 1000.0f, float(y) / 1000.0f, 0.0f, 1.0f};
            bitmap->PutPixels(x, y, 1, &pixel);
        }
    }
    return bitmap;
}

void ExpectColour(const AColor& c, const AColor& expected)
{
    EXPECT_NEAR(c.r, expected.r, 1e-6f);
    EXPECT_NEAR(c.g, expected.g, 1e-6f);
    EXPECT_NEAR(c.b, expected.b, 1e-6f);
    EXPECT_NEAR(c.a, expected.a, 1e-6f);
}

const AColor kMagenta(1, 0, 1, 1);

TEST(BitmapSampler, APointSampleReadsThePixelUnderTheCoordinates)
{
    BitmapPtr bitmap = IndexBitmap(512, 4);
    BitmapSampler sampler;
    sampler.SetBitmap(bitmap.get(), 0);
    TextureControl::PointShadeContext sc;
    struct Row {
        float u, v;
        int column, row;
    };
    const Row rows[] = {
        {1.0f, 0.0f, 511, 3}, {0.5f, 0.0f, 255, 3}, {-0.25f, 0.0f, 384, 3},
        {0.0f, 1.0f, 0, 0},   {0.0f, 0.5f, 0, 1},   {2.0f, 0.0f, 510, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.u << ", " << row.v);
        AColor c = sampler.Sample(sc, row.u, row.v);
        EXPECT_NEAR(c.r, float(row.column) / 1000.0f, 1e-6f);
        EXPECT_NEAR(c.g, float(row.row) / 1000.0f, 1e-6f);
    }
    // Coordinates that are not finite give magenta; a huge one stays a
    // pixel of the image.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ExpectColour(sampler.Sample(sc, nan, 0.0f), kMagenta);
    ExpectColour(sampler.Sample(sc, 0.0f, nan), kMagenta);
    ExpectColour(sampler.Sample(sc, inf, 0.0f), kMagenta);
    // 511 x 1e30 as a float is a multiple of 2^76, so of the width 512:
    // column 0, row 3.
    ExpectColour(sampler.Sample(sc, 1e30f, 0.0f), AColor(0.0f, 0.003f, 0.0f, 1.0f));
    AColor huge = sampler.Sample(sc, 1e30f, -1e30f);
    EXPECT_GE(huge.r, 0.0f);
    EXPECT_LE(huge.r, 0.511f);
    EXPECT_NE(huge.b, 1.0f);
}

TEST(BitmapSampler, WithoutABitmapOrWithOneRowOrColumnThePointSampleIsMagenta)
{
    TextureControl::PointShadeContext sc;
    BitmapSampler none;
    ExpectColour(none.Sample(sc, 0.5f, 0.5f), kMagenta);
    ExpectColour(none.SampleFilter(sc, 0.5f, 0.5f, 0.1f, 0.1f), kMagenta);
    for (auto [width, height] : {std::pair {1, 8}, std::pair {8, 1}}) {
        BitmapPtr bitmap = IndexBitmap(width, height);
        BitmapSampler sampler;
        sampler.SetBitmap(bitmap.get(), 0);
        ExpectColour(sampler.Sample(sc, 0.5f, 0.5f), kMagenta);
        // The filtered sample reads such a bitmap normally.
        AColor filtered = sampler.SampleFilter(sc, 0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_NE(filtered.b, 1.0f);
        EXPECT_EQ(filtered.a, 1.0f);
    }
}

TEST(BitmapSampler, AlphaModes)
{
    BitmapInfo info;
    info.SetType(BMM_FLOAT_RGBA_32);
    info.SetWidth(2);
    info.SetHeight(2);
    BitmapPtr bitmap(TheManager->Create(&info));
    TextureControl::PointShadeContext sc;
    struct Row {
        BMM_Color_fl pixel;
        int mode;
        float alpha;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {{0.9f, 0.9f, 0.9f, 0}, 2, 0.9f}, {{2, 2, 2, 0}, 2, 1.0f},     {{-1, -1, -1, 0}, 2, 0.0f},
        {{nan, 0, 0, 0}, 2, 0.0f},        {{0.2f, 0.2f, 0.2f, 0.3f}, 1, 1.0f}, {{0.2f, 0.2f, 0.2f, 0.3f}, 7, 1.0f},
        // Mode 0 reads the pixel's own alpha, neither 1 nor the mean.
        {{0.2f, 0.2f, 0.2f, 0.3f}, 0, 0.3f}, {{0.9f, 0.6f, 0.3f, 0.45f}, 0, 0.45f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                bitmap->PutPixels(x, y, 1, &row.pixel);
            }
        }
        BitmapSampler sampler;
        sampler.SetBitmap(bitmap.get(), row.mode);
        EXPECT_NEAR(sampler.Sample(sc, 0.5f, 0.5f).a, row.alpha, 1e-6f);
        EXPECT_NEAR(sampler.SampleFilter(sc, 0.5f, 0.5f, 0.1f, 0.1f).a, row.alpha, 1e-6f);
    }
}

} // namespace
