// Descriptions of the numerical inputs: one template over the eight number
// types (int, float and Vector2/3/4 of int or float) holding the default,
// the limits and the gui data.
#pragma once

#include "framework/model/input_desc_base.h"
#include "framework/model/math_vector.h"

namespace Korvane {

class InputDescNumericalBase : public InputDescBase {
public:
    bool holdsNumber() const override;

    // One label per component given in the gui ("label0" to "label3").
    Vector<Text> componentLabels;
    // "spotcolorinfo" of colour widgets on float3 and float4 inputs.
    Text spotColorInfo;

protected:
    InputDescNumericalBase() = default;
    InputDescNumericalBase(const InputDescNumericalBase&) = default;
};

namespace Details {

// One choice of a combo box input.
template <class T>
struct ComboItem {
    T value{};
    Text text;
};

} // namespace Details

template <class T>
class InputDescNumerical final : public InputDescNumericalBase {
public:
    using ValueType = T;

    // Every number 0, both flags false, texts and lists empty; the value
    // type code follows T.
    InputDescNumerical();
    InputDescNumerical(const InputDescNumerical&) = default;

    const void* defaultRaw() const override { return &defaultValue; }
    InputDescBase* duplicate() const override;
    InputInstanceBase* makeInstance(GraphInstance* graph) const override;

    T defaultValue{};
    T minimum{};
    T maximum{};
    float step = 0.f;
    bool clamp = false;
    bool randomizable = false;
    // "label0" and "label1" of the widget element, kept apart from the
    // component labels.
    Text firstLabel;
    Text secondLabel;
    Vector<Details::ComboItem<T>> comboItems;
};

namespace Details {

// A new, empty numerical description of T; null when the allocation fails.
template <class T>
UniquePtr<InputDescNumerical<T>> makeNumericalDesc();

} // namespace Details

extern template class InputDescNumerical<int>;
extern template class InputDescNumerical<float>;
extern template class InputDescNumerical<Math::Vector2<int>>;
extern template class InputDescNumerical<Math::Vector2<float>>;
extern template class InputDescNumerical<Math::Vector3<int>>;
extern template class InputDescNumerical<Math::Vector3<float>>;
extern template class InputDescNumerical<Math::Vector4<int>>;
extern template class InputDescNumerical<Math::Vector4<float>>;

} // namespace Korvane
