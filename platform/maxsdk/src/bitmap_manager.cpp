/*
 * Creates bitmaps with zeroed pixel memory, holds the process-wide switches that alter bitmap
 * behaviour, and tells whether a name is an existing file. BitmapControl sets the switches;
 * BitmapManager::Create reads one, and the other is read through BitmapControls by the storage
 * code. They are atomic, so they can be changed and read from different threads.
 */
#include <bitmap.h>

#include "bitmap_controls.h"

#include <atomic>
#include <limits>
#include <new>

namespace {

std::atomic<bool> createFailsFlag {false};
std::atomic<bool> directAccessFlag {true};

// Pixel memory above this is refused rather than attempted.
constexpr std::size_t kMaxStorageBytes = std::size_t(1) << 32;

} // namespace

bool BitmapControls::createFails() { return createFailsFlag.load(); }
bool BitmapControls::directStorageAccess() { return directAccessFlag.load(); }

void BitmapControl::SetCreateFails(bool fails) { createFailsFlag = fails; }
void BitmapControl::SetDirectStorageAccess(bool on) { directAccessFlag = on; }
void BitmapControl::Reset()
{
    createFailsFlag = false;
    directAccessFlag = true;
}

Bitmap* BitmapManager::Create(BitmapInfo* info)
{
    if (info == nullptr || BitmapControls::createFails() || info->Width() <= 0 || info->Height() <= 0) {
        return nullptr;
    }
    const std::size_t bytesPerPixel = static_cast<std::size_t>(BitmapStorage::BytesPerPixel(info->Type()));
    const std::size_t pixelCount = static_cast<std::size_t>(info->Width()) * static_cast<std::size_t>(info->Height());
    // Unknown types have 0 bytes per pixel and are refused before the division. Dividing the limit
    // avoids a product that could overflow: at 16 bytes per pixel up to 268435456 pixels pass,
    // which is exactly 16384 x 16384.
    if (bytesPerPixel == 0 || pixelCount > kMaxStorageBytes / bytesPerPixel) {
        return nullptr;
    }
    Bitmap* bitmap = new (std::nothrow) Bitmap;
    if (bitmap == nullptr) {
        return nullptr;
    }
    try {
        bitmap->storage_.reset(new BitmapStorage(*info));
        bitmap->storage_->pixels_.assign(pixelCount * bytesPerPixel, 0);
    } catch (const std::bad_alloc&) {
        // Covers a failure in either step above, so the caller gets null rather than an exception
        // or a half-made bitmap.
        delete bitmap;
        return nullptr;
    }
    // No copy of the pointer is kept here.
    return bitmap;
}

namespace {
BitmapManager theManager;
}

BitmapManager* TheManager = &theManager;

BOOL BMMIsFile(const MCHAR* name)
{
    if (name == nullptr || *name == 0) {
        return FALSE;
    }
    DWORD attributes = GetFileAttributesW(name);
    // Directories exist but do not count as files.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? TRUE : FALSE;
}
