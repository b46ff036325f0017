// Small value types of the host SDK: points and colours of floats.
#pragma once

struct Point2 {
    // Plain data (no member initialisers), so a point passes through a
    // variadic list; a default-made point is not initialised.
    float x, y;
    Point2() = default;
    constexpr Point2(float x, float y) : x(x), y(y) {}
    constexpr bool operator==(const Point2&) const = default;
};
