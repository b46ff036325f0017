// The filters a Bitmap can hold (see bitmap.h), and the wrapped pixel
// addressing they share.
#pragma once

#include <bitmap.h>

#include <cmath>
#include <memory>
#include <vector>

namespace BitmapFilters {

// x modulo n, always in [0, n).
inline int wrap(int x, int n)
{
    int r = x % n;
    return r < 0 ? r + n : r;
}

// The fraction of a texture coordinate, in [0, 1).
inline float fraction(float u)
{
    float f = u - std::floor(u);
    return f < 1.0f ? f : 0.0f;
}

// The nearest pixel of the storage at (u, v), coordinates wrapped.
void nearest(const BitmapStorage& storage, float u, float v, BMM_Color_fl& out);

// The filter of that type, null for BMM_FILTER_NONE and unknown types.
std::unique_ptr<BitmapFilter> make(UINT filterType);

} // namespace BitmapFilters

// Box-filtered levels, each half the size of the one before; a sample reads
// the level whose pixels match the footprint, bilinearly.
class PyramidFilter : public BitmapFilter {
public:
    void Sample(const BitmapStorage& storage, float u, float v, float du, float dv, BMM_Color_fl& out) override;

private:
    struct Level {
        int width = 0;
        int height = 0;
        std::vector<float> rgba; // red, green, blue, alpha
        const float* at(int x, int y) const
        {
            return &rgba[(static_cast<std::size_t>(BitmapFilters::wrap(y, height)) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(BitmapFilters::wrap(x, width))) * 4];
        }
    };
    void build(const BitmapStorage& storage) override;
    std::vector<Level> levels_;
};

// A table of running sums from which the mean over any box of pixels comes
// in four reads.
class SummedAreaFilter : public BitmapFilter {
public:
    void Sample(const BitmapStorage& storage, float u, float v, float du, float dv, BMM_Color_fl& out) override;

private:
    void build(const BitmapStorage& storage) override;
    // Sum of the pixels in [x0, x1) x [y0, y1), inside the image.
    void addBox(int x0, int y0, int x1, int y1, double sum[4]) const;
    int width_ = 0;
    int height_ = 0;
    std::vector<double> sums_; // (width + 1) x (height + 1) x 4: red, green, blue, alpha
};
