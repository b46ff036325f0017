/*
 * Creates bitmap filters by type, builds their tables on demand, and gives the unfiltered lookup
 * used when there is no filter.
 */
#include <bitmap.h>

#include "bitmap_filters.h"

void BitmapFilter::prepare(const BitmapStorage& storage)
{
    // The costly build runs on the first call after dirty_ is set; later calls reuse the result.
    if (dirty_) {
        build(storage);
        dirty_ = false;
        ++builds_;
    }
}

void BitmapFilters::nearest(const BitmapStorage& storage, float u, float v, BMM_Color_fl& out)
{
    const int w = storage.Width();
    const int h = storage.Height();
    // With w = 4, u = -0.25 has fraction 0.75 and gives column 3, and u = 1.5 gives column 2.
    int x = static_cast<int>(fraction(u) * static_cast<float>(w));
    int y = static_cast<int>(fraction(v) * static_cast<float>(h));
    storage.GetPixels(x < w ? x : w - 1, y < h ? y : h - 1, 1, &out);
}

std::unique_ptr<BitmapFilter> BitmapFilters::make(UINT filterType)
{
    switch (filterType) {
    case BMM_FILTER_PYRAMID: return std::make_unique<PyramidFilter>();
    case BMM_FILTER_SUM: return std::make_unique<SummedAreaFilter>();
    default: return nullptr;
    }
}
