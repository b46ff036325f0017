/*
 * Tracks the bytes in use separately from the storage length. Advancing raises the count first,
 * and only when it passes the length is the storage resized, by doubling or to the exact count.
 * Bound cursors cache a raw address into that storage, so growth walks their list to rebase them
 * and destruction walks it to unbind them.
 */
#include "linker/image/image_buffer.h"

#include "linker/image/image_block.h"
#include "linker/image/image_cursor.h"

#include <limits>
#include <new>

void imageMemoryExhausted(const char* /*what*/) { throw std::bad_alloc(); }

ImageBuffer::ImageBuffer(AlignedBytes& storage) : storage_(&storage)
{
    // AlignedBytes keeps a longer block and only shortens its length, and
    // moves a shorter one into a new block with its old bytes.
    storage_->resize(kInitialCapacity);
    if (storage_->size() != kInitialCapacity) {
        imageMemoryExhausted("image buffer");
    }
}

ImageBuffer::~ImageBuffer()
{
    for (ImageCursor* cursor = cursors_; cursor != nullptr;) {
        ImageCursor* next = cursor->next_;
        cursor->next_ = nullptr;
        // With this null, a cursor that outlives the image skips unlinking and never writes
        // through the dead list head.
        cursor->prevLink_ = nullptr;
        cursor->base_ = nullptr;
        cursor = next;
    }
}

void ImageBuffer::grow(bool exact)
{
    std::uint64_t capacity = storage_->size();
    if (exact) {
        capacity = size_;
    } else {
        if (capacity == 0) {
            capacity = kInitialCapacity;
        }
        while (capacity < size_) {
            // From 32768, a size of 100000 gives 65536, then 131072. Past half the 64-bit range
            // doubling would wrap, so the size itself is taken, which ends the loop.
            capacity = capacity > std::numeric_limits<std::uint64_t>::max() / 2 ? size_ : capacity * 2;
        }
    }
    const std::uint8_t* before = storage_->data();
    storage_->resize(capacity);
    if (storage_->size() != capacity) {
        imageMemoryExhausted("image growth");
    }
    if (storage_->data() != before && cursors_ != nullptr) {
        refreshCursors();
    }
}

void ImageBuffer::advance(std::uint64_t n)
{
    // Tested by subtraction, since the sum itself could wrap and pass for a small size.
    if (n > std::numeric_limits<std::uint64_t>::max() - size_) {
        imageMemoryExhausted("image size");
    }
    size_ += n;
    growIfNeeded(false);
}

void ImageBuffer::advanceExact(std::uint64_t n)
{
    if (n > std::numeric_limits<std::uint64_t>::max() - size_) {
        imageMemoryExhausted("image size");
    }
    size_ += n;
    growIfNeeded(true);
}

void ImageBuffer::growIfNeeded(bool exact)
{
    if (size_ > storage_->size()) {
        grow(exact);
    }
}

void ImageBuffer::refreshCursors()
{
    for (ImageCursor* cursor = cursors_; cursor != nullptr; cursor = cursor->next_) {
        cursor->base_ = storage_->data() + cursor->block_->start;
    }
}
