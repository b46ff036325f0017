/*
 * Encodes engine nodes as 32-bit words and passes them to an AssemblyWriter, which produces the
 * finished assembly. Each node method builds its words and hands them to add, which returns the
 * index that later nodes and outputs use to refer to it. chunkSize_ tracks how much of the data
 * chunk is filled, so a node that carries a program or pixels can store where that payload will
 * begin. Inputs take a separate path: their default words gather in defaults_, in the order of
 * declaration.
 */
#include "tests/kit/engine_graph_writer.h"

#include "tests/kit/function_graph_writer.h"

#include <bit>

namespace TestKit {
namespace {

// The colour flag is bit 0, which works because the kinds that take it are even: 10 becomes 11.
constexpr std::uint32_t kInputReaderKind = 10;  // | colour flag
constexpr std::uint32_t kReadsInputBit = 1u << 24;
constexpr std::uint32_t kCombineKind = 7;
constexpr std::uint32_t kUniformKind = 12;      // | colour flag
constexpr std::uint32_t kPixelProgramKind = 40; // | colour flag
constexpr std::uint32_t kNodeFunctionBit = 1u << 16;
constexpr std::uint32_t kBitmapKind = 32;       // | colour flag
// The pixel depth takes two bits, 20 and 21; callers mask it with 3 so it cannot spill into the
// fields above.
constexpr std::uint32_t kDepthShift = 20;
// The value field (bits 24-25) of a uniform node: a constant or a function.
constexpr std::uint32_t kConstantValueMode = 1u << 24;
constexpr std::uint32_t kFunctionValueMode = 2u << 24;
constexpr std::uint32_t kImageType = 5;
constexpr std::uint32_t kFloatType = 0;
constexpr std::uint32_t kIntegerType = 4;
constexpr std::uint32_t kStringType = 6;
// Float2 is 1 and Integer2 is 8; vectors count up from there.
constexpr std::uint32_t kFloatVectorBase = 1;
constexpr std::uint32_t kIntegerVectorBase = 8;

// Packs the kind from bit 0, the width exponent into bits 8-11 and the height exponent into bits
// 12-15. Kind 12 with exponents 4 and 3 gives 0x340C. Exponents are cut to 0-15, and callers OR
// the higher fields on top.
std::uint32_t header(std::uint32_t kind, std::uint32_t widthExponent, std::uint32_t heightExponent)
{
    return kind | (widthExponent & 0xFu) << 8 | (heightExponent & 0xFu) << 12;
}

} // namespace

EngineGraphWriter::EngineGraphWriter(std::uint32_t assemblyUid) { writer_.assemblyUid(assemblyUid); }

// Every node has to be added through here, or chunkSize_ falls out of step and later payload
// offsets point to the wrong place.
std::uint32_t EngineGraphWriter::add(const Bytes& bytes)
{
    writer_.node(bytes);
    // Counts the node in whole words, so 13 bytes take up 16 and the next node is taken to start
    // on a word boundary.
    chunkSize_ += static_cast<std::uint32_t>((bytes.size() + 3) / 4 * 4);
    return nodes_++;
}

std::uint32_t EngineGraphWriter::uniform(bool colour, std::uint32_t widthExponent, std::uint32_t heightExponent)
{
    return add(u32s({header(kUniformKind | (colour ? 1u : 0u), widthExponent, heightExponent)}));
}

std::uint32_t EngineGraphWriter::inputReader(std::uint32_t inputUid, bool colour)
{
    return add(u32s({header(kInputReaderKind | (colour ? 1u : 0u), 0, 0) | kReadsInputBit, inputUid}));
}

// The selector word holds 0, 1, 2, 3 from the low byte up. By the rule shuffle uses, each output
// channel comes from the same channel of the first node, while the second is still recorded as an
// input.
std::uint32_t EngineGraphWriter::combine(std::uint32_t first, std::uint32_t second)
{
    return add(u32s({header(kCombineKind, 0, 0), 0x03020100u, first, second}));
}

// The stored offset is counted from the start of the data chunk, not of the node: with 16 bytes
// already written, the graph lies at 16 + 8 = 24. It has to be worked out before add moves
// chunkSize_ on.
std::uint32_t EngineGraphWriter::functionNode(const Bytes& functionGraph, bool colour)
{
    // The function graph follows the node's two words in the data chunk.
    Bytes bytes = u32s({header(kUniformKind | (colour ? 1u : 0u), 0, 0) | kNodeFunctionBit, chunkSize_ + 8});
    bytes.insert(bytes.end(), functionGraph.begin(), functionGraph.end());
    return add(bytes);
}

// The payload comes after three words here, hence the 12 in its offset.
std::uint32_t EngineGraphWriter::pixelProgramNode(const Bytes& program, bool colour, std::uint32_t widthExponent,
                                                  std::uint32_t heightExponent)
{
    // Header, P = 0 (no input list, compiled by the platform's generator),
    // then the program's data offset; the program follows the three words.
    Bytes bytes = u32s(
        {header(kPixelProgramKind | (colour ? 1u : 0u), widthExponent, heightExponent), 0, chunkSize_ + 12});
    bytes.insert(bytes.end(), program.begin(), program.end());
    return add(bytes);
}

std::uint32_t EngineGraphWriter::samplingPixelProgramNode(const Bytes& program,
                                                          std::initializer_list<std::uint32_t> inputs, bool colour,
                                                          std::uint32_t widthExponent, std::uint32_t heightExponent,
                                                          std::uint32_t depth)
{
    // Header, P = the input list's length, the list, then the program's data
    // offset; the program follows.
    const auto count = static_cast<std::uint32_t>(inputs.size());
    Bytes bytes = u32s({header(kPixelProgramKind | (colour ? 1u : 0u), widthExponent, heightExponent) |
                            (depth & 3u) << kDepthShift,
                        count});
    for (std::uint32_t input : inputs) {
        putU32(bytes, input);
    }
    // At this point bytes holds the header, the count and the list, and the extra 4 covers the
    // offset word itself. With two inputs that is 16 + 4, so the program starts 20 bytes into the
    // node.
    putU32(bytes, chunkSize_ + static_cast<std::uint32_t>(bytes.size()) + 4);
    bytes.insert(bytes.end(), program.begin(), program.end());
    return add(bytes);
}

// The number of components is not checked against colour, so the caller must pass four or one to
// match. Floats are stored by their bits: 1.0f becomes 0x3F800000.
std::uint32_t EngineGraphWriter::uniformValue(bool colour, std::initializer_list<float> value,
                                              std::uint32_t widthExponent, std::uint32_t heightExponent,
                                              std::uint32_t depth)
{
    Bytes bytes = u32s({header(kUniformKind | (colour ? 1u : 0u), widthExponent, heightExponent) |
                        (depth & 3u) << kDepthShift | kConstantValueMode});
    for (float component : value) {
        putU32(bytes, std::bit_cast<std::uint32_t>(component));
    }
    return add(bytes);
}

// Differs from functionNode in the header alone: the graph is announced by the value field in bits
// 24-25 instead of bit 16.
std::uint32_t EngineGraphWriter::uniformFunction(const Bytes& functionGraph, bool colour, std::uint32_t widthExponent,
                                                 std::uint32_t heightExponent)
{
    Bytes bytes = u32s({header(kUniformKind | (colour ? 1u : 0u), widthExponent, heightExponent) |
                            kFunctionValueMode,
                        chunkSize_ + 8});
    bytes.insert(bytes.end(), functionGraph.begin(), functionGraph.end());
    return add(bytes);
}

// The source format fills bits 24-29 and must not be 0 here, since 0 marks a bitmap taken from a
// graph input. The pixel bytes are copied as given, without a check of their length against the
// exponents.
std::uint32_t EngineGraphWriter::bitmap(bool colour, std::uint32_t sourceFormat, std::uint32_t widthExponent,
                                        std::uint32_t heightExponent, const Bytes& pixels, std::uint32_t depth)
{
    // Header with the source format, the pixels' data offset, the pixels.
    Bytes bytes = u32s({header(kBitmapKind | (colour ? 1u : 0u), widthExponent, heightExponent) |
                            (depth & 3u) << kDepthShift | (sourceFormat & 0x3Fu) << 24,
                        chunkSize_ + 8});
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return add(bytes);
}

std::uint32_t EngineGraphWriter::inputBitmap(std::uint32_t inputUid, bool colour, std::uint32_t widthExponent,
                                             std::uint32_t heightExponent, std::uint32_t depth)
{
    // Source format 0: the input's uid, then the common tail (empty).
    return add(u32s({header(kBitmapKind | (colour ? 1u : 0u), widthExponent, heightExponent) |
                         (depth & 3u) << kDepthShift,
                     inputUid}));
}

std::uint32_t EngineGraphWriter::shuffle(std::uint32_t first, std::uint32_t second,
                                         std::array<std::uint8_t, 4> selectors, std::uint32_t widthExponent,
                                         std::uint32_t heightExponent, std::uint32_t depth)
{
    // One byte per output channel, the first lowest. Selectors {0, 1, 6, 3} pack to 0x03060100,
    // where the 6 picks channel 2 of the second node for output channel 2.
    const std::uint32_t packed = selectors[0] | selectors[1] << 8 | selectors[2] << 16 | selectors[3] << 24u;
    return add(u32s({header(kCombineKind, widthExponent, heightExponent) | (depth & 3u) << kDepthShift, packed,
                     first, second}));
}

// The operands are written first because Add names them by index: constant 0, input 1, and Add
// itself is node 2.
Bytes EngineGraphWriter::addInputFunction(std::uint32_t inputUid, float constant)
{
    FunctionGraphWriter graph;
    const std::uint16_t value = graph.floatConstant(constant);
    const std::uint16_t input = graph.graphInput(FunctionValueType::Float, inputUid);
    graph.op(FunctionNodeOp::Add, FunctionValueType::Float, {value, input});
    return graph.bytes();
}

void EngineGraphWriter::imageOutput(std::uint32_t uid, std::uint32_t node, std::uint32_t pixelFormat,
                                    std::uint32_t mipmaps, bool outputFlag)
{
    writer_.output(uid, imageOutputDescriptor(pixelFormat, mipmaps, outputFlag), node);
}

void EngineGraphWriter::valueOutput(std::uint32_t uid, std::uint32_t node, std::uint32_t valueType)
{
    writer_.output(uid, valueOutputDescriptor(valueType), node);
}

// inputDefaults is handed the whole block gathered so far, not just the new words, so defaults
// stay in the order the inputs were declared.
void EngineGraphWriter::numberInput(std::uint32_t uid, std::uint32_t valueType, const Bytes& defaultWords)
{
    writer_.input(valueType, uid);
    defaults_.insert(defaults_.end(), defaultWords.begin(), defaultWords.end());
    writer_.inputDefaults(defaults_);
}

void EngineGraphWriter::floatInput(std::uint32_t uid, float defaultValue)
{
    numberInput(uid, kFloatType, u32s({std::bit_cast<std::uint32_t>(defaultValue)}));
}

void EngineGraphWriter::intInput(std::uint32_t uid, std::int32_t defaultValue)
{
    numberInput(uid, kIntegerType, u32s({static_cast<std::uint32_t>(defaultValue)}));
}

void EngineGraphWriter::floatVectorInput(std::uint32_t uid, std::initializer_list<float> defaultValue)
{
    Bytes words;
    for (float component : defaultValue) {
        putU32(words, std::bit_cast<std::uint32_t>(component));
    }
    // The type follows from the count: 2, 3 and 4 components give types 1, 2 and 3. Other counts
    // must not be passed; five would yield 4, the integer type.
    numberInput(uid, kFloatVectorBase + static_cast<std::uint32_t>(defaultValue.size()) - 2, words);
}

void EngineGraphWriter::intVectorInput(std::uint32_t uid, std::initializer_list<std::int32_t> defaultValue)
{
    Bytes words;
    for (std::int32_t component : defaultValue) {
        putU32(words, static_cast<std::uint32_t>(component));
    }
    // Same rule from base 8: three components give 8 + 3 - 2 = 9.
    numberInput(uid, kIntegerVectorBase + static_cast<std::uint32_t>(defaultValue.size()) - 2, words);
}

void EngineGraphWriter::stringInput(std::uint32_t uid) { writer_.input(kStringType, uid); }

void EngineGraphWriter::imageInput(std::uint32_t uid)
{
    writer_.input(kImageType, uid);
    // The zeros hold this input's place, so the defaults of inputs declared later keep their
    // positions.
    defaults_.insert(defaults_.end(), 16, 0); // format versions 8 and up store four words
    writer_.inputDefaults(defaults_);
}

} // namespace TestKit
