/*
 * Reads a tree of nested chunks from a byte buffer that it does not copy, so the buffer must
 * outlive the loader. frames_ is the stack of open chunks, each with its own read position;
 * topCursor_ serves the outermost level. OpenChunk enters the next chunk, Read takes bytes from
 * the innermost one, and CloseChunk steps back out. Pointers to objects that may not exist yet are
 * recorded and filled in later by ResolveBackpatches.
 */
#include <ioapi.h>

#include <cstring>

namespace {
constexpr std::size_t kHeader = 6;
constexpr std::uint32_t kContainerBit = 0x80000000u;
} // namespace

ILoad::ILoad(const std::uint8_t* data, std::size_t size) : data_(data), size_(data != nullptr ? size : 0) {}

IOResult ILoad::OpenChunk()
{
    // This may refer into frames_, so it must not be used after the push_back below.
    std::size_t& cursor = frames_.empty() ? topCursor_ : frames_.back().cursor;
    std::size_t end = frames_.empty() ? size_ : frames_.back().end;
    if (!frames_.empty() && !frames_.back().container) {
        return IO_END; // a data chunk holds no chunks
    }
    if (cursor >= end) {
        return IO_END;
    }
    if (end - cursor < kHeader) {
        return IO_ERROR;
    }
    const std::uint8_t* header = data_ + cursor;
    // The header is a two-byte id and a four-byte length, both low byte first. The top bit of the
    // length marks a container.
    USHORT id = static_cast<USHORT>(header[0] | (header[1] << 8));
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        word |= static_cast<std::uint32_t>(header[2 + i]) << (8 * i);
    }
    std::uint32_t length = word & ~kContainerBit;
    // The length includes the header, so anything under 6 is malformed, and a chunk may not reach
    // past its parent. A length of 10 at position 0 gives content from 6 to 10.
    if (length < kHeader || length > end - cursor) {
        return IO_ERROR;
    }
    std::size_t start = cursor + kHeader;
    frames_.push_back({start, cursor + length, start, id, (word & kContainerBit) != 0});
    return IO_OK;
}

USHORT ILoad::CurChunkID() const { return frames_.empty() ? 0 : frames_.back().id; }

ULONG ILoad::CurChunkLength() const
{
    return frames_.empty() ? 0 : static_cast<ULONG>(frames_.back().end - frames_.back().contentStart);
}

bool ILoad::CurChunkIsContainer() const { return !frames_.empty() && frames_.back().container; }

IOResult ILoad::Read(void* buffer, ULONG bytes, ULONG* read)
{
    if (read != nullptr) {
        *read = 0;
    }
    if (frames_.empty() || (buffer == nullptr && bytes != 0)) {
        return IO_ERROR;
    }
    Frame& frame = frames_.back();
    std::size_t available = frame.end - frame.cursor;
    // A short read still delivers what is there: asking for 8 bytes with 4 left copies 4, reports
    // 4 and returns IO_ERROR.
    std::size_t count = bytes < available ? bytes : available;
    if (count != 0) {
        std::memcpy(buffer, data_ + frame.cursor, count);
    }
    frame.cursor += count;
    if (read != nullptr) {
        *read = static_cast<ULONG>(count);
    }
    return count == bytes ? IO_OK : IO_ERROR;
}

IOResult ILoad::CloseChunk()
{
    if (frames_.empty()) {
        return IO_ERROR;
    }
    // The enclosing level resumes at the chunk's end, so content left unread is skipped. The value
    // is saved first because pop_back destroys the frame.
    std::size_t end = frames_.back().end;
    frames_.pop_back();
    (frames_.empty() ? topCursor_ : frames_.back().cursor) = end;
    return IO_OK;
}

void ILoad::RecordBackpatch(int refId, void** patch, DWORD)
{
    if (patch != nullptr) {
        backpatches_.push_back({refId, patch});
    }
}

void ILoad::ResolveBackpatches(const std::function<void*(int)>& objectOf)
{
    // A negative id, or an empty objectOf, writes null. The recorded addresses must still be valid
    // when this runs.
    for (const Backpatch& patch : backpatches_) {
        *patch.patch = patch.refId >= 0 && objectOf ? objectOf(patch.refId) : nullptr;
    }
    backpatches_.clear();
}
