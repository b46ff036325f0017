/*
 * Averages the pixels under a texture footprint at a cost that does not grow with the footprint.
 * build turns the image into a table of running sums, from which addBox gets the sum of a
 * rectangle with four reads per channel. Sample calls prepare before it uses the table or its
 * size, turns the footprint into whole pixels, splits it where it wraps past an edge and divides
 * the total by the pixel count.
 */
#include "bitmap_filters.h"

#include <algorithm>
#include <cmath>

void SummedAreaFilter::build(const BitmapStorage& storage)
{
    width_ = storage.Width();
    height_ = storage.Height();
    // One extra column and row of zeros: entry (x, y) holds the sum of the pixels in columns below
    // x and rows below y, so boxes at the edge need no special case.
    const std::size_t stride = static_cast<std::size_t>(width_ + 1) * 4;
    sums_.assign(stride * static_cast<std::size_t>(height_ + 1), 0.0);
    std::vector<BMM_Color_fl> row(static_cast<std::size_t>(width_));
    for (int y = 0; y < height_; ++y) {
        storage.GetPixels(0, y, width_, row.data());
        double running[4] = {0, 0, 0, 0};
        for (int x = 0; x < width_; ++x) {
            const BMM_Color_fl& p = row[static_cast<std::size_t>(x)];
            running[0] += p.r;
            running[1] += p.g;
            running[2] += p.b;
            running[3] += p.a;
            for (int c = 0; c < 4; ++c) {
                const std::size_t at = static_cast<std::size_t>(y + 1) * stride + static_cast<std::size_t>(x + 1) * 4 +
                                       static_cast<std::size_t>(c);
                // The entry one row up already covers the earlier rows; running adds this row up
                // to and including x.
                sums_[at] = sums_[at - stride] + running[c];
            }
        }
    }
}

void SummedAreaFilter::addBox(int x0, int y0, int x1, int y1, double sum[4]) const
{
    const std::size_t stride = static_cast<std::size_t>(width_ + 1) * 4;
    auto s = [&](int x, int y, int c) {
        return sums_[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(c)];
    };
    for (int c = 0; c < 4; ++c) {
        // x1 and y1 are exclusive: x0 = 1, x1 = 3 covers columns 1 and 2. The corner at (x0, y0)
        // is subtracted twice, so it is added back once.
        sum[c] += s(x1, y1, c) - s(x0, y1, c) - s(x1, y0, c) + s(x0, y0, c);
    }
}

void SummedAreaFilter::Sample(const BitmapStorage& storage, float u, float v, float du, float dv, BMM_Color_fl& out)
{
    prepare(storage);
    // The footprint as a box of whole pixels: at least one, at most the image.
    auto span = [](float centre, float size, int n, int& first, int& count) {
        const float half = std::max(0.5f, std::fabs(size) * static_cast<float>(n) * 0.5f);
        const float c = BitmapFilters::fraction(centre) * static_cast<float>(n);
        // With centre 0.5, size 0.5 and n = 4, half is 1 and c is 2, so first is floor(1.5) = 1
        // and count is floor(3.5) - 1 = 2: pixels 1 and 2. first may be negative here; it is
        // wrapped below.
        first = static_cast<int>(std::floor(c - half + 0.5f));
        count = std::clamp(static_cast<int>(std::floor(c + half + 0.5f)) - first, 1, n);
    };
    int x0, nx, y0, ny;
    span(u, du, width_, x0, nx);
    span(v, dv, height_, y0, ny);
    // The box may wrap past an edge: add up to two pieces in each direction.
    double sum[4] = {0, 0, 0, 0};
    int xa = BitmapFilters::wrap(x0, width_);
    int xFirst = std::min(nx, width_ - xa);
    int ya = BitmapFilters::wrap(y0, height_);
    int yFirst = std::min(ny, height_ - ya);
    // For width 4, xa = 3 and nx = 3 the pieces are columns 3 to 4 and 0 to 2, ends exclusive.
    // Since nx is at most the width, the second piece cannot reach past xa. Without a wrap it is
    // empty and skipped.
    const int xs[2][2] = {{xa, xa + xFirst}, {0, nx - xFirst}};
    const int ys[2][2] = {{ya, ya + yFirst}, {0, ny - yFirst}};
    for (const auto& xr : xs) {
        for (const auto& yr : ys) {
            if (xr[1] > xr[0] && yr[1] > yr[0]) {
                addBox(xr[0], yr[0], xr[1], yr[1], sum);
            }
        }
    }
    const double n = static_cast<double>(nx) * static_cast<double>(ny);
    out = {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n),
           static_cast<float>(sum[3] / n)};
}
