/*
 * Builds images in two ways: one copies pixels into storage held by a blend token, the other
 * copies a record and leaves the pixels where they are. Either way the token is made first and
 * then handed to the image, which owns it. Failures come back as an empty pointer. A pixel lock
 * raises the changed flag, and takeChanged reads and lowers it.
 */
#include "framework/model/input_image.h"

#include <cstring>
#include <new>
#include <utility>

namespace Korvane {

namespace Details {

InputImageToken::InputImageToken()
{
    std::memset(&record_, 0, sizeof(record_));
    // Set after the memset, which would otherwise wipe it; the record leads back to its token
    // through this pointer.
    record_.token = this;
}

InputImageToken::~InputImageToken() = default;

// Stands in for a dynamic cast: bufferSize uses the null answer to report 0 for a plain token.
InputImageTokenBlend* InputImageToken::asBlend() { return nullptr; }

InputImageTokenBlend* InputImageTokenBlend::asBlend() { return this; }

UniquePtr<InputImageTokenBlend> makeBlendToken() { return UniquePtr<InputImageTokenBlend>(newObject<InputImageTokenBlend>()); }

namespace {

// The first address inside `storage` that is a multiple of 16.
std::uint8_t* alignedStart(Vector<std::uint8_t>& storage)
{
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    // Low address bits of 8 skip 8 bytes; low bits of 0 give 16, which the outer mask turns into
    // 0. At most 15 bytes are skipped, hence the extra 15 in the storage.
    return storage.data() + ((16 - (address & 15)) & 15);
}

} // namespace
} // namespace Details

InputImage::InputImage(UniquePtr<Details::InputImageToken> token) : token_(std::move(token)) {}

InputImage::~InputImage() = default;

std::shared_ptr<InputImage> InputImage::fromTexture(const EngineTextureDescription& texture, std::uint64_t fallbackSize)
{
    UniquePtr<Details::InputImageTokenBlend> token = Details::makeBlendToken();
    if (!token) {
        return nullptr;
    }
    Details::EngineImageRecord& record = token->record();
    record.texture = texture;
    record.width = texture.width;
    record.height = texture.height;
    record.pixelFormat = texture.pixelFormat;
    record.mipmapCount = texture.mipmapCount;
    record.zero2 = 0;
    // The structure copy above brought the caller's pixel pointer along; it is dropped until the
    // image has its own storage.
    record.texture.pixels = nullptr;

    const std::uint64_t size = levelZeroSize(texture.pixelFormat, texture.width, texture.height, fallbackSize);
    // The storage must hold size + 15 bytes; a size that cannot be had
    // (overflow or exhausted memory) leaves the image without pixels.
    if (size == 0 || size > token->storage.max_size() - 15) {
        return nullptr;
    }
    try {
        token->storage.resize(size + 15);
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
    // Counts the pixels without the alignment slack: 64 bytes of pixels sit in 79 bytes of
    // storage.
    token->bufferSize = size;
    // Taken only after the resize, since resizing can move the storage.
    record.texture.pixels = Details::alignedStart(token->storage);
    if (texture.pixels != nullptr) {
        std::memcpy(record.texture.pixels, texture.pixels, size);
    }
    try {
        // Passes ownership on as the base token type that the image's constructor takes.
        return Details::makeShared<make_constructible<InputImage>>(UniquePtr<Details::InputImageToken>(token.release()));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<InputImage> InputImage::wrap(const Details::EngineImageRecord& record)
{
    UniquePtr<Details::InputImageToken> token(Details::newObject<Details::InputImageToken>());
    if (!token) {
        return nullptr;
    }
    // The copy stops short of the token pointer, so the one set by the token's constructor
    // survives.
    std::memcpy(&token->record(), &record, Details::kEngineImageRecordCopiedBytes);
    try {
        return Details::makeShared<make_constructible<InputImage>>(std::move(token));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::uint64_t InputImage::bufferSize() const
{
    const Details::InputImageTokenBlend* blend = token_->asBlend();
    return blend != nullptr ? blend->bufferSize : 0;
}

// A new image answers true once, then false until the next pixel lock.
bool InputImage::takeChanged() { return std::exchange(changed_, false); }

InputImage::PixelLock::PixelLock(std::shared_ptr<InputImage> image) : image_(std::move(image))
{
    if (image_) {
        image_->token_->lock();
        image_->changed_ = true;
    }
}

InputImage::PixelLock::~PixelLock()
{
    // Runs before the shared pointer member is destroyed, so the token is still alive even when
    // this lock holds the last share.
    if (image_) {
        image_->token_->unlock();
    }
}

} // namespace Korvane
