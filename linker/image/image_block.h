// An aligned run of bytes of the engine binary: inside an image, outside any
// image (bytes owned by someone else), or produced at layout by a payload.
// Blocks carry the fix-ups of their own fields and are placed at most once.
#pragma once

#include "linker/image/image_fixup.h"

#include <cstdint>
#include <vector>

class ImageBuffer;
class ImageCursor;
class NodePayload;

class ImageBlock {
public:
    static constexpr std::uint32_t kNoOwner = 0xFFFFFFFFu;

    // alignment: a power of two (0 counts as 1).
    explicit ImageBlock(std::uint64_t alignment);
    // Destroys the payload.
    ~ImageBlock();
    ImageBlock(const ImageBlock&) = delete;
    ImageBlock& operator=(const ImageBlock&) = delete;

    // The block's bytes are size bytes at address, outside any image; they
    // are read only when the block is written out, and must live until then.
    void setExternal(const void* address, std::uint64_t size);
    // Takes ownership of payload (made with new; the block deletes it, and
    // any payload it held before); the block's size becomes its byte size.
    void setPayload(NodePayload* payload);
    NodePayload* payload() const { return payload_; }

    // The block's bytes: inside its image, or the outside bytes; null for a
    // payload block (its bytes do not exist before it is written).
    const std::uint8_t* dataAddress() const;

    // Pads the cursor with zero bytes to the block's alignment, records the
    // position as placed and writes the block there: a payload writes itself;
    // otherwise the block's fix-ups are copied to the cursor's block (offsets
    // moved by placed) and its bytes are copied. The caller has reserved the
    // room.
    void writeTo(ImageCursor& cursor);

    // Places, depth first in fix-up order, every unplaced block reachable
    // through kind-1 fix-ups: each goes right after the block placed before
    // it, at its own alignment, exactly once. Fix-ups added to this block
    // while it runs are not followed from it. Each placed block's room is
    // reserved through the cursor before it is written (nothing grows when
    // the caller reserved enough).
    void placeReferenced(ImageCursor& cursor);

    // Index of the node whose block this is, set by duplicate elimination.
    std::uint32_t owner = kNoOwner;
    // The image holding the bytes; null for outside bytes and payloads.
    ImageBuffer* image = nullptr;
    // Offset of the first byte in the image.
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    // In the order added.
    std::vector<ImageFixup> fixups;
    // The first of its equals, set by duplicate elimination; null until then.
    ImageBlock* canonical = nullptr;
    // Position of the first byte in the output image, -1 while unplaced.
    std::int64_t placed = -1;
    std::uint64_t alignment = 1;

private:
    NodePayload* payload_ = nullptr;
    const std::uint8_t* external_ = nullptr;
};
