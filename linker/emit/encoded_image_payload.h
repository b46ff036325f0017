// The encoded image streams of a bitmap node (one, or two when a second
// stream carries more of the image), copied into the binary at layout, each
// after its u32 length.
#pragma once

#include "linker/base/byte_span.h"
#include "linker/image/node_payload.h"

#include <cstdint>

class EncodedImagePayload final : public NodePayload {
public:
    // lengthA bytes at streamA and, when lengthB is not 0, lengthB bytes at
    // streamB. A length is cut to the bytes its span really holds (and to
    // what a u32 length word can say); the second stream keeps its length word
    // when lengthB is not 0, even if nothing of it is left.
    EncodedImagePayload(ByteSpan streamA, std::uint64_t lengthA, ByteSpan streamB, std::uint64_t lengthB);

    // 4 + length A, plus 4 + length B with a second stream.
    std::uint64_t byteSize() const override;
    std::uint32_t kind() const override { return 1; }
    // Equal to an encoded image over the same two stream addresses.
    bool equals(const NodePayload& other) const override;
    std::uint64_t hash() const override;
    // u32 length A, u32 length B (second stream only), stream A, stream B.
    void write(ImageCursor& cursor) override;

private:
    ByteSpan streamA_;
    std::uint32_t lengthA_;
    ByteSpan streamB_;
    std::uint32_t lengthB_;
    bool hasStreamB_;
};
