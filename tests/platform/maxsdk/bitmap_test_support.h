// Test support: bitmaps from the bitmap manager, deleted through DeleteThis.
#pragma once

#include <bitmap.h>

#include <memory>

struct BitmapDeleter {
    void operator()(Bitmap* bitmap) const { bitmap->DeleteThis(); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// A bitmap of that storage type and size, null when the manager refuses.
inline BitmapPtr makeBitmap(int type, int width, int height)
{
    BitmapInfo info;
    info.SetType(type);
    info.SetWidth(width);
    info.SetHeight(height);
    return BitmapPtr(TheManager->Create(&info));
}
