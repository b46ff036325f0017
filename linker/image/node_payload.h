// The interface of node data whose bytes are produced only when the engine
// binary is laid out (pixels, encoded images, key lists). An image block owns
// at most one payload and asks it to write itself through a cursor.
//
// The linker is built without run-time type information: callers tell
// payloads apart through kind(), never through casts that need it.
#pragma once

#include <cstdint>

class ImageCursor;

class NodePayload {
public:
    NodePayload() = default;
    NodePayload(const NodePayload&) = delete;
    NodePayload& operator=(const NodePayload&) = delete;
    virtual ~NodePayload() = default;

    // Number of bytes write() produces.
    virtual std::uint64_t byteSize() const = 0;
    // 0 pixel data, 1 encoded image, 2 element array.
    virtual std::uint32_t kind() const = 0;
    // Structural equality, used to share identical blocks.
    virtual bool equals(const NodePayload& other) const = 0;
    virtual std::uint64_t hash() const = 0;
    // Appends exactly byteSize() bytes at the cursor; the caller has reserved
    // them. May add fix-ups through the cursor.
    virtual void write(ImageCursor& cursor) = 0;
};
