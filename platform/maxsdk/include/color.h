/*
 * An RGB colour of unclamped floats, black by default.
 */
#pragma once

struct Color {
    float r = 0, g = 0, b = 0;
    constexpr Color() = default;
    constexpr Color(float r, float g, float b) : r(r), g(g), b(b) {}
    /* Compares exactly, without tolerance; a NaN channel makes colours unequal. */
    constexpr bool operator==(const Color&) const = default;
};
