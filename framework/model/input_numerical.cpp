// The numerical description and instance templates, instantiated once for
// each of the eight number types.
#include "framework/model/input_desc_numerical.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/text_forms.h"

#include <cstring>

namespace Korvane {

namespace {

// Setters: an ordered comparison in which a NaN on either side is equal.
template <class C>
bool setterDiffers(C a, C b)
{
    if constexpr (std::is_floating_point_v<C>) {
        // With NaN and 1.0, both comparisons are false, so the result is "same", where != would
        // say "different".
        return a < b || a > b;
    } else {
        return a != b;
    }
}

// Stops at the first component for which the predicate holds: for (1,2,3) against (1,5,3) it
// returns at i = 1. A scalar runs the loop once.
template <class T, class Differs>
bool anyComponent(const T& a, const T& b, Differs differs)
{
    using Traits = Details::ValueTraits<T>;
    for (unsigned i = 0; i < Traits::kComponents; ++i) {
        if (differs(Traits::at(a, i), Traits::at(b, i))) {
            return true;
        }
    }
    return false;
}

// Defaults and text: the IEEE inequality, so a NaN always differs.
template <class T>
bool differsExactly(const T& a, const T& b)
{
    // Because NaN != NaN, a NaN default makes differsFromDefault true even right after
    // restoreDefault, and each restoreDefault marks the outputs dirty again. 0.0 and -0.0 count as
    // equal.
    return anyComponent(a, b, [](auto x, auto y) { return x != y; });
}

} // namespace

bool InputDescNumericalBase::holdsNumber() const { return true; }

template <class T>
InputDescNumerical<T>::InputDescNumerical()
{
    // The code comes from the traits: Vector3<int> gives 9, Vector3<float> gives 2.
    valueType = Details::ValueTraits<T>::kValueType;
}

template <class T>
InputDescBase* InputDescNumerical<T>::duplicate() const
{
    return Details::newObject<InputDescNumerical<T>>(*this);
}

template <class T>
InputInstanceBase* InputDescNumerical<T>::makeInstance(GraphInstance* graph) const
{
    return Details::newObject<InputInstanceNumerical<T>>(this, graph);
}

template <class T>
UniquePtr<InputDescNumerical<T>> Details::makeNumericalDesc()
{
    return UniquePtr<InputDescNumerical<T>>(newObject<InputDescNumerical<T>>());
}

bool InputInstanceNumericalBase::consumeChange(const void* previous)
{
    // Null is tested first, so memcmp never sees it; otherwise previous must point to at least
    // rawSize() bytes, such as 12 for a Vector3. Comparing bytes differs from the value tests
    // above: 0.0 and -0.0 are different here, while a NaN with the same bits is unchanged.
    return previous == nullptr || std::memcmp(rawValue(), previous, rawSize()) != 0;
}

Vector<std::uint8_t> InputInstanceNumericalBase::rawBytes() const
{
    const auto* bytes = static_cast<const std::uint8_t*>(rawValue());
    return Vector<std::uint8_t>(bytes, bytes + rawSize());
}

// The default is copied, so desc must not be null, and later calls reach the description again
// through numericalDesc().
template <class T>
InputInstanceNumerical<T>::InputInstanceNumerical(const InputDescNumerical<T>* desc, GraphInstance* parent)
    : InputInstanceNumericalBase(desc, parent), value_(desc->defaultValue)
{
}

template <class T>
void InputInstanceNumerical<T>::restoreDefault()
{
    const T& defaultValue = numericalDesc()->defaultValue;
    // Stores and marks only on a difference, so restoring a value already at its default leaves
    // the outputs as they are.
    if (differsExactly(value_, defaultValue)) {
        value_ = defaultValue;
        markOutputsDirty();
    }
}

template <class T>
bool InputInstanceNumerical<T>::differsFromDefault() const
{
    return differsExactly(value_, numericalDesc()->defaultValue);
}

template <class T>
Text InputInstanceNumerical<T>::toText() const
{
    return Details::toText(value_);
}

template <class T>
bool InputInstanceNumerical<T>::fromText(std::string_view text)
{
    // Parsing goes into a local, so a failed read cannot leave value_ half written.
    T read{};
    if (!Details::readValue(text, read)) {
        return false;
    }
    if (differsExactly(value_, read)) {
        value_ = read;
        markOutputsDirty();
    }
    // True means the text was readable, not that the value changed.
    return true;
}

template <class T>
void InputInstanceNumerical<T>::setValue(const T& value)
{
    // One differing component is enough, and then the whole value is stored: (1,2) set to (1,5)
    // replaces both components and marks the outputs once.
    if (anyComponent(value_, value, [](auto x, auto y) { return setterDiffers(x, y); })) {
        value_ = value;
        markOutputsDirty();
    }
}

// The template members are defined only in this source file, so a type missing from the list below
// would compile elsewhere but fail to link. The list has to match the extern template declarations
// in the instance header.
#define KORVANE_NUMERICAL(T)                                               \
    template class InputDescNumerical<T>;                                  \
    template class InputInstanceNumerical<T>;                              \
    template UniquePtr<InputDescNumerical<T>> Details::makeNumericalDesc<T>();

KORVANE_NUMERICAL(int)
KORVANE_NUMERICAL(float)
KORVANE_NUMERICAL(Math::Vector2<int>)
KORVANE_NUMERICAL(Math::Vector2<float>)
KORVANE_NUMERICAL(Math::Vector3<int>)
KORVANE_NUMERICAL(Math::Vector3<float>)
KORVANE_NUMERICAL(Math::Vector4<int>)
KORVANE_NUMERICAL(Math::Vector4<float>)

#undef KORVANE_NUMERICAL

} // namespace Korvane
