#pragma once

struct Point3 {
    // Plain data (no member initialisers), so a point passes through a
    // variadic list; a default-made point is not initialised.
    float x, y, z;
    Point3() = default;
    constexpr Point3(float x, float y, float z) : x(x), y(y), z(z) {}
    constexpr bool operator==(const Point3&) const = default;
};
