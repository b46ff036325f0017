// Conversions between 32-bit floats and IEEE half floats, bit-exact: the
// engine reads the half-float pixels we write, and duplicate bitmaps must
// convert to the same bytes on every machine.
#pragma once

#include <cstdint>

// Rounds half-way cases away from zero; magnitudes from 65520 on become
// infinity, infinities stay infinities and every NaN becomes a quiet NaN
// with the sign kept. Values below the half range become subnormals or 0.
std::uint16_t floatToHalf(float value);

// Exact: every half, subnormals, infinities and NaNs included, has a float.
float halfToFloat(std::uint16_t half);
