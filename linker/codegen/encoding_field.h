// Bit fields of machine-code encodings. Every field of an instruction word or
// byte is set through these helpers, which end the process when the value
// does not fit: an encoder never lets a register number, displacement or
// immediate spill into the neighbouring field. The lowering and the register
// assignment guarantee that only encodable values reach the encoders, so a
// failure here is a fault of the code generator, never of its input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void encodingFieldOverflow(const char* field, std::int64_t value, unsigned bits)
{
    std::fprintf(stderr, "machine code: %s value %lld does not fit %u bits\n", field,
                 static_cast<long long>(value), bits);
    std::abort();
}

// An unsigned field of `bits` bits, returned right-aligned.
inline std::uint32_t unsignedField(std::uint64_t value, unsigned bits, const char* field)
{
    if (bits < 64 && value >> bits != 0) {
        encodingFieldOverflow(field, static_cast<std::int64_t>(value), bits);
    }
    return static_cast<std::uint32_t>(value);
}

// A two's-complement field of `bits` bits, returned right-aligned with the
// bits above the field cleared.
inline std::uint32_t signedField(std::int64_t value, unsigned bits, const char* field)
{
    const std::int64_t low = -(std::int64_t{1} << (bits - 1));
    const std::int64_t high = (std::int64_t{1} << (bits - 1)) - 1;
    if (value < low || value > high) {
        encodingFieldOverflow(field, value, bits);
    }
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) & ((std::uint64_t{1} << bits) - 1));
}

// True when value fits a signed field of `bits` bits.
inline bool fitsSigned(std::int64_t value, unsigned bits)
{
    return value >= -(std::int64_t{1} << (bits - 1)) && value < (std::int64_t{1} << (bits - 1));
}
