// The write cursor through which every writer appends to an image block.
//
// Protocol: reserve the bytes about to be written, store them at
// base() + position() (put does exactly that), advance the position. A
// writer never writes past reservedEnd() (or, patching a placed block, past
// the image's end); debug and sanitizer builds check it at every put and abort the
// process on an overrun, release builds do not. Bytes can be
// reserved for a block only while no later block exists in its image.
#pragma once

#include <cstdint>

class ImageBlock;
class ImageBuffer;

class ImageCursor {
public:
    ImageCursor() = default;
    // A cursor still bound is unlinked from its image.
    ~ImageCursor();
    ImageCursor(const ImageCursor&) = delete;
    ImageCursor& operator=(const ImageCursor&) = delete;

    // Starts block at the image's end rounded up to a multiple of 4 and binds
    // the cursor at its position 0 with nothing reserved.
    void open(ImageBlock& block, ImageBuffer& image);
    // Binds the cursor at position 0 of a block that lies in an image, to
    // patch its bytes; nothing is reserved. A block outside any image leaves
    // the cursor unbound.
    void attach(ImageBlock& block);
    // block size := max(block size, position); the cursor is unbound.
    void close();
    // The cursor is unbound; the block is left as it is.
    void detach();
    bool isBound() const { return prevLink_ != nullptr; }

    // Makes sure bytes [position, position + n) are reserved, lengthening the
    // image by what was not reserved yet (doubling growth).
    ImageCursor& reserve(std::uint64_t n);
    // The same with exact growth.
    void reserveExact(std::uint64_t n);

    // Records a fix-up for the field at the current position; writes nothing.
    // Returns that position, where the writer places the field.
    std::uint64_t addFixup(std::int32_t kind, std::uint64_t target);
    // addFixup, then the u32 placeholder.
    void writeFixup(std::int32_t kind, std::uint64_t target, std::uint32_t placeholder);
    // A u32 field that receives the placed position of block.
    void writeBlockRef(const ImageBlock* block);
    // A block reference, or u32 0 without fix-up for null.
    void writeBlockRefOrZero(const ImageBlock* block);

    // Little-endian stores at base + position, advancing the position by the
    // width. Each width has its own overload; other types do not convert.
    void put(std::uint8_t value) { store(value, 1); }
    void put(std::uint16_t value) { store(value, 2); }
    void put(std::uint32_t value) { store(value, 4); }
    void put(std::uint64_t value) { store(value, 8); }
    template <class T>
    void put(T) = delete;
    // Copies count bytes and advances the position.
    void putBytes(const void* bytes, std::uint64_t count);

    ImageBlock* block() const { return block_; }
    ImageBuffer* image() const;
    // Write position relative to the block's start.
    std::uint64_t position() const { return position_; }
    void setPosition(std::uint64_t position) { position_ = position; }
    // Address of the block's first byte; valid until the image's storage
    // moves, after which the image refreshes it.
    std::uint8_t* base() const { return base_; }
    std::uint64_t reservedEnd() const { return reservedEnd_; }

private:
    friend class ImageBuffer;

    void store(std::uint64_t value, unsigned width);
    // Bytes a put may reach: the reservation, or for a patch the image's
    // bytes from the block's start.
    std::uint64_t room() const;
    void link(ImageBuffer& image);
    void unlink();
    void reserveWith(std::uint64_t n, bool exact);

    ImageBlock* block_ = nullptr;
    std::uint64_t position_ = 0;
    std::uint8_t* base_ = nullptr;
    ImageCursor* next_ = nullptr;
    // Address of the pointer that points at this cursor; null while unbound.
    ImageCursor** prevLink_ = nullptr;
    std::uint64_t reservedEnd_ = 0;
};
