// A bounded little-endian reader over a byte range of package data.
//
// A read past the end gives 0 and consumes nothing, and a sub-range at an
// offset beyond the end is empty, so malformed tables read as zeros instead
// of reading outside the bytes.
#pragma once

#include <cstdint>
#include <cstring>

struct ByteSpan {
    const std::uint8_t* data = nullptr;
    std::uint64_t remaining = 0;

    ByteSpan() = default;
    ByteSpan(const void* bytes, std::uint64_t size) : data(static_cast<const std::uint8_t*>(bytes)), remaining(size)
    {
        if (data == nullptr) {
            remaining = 0;
        }
    }

    bool empty() const { return remaining == 0; }

    std::uint8_t readU8()
    {
        if (remaining < 1) {
            return 0;
        }
        std::uint8_t value = data[0];
        advance(1);
        return value;
    }

    std::uint16_t readU16()
    {
        if (remaining < 2) {
            return 0;
        }
        std::uint16_t value = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
        advance(2);
        return value;
    }

    std::uint32_t readU32()
    {
        if (remaining < 4) {
            return 0;
        }
        std::uint32_t value = loadU32(data);
        advance(4);
        return value;
    }

    // Skips n bytes, or nothing when fewer remain.
    bool skip(std::uint64_t n)
    {
        if (n > remaining) {
            return false;
        }
        advance(n);
        return true;
    }

    // {data + offset, remaining - offset}, or empty when the offset is beyond.
    ByteSpan subSpan(std::uint64_t offset) const
    {
        if (offset > remaining) {
            return {};
        }
        return ByteSpan(data + offset, remaining - offset);
    }

    // The first n bytes of this span (all of it when fewer remain).
    ByteSpan prefix(std::uint64_t n) const { return ByteSpan(data, n < remaining ? n : remaining); }

    static std::uint32_t loadU32(const std::uint8_t* p)
    {
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

private:
    void advance(std::uint64_t n)
    {
        data += n;
        remaining -= n;
    }
};
