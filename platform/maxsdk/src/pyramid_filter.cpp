/*
 * Filters a bitmap through a chain of averaged levels, each half the size of the one before, down
 * to 1 x 1. The build step copies the storage into level 0 and derives each further level from the
 * last. Sample turns the footprint into a level and blends four of its texels. Both work on
 * levels_, and Sample calls prepare before reading it, because choosing a level needs at least
 * one.
 */
#include "bitmap_filters.h"

#include <algorithm>
#include <cmath>

void PyramidFilter::build(const BitmapStorage& storage)
{
    levels_.clear();
    Level base;
    base.width = storage.Width();
    base.height = storage.Height();
    // Four floats per pixel, row by row. The sizes are widened before multiplying so that a large
    // image does not overflow int.
    base.rgba.resize(static_cast<std::size_t>(base.width) * static_cast<std::size_t>(base.height) * 4);
    std::vector<BMM_Color_fl> row(static_cast<std::size_t>(base.width));
    for (int y = 0; y < base.height; ++y) {
        storage.GetPixels(0, y, base.width, row.data());
        for (int x = 0; x < base.width; ++x) {
            float* p = &base.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(base.width) +
                                  static_cast<std::size_t>(x)) * 4];
            p[0] = row[static_cast<std::size_t>(x)].r;
            p[1] = row[static_cast<std::size_t>(x)].g;
            p[2] = row[static_cast<std::size_t>(x)].b;
            p[3] = row[static_cast<std::size_t>(x)].a;
        }
    }
    levels_.push_back(std::move(base));
    // A side that has reached 1 stays there while the other shrinks: 5 x 3 gives 2 x 1, then 1 x
    // 1.
    while (levels_.back().width > 1 || levels_.back().height > 1) {
        // A reference into levels_, so the new level is built apart and pushed after the last use
        // of up; push_back may move the elements.
        const Level& up = levels_.back();
        Level down;
        down.width = std::max(1, up.width / 2);
        down.height = std::max(1, up.height / 2);
        down.rgba.resize(static_cast<std::size_t>(down.width) * static_cast<std::size_t>(down.height) * 4);
        for (int y = 0; y < down.height; ++y) {
            for (int x = 0; x < down.width; ++x) {
                // The 2 x 2 block above, clamped at an odd edge.
                const int x1 = std::min(2 * x + 1, up.width - 1);
                // In a level one pixel high, y1 clamps from 1 to 0. The row is then counted twice,
                // and the factor 0.25 still gives a mean.
                const int y1 = std::min(2 * y + 1, up.height - 1);
                float* p = &down.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(down.width) +
                                      static_cast<std::size_t>(x)) * 4];
                for (int c = 0; c < 4; ++c) {
                    p[c] = 0.25f * (up.at(2 * x, 2 * y)[c] + up.at(x1, 2 * y)[c] + up.at(2 * x, y1)[c] + up.at(x1, y1)[c]);
                }
            }
        }
        levels_.push_back(std::move(down));
    }
}

void PyramidFilter::Sample(const BitmapStorage& storage, float u, float v, float du, float dv, BMM_Color_fl& out)
{
    prepare(storage);
    // The larger extent of the sample, in pixels of level 0.
    const float footprint = std::max(std::fabs(du) * static_cast<float>(storage.Width()),
                                     std::fabs(dv) * static_cast<float>(storage.Height()));
    // A footprint of 6 has a log2 of about 2.58 and picks level 2, whose texels span 4 pixels. At
    // 1 or below level 0 is used, which also keeps zero out of log2.
    int level = footprint > 1.0f ? static_cast<int>(std::floor(std::log2(footprint))) : 0;
    level = std::clamp(level, 0, static_cast<int>(levels_.size()) - 1);
    const Level& l = levels_[static_cast<std::size_t>(level)];
    // Pixel centres sit at half-integer positions.
    const float fx = BitmapFilters::fraction(u) * static_cast<float>(l.width) - 0.5f;
    const float fy = BitmapFilters::fraction(v) * static_cast<float>(l.height) - 0.5f;
    // fx can be as low as -0.5. Rounding down gives x0 = -1 and tx = 0.5, where a plain cast would
    // give 0 and a negative weight.
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const float tx = fx - static_cast<float>(x0);
    const float ty = fy - static_cast<float>(y0);
    float rgba[4];
    // x0 can be -1 and x0 + 1 can equal the width, so at() has to accept coordinates one step
    // outside the level.
    for (int c = 0; c < 4; ++c) {
        const float top = l.at(x0, y0)[c] * (1 - tx) + l.at(x0 + 1, y0)[c] * tx;
        const float bottom = l.at(x0, y0 + 1)[c] * (1 - tx) + l.at(x0 + 1, y0 + 1)[c] * tx;
        rgba[c] = top * (1 - ty) + bottom * ty;
    }
    out = {rgba[0], rgba[1], rgba[2], rgba[3]};
}
