// The key list of a list-carrying node from an older assembly, rewritten at
// layout into the element layout engines read. Element arrays are never
// shared between nodes.
//
// Per element, by mode (bit 1: 32-bit words; bit 0: the source carries the
// padding instead of the engine element), colour / greyscale sizes:
//   mode 0: u16 key, value (u32 colour, u16 grey)          -> same, u16 0    8 / 6
//   mode 1: u16 key, value, 2 unused bytes                 -> u16 key, value 6 / 4
//   mode 2: two u32 words, three more when colour          -> same, u32 0    24 / 12
//   mode 3: two u32 words, three more when colour, 4 unused -> the words     20 / 8
#pragma once

#include "linker/base/byte_span.h"
#include "linker/image/node_payload.h"

#include <cstdint>

class ElementArrayPayload final : public NodePayload {
public:
    // count elements of the given mode (its two low bits) from source. The
    // count is cut to the whole elements the source holds.
    ElementArrayPayload(ByteSpan source, std::uint8_t colour, std::uint32_t mode, std::uint32_t count);

    // Element count x engine element size.
    std::uint64_t byteSize() const override { return byteSize_; }
    std::uint32_t kind() const override { return 2; }
    // Always false: every node keeps its own list.
    bool equals(const NodePayload&) const override { return false; }
    std::uint64_t hash() const override;
    void write(ImageCursor& cursor) override;

    std::uint32_t elementCount() const { return count_; }

private:
    void writeElement(ByteSpan& source, ImageCursor& cursor) const;

    ByteSpan source_;
    std::uint32_t count_;
    std::uint32_t mode_;
    std::uint64_t byteSize_;
    bool colour_;
};
