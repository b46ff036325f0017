/*
 * Converts a message type between its four words, its 16-byte form and a readable text, using
 * shifts so that the byte layout does not depend on the host's byte order.
 */
#include "connector/framework/message_type.h"

#include <charconv>
#include <cstring>

namespace Quintaria::Connector::Framework {
namespace {

void storeLittleEndian(std::uint8_t* out, std::uint32_t word)
{
    for (int i = 0; i < 4; ++i) {
        // The lowest byte goes first: 0x02572bc5 becomes c5 2b 57 02.
        out[i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
}

std::uint32_t loadLittleEndian(const std::uint8_t* in)
{
    std::uint32_t word = 0;
    for (int i = 3; i >= 0; --i) {
        word = (word << 8) | in[i];
    }
    return word;
}

} // namespace

std::array<std::uint8_t, 16> MessageType::bytes() const
{
    std::array<std::uint8_t, 16> out {};
    storeLittleEndian(out.data(), w0);
    storeLittleEndian(out.data() + 4, w1);
    storeLittleEndian(out.data() + 8, w2);
    storeLittleEndian(out.data() + 12, w3);
    return out;
}

MessageType MessageType::fromBytes(const void* bytes)
{
    std::uint8_t in[16];
    // Copying first means the source needs no alignment, but it must hold 16 readable bytes.
    std::memcpy(in, bytes, sizeof in);
    return {loadLittleEndian(in), loadLittleEndian(in + 4), loadLittleEndian(in + 8), loadLittleEndian(in + 12)};
}

std::string MessageType::text() const
{
    std::string out;
    for (std::uint32_t word : {w0, w1, w2, w3}) {
        if (!out.empty()) {
            out += '-';
        }
        char digits[8];
        // Eight digits hold the largest 32-bit word; to_chars adds no terminator, so result.ptr
        // marks the end.
        auto result = std::to_chars(digits, digits + sizeof digits, word, 16);
        out.append(digits, result.ptr);
    }
    return out;
}

} // namespace Quintaria::Connector::Framework
