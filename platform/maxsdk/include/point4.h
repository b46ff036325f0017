#pragma once

struct Point4 {
    // Plain data (no member initialisers), so a point passes through a
    // variadic list; a default-made point is not initialised.
    float x, y, z, w;
    Point4() = default;
    constexpr Point4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    constexpr bool operator==(const Point4&) const = default;
};
