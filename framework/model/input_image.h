// An image given to an image input: pixels the engine reads when it computes
// the graph, shared by reference count between the input instances that use
// them and the renderer's pending pushes. A host that rewrites the pixels
// holds the image's lock (PixelLock) and so flags the image as changed,
// which makes the renderer send it again with the next run.
#pragma once

#include "framework/model/input_image_token.h"

#include <cstdint>
#include <memory>

namespace Korvane {

class InputImage {
public:
    // An image owning a copy of the level-0 pixels the description points
    // at (zero bytes when it points at none), sized by its pixel format or,
    // for an unlisted format, by `fallbackSize`. Empty when the size is 0 or
    // the memory cannot be had.
    static std::shared_ptr<InputImage> fromTexture(const EngineTextureDescription& texture, std::uint64_t fallbackSize);
    // An image over a plain token whose record copies every field of
    // `record` before the token pointer; the pixels stay the caller's.
    static std::shared_ptr<InputImage> wrap(const Details::EngineImageRecord& record);

    ~InputImage();
    InputImage(const InputImage&) = delete;
    InputImage& operator=(const InputImage&) = delete;

    Details::InputImageToken* token() const { return token_.get(); }
    const EngineTextureDescription& textureDesc() const { return token_->record().texture; }
    // Bytes of pixel data the image owns; 0 over a plain token.
    std::uint64_t bufferSize() const;
    // Returns the changed flag (set at creation and by each pixel lock) and
    // clears it.
    bool takeChanged();

    // Holds the image's pixel lock for a host that rewrites the pixels, and
    // flags the image as changed; shares the image meanwhile.
    class PixelLock {
    public:
        explicit PixelLock(std::shared_ptr<InputImage> image);
        ~PixelLock();
        PixelLock(const PixelLock&) = delete;
        PixelLock& operator=(const PixelLock&) = delete;

    private:
        std::shared_ptr<InputImage> image_;
    };

protected:
    explicit InputImage(UniquePtr<Details::InputImageToken> token);

private:
    bool changed_ = true;
    UniquePtr<Details::InputImageToken> token_;
};

} // namespace Korvane
