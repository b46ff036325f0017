/*
 * Builds a byte buffer of nested chunks, each with a two-byte id and a four-byte length, low byte
 * first. BeginChunk writes a header with an empty length, Write appends to the buffer, and
 * EndChunk fills the length in once it is known. open_ holds the header positions of the chunks
 * still open, innermost last.
 */
#include <ioapi.h>

#include <cstring>

namespace {

void putLittleEndian(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

constexpr std::uint32_t kContainerBit = 0x80000000u;

} // namespace

void ISave::BeginChunk(USHORT id)
{
    // A chunk that opens another becomes a container.
    if (!open_.empty()) {
        std::size_t parent = open_.back();
        // Byte 5 of the header is the top byte of the length, so this sets the container bit ahead
        // of the length itself.
        bytes_[parent + 5] |= 0x80;
    }
    open_.push_back(bytes_.size());
    bytes_.push_back(static_cast<std::uint8_t>(id));
    bytes_.push_back(static_cast<std::uint8_t>(id >> 8));
    bytes_.insert(bytes_.end(), 4, 0);
}

void ISave::EndChunk()
{
    if (open_.empty()) {
        return;
    }
    std::size_t header = open_.back();
    open_.pop_back();
    // Read before the length overwrites these bytes, or the mark would be lost.
    std::uint32_t container = bytes_[header + 5] & 0x80 ? kContainerBit : 0;
    // The length counts the six header bytes: 4 bytes of data give 10.
    putLittleEndian(bytes_, header + 2, static_cast<std::uint32_t>(bytes_.size() - header) | container);
}

IOResult ISave::Write(const void* data, ULONG bytes, ULONG* written)
{
    if (written != nullptr) {
        *written = 0;
    }
    if (open_.empty() || (data == nullptr && bytes != 0)) {
        return IO_ERROR;
    }
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), begin, begin + bytes);
    if (written != nullptr) {
        *written = bytes;
    }
    return IO_OK;
}

std::vector<std::uint8_t> ISave::TakeBytes()
{
    // Ends chunks left open, so no header keeps its placeholder length.
    while (!open_.empty()) {
        EndChunk();
    }
    return std::move(bytes_);
}
