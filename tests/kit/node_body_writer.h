// Test-only writers of node headers, node bodies and the data-chunk records
// that node bodies refer to (pixels, key lists, shape programs, operation
// trees, function graphs). Everything is little-endian.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace TestKit {

using Bytes = std::vector<std::uint8_t>;

// A node header word from its named fields; `bits` ORs in any further
// header bits (kind-specific fields, flags).
struct NodeHeader {
    std::uint32_t kind = 0;
    std::uint32_t widthExponent = 0;  // h8-11
    std::uint32_t heightExponent = 0; // h12-15
    bool nodeFunction = false;        // h16
    bool extraBytes = false;          // h17
    std::uint32_t depth = 0;          // h20-21
    std::uint32_t seedForm = 0;       // h22-23
    std::uint32_t bits = 0;

    std::uint32_t word() const;
};

// Places `value` at header (or operation word) bits from..from+width-1.
std::uint32_t fieldBits(std::uint32_t value, unsigned from, unsigned width);

// Appends little-endian fields.
class ByteWriter {
public:
    ByteWriter& u8(std::uint8_t value);
    ByteWriter& u16(std::uint16_t value);
    ByteWriter& u32(std::uint32_t value);
    ByteWriter& f32(float value);
    ByteWriter& words(std::initializer_list<std::uint32_t> values);
    ByteWriter& bytes(const Bytes& values);
    // Zero bytes up to a multiple of 4.
    ByteWriter& align4();

    const Bytes& data() const { return bytes_; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }

private:
    Bytes bytes_;
};

// A data chunk built record by record. Offset 0 means "none" in node bodies,
// so the chunk starts with one unused word; every record starts at a
// multiple of 4 and add() answers its offset.
class DataChunkWriter {
public:
    DataChunkWriter();
    std::uint32_t add(const Bytes& record);
    // The offset the next add() answers.
    std::uint32_t nextOffset() const;
    // Overwrites the u32 at offset (to close cycles and forward references).
    void patchU32(std::uint32_t offset, std::uint32_t value);
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// Source commands of a shape program.
class ShapeProgramWriter {
public:
    // op 1 or 2; two u16 coordinates per point.
    ShapeProgramWriter& polyline(std::uint32_t op, std::initializer_list<std::uint16_t> coordinates);
    // A polyline command that claims `count` points without any data.
    ShapeProgramWriter& commandWord(std::uint32_t word);
    ShapeProgramWriter& marker(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    // op 4: per entry a u16 and four bytes (two unused bytes follow).
    struct Entry {
        std::uint16_t key;
        std::uint8_t bytes[4];
    };
    ShapeProgramWriter& entries(std::initializer_list<Entry> list);
    ShapeProgramWriter& arc(std::uint32_t high, std::uint32_t low3, float a, float b, float c);
    // The terminating command word 0.
    Bytes bytes() const;

private:
    ByteWriter out_;
};

// Operation words of operation-tree records.
namespace OperationWord {
// A leaf (operation 0): source 1 pattern or 2 input, pattern number or slot.
std::uint32_t leaf(std::uint32_t source, std::uint32_t number, std::uint32_t children);
std::uint32_t selector2(bool selectorFunction, bool constantOne);
std::uint32_t selectorN(std::uint32_t count, bool selectorFunction, bool readK);
std::uint32_t repeater(std::uint32_t count, bool countFunction, bool childA);
// W3: set keeps the node's seed relative; clear makes it absolute.
constexpr std::uint32_t kRelativeSeed = 1u << 3;
} // namespace OperationWord

} // namespace TestKit
