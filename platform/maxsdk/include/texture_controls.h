// What a host driver or test hands to texture maps in place of the
// renderer and the viewport: a shading point with settable coordinates, and
// a viewport texture-handle maker that makes trivial display images and
// numbered handles and counts those alive.
#pragma once

#include "imtl.h"

namespace TextureControl {

class MAXSDK_API PointShadeContext : public ShadeContext {
public:
    TimeValue time = 0;
    Point3 uvw {0, 0, 0};
    Point3 duvw {0, 0, 0};
    Point3 dP[3] = {Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)};

    TimeValue CurTime() override { return time; }
    Point3 UVW(int) override { return uvw; }
    Point3 DUVW(int) override { return duvw; }
    void DPdUVW(Point3 out[3], int) override
    {
        for (int i = 0; i < 3; ++i) out[i] = dP[i];
    }
};

class MAXSDK_API DisplayHandleMaker : public TexHandleMaker {
public:
    explicit DisplayHandleMaker(int size = 64) : size_(size) {}
    TexHandle* CreateHandle(Bitmap* bitmap, int symFlags = 0, int extraFlags = 0) override;
    TexHandle* CreateHandle(BITMAPINFO* image, int symFlags = 0, int extraFlags = 0) override;
    // 32-bit BGRA rows from the bottom, the bitmap resampled to the nearest
    // pixel; null without a bitmap or storage.
    BITMAPINFO* BitmapToDIB(Bitmap* bitmap, int symFlags, int extraFlags, int forceW = 0, int forceH = 0) override;
    int Size() override { return size_; }

    // Handles made and not yet deleted.
    int LiveHandles() const { return live_; }
    int HandlesMade() const { return made_; }
    // The symmetry flags of the latest display image.
    int LastSymFlags() const { return lastSymFlags_; }

private:
    friend class DisplayHandle;
    int size_;
    int live_ = 0;
    int made_ = 0;
    int lastSymFlags_ = 0;
};

} // namespace TextureControl
