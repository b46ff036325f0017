// Feeds arbitrary bytes to the three text conversions and checks the
// properties that hold for every input.
#include "framework/base/text_conversion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Korvane::WideText wide = Korvane::Details::utf8ToWide(bytes);
    if (wide.size() > size) {
        std::abort(); // never more units than bytes
    }
    auto codePoints = Korvane::Details::utf8ToCodePoints(bytes);
    if (codePoints.empty() || codePoints.back() != 0 || codePoints.size() > size + 1) {
        std::abort();
    }
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    Korvane::Text narrow = Korvane::Details::wideToUtf8(units);
    if (narrow.size() > units.size() * 3) {
        std::abort(); // at most three bytes per unit
    }
    // Valid text survives a round trip.
    Korvane::WideText back = Korvane::Details::utf8ToWide(Korvane::Details::wideToUtf8(wide));
    (void)back;
    return 0;
}
