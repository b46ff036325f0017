/*
 * Forwards pixel access to a storage object, samples it through an optional filter, and writes it
 * to image files. Without storage, sizes and pixel calls give 0. Output follows a fixed order:
 * OpenOutput records a file name, Write accepts just the names recorded, and Close drops them
 * again. The outputs_ list is the state those three share.
 */
#include <bitmap.h>

#include "bitmap_filters.h"
#include "image_writer.h"

#include <algorithm>

Bitmap::~Bitmap() = default;

int Bitmap::Width() const { return storage_ != nullptr ? storage_->Width() : 0; }
int Bitmap::Height() const { return storage_ != nullptr ? storage_->Height() : 0; }

int Bitmap::GetPixels(int x, int y, int count, BMM_Color_64* pixels) const
{
    return storage_ != nullptr ? storage_->GetPixels(x, y, count, pixels) : 0;
}
int Bitmap::PutPixels(int x, int y, int count, const BMM_Color_64* pixels)
{
    return storage_ != nullptr ? storage_->PutPixels(x, y, count, pixels) : 0;
}
int Bitmap::GetPixels(int x, int y, int count, BMM_Color_fl* pixels) const
{
    return storage_ != nullptr ? storage_->GetPixels(x, y, count, pixels) : 0;
}
int Bitmap::PutPixels(int x, int y, int count, const BMM_Color_fl* pixels)
{
    return storage_ != nullptr ? storage_->PutPixels(x, y, count, pixels) : 0;
}

BOOL Bitmap::SetFilter(UINT filterType)
{
    if (filterType != BMM_FILTER_PYRAMID && filterType != BMM_FILTER_SUM && filterType != BMM_FILTER_NONE) {
        return FALSE;
    }
    // Asking again for the current type keeps the existing filter and whatever it has built. The
    // second test makes a filter when the type already matches but none exists yet.
    if (filterType != filterType_ || (filter_ == nullptr && filterType != BMM_FILTER_NONE)) {
        filter_ = BitmapFilters::make(filterType);
        filterType_ = filterType;
    }
    return TRUE;
}

BOOL Bitmap::GetFiltered(float u, float v, float du, float dv, BMM_Color_fl* colour)
{
    if (storage_ == nullptr || colour == nullptr) {
        return FALSE;
    }
    if (filter_ != nullptr) {
        filter_->Sample(*storage_, u, v, du, dv, *colour);
    } else {
        // No filter is held, as after BMM_FILTER_NONE, so the pixel under (u, v) is returned and
        // du and dv play no part.
        BitmapFilters::nearest(*storage_, u, v, *colour);
    }
    return TRUE;
}

BMMRES Bitmap::OpenOutput(BitmapInfo* info)
{
    if (info == nullptr || storage_ == nullptr) {
        return BMMRES_ERRORTAKENCARE;
    }
    // The format is judged from the name, before anything is recorded, so a name without a known
    // format cannot reach Write.
    if (ImageWriter::formatOfName(info->Name()) == ImageWriter::Format::None) {
        return BMMRES_NODRIVER;
    }
    // No file is written at this point. Opening one name twice records it twice, and it then takes
    // two Close calls to remove it.
    outputs_.push_back(MSTR(info->Name()));
    return BMMRES_SUCCESS;
}

BMMRES Bitmap::Write(BitmapInfo* info, DWORD)
{
    if (info == nullptr || storage_ == nullptr ||
        std::find(outputs_.begin(), outputs_.end(), MSTR(info->Name())) == outputs_.end()) {
        return BMMRES_ERRORTAKENCARE;
    }
    // The whole image is written on each call, and the name stays open afterwards.
    return ImageWriter::writeFile(*storage_, info->Name());
}

BMMRES Bitmap::Close(BitmapInfo* info, int)
{
    if (info == nullptr) {
        // A null info closes all outputs at once and succeeds even when none are open.
        outputs_.clear();
        return BMMRES_SUCCESS;
    }
    auto open = std::find(outputs_.begin(), outputs_.end(), MSTR(info->Name()));
    if (open == outputs_.end()) {
        return BMMRES_ERRORTAKENCARE;
    }
    outputs_.erase(open);
    return BMMRES_SUCCESS;
}
