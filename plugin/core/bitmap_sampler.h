// The map sampler of both texture maps: samples the host bitmap that holds
// the image a map shows, at texture coordinates (u, v) where v = 0 is the
// bottom row. Without a bitmap it answers opaque magenta. One sampler
// serves one caller at a time: the point sample rewrites the largest x and
// y on every call.
#pragma once

#include <imtl.h>

namespace Zel::Max::Util {

class BitmapSampler : public MapSampler {
public:
    // Alpha modes: take the pixel's alpha, opaque, or the mean of red, green
    // and blue clamped to [0, 1]. Any other non-zero mode is opaque.
    static constexpr int kAlphaFromPixel = 0;
    static constexpr int kAlphaOpaque = 1;
    static constexpr int kAlphaFromMean = 2;

    BitmapSampler() = default;

    // Keeps the bitmap (not owned; may be null) and the alpha mode.
    void SetBitmap(Bitmap* bitmap, int alphaMode);
    Bitmap* GetBitmap() const { return bitmap_; }
    int GetAlphaMode() const { return alphaMode_; }

    // The one pixel under (u, v). Magenta for an image one pixel wide or
    // high, or for coordinates that are not finite.
    AColor Sample(ShadeContext& sc, float u, float v) override;
    // The bitmap's filtered colour over the footprint (du, dv) around (u, v).
    AColor SampleFilter(ShadeContext& sc, float u, float v, float du, float dv) override;

private:
    AColor WithAlpha(const BMM_Color_fl& pixel) const;

    Bitmap* bitmap_ = nullptr;
    int alphaMode_ = kAlphaFromPixel;
    float largestX_ = 0.0f;
    float largestY_ = 0.0f;
};

} // namespace Zel::Max::Util
