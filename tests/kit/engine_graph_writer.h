// Writes graph assemblies made of real engine nodes, for tests, benchmarks
// and fuzz targets that build whole links: uniform nodes, nodes that read a
// graph input, nodes that read two earlier nodes, and uniform nodes whose
// node function is a function graph, with image outputs and float or image
// inputs, and pixel-program nodes.
#pragma once

#include "tests/kit/assembly_writer.h"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace TestKit {

class EngineGraphWriter {
public:
    explicit EngineGraphWriter(std::uint32_t assemblyUid);

    // Each node writer answers the new node's index. Size exponents are the
    // node's log2 width and height.
    std::uint32_t uniform(bool colour, std::uint32_t widthExponent = 0, std::uint32_t heightExponent = 0);
    // A node that takes its image from the graph input of that uid.
    std::uint32_t inputReader(std::uint32_t inputUid, bool colour);
    // A channel node reading two earlier nodes.
    std::uint32_t combine(std::uint32_t first, std::uint32_t second);
    // A uniform node whose node function is the encoded function graph.
    std::uint32_t functionNode(const Bytes& functionGraph, bool colour = true);
    // A pixel-program node (kind 40, or 41 when colour) without an input list
    // whose program is the encoded function graph.
    std::uint32_t pixelProgramNode(const Bytes& program, bool colour = true, std::uint32_t widthExponent = 0,
                                   std::uint32_t heightExponent = 0);
    // A pixel-program node whose input list names earlier nodes (slots 0, 1,
    // ...) that the program samples; depth is the two-bit pixel depth.
    std::uint32_t samplingPixelProgramNode(const Bytes& program, std::initializer_list<std::uint32_t> inputs,
                                           bool colour, std::uint32_t widthExponent, std::uint32_t heightExponent,
                                           std::uint32_t depth = 0);
    // A uniform node with a constant value (four floats when colour, else one).
    std::uint32_t uniformValue(bool colour, std::initializer_list<float> value, std::uint32_t widthExponent = 0,
                               std::uint32_t heightExponent = 0, std::uint32_t depth = 0);
    // A uniform node whose value is the encoded function graph, run once.
    std::uint32_t uniformFunction(const Bytes& functionGraph, bool colour, std::uint32_t widthExponent = 0,
                                  std::uint32_t heightExponent = 0);
    // A bitmap node (kind 32, or 33 when colour) of raw pixels stored in a
    // bitmap pixel format code (1 to 35), row by row from the top.
    std::uint32_t bitmap(bool colour, std::uint32_t sourceFormat, std::uint32_t widthExponent,
                         std::uint32_t heightExponent, const Bytes& pixels, std::uint32_t depth = 0);
    // A bitmap node taking its image from the image input of that uid.
    std::uint32_t inputBitmap(std::uint32_t inputUid, bool colour, std::uint32_t widthExponent,
                              std::uint32_t heightExponent, std::uint32_t depth = 0);
    // A channel shuffle (kind 7): selector k takes channel s of the first
    // node (s < 4) or channel s - 4 of the second, for output channel k.
    std::uint32_t shuffle(std::uint32_t first, std::uint32_t second, std::array<std::uint8_t, 4> selectors,
                          std::uint32_t widthExponent, std::uint32_t heightExponent, std::uint32_t depth = 0);
    // A node function adding the float input of that uid to a constant.
    static Bytes addInputFunction(std::uint32_t inputUid, float constant);

    void imageOutput(std::uint32_t uid, std::uint32_t node, std::uint32_t pixelFormat = 1, std::uint32_t mipmaps = 0,
                     bool outputFlag = false);
    // A value output (non-image) of the node, of a framework value type.
    void valueOutput(std::uint32_t uid, std::uint32_t node, std::uint32_t valueType);
    void floatInput(std::uint32_t uid, float defaultValue);
    void imageInput(std::uint32_t uid);
    // Number inputs of every other value type: integers (type 4), float
    // vectors of 2 to 4 components (types 1 to 3) and integer vectors of 2
    // to 4 components (types 8 to 10), each default component one word.
    void intInput(std::uint32_t uid, std::int32_t defaultValue);
    void floatVectorInput(std::uint32_t uid, std::initializer_list<float> defaultValue);
    void intVectorInput(std::uint32_t uid, std::initializer_list<std::int32_t> defaultValue);
    // A string input: the defaults block carries no words for it.
    void stringInput(std::uint32_t uid);

    std::uint32_t nodeCount() const { return nodes_; }
    Bytes build() const { return writer_.build(); }

private:
    std::uint32_t add(const Bytes& bytes);
    void numberInput(std::uint32_t uid, std::uint32_t valueType, const Bytes& defaultWords);

    AssemblyWriter writer_;
    Bytes defaults_;
    std::uint32_t nodes_ = 0;
    std::uint32_t chunkSize_ = 0;
};

} // namespace TestKit
