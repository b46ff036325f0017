// A code block of its own for encoder and emitter tests: an image with one
// block and a cursor on it, the written bytes and the recorded fix-ups.
#pragma once

#include "linker/base/aligned_bytes.h"
#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"
#include "tests/kit/little_endian_bytes.h"

#include <cstdint>
#include <vector>

namespace TestKit {

class CodeBuffer {
public:
    CodeBuffer() { cursor.open(block, image); }

    // The bytes written so far.
    Bytes bytes() const
    {
        const std::uint8_t* p = image.data() + block.start;
        return Bytes(p, p + cursor.position());
    }
    const std::vector<ImageFixup>& fixups() const { return block.fixups; }

    AlignedBytes storage;
    ImageBuffer image{storage};
    ImageBlock block{16};
    ImageCursor cursor;
};

} // namespace TestKit
