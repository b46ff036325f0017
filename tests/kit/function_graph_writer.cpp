/*
 * Encodes a function graph as a 16-bit node count, the nodes, and optional trailing bytes. Each
 * node is a 16-bit header, holding operation, type and body length, followed by its body. Most
 * node methods call begin, write operands and let finish fill in the length; the index they return
 * is how later nodes name them as inputs. Alignment is worked out from startOffset_ while nodes
 * are written, so that offset has to be right before the first padded node. PlacedBytes puts
 * finished bytes at a chosen misalignment.
 */
#include "tests/kit/function_graph_writer.h"

#include <cstring>

namespace TestKit {

// Reduces the offset to 0-3, so the bytes begin that far past the start of the storage. The size
// is rounded up with one element to spare: 5 bytes at offset 3 need 8 bytes and get (5 + 3 + 3) /
// 4 + 1 = 3 elements. Empty input still allocates.
PlacedBytes::PlacedBytes(const std::vector<std::uint8_t>& bytes, std::uint32_t offset)
    : storage_((bytes.size() + offset + 3) / 4 + 1, 0u), offset_(offset & 3u), size_(bytes.size())
{
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!bytes.empty()) {
        std::memcpy(reinterpret_cast<std::uint8_t*>(storage_.data()) + offset_, bytes.data(), bytes.size());
    }
}

// The operation takes bits 0-5, the type bits 6-9 and the body length bits 10-15, counted in
// 16-bit words. The length therefore tops out at 63.
std::uint16_t FunctionGraphWriter::header(FunctionNodeOp op, FunctionValueType type, std::uint16_t words)
{
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(op) & 0x3Fu) |
                                      ((static_cast<std::uint32_t>(type) & 0xFu) << 6) | ((words & 0x3Fu) << 10));
}

void FunctionGraphWriter::putU16(std::uint16_t value)
{
    nodesBytes_.push_back(static_cast<std::uint8_t>(value));
    nodesBytes_.push_back(static_cast<std::uint8_t>(value >> 8));
}

void FunctionGraphWriter::putU32(std::uint32_t value)
{
    putU16(static_cast<std::uint16_t>(value));
    putU16(static_cast<std::uint16_t>(value >> 16));
}

// Appends zero bytes until the next one falls on a multiple of four. With start offset 2, the
// count and one header reach 6, so two zeros follow. The padding belongs to the open node's body
// and is included in its length.
void FunctionGraphWriter::pad()
{
    // Absolute position of the next byte: start offset, the u16 count, the nodes.
    while (((startOffset_ + 2 + nodesBytes_.size()) & 3u) != 0) {
        nodesBytes_.push_back(0);
    }
}

// Writes the header with length 0 and records its position. Close a node with finish before
// beginning another, because finish measures up to the end of the buffer.
std::uint16_t FunctionGraphWriter::begin(FunctionNodeOp op, FunctionValueType type)
{
    headerPositions_.push_back(nodesBytes_.size());
    putU16(header(op, type, 0));
    return static_cast<std::uint16_t>(headerPositions_.size() - 1);
}

