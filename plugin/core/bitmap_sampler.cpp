#include "plugin/core/bitmap_sampler.h"

#include <cmath>

namespace Zel::Max::Util {

namespace {

const AColor kMagenta(1.0f, 0.0f, 1.0f, 1.0f);

// The pixel index of coordinate t on an axis whose largest index is
// `largest`: the integer part of largest x t, modulo the axis length, a
// negative remainder moved up by the largest index. The product is a float
// as before, but the remainder is taken in floating point, so that a product
// beyond the integer range stays defined; false when it is not finite.
bool PixelIndex(float largest, float t, int& index)
{
    const float product = std::trunc(largest * t);
    if (!std::isfinite(product)) {
        return false;
    }
    const double whole = std::trunc(static_cast<double>(largest));
    double remainder = std::fmod(static_cast<double>(product), whole + 1.0);
    if (remainder < 0.0) {
        remainder += whole;
    }
    index = static_cast<int>(remainder);
    return true;
}

} // namespace

void BitmapSampler::SetBitmap(Bitmap* bitmap, int alphaMode)
{
    bitmap_ = bitmap;
    alphaMode_ = alphaMode;
    if (bitmap_ != nullptr) {
        largestX_ = static_cast<float>(bitmap_->Width() - 1);
        largestY_ = static_cast<float>(bitmap_->Height() - 1);
    }
}

AColor BitmapSampler::WithAlpha(const BMM_Color_fl& pixel) const
{
    float alpha = 1.0f;
    if (alphaMode_ == kAlphaFromPixel) {
        alpha = pixel.a;
    } else if (alphaMode_ == kAlphaFromMean) {
        const float mean = (pixel.r + pixel.g + pixel.b) * 0.33333334f;
        alpha = mean >= 0.0f ? (mean > 1.0f ? 1.0f : mean) : 0.0f; // NaN gives 0
    }
    return AColor(pixel.r, pixel.g, pixel.b, alpha);
}

AColor BitmapSampler::Sample(ShadeContext&, float u, float v)
{
    if (bitmap_ == nullptr) {
        return kMagenta;
    }
    largestX_ = static_cast<float>(bitmap_->Width() - 1);
    largestY_ = static_cast<float>(bitmap_->Height() - 1);
    if (!(largestX_ > 0.0f) || !(largestY_ > 0.0f)) {
        return kMagenta;
    }
    int x = 0;
    int y = 0;
    if (!PixelIndex(largestX_, u, x) || !PixelIndex(largestY_, 1.0f - v, y)) {
        return kMagenta;
    }
    BMM_Color_fl pixel;
    if (bitmap_->GetPixels(x, y, 1, &pixel) == 0) {
        pixel = BMM_Color_fl();
    }
    return WithAlpha(pixel);
}

AColor BitmapSampler::SampleFilter(ShadeContext&, float u, float v, float du, float dv)
{
    if (bitmap_ == nullptr) {
        return kMagenta;
    }
    BMM_Color_fl pixel;
    bitmap_->GetFiltered(u, 1.0f - v, du, dv, &pixel);
    return WithAlpha(pixel);
}

} // namespace Zel::Max::Util
