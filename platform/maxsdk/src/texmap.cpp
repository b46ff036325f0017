/*
 * Gives texture maps their default grey value, their rendering into a bitmap and their viewport
 * image, all built on the map's own EvalColor. GetVPDisplayDIB creates a bitmap and has
 * RenderBitmap fill it; that moves one PixelShadeContext from pixel to pixel and evaluates the map
 * at each. The finished bitmap is then converted for the viewport and deleted.
 */
#include <imtl.h>

#include <vector>

namespace {

// The shading point of one pixel of a bitmap being rendered.
class PixelShadeContext : public ShadeContext {
public:
    // The UV footprint of a pixel is one pixel's share of the 0 to 1 range, so it stays the same
    // for the whole bitmap.
    PixelShadeContext(TimeValue t, int width, int height, float scale3D)
        : time_(t), du_(1.0f / static_cast<float>(width)), dv_(1.0f / static_cast<float>(height)), scale_(scale3D)
    {
    }
    void moveTo(int x, int y)
    {
        // Samples at pixel centres, with v running upwards while rows run downwards: in a 4 by 4
        // bitmap, pixel (0, 0) gets u = 0.125 and v = 0.875.
        uvw_ = Point3((static_cast<float>(x) + 0.5f) * du_, 1.0f - (static_cast<float>(y) + 0.5f) * dv_, 0.0f);
        // The same context serves the next pixel, so values cached for the previous point must go.
        ClearCache();
    }
    TimeValue CurTime() override { return time_; }
    Point3 UVW(int) override { return uvw_; }
    Point3 DUVW(int) override { return Point3(du_, dv_, 0.0f); }
    void DPdUVW(Point3 dP[3], int) override
    {
        dP[0] = Point3(scale_, 0, 0);
        dP[1] = Point3(0, scale_, 0);
        dP[2] = Point3(0, 0, scale_);
    }

private:
    TimeValue time_;
    float du_, dv_, scale_;
    Point3 uvw_ {0, 0, 0};
};

} // namespace

float Texmap::EvalMono(ShadeContext& sc)
{
    AColor c = EvalColor(sc);
    // Alpha takes no part in the mean.
    return (c.r + c.g + c.b) * 0.33333334f;
}

void Texmap::RenderBitmap(TimeValue t, Bitmap* bitmap, float scale3D, BOOL filter)
{
    if (bitmap == nullptr || bitmap->Width() <= 0 || bitmap->Height() <= 0) {
        return;
    }
    const int width = bitmap->Width();
    const int height = bitmap->Height();
    PixelShadeContext sc(t, width, height, scale3D);
    sc.filterMaps = filter;
    std::vector<BMM_Color_fl> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            sc.moveTo(x, y);
            AColor c = EvalColor(sc);
            row[static_cast<std::size_t>(x)] = {c.r, c.g, c.b, c.a};
        }
        bitmap->PutPixels(0, y, width, row.data());
    }
}

BITMAPINFO* Texmap::GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL, int forceW, int forceH)
{
    BitmapInfo info;
    info.SetType(BMM_TRUE_32);
    info.SetWidth(forceW > 0 ? forceW : maker.Size());
    info.SetHeight(forceH > 0 ? forceH : maker.Size());
    Bitmap* bitmap = TheManager->Create(&info);
    if (bitmap == nullptr) {
        return nullptr;
    }
    RenderBitmap(t, bitmap, 1.0f, TRUE);
    UVGen* uvGen = GetTheUVGen();
    // The generator's symmetry flags go along with the image; a map without a generator passes 0.
    BITMAPINFO* image = maker.BitmapToDIB(bitmap, uvGen != nullptr ? uvGen->SymFlags() : 0, 0, forceW, forceH);
    bitmap->DeleteThis();
    valid.SetInfinite();
    return image;
}
