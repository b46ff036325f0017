/*
 * Turns bitmaps into 32-bit device-independent images and wraps them in numbered handles. The path
 * runs from a Bitmap through BitmapToDIB, which scales and converts it, to a DisplayHandle that
 * owns the result. Each handle counts itself in its maker's live_ until DeleteThis.
 */
#include <texture_controls.h>

#include <cstdlib>
#include <cstring>

namespace TextureControl {

// A numbered handle owning its display image.
class DisplayHandle : public TexHandle {
public:
    DisplayHandle(DisplayHandleMaker& maker, BITMAPINFO* image, DWORD_PTR number)
        : maker_(maker), image_(image), number_(number)
    {
        ++maker_.live_;
    }
    DWORD_PTR GetHandle() override { return number_; }
    void DeleteThis() override
    {
        --maker_.live_;
        // Matches the calloc in BitmapToDIB; an image passed straight to CreateHandle must come
        // from the same allocator family.
        std::free(image_);
        delete this;
    }

private:
    // The maker must outlive its handles, because DeleteThis still changes its count.
    DisplayHandleMaker& maker_;
    BITMAPINFO* image_;
    DWORD_PTR number_;
};

TexHandle* DisplayHandleMaker::CreateHandle(Bitmap* bitmap, int symFlags, int extraFlags)
{
    BITMAPINFO* image = BitmapToDIB(bitmap, symFlags, extraFlags);
    return image != nullptr ? CreateHandle(image, symFlags, extraFlags) : nullptr;
}

TexHandle* DisplayHandleMaker::CreateHandle(BITMAPINFO* image, int, int)
{
    if (image == nullptr) {
        return nullptr;
    }
    return new DisplayHandle(*this, image, static_cast<DWORD_PTR>(++made_));
}

BITMAPINFO* DisplayHandleMaker::BitmapToDIB(Bitmap* bitmap, int symFlags, int, int forceW, int forceH)
{
    if (bitmap == nullptr || bitmap->Storage() == nullptr) {
        return nullptr;
    }
    lastSymFlags_ = symFlags;
    const int width = forceW > 0 ? forceW : size_;
    const int height = forceH > 0 ? forceH : size_;
    const std::size_t pixelBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    auto* image = static_cast<BITMAPINFO*>(std::calloc(1, sizeof(BITMAPINFOHEADER) + pixelBytes));
    if (image == nullptr) {
        return nullptr;
    }
    BITMAPINFOHEADER& header = image->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(pixelBytes);
    BYTE* pixels = reinterpret_cast<BYTE*>(image) + sizeof(BITMAPINFOHEADER);
    for (int y = 0; y < height; ++y) {
        // Takes the nearest lower source row, computed in 64 bits so the product can't overflow:
        // for 100 source rows and a height of 32, y = 31 reads row 31 * 100 / 32 = 96.
        const int sourceY = static_cast<int>(static_cast<long long>(y) * bitmap->Height() / height);
        for (int x = 0; x < width; ++x) {
            const int sourceX = static_cast<int>(static_cast<long long>(x) * bitmap->Width() / width);
            BMM_Color_64 c;
            bitmap->GetPixels(sourceX, sourceY, 1, &c);
            // A positive biHeight means bottom-up rows: with a height of 4, the top row y = 0 goes
            // to row 3 in memory.
            BYTE* p = pixels + (static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) * 4;
            // Bytes go in blue, green, red, alpha order; the shift keeps the high byte, so 65535
            // becomes 255.
            p[0] = static_cast<BYTE>(c.b >> 8);
            p[1] = static_cast<BYTE>(c.g >> 8);
            p[2] = static_cast<BYTE>(c.r >> 8);
            p[3] = static_cast<BYTE>(c.a >> 8);
        }
    }
    return image;
}

} // namespace TextureControl
