// A bounded little-endian reader for the engine's input blocks. Unlike the
// linker's zero-filling span, every read reports whether the bytes were
// there, so the engine's readers can name the fault instead of reading zeros.
#pragma once

#include <cstdint>
#include <cstring>

namespace StandInEngine {

class EngineByteCursor {
public:
    EngineByteCursor(const std::uint8_t* data, std::uint64_t size)
        : data_(data)
        , size_(data ? size : 0)
    {
    }

    std::uint64_t position() const { return position_; }
    std::uint64_t remaining() const { return size_ - position_; }
    std::uint64_t size() const { return size_; }

    // True when n more bytes are available.
    bool has(std::uint64_t n) const { return n <= remaining(); }
    // True when count items of width bytes each are available (no overflow).
    bool hasItems(std::uint64_t count, std::uint64_t width) const { return width == 0 || count <= remaining() / width; }

    bool readU8(std::uint8_t& out) { return readLittleEndian(out); }
    bool readU16(std::uint16_t& out) { return readLittleEndian(out); }
    bool readU32(std::uint32_t& out) { return readLittleEndian(out); }
    bool readU64(std::uint64_t& out) { return readLittleEndian(out); }

    bool skip(std::uint64_t n)
    {
        if (!has(n)) {
            return false;
        }
        position_ += n;
        return true;
    }

    // Reads the little-endian unsigned value at an absolute position of a
    // block; the caller has checked that position + sizeof(T) <= size.
    template <typename T> static T load(const std::uint8_t* bytes)
    {
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            value = static_cast<T>(value | (static_cast<T>(bytes[i]) << (8 * i)));
        }
        return value;
    }

private:
    template <typename T> bool readLittleEndian(T& out)
    {
        if (!has(sizeof(T))) {
            return false;
        }
        out = load<T>(data_ + position_);
        position_ += sizeof(T);
        return true;
    }

    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
};

// Overflow-checked range test: [offset, offset + length) lies within size.
inline bool rangeInside(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    return offset <= size && length <= size - offset;
}

inline std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

} // namespace StandInEngine
