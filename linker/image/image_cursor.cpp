#include "linker/image/image_cursor.h"

#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// Debug and sanitizer builds check every store against the room the writer
// reserved (or, for a patch of a placed block, the block's bytes): the
// image's storage usually reaches past the reservation, so a writer that
// stores more than it reserved would otherwise go unseen until a later
// block's bytes are overwritten.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QNT_CURSOR_CHECKS 1
#endif
#endif
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
#define QNT_CURSOR_CHECKS 1
#endif

namespace {

#ifdef QNT_CURSOR_CHECKS
void checkRoom(std::uint64_t position, std::uint64_t count, std::uint64_t room)
{
    if (count > room || position > room - count) {
        std::fprintf(stderr, "image cursor: %llu bytes stored at %llu past the room of %llu bytes\n",
                     static_cast<unsigned long long>(count), static_cast<unsigned long long>(position),
                     static_cast<unsigned long long>(room));
        std::abort();
    }
}
#endif

} // namespace

ImageCursor::~ImageCursor() { unlink(); }

void ImageCursor::open(ImageBlock& block, ImageBuffer& image)
{
    unlink();
    if (image.size_ > std::numeric_limits<std::uint64_t>::max() - 3) {
        imageMemoryExhausted("image size");
    }
    image.size_ = (image.size_ + 3) & ~std::uint64_t{3};
    image.growIfNeeded(false);
    block.image = &image;
    block.start = image.size_;
    block_ = &block;
    position_ = 0;
    reservedEnd_ = 0;
    link(image);
}

void ImageCursor::attach(ImageBlock& block)
{
    unlink();
    block_ = &block;
    position_ = 0;
    reservedEnd_ = 0;
    if (block.image != nullptr) {
        link(*block.image);
    }
}

void ImageCursor::close()
{
    if (isBound() && position_ > block_->size) {
        block_->size = position_;
    }
    unlink();
}

void ImageCursor::detach() { unlink(); }

ImageBuffer* ImageCursor::image() const { return block_ != nullptr ? block_->image : nullptr; }

ImageCursor& ImageCursor::reserve(std::uint64_t n)
{
    reserveWith(n, false);
    return *this;
}

void ImageCursor::reserveExact(std::uint64_t n) { reserveWith(n, true); }

void ImageCursor::reserveWith(std::uint64_t n, bool exact)
{
    if (n > std::numeric_limits<std::uint64_t>::max() - position_) {
        imageMemoryExhausted("cursor reservation");
    }
    const std::uint64_t need = position_ + n;
    if (need <= reservedEnd_) {
        return;
    }
    // The block is the last one of its image, so its reservation is the
    // image's end: lengthening the image by what is new reserves it.
    ImageBuffer& buffer = *block_->image;
    if (exact) {
        buffer.advanceExact(need - reservedEnd_);
    } else {
        buffer.advance(need - reservedEnd_);
    }
    reservedEnd_ = need;
}

std::uint64_t ImageCursor::addFixup(std::int32_t kind, std::uint64_t target)
{
    block_->fixups.push_back(ImageFixup{position_, kind, target});
    return position_;
}

void ImageCursor::writeFixup(std::int32_t kind, std::uint64_t target, std::uint32_t placeholder)
{
    addFixup(kind, target);
    put(placeholder);
}

void ImageCursor::writeBlockRef(const ImageBlock* block) { writeFixup(kFixupBlockOffset, blockTarget(block), 0); }

void ImageCursor::writeBlockRefOrZero(const ImageBlock* block)
{
    if (block == nullptr) {
        put(std::uint32_t{0});
    } else {
        writeBlockRef(block);
    }
}

// A writing cursor may store up to its reservation; a patching cursor
// (attached, nothing reserved) within the image's bytes from its block on.
std::uint64_t ImageCursor::room() const
{
    if (reservedEnd_ != 0 || block_ == nullptr || block_->image == nullptr) {
        return reservedEnd_;
    }
    const std::uint64_t end = block_->image->size();
    return end > block_->start ? end - block_->start : 0;
}

void ImageCursor::putBytes(const void* bytes, std::uint64_t count)
{
#ifdef QNT_CURSOR_CHECKS
    checkRoom(position_, count, room());
#endif
    if (count != 0) {
        std::memcpy(base_ + position_, bytes, static_cast<std::size_t>(count));
        position_ += count;
    }
}

void ImageCursor::store(std::uint64_t value, unsigned width)
{
#ifdef QNT_CURSOR_CHECKS
    checkRoom(position_, width, room());
#endif
    std::uint8_t* p = base_ + position_;
    for (unsigned i = 0; i < width; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    position_ += width;
}

void ImageCursor::link(ImageBuffer& image)
{
    base_ = image.data() + block_->start;
    next_ = image.cursors_;
    if (next_ != nullptr) {
        next_->prevLink_ = &next_;
    }
    prevLink_ = &image.cursors_;
    image.cursors_ = this;
}

void ImageCursor::unlink()
{
    if (prevLink_ == nullptr) {
        return;
    }
    *prevLink_ = next_;
    if (next_ != nullptr) {
        next_->prevLink_ = prevLink_;
    }
    next_ = nullptr;
    prevLink_ = nullptr;
}
