// Plain vectors of two, three and four int or float components, and the
// traits that let the numerical inputs walk any of their value types (a
// scalar counts as one component) without knowing which one it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <type_traits>

namespace Korvane::Math {

template <class T>
struct Vector2 {
    T x{};
    T y{};

    static constexpr unsigned kComponents = 2;
    T& operator[](unsigned i) { return i == 0 ? x : y; }
    const T& operator[](unsigned i) const { return i == 0 ? x : y; }
    friend bool operator==(const Vector2&, const Vector2&) = default;
};

template <class T>
struct Vector3 {
    T x{};
    T y{};
    T z{};

    static constexpr unsigned kComponents = 3;
    T& operator[](unsigned i) { return i == 0 ? x : (i == 1 ? y : z); }
    const T& operator[](unsigned i) const { return i == 0 ? x : (i == 1 ? y : z); }
    friend bool operator==(const Vector3&, const Vector3&) = default;
};

template <class T>
struct Vector4 {
    T x{};
    T y{};
    T z{};
    T w{};

    static constexpr unsigned kComponents = 4;
    T& operator[](unsigned i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    const T& operator[](unsigned i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    friend bool operator==(const Vector4&, const Vector4&) = default;
};

// The raw value of an input is its components in order, four bytes each.
static_assert(sizeof(Vector2<float>) == 8 && sizeof(Vector3<int>) == 12 && sizeof(Vector4<float>) == 16);

// Writes the components in order with the stream's current formatting and
// one "," between two components.
template <template <class> class V, class T>
    requires(V<T>::kComponents >= 2)
std::ostream& operator<<(std::ostream& stream, const V<T>& value)
{
    for (unsigned i = 0; i < V<T>::kComponents; ++i) {
        if (i != 0) {
            stream << ',';
        }
        stream << value[i];
    }
    return stream;
}

namespace Details {
// Reads the next ","-separated piece of the stream into one component
// (defined in text_forms.cpp, which fixes the C locale for the piece).
void readComponent(std::istream& stream, int& component);
void readComponent(std::istream& stream, float& component);
} // namespace Details

// For each component in order: takes the characters up to the next ","
// (consumed and dropped) or the end, and reads the component from that
// piece. A piece that is not a number gives 0, an empty piece leaves the
// component as it was. The stream fails only when no character is left for
// a component's piece; characters after the last piece stay in the stream.
template <template <class> class V, class T>
    requires(V<T>::kComponents >= 2)
std::istream& operator>>(std::istream& stream, V<T>& value)
{
    for (unsigned i = 0; i < V<T>::kComponents; ++i) {
        Details::readComponent(stream, value[i]);
        if (!stream) {
            break;
        }
    }
    return stream;
}

} // namespace Korvane::Math

namespace Korvane::Details {

// What the numerical inputs need to know of a value type: its component
// type, its number of components, its graph value type code and access to
// component i.
template <class T>
struct ValueTraits;

template <>
struct ValueTraits<int> {
    using Component = int;
    static constexpr unsigned kComponents = 1;
    static constexpr std::int32_t kValueType = 4;
    static int& at(int& v, unsigned) { return v; }
    static const int& at(const int& v, unsigned) { return v; }
};

template <>
struct ValueTraits<float> {
    using Component = float;
    static constexpr unsigned kComponents = 1;
    static constexpr std::int32_t kValueType = 0;
    static float& at(float& v, unsigned) { return v; }
    static const float& at(const float& v, unsigned) { return v; }
};

template <template <class> class V, class C, std::int32_t IntCode, std::int32_t FloatCode>
struct VectorTraits {
    using Component = C;
    static constexpr unsigned kComponents = V<C>::kComponents;
    static constexpr std::int32_t kValueType = std::is_same_v<C, int> ? IntCode : FloatCode;
    static C& at(V<C>& v, unsigned i) { return v[i]; }
    static const C& at(const V<C>& v, unsigned i) { return v[i]; }
};

template <class C>
struct ValueTraits<Math::Vector2<C>> : VectorTraits<Math::Vector2, C, 8, 1> {};
template <class C>
struct ValueTraits<Math::Vector3<C>> : VectorTraits<Math::Vector3, C, 9, 2> {};
template <class C>
struct ValueTraits<Math::Vector4<C>> : VectorTraits<Math::Vector4, C, 10, 3> {};

} // namespace Korvane::Details
