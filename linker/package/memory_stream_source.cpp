#include "linker/package/memory_stream_source.h"

#include <cstring>

MemoryStreamSource::MemoryStreamSource(const void* data, std::uint64_t size)
    : data_(static_cast<const std::uint8_t*>(data)), size_(data != nullptr ? size : 0)
{
}

bool MemoryStreamSource::read(void* buffer, std::size_t& n)
{
    if (n == 0) {
        return true;
    }
    const std::uint64_t left = size_ - position_;
    const std::size_t count = n < left ? n : static_cast<std::size_t>(left);
    if (count != 0) {
        std::memcpy(buffer, data_ + position_, count);
    }
    position_ += count;
    n = count;
    return true;
}

bool MemoryStreamSource::seek(std::int64_t& offset, int origin)
{
    // Signed arithmetic in a wider range so no origin or offset can overflow.
    __int128 target = static_cast<__int128>(position_);
    switch (origin) {
    case kBegin:
        target = offset;
        break;
    case kCurrent:
        target = static_cast<__int128>(position_) + offset;
        break;
    case kEnd:
        target = static_cast<__int128>(size_) - offset;
        break;
    default:
        break;
    }
    if (target < 0) {
        target = 0;
    }
    if (target > static_cast<__int128>(size_)) {
        target = static_cast<__int128>(size_);
    }
    position_ = static_cast<std::uint64_t>(target);
    offset = static_cast<std::int64_t>(position_);
    return true;
}
