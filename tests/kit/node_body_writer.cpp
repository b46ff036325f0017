/*
 * Packs bit fields into 32-bit words and appends numbers to byte vectors, low byte first. Header
 * and operation words are built on fieldBits; byte output is built on ByteWriter, whose appends
 * return the writer so that calls chain. ShapeProgramWriter collects its commands in a ByteWriter
 * and puts the end word only on the copy it hands out. DataChunkWriter answers offsets for other
 * records to store, so a target is added first, or its word is patched in later.
 */
#include "tests/kit/node_body_writer.h"

#include <bit>

namespace TestKit {

std::uint32_t fieldBits(std::uint32_t value, unsigned from, unsigned width)
{
    // Shifting a 32-bit value by 32 is undefined, so the full width gets its own mask. Excess high
    // bits are cut: fieldBits(0x1F, 8, 4) uses mask 0xF and gives 0xF00.
    const std::uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
    return (value & mask) << from;
}

std::uint32_t NodeHeader::word() const
{
    // Named fields are masked to their width, so a depth of 5 becomes 1 and leaves its neighbours
    // alone. The extra bits are ORed in unmasked and can also set bits inside those fields.
    return fieldBits(kind, 0, 8) | fieldBits(widthExponent, 8, 4) | fieldBits(heightExponent, 12, 4) |
           fieldBits(nodeFunction ? 1u : 0u, 16, 1) | fieldBits(extraBytes ? 1u : 0u, 17, 1) |
           fieldBits(depth, 20, 2) | fieldBits(seedForm, 22, 2) | bits;
}

ByteWriter& ByteWriter::u8(std::uint8_t value)
{
    bytes_.push_back(value);
    return *this;
}

ByteWriter& ByteWriter::u16(std::uint16_t value)
{
    bytes_.push_back(static_cast<std::uint8_t>(value));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    return *this;
}

ByteWriter& ByteWriter::u32(std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return *this;
}

ByteWriter& ByteWriter::f32(float value)
{
    return u32(std::bit_cast<std::uint32_t>(value));
}

ByteWriter& ByteWriter::words(std::initializer_list<std::uint32_t> values)
{
    for (std::uint32_t value : values) {
        u32(value);
    }
    return *this;
}

ByteWriter& ByteWriter::bytes(const Bytes& values)
{
    bytes_.insert(bytes_.end(), values.begin(), values.end());
    return *this;
}

ByteWriter& ByteWriter::align4()
{
    while (bytes_.size() % 4 != 0) {
        bytes_.push_back(0);
    }
    return *this;
}

DataChunkWriter::DataChunkWriter() : bytes_(4, 0) {}

std::uint32_t DataChunkWriter::add(const Bytes& record)
{
    // Taken before the append; the padding afterwards keeps the next offset a multiple of 4. A
    // 5-byte record in a new chunk gets offset 4, and the chunk grows to 9 and then 12 bytes.
    const std::uint32_t offset = nextOffset();
    bytes_.insert(bytes_.end(), record.begin(), record.end());
    while (bytes_.size() % 4 != 0) {
        bytes_.push_back(0);
    }
    return offset;
}

std::uint32_t DataChunkWriter::nextOffset() const
{
    return static_cast<std::uint32_t>(bytes_.size());
}

void DataChunkWriter::patchU32(std::uint32_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // at() throws when the word runs past the end, so the record that holds it must have been
        // added already.
        bytes_.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

ShapeProgramWriter& ShapeProgramWriter::polyline(std::uint32_t op, std::initializer_list<std::uint16_t> coordinates)
{
    // The point count sits above the 3-bit op: four coordinates with op 1 give 2 << 3 | 1 = 17.
    out_.u32(static_cast<std::uint32_t>(coordinates.size() / 2) << 3 | (op & 7u));
    for (std::uint16_t value : coordinates) {
        out_.u16(value);
    }
    return *this;
}

ShapeProgramWriter& ShapeProgramWriter::commandWord(std::uint32_t word)
{
    out_.u32(word);
    return *this;
}

ShapeProgramWriter& ShapeProgramWriter::marker(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    out_.u32(3u | fieldBits(a, 3, 8) | fieldBits(b, 11, 8) | fieldBits(c, 19, 8));
    return *this;
}

ShapeProgramWriter& ShapeProgramWriter::entries(std::initializer_list<Entry> list)
{
    // An entry takes 8 bytes (2 + 4 + 2), so the next command word stays aligned to 4.
    out_.u32(static_cast<std::uint32_t>(list.size()) << 3 | 4u);
    for (const Entry& entry : list) {
        out_.u16(entry.key);
        for (std::uint8_t byte : entry.bytes) {
            out_.u8(byte);
        }
        out_.u16(0);
    }
    return *this;
}

ShapeProgramWriter& ShapeProgramWriter::arc(std::uint32_t high, std::uint32_t low3, float a, float b, float c)
{
    out_.u32(5u | fieldBits(low3, 3, 3) | high << 6);
    out_.f32(a).f32(b).f32(c);
    return *this;
}

Bytes ShapeProgramWriter::bytes() const
{
    // Works on a copy, so more commands can follow a call and the end word is not stored twice.
    ByteWriter terminated;
    terminated.bytes(out_.data()).u32(0);
    return terminated.data();
}

namespace OperationWord {

std::uint32_t leaf(std::uint32_t source, std::uint32_t number, std::uint32_t children)
{
    return kRelativeSeed | fieldBits(source, 6, 2) | fieldBits(number, 8, 8) | fieldBits(children, 16, 2);
}

std::uint32_t selector2(bool selectorFunction, bool constantOne)
{
    return 1u | kRelativeSeed | fieldBits(constantOne ? 1u : 0u, 6, 1) | fieldBits(selectorFunction ? 1u : 0u, 7, 1);
}

std::uint32_t selectorN(std::uint32_t count, bool selectorFunction, bool readK)
{
    return 2u | kRelativeSeed | fieldBits(readK ? 1u : 0u, 6, 1) | fieldBits(selectorFunction ? 1u : 0u, 7, 1) |
           fieldBits(count, 8, 16);
}

std::uint32_t repeater(std::uint32_t count, bool countFunction, bool childA)
{
    // The count has 20 bits here against 16 in selectorN; higher bits are dropped.
    return 3u | kRelativeSeed | fieldBits(childA ? 1u : 0u, 6, 1) | fieldBits(countFunction ? 1u : 0u, 7, 1) |
           fieldBits(count, 8, 20);
}

} // namespace OperationWord

} // namespace TestKit