void FunctionGraphWriter::finish(std::uint16_t index)
{
    const std::size_t position = headerPositions_[index];
    const std::size_t bodyBytes = nodesBytes_.size() - position - 2;
    const std::uint16_t old = static_cast<std::uint16_t>(nodesBytes_[position] | (nodesBytes_[position + 1] << 8));
    // Keeps the low ten bits, operation and type, and replaces the length. A swizzle's two
    // operands are 4 bytes, so 2 words, stored as 0x0800. Bodies must stay within 63 words, since
    // higher bits of the length are lost in the cast.
    const std::uint16_t value = static_cast<std::uint16_t>((old & 0x3FFu) | ((bodyBytes / 2) << 10));
    nodesBytes_[position] = static_cast<std::uint8_t>(value);
    nodesBytes_[position + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Overwrites the declared length without touching the body, so a test can make the two disagree.
// It must come after the node is finished, because finish would put the measured length back.
void FunctionGraphWriter::setDeclaredWords(std::uint16_t index, std::uint16_t words)
{
    const std::size_t position = headerPositions_[index];
    const std::uint16_t old = static_cast<std::uint16_t>(nodesBytes_[position] | (nodesBytes_[position + 1] << 8));
    const std::uint16_t value = static_cast<std::uint16_t>((old & 0x3FFu) | ((words & 0x3Fu) << 10));
    nodesBytes_[position] = static_cast<std::uint8_t>(value);
    nodesBytes_[position + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The padding goes between the header and the values so that each 32-bit word lies on a four-byte
// boundary.
std::uint16_t FunctionGraphWriter::constant(FunctionValueType type, std::initializer_list<std::uint32_t> words)
{
    const std::uint16_t index = begin(FunctionNodeOp::Constant, type);
    pad();
    for (std::uint32_t word : words) {
        putU32(word);
    }
    finish(index);
    return index;
}

std::uint16_t FunctionGraphWriter::floatConstant(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return constant(FunctionValueType::Float, {bits});
}

// The number of values picks the type, so pass one to four; the table ends at Float4.
std::uint16_t FunctionGraphWriter::vectorConstant(std::initializer_list<float> values)
{
    static constexpr FunctionValueType types[] = {FunctionValueType::None, FunctionValueType::Float,
                                                  FunctionValueType::Float2, FunctionValueType::Float3,
                                                  FunctionValueType::Float4};
    const std::uint16_t index = begin(FunctionNodeOp::Constant, types[values.size() & 7u]);
    pad();
    for (float value : values) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        putU32(bits);
    }
    finish(index);
    return index;
}

// A bool is a single 16-bit word and needs no padding. The raw value is stored unchanged, so
// values other than 0 and 1 can be written too.
std::uint16_t FunctionGraphWriter::boolConstant(std::uint16_t raw)
{
    const std::uint16_t index = begin(FunctionNodeOp::Constant, FunctionValueType::Bool);
    putU16(raw);
    finish(index);
    return index;
}

std::uint16_t FunctionGraphWriter::intConstant(FunctionValueType type, std::int32_t value)
{
    return constant(type, {static_cast<std::uint32_t>(value)});
}

std::uint16_t FunctionGraphWriter::nodeInput(FunctionValueType type, std::uint16_t slot)
{
    const std::uint16_t index = begin(FunctionNodeOp::NodeInput, type);
    putU16(slot);
    finish(index);
    return index;
}

std::uint16_t FunctionGraphWriter::graphInput(FunctionValueType type, std::uint32_t uid)
{
    const std::uint16_t index = begin(FunctionNodeOp::GraphInput, type);
    pad();
    putU32(uid);
    finish(index);
    return index;
}

// Spaces count from 1 and rely on the operation codes being consecutive: space 1 is GetVariable1
// itself, space 2 the code after it.
std::uint16_t FunctionGraphWriter::getVariable(int space, FunctionValueType type, std::uint16_t slot)
{
    const auto code = static_cast<FunctionNodeOp>(static_cast<std::uint32_t>(FunctionNodeOp::GetVariable1) + space - 1);
    const std::uint16_t index = begin(code, type);
    putU16(slot);
    finish(index);
    return index;
}

std::uint16_t FunctionGraphWriter::setVariable(int space, FunctionValueType type, std::uint16_t input,
                                               std::uint16_t slot)
{
    const auto code = static_cast<FunctionNodeOp>(static_cast<std::uint32_t>(FunctionNodeOp::SetVariable1) + space - 1);
    const std::uint16_t index = begin(code, type);
    putU16(input);
    putU16(slot);
    finish(index);
    return index;
}

std::uint16_t FunctionGraphWriter::swizzle(FunctionValueType type, std::uint16_t input, std::uint16_t selector)
{
    const std::uint16_t index = begin(FunctionNodeOp::Swizzle, type);
    putU16(input);
    putU16(selector);
    finish(index);
    return index;
}

// The limit is 32 bits wide and has to be aligned after the three operands. As the first node at
// start offset 0, the operands end at byte 10, two zeros follow, and the body comes to 12 bytes,
// or 6 words.
std::uint16_t FunctionGraphWriter::loop(FunctionValueType type, std::uint16_t pre, std::uint16_t condition,
                                        std::uint16_t value, std::uint32_t limit)
{
    const std::uint16_t index = begin(FunctionNodeOp::Loop, type);
    putU16(pre);
    putU16(condition);
    putU16(value);
    pad();
    putU32(limit);
    finish(index);
    return index;
}

std::uint16_t FunctionGraphWriter::sample(FunctionNodeOp code, FunctionValueType type, std::uint16_t coordinate,
                                          std::uint16_t texture, int mode)
{
    const std::uint16_t index = begin(code, type);
    putU16(coordinate);
    putU16(texture);
    // A negative mode leaves the word out altogether, giving a body of two words instead of three.
    if (mode >= 0) {
        putU16(static_cast<std::uint16_t>(mode));
    }
    finish(index);
    return index;
}

std::uint16_t FunctionGraphWriter::op(FunctionNodeOp code, FunctionValueType type,
                                      std::initializer_list<std::uint16_t> inputs)
{
    const std::uint16_t index = begin(code, type);
    for (std::uint16_t input : inputs) {
        putU16(input);
    }
    finish(index);
    return index;
}

// The header is written exactly as given and finish is not called, so the length it declares need
// not match the body. The node still counts and gets an index like the others.
std::uint16_t FunctionGraphWriter::raw(std::uint16_t headerWord, std::initializer_list<std::uint16_t> body)
{
    headerPositions_.push_back(nodesBytes_.size());
    putU16(headerWord);
    for (std::uint16_t word : body) {
        putU16(word);
    }
    return static_cast<std::uint16_t>(headerPositions_.size() - 1);
}

void FunctionGraphWriter::appendTrailing(std::initializer_list<std::uint8_t> bytes)
{
    trailing_.insert(trailing_.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> FunctionGraphWriter::bytes() const
{
    // An override replaces the real number of nodes, so the count can disagree with what follows.
    // Trailing bytes are never counted.
    const std::uint16_t count =
        hasCountOverride_ ? countOverride_ : static_cast<std::uint16_t>(headerPositions_.size());
    std::vector<std::uint8_t> out;
    out.reserve(2 + nodesBytes_.size() + trailing_.size());
    out.push_back(static_cast<std::uint8_t>(count));
    out.push_back(static_cast<std::uint8_t>(count >> 8));
    out.insert(out.end(), nodesBytes_.begin(), nodesBytes_.end());
    out.insert(out.end(), trailing_.begin(), trailing_.end());
    return out;
}

// Each pick takes two bits, the first one lowest: {2, 1, 0} gives 2 + (1 << 2) + 0 = 6. Picks are
// cut to 0-3.
std::uint16_t swizzleSelector(std::initializer_list<unsigned> picks)
{
    std::uint16_t selector = 0;
    unsigned c = 0;
    for (unsigned pick : picks) {
        selector = static_cast<std::uint16_t>(selector | ((pick & 3u) << (2 * c)));
        ++c;
    }
    return selector;
}

} // namespace TestKit
