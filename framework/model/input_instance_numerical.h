// Instances of the numerical inputs: the current value of one of the eight
// number types, its text form and its raw bytes.
#pragma once

#include "framework/model/input_desc_numerical.h"
#include "framework/model/input_instance_base.h"

#include <string_view>

namespace Korvane {

class InputInstanceNumericalBase : public InputInstanceBase {
public:
    using InputInstanceBase::InputInstanceBase;

    // True when the raw value bytes differ from those at `previous` (the
    // value the renderer last sent; null counts as different). The instance
    // keeps no flag: the renderer compares values.
    bool consumeChange(const void* previous) override;

    // The value in its text form ("0.5", "3,-1").
    virtual Text toText() const = 0;
    // Reads the whole text as a value of the input's type (starting from all
    // components 0). False, with the value unchanged, when the read fails;
    // otherwise stores the value when any component differs (marking the
    // altered outputs dirty) and returns true, also when nothing changed.
    virtual bool fromText(std::string_view text) = 0;
    // The value's bytes, components in order, and their count.
    virtual const void* rawValue() const = 0;
    virtual std::uint32_t rawSize() const = 0;

    // A copy of the raw value bytes.
    Vector<std::uint8_t> rawBytes() const;
};

template <class T>
class InputInstanceNumerical final : public InputInstanceNumericalBase {
public:
    // Holds the description's default.
    InputInstanceNumerical(const InputDescNumerical<T>* desc, GraphInstance* parent);

    void restoreDefault() override;
    bool differsFromDefault() const override;
    Text toText() const override;
    bool fromText(std::string_view text) override;
    const void* rawValue() const override { return &value_; }
    std::uint32_t rawSize() const override { return sizeof(T); }

    // Stores `value` and marks the altered outputs dirty when any component
    // differs. Float components holding or receiving a NaN count as equal,
    // so a setter never stores a NaN and never replaces one.
    void setValue(const T& value);

    const T& value() const { return value_; }
    // For a caller that writes the value in place; it must then call
    // markOutputsDirty itself.
    T& mutableValue() { return value_; }

    const InputDescNumerical<T>* numericalDesc() const { return static_cast<const InputDescNumerical<T>*>(desc()); }

private:
    T value_;
};

extern template class InputInstanceNumerical<int>;
extern template class InputInstanceNumerical<float>;
extern template class InputInstanceNumerical<Math::Vector2<int>>;
extern template class InputInstanceNumerical<Math::Vector2<float>>;
extern template class InputInstanceNumerical<Math::Vector3<int>>;
extern template class InputInstanceNumerical<Math::Vector3<float>>;
extern template class InputInstanceNumerical<Math::Vector4<int>>;
extern template class InputInstanceNumerical<Math::Vector4<float>>;

} // namespace Korvane
