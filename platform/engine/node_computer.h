// Computes the images of a handle's outputs from the engine binary wherever
// the binary itself says what the pixels are: uniform nodes with a value
// (a constant, or a value function run once), raw bitmap nodes and bitmaps
// read from a pushed input image, channel shuffles, and pixel programs of
// x86-64 machine code run per pixel. Every other node (and every node that
// reads one) gets no computed result, only the reason why; its outputs get
// placeholder pixels, a function of the node and of the values of the
// inputs that it and the nodes it reads consume.
//
// Dependencies are computed first and each node once until forget(). Every
// offset, payload index, node link and code offset is checked against the
// binary before it is used: a failed check makes a placeholder, never a
// read outside the binary.
#pragma once

#include "platform/engine/engine_binary_view.h"
#include "platform/engine/jit_call.h"
#include "platform/engine/node_image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace StandInEngine {

class StandInContext;
struct InputValue;

class NodeComputer {
public:
    NodeComputer(const std::uint8_t* binary, std::uint64_t size, const EngineBinaryView& view);
    ~NodeComputer();

    // Forgets every node result: the input values changed.
    void forget();

    struct Outcome {
        const NodeImage* image = nullptr; // null: placeholder
        std::string reason; // why there is no image
    };
    // The result of the node of output row `output`, computed now when it is
    // not known yet. Input images are read under the context's lock
    // callbacks.
    Outcome computeOutput(std::uint32_t output, const std::vector<InputValue>& inputs, StandInContext& context);

    // The seed of an output's placeholder pixels and values.
    std::uint64_t placeholderSeed(std::uint32_t output, const std::vector<InputValue>& inputs) const;

private:
    struct NodeResult;
    struct PixelProgram;

    std::vector<std::uint32_t> closureOf(std::uint32_t node) const;
    void compute(std::uint32_t node, const std::vector<InputValue>& inputs, StandInContext& context);
    bool word(std::uint64_t position, std::uint32_t& out) const;
    const NodeImage* linked(std::uint32_t node, std::uint32_t link, std::string& reason) const;
    // A fresh image for the node, or its previous one when that has the same
    // shape (every computation writes every pixel).
    std::unique_ptr<NodeImage> makeImage(std::uint32_t node, bool colour, std::uint32_t depth, std::string& reason);

    std::unique_ptr<NodeImage> uniform(std::uint32_t node, const std::vector<InputValue>& inputs, std::string& reason);
    std::unique_ptr<NodeImage> bitmap(std::uint32_t node, const std::vector<InputValue>& inputs,
                                      StandInContext& context, std::string& reason);
    std::unique_ptr<NodeImage> shuffle(std::uint32_t node, std::string& reason);
    std::unique_ptr<NodeImage> pixelProgram(std::uint32_t node, const std::vector<InputValue>& inputs,
                                            std::string& reason);
    bool parsePixelProgram(std::uint32_t node, PixelProgram& program, std::string& reason) const;
    bool machineCodeRuns(std::string& reason) const;
    bool codeOffsetValid(std::uint32_t offset) const;
    // A call of the function at `entry` of the code block with the binary's
    // constant pool and the inputs' current values in their slots.
    JitCall codeCall(std::uint32_t entry, const std::vector<InputValue>& inputs) const;
    std::vector<std::uint32_t> variableWords(const std::vector<InputValue>& inputs) const;

    const std::uint8_t* binary_;
    std::uint64_t size_;
    const EngineBinaryView& view_;
    std::vector<NodeResult> results_;
    std::vector<bool> outputNode_;
    std::vector<bool> readNode_; // a dependency of another node
};

} // namespace StandInEngine
