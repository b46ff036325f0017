// The pixels of a bitmap node, converted to the engine's pixel format when
// the binary is laid out. The stored pixels stay in the assembly's data blob
// until then.
#pragma once

#include "linker/base/byte_span.h"
#include "linker/image/node_payload.h"

#include <cstdint>

class PixelDataPayload final : public NodePayload {
public:
    // pixelCount pixels of sourceFormat at source become pixels of
    // targetFormat. The count is cut to the pixels the source holds at least
    // in part, so a short blob cannot make a large image: bytes missing in the
    // last pixel read as 0. A source code that is no pixel format holds no
    // pixels.
    PixelDataPayload(ByteSpan source, std::uint32_t sourceFormat, std::uint32_t targetFormat,
                     std::uint64_t pixelCount);

    // Pixel count x bytes per pixel of the target format.
    std::uint64_t byteSize() const override { return byteSize_; }
    std::uint32_t kind() const override { return 0; }
    // Equal to pixel data over the same source address (not content) with
    // the same target format.
    bool equals(const NodePayload& other) const override;
    std::uint64_t hash() const override;
    void write(ImageCursor& cursor) override;

    std::uint64_t pixelCount() const { return pixelCount_; }

private:
    ByteSpan source_;
    std::uint32_t sourceFormat_;
    std::uint32_t targetFormat_;
    std::uint64_t pixelCount_;
    std::uint64_t byteSize_;
};
