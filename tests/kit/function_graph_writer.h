// Test-only writer of serialized function graphs.
//
// Bodies that pad to a 4-byte boundary do so by the absolute byte address, so
// the writer is told where byte 0 of its output will lie modulo 4, and
// place() puts the bytes at exactly that offset of 4-byte aligned storage.
#pragma once

#include "linker/base/byte_span.h"
#include "linker/function/function_graph.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace TestKit {

// Bytes laid at a chosen offset inside 4-byte aligned storage.
class PlacedBytes {
public:
    PlacedBytes(const std::vector<std::uint8_t>& bytes, std::uint32_t offset);
    ByteSpan span() const { return ByteSpan(begin(), size_); }
    const std::uint8_t* begin() const { return reinterpret_cast<const std::uint8_t*>(storage_.data()) + offset_; }
    std::uint64_t size() const { return size_; }

private:
    std::vector<std::uint32_t> storage_;
    std::uint32_t offset_ = 0;
    std::uint64_t size_ = 0;
};

class FunctionGraphWriter {
public:
    static constexpr std::uint16_t none = 0xFFFF;

    // startOffset: address of the first byte modulo 4 (0 to 3).
    explicit FunctionGraphWriter(std::uint32_t startOffset = 0) : startOffset_(startOffset & 3u) {}

    // Each node writer returns the new node's index.
    std::uint16_t constant(FunctionValueType type, std::initializer_list<std::uint32_t> words);
    std::uint16_t floatConstant(float value);
    std::uint16_t vectorConstant(std::initializer_list<float> values);
    std::uint16_t boolConstant(std::uint16_t raw);
    std::uint16_t intConstant(FunctionValueType type, std::int32_t value);
    std::uint16_t nodeInput(FunctionValueType type, std::uint16_t index);
    std::uint16_t graphInput(FunctionValueType type, std::uint32_t uid);
    // space: 1, 2 or 3.
    std::uint16_t getVariable(int space, FunctionValueType type, std::uint16_t slot);
    std::uint16_t setVariable(int space, FunctionValueType type, std::uint16_t input, std::uint16_t slot);
    std::uint16_t swizzle(FunctionValueType type, std::uint16_t input, std::uint16_t selector);
    std::uint16_t loop(FunctionValueType type, std::uint16_t pre, std::uint16_t condition, std::uint16_t value,
                       std::uint32_t limit);
    // mode < 0 writes the two-word form without a sampling mode.
    std::uint16_t sample(FunctionNodeOp op, FunctionValueType type, std::uint16_t coordinate, std::uint16_t texture,
                         int mode = -1);
    // Every other operation: its inputs as u16 words.
    std::uint16_t op(FunctionNodeOp op, FunctionValueType type, std::initializer_list<std::uint16_t> inputs);
    // A node with a raw header and body words (for malformed programs).
    std::uint16_t raw(std::uint16_t header, std::initializer_list<std::uint16_t> body);

    // Overwrites the body length that node `index` declares in its header.
    void setDeclaredWords(std::uint16_t index, std::uint16_t words);
    // Overwrites the node count (defaults to the number of nodes written).
    void setCount(std::uint16_t count) { countOverride_ = count; hasCountOverride_ = true; }
    // Appends bytes after the last node.
    void appendTrailing(std::initializer_list<std::uint8_t> bytes);

    std::vector<std::uint8_t> bytes() const;
    PlacedBytes place() const { return PlacedBytes(bytes(), startOffset_); }

    static std::uint16_t header(FunctionNodeOp op, FunctionValueType type, std::uint16_t words);

private:
    std::uint16_t begin(FunctionNodeOp op, FunctionValueType type);
    void finish(std::uint16_t index);
    void putU16(std::uint16_t value);
    void putU32(std::uint32_t value);
    void pad();

    std::uint32_t startOffset_;
    std::vector<std::uint8_t> nodesBytes_;
    std::vector<std::size_t> headerPositions_;
    std::vector<std::uint8_t> trailing_;
    std::uint16_t countOverride_ = 0;
    bool hasCountOverride_ = false;
};

// Encodes a swizzle selector: component c of the result is input component
// picks[c].
std::uint16_t swizzleSelector(std::initializer_list<unsigned> picks);

} // namespace TestKit
