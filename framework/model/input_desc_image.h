// The description of an image input.
#pragma once

#include "framework/model/input_desc_base.h"
#include "framework/model/math_vector.h"

#include <cstdint>

namespace Korvane {

class InputDescImage final : public InputDescBase {
public:
    static constexpr std::uint8_t kColorFlag = 0x01; // the gui declares the colour type "color"
    static constexpr std::uint8_t kFloatFlag = 0x02; // the gui declares the format "float"

    // A colour image (bit 0 set), not float, default colour 0, 0, 0, 0.
    InputDescImage();
    InputDescImage(const InputDescImage&) = default;

    bool holdsImage() const override;
    // A copy of the base fields, the flags (bits 0 and 1) and the colour.
    InputDescBase* duplicate() const override;
    // A new image instance without image.
    InputInstanceBase* makeInstance(GraphInstance* graph) const override;

    bool isColor() const { return (flags & kColorFlag) != 0; }
    bool isFloat() const { return (flags & kFloatFlag) != 0; }

    std::uint8_t flags = kColorFlag;
    // r, g, b, a.
    Math::Vector4<float> defaultColor;
};

} // namespace Korvane
