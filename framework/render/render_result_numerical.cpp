/*
 * Wraps a computed number in a result object of the matching C++ type and prints it as text. The
 * engine's 16 bytes enter through makeNumericalResult, whose type code selects the template
 * instance that copies them out.
 */
#include "framework/render/render_result_numerical.h"

#include <cstring>
#include <locale>
#include <sstream>

namespace Korvane {

RenderResultNumericalBase::~RenderResultNumericalBase() = default;

template <class T>
Text RenderResultNumerical<T>::valueText() const
{
    std::ostringstream stream;
    // A new stream takes the global locale, under which 1.5 could print as 1,5 and look like two
    // vector components.
    stream.imbue(std::locale::classic());
    stream << value;
    const std::string text = stream.str();
    return Text(text.begin(), text.end());
}

// The header declares these instances extern, so other units link to the ones made here. A further
// number type needs a line in both places and a case in the switch below.
template class RenderResultNumerical<float>;
template class RenderResultNumerical<Math::Vector2<float>>;
template class RenderResultNumerical<Math::Vector3<float>>;
template class RenderResultNumerical<Math::Vector4<float>>;
template class RenderResultNumerical<int>;
template class RenderResultNumerical<Math::Vector2<int>>;
template class RenderResultNumerical<Math::Vector3<int>>;
template class RenderResultNumerical<Math::Vector4<int>>;

namespace Details {

namespace {

template <class T>
RenderResultNumericalBase* make(std::int32_t type, const std::uint8_t (&bytes)[16])
{
    static_assert(sizeof(T) <= 16);
    T value;
    // Copies just the leading bytes the type needs, so a float takes 4 and ignores the other 12;
    // the assertion above keeps the read inside the array.
    std::memcpy(&value, bytes, sizeof value);
    return newObject<RenderResultNumerical<T>>(type, value);
}

} // namespace

RenderResultNumericalBase* makeNumericalResult(std::int32_t type, const std::uint8_t (&value)[16])
{
    // The codes have a gap: 5 to 7 are not numbers and end in the default along with unknown
    // codes.
    switch (type) {
    case 0:
        return make<float>(type, value);
    case 1:
        return make<Math::Vector2<float>>(type, value);
    case 2:
        return make<Math::Vector3<float>>(type, value);
    case 3:
        return make<Math::Vector4<float>>(type, value);
    case 4:
        return make<int>(type, value);
    case 8:
        return make<Math::Vector2<int>>(type, value);
    case 9:
        return make<Math::Vector3<int>>(type, value);
    case 10:
        return make<Math::Vector4<int>>(type, value);
    default:
        return nullptr;
    }
}

} // namespace Details
} // namespace Korvane
