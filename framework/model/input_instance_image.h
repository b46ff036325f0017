// The instance of an image input: the image it holds (none by default).
#pragma once

#include "framework/model/input_instance_base.h"

#include <memory>

namespace Korvane {

class InputImage;

class InputInstanceImage final : public InputInstanceBase {
public:
    InputInstanceImage(const InputDescBase* desc, GraphInstance* parent);
    // Gives up the instance's share of the image.
    ~InputInstanceImage() override;

    // Drops a held image (marking the altered outputs dirty); nothing when
    // none is held. The default of an image input is no image.
    void restoreDefault() override;
    // True exactly when an image is held.
    bool differsFromDefault() const override;
    // True when the image was replaced since the last call, or when the held
    // image reports a change of its pixels (asked, and so cleared, on every
    // call). `previous` is not used.
    bool consumeChange(const void* previous) override;

    // Shares `image` and marks the altered outputs dirty, unless it is the
    // image already held (both empty included).
    void setImage(const std::shared_ptr<InputImage>& image);
    InputImage* image() const { return image_.get(); }
    const std::shared_ptr<InputImage>& sharedImage() const { return image_; }

private:
    std::shared_ptr<InputImage> image_;
    bool modified_ = false;
};

} // namespace Korvane
