#include "framework/model/input_image.h"

#include <cstring>
#include <new>
#include <utility>

namespace Korvane {

namespace Details {

InputImageToken::InputImageToken()
{
    std::memset(&record_, 0, sizeof(record_));
    record_.token = this;
}

InputImageToken::~InputImageToken() = default;

InputImageTokenBlend* InputImageToken::asBlend() { return nullptr; }

InputImageTokenBlend* InputImageTokenBlend::asBlend() { return this; }

UniquePtr<InputImageTokenBlend> makeBlendToken() { return UniquePtr<InputImageTokenBlend>(newObject<InputImageTokenBlend>()); }

std::uint64_t levelZeroSize(const EngineTextureDescription& texture, std::uint64_t fallbackSize)
{
    const std::uint64_t w = texture.width;
    const std::uint64_t h = texture.height;
    const std::uint64_t pixels = w * h;
    const std::uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
    switch (texture.pixelFormat & 0x5F) {
    case 0:
    case 4:
    case 76:
        return pixels * 4;
    case 1:
    case 25:
        return blocks * 8;
    case 5:
    case 9:
    case 13:
    case 17:
    case 21:
        return blocks * 16;
    case 8:
        return pixels * 3;
    case 12:
        return pixels;
    case 16:
    case 20:
    case 80:
    case 84:
        return pixels * 8;
    case 24:
    case 88:
        return pixels * 6;
    case 28:
    case 92:
        return pixels * 2;
    case 64:
    case 68:
        return pixels * 16;
    case 72:
        return pixels * 12;
    default:
        return fallbackSize;
    }
}

namespace {

// The first address inside `storage` that is a multiple of 16.
std::uint8_t* alignedStart(Vector<std::uint8_t>& storage)
{
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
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
    record.texture.pixels = nullptr;

    const std::uint64_t size = Details::levelZeroSize(texture, fallbackSize);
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
    token->bufferSize = size;
    record.texture.pixels = Details::alignedStart(token->storage);
    if (texture.pixels != nullptr) {
        std::memcpy(record.texture.pixels, texture.pixels, size);
    }
    try {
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
    if (image_) {
        image_->token_->unlock();
    }
}

} // namespace Korvane
