/*
 * Turns an offset and origin into the position the memory and file sources share, held within [0,
 * size] so that their size_ - position_ cannot wrap.
 */
#include "linker/package/archive_byte_source.h"

bool ArchiveByteSource::seek(std::int64_t& offset, int origin)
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
        // Counts back from the end: with size 100, offset 30 gives 70, and -5 gives 105, clamped
        // to 100.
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
