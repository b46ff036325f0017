// Unchecked conversions between UTF-8, UTF-16 and UTF-32. None validates its
// input; every byte sequence maps to some output, and none reads past the end.
#pragma once

#include "framework/base/aligned_allocator.h"

#include <cstdint>
#include <string_view>

namespace Korvane::Details {

// UTF-8 to UTF-16. A sequence cut off by the end of the text ends the
// conversion there.
WideText utf8ToWide(std::string_view text);

// UTF-16 to UTF-8. A lead surrogate takes the next unit with it, whatever it
// is; a lead surrogate in the last position is written as its own code point.
Text wideToUtf8(std::u16string_view text);

// UTF-8 to code points, followed by one 0 (string inputs reach the engine as
// UTF-32). A sequence cut off by the end uses the bytes that are there.
Vector<std::uint32_t> utf8ToCodePoints(std::string_view text);

} // namespace Korvane::Details
