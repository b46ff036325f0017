#pragma once

#include "color.h"

// A colour with alpha (the host's FRGBA value).
struct AColor {
    float r = 0, g = 0, b = 0, a = 1;
    constexpr AColor() = default;
    constexpr AColor(float r, float g, float b, float a = 1.0f) : r(r), g(g), b(b), a(a) {}
    constexpr explicit AColor(const Color& c, float a = 1.0f) : r(c.r), g(c.g), b(c.b), a(a) {}
    constexpr bool operator==(const AColor&) const = default;
};
