// Computed numerical outputs: one value of one of the eight number types,
// with its text form and its raw bytes.
#pragma once

#include "framework/model/math_vector.h"
#include "framework/model/render_result.h"

#include <cstdint>

namespace Korvane {

class RenderResultNumericalBase : public RenderResultBase {
public:
    using RenderResultBase::RenderResultBase;
    ~RenderResultNumericalBase() override;

    // The value as a C-locale stream writes it: floats with 6 significant
    // digits, vector components joined by "," without spaces.
    virtual Text valueText() const = 0;
    // The value's bytes, components in order, and their count.
    virtual const void* rawValue() const = 0;
    virtual std::uint32_t rawSize() const = 0;
};

template <class T>
class RenderResultNumerical final : public RenderResultNumericalBase {
public:
    RenderResultNumerical(std::int32_t type, const T& result) : RenderResultNumericalBase(type), value(result) {}

    Text valueText() const override;
    const void* rawValue() const override { return &value; }
    std::uint32_t rawSize() const override { return sizeof(T); }

    T value;
};

extern template class RenderResultNumerical<float>;
extern template class RenderResultNumerical<Math::Vector2<float>>;
extern template class RenderResultNumerical<Math::Vector3<float>>;
extern template class RenderResultNumerical<Math::Vector4<float>>;
extern template class RenderResultNumerical<int>;
extern template class RenderResultNumerical<Math::Vector2<int>>;
extern template class RenderResultNumerical<Math::Vector3<int>>;
extern template class RenderResultNumerical<Math::Vector4<int>>;

namespace Details {

// A numerical result of that graph value type holding the first bytes of
// `value` (16 bytes as the engine writes them); null for the types without
// a number (image, string, font, unknown) and when no memory is left.
RenderResultNumericalBase* makeNumericalResult(std::int32_t type, const std::uint8_t (&value)[16]);

} // namespace Details
} // namespace Korvane
