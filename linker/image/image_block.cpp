#include "linker/image/image_block.h"

#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"
#include "linker/image/node_payload.h"

#include <cstring>

namespace {

std::uint64_t paddingTo(std::uint64_t position, std::uint64_t alignment)
{
    return (alignment - position % alignment) % alignment;
}

std::uint64_t validAlignment(std::uint64_t alignment)
{
    // A zero alignment would divide by zero in every padding computation;
    // anything else that is not a power of two rounds up to one.
    std::uint64_t a = 1;
    while (a < alignment && a != (std::uint64_t{1} << 63)) {
        a <<= 1;
    }
    return a;
}

} // namespace

ImageBlock::ImageBlock(std::uint64_t alignment) : alignment(validAlignment(alignment)) {}

ImageBlock::~ImageBlock() { delete payload_; }

void ImageBlock::setExternal(const void* address, std::uint64_t size)
{
    image = nullptr;
    external_ = static_cast<const std::uint8_t*>(address);
    this->size = size;
}

void ImageBlock::setPayload(NodePayload* payload)
{
    if (payload_ != payload) {
        delete payload_;
        payload_ = payload;
    }
    image = nullptr;
    size = payload != nullptr ? payload->byteSize() : 0;
}

const std::uint8_t* ImageBlock::dataAddress() const
{
    if (image != nullptr) {
        return image->data() + start;
    }
    return payload_ != nullptr ? nullptr : external_;
}

void ImageBlock::writeTo(ImageCursor& cursor)
{
    for (std::uint64_t pad = paddingTo(cursor.position(), alignment); pad != 0; --pad) {
        cursor.put(std::uint8_t{0});
    }
    placed = static_cast<std::int64_t>(cursor.position());
    if (payload_ != nullptr) {
        payload_->write(cursor);
        return;
    }
    // Counted first: writing a block into itself must not copy the copies.
    std::vector<ImageFixup>& destination = cursor.block()->fixups;
    const std::size_t count = fixups.size();
    for (std::size_t i = 0; i < count; ++i) {
        ImageFixup moved = fixups[i];
        moved.offset += static_cast<std::uint64_t>(placed);
        destination.push_back(moved);
    }
    cursor.putBytes(dataAddress(), size);
}

void ImageBlock::placeReferenced(ImageCursor& cursor)
{
    // Depth first with an explicit stack, so long reference chains cannot
    // exhaust the thread's stack; each frame walks the fix-ups its block held
    // when the walk reached it.
    struct Frame {
        ImageBlock* block;
        std::size_t next;
        std::size_t count;
    };
    std::vector<Frame> stack{{this, 0, fixups.size()}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.count) {
            stack.pop_back();
            continue;
        }
        // Re-read by index: copies made by writeTo may reallocate the list.
        const ImageFixup fixup = frame.block->fixups[frame.next++];
        ImageBlock* target = fixup.kind == kFixupBlockOffset ? targetBlock(fixup.target) : nullptr;
        if (target == nullptr || target->placed != -1) {
            continue;
        }
        cursor.reserve(paddingTo(cursor.position(), target->alignment) + target->size);
        target->writeTo(cursor);
        stack.push_back(Frame{target, 0, target->fixups.size()});
    }
}
