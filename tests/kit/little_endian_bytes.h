// Little-endian byte building for test fixtures: appending u16 and u32
// values to a byte vector, and byte vectors made of such values.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace TestKit {

using Bytes = std::vector<std::uint8_t>;

inline void putU16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void putU32(Bytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

inline Bytes u16s(std::initializer_list<std::uint16_t> values)
{
    Bytes out;
    for (std::uint16_t value : values) {
        putU16(out, value);
    }
    return out;
}

inline Bytes u32s(std::initializer_list<std::uint32_t> values)
{
    Bytes out;
    for (std::uint32_t value : values) {
        putU32(out, value);
    }
    return out;
}

} // namespace TestKit
