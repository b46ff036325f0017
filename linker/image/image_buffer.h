// A growable byte image over an AlignedBytes buffer. Blocks are appended at
// its end; cursors bound to its blocks cache the storage address and are
// refreshed whenever growth moves the storage.
//
// The image stage is what the emitter writes node blocks, programs and
// payloads into; finalize lays its blocks out into the engine binary and
// resolves their fix-ups.
#pragma once

#include "linker/base/aligned_bytes.h"

#include <cstdint>

class ImageCursor;

// Throws std::bad_alloc when an image, block chunk or cursor position cannot
// get the memory or the 64-bit range it needs, so no writer is left with a
// buffer shorter than the bytes it was promised; the linker's interface
// turns it into a failure code.
[[noreturn]] void imageMemoryExhausted(const char* what);

class ImageBuffer {
public:
    static constexpr std::uint64_t kInitialCapacity = 0x8000;

    // Takes the storage (not owned) and makes its length the capacity: a
    // shorter buffer grows to 32768 bytes keeping its bytes, a longer one
    // keeps its memory but counts as 32768 bytes long.
    explicit ImageBuffer(AlignedBytes& storage);
    // Cursors still bound are unbound, so they never point into a dead image.
    ~ImageBuffer();
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // Bytes in use: the end of the last block, reservations included.
    std::uint64_t size() const { return size_; }
    std::uint64_t capacity() const { return storage_->size(); }
    std::uint8_t* data() { return storage_->data(); }
    const std::uint8_t* data() const { return storage_->data(); }
    AlignedBytes& storage() { return *storage_; }

    // Resizes the storage so it holds size(): to exactly size() when exact,
    // otherwise to the capacity doubled as often as needed. Bound cursors are
    // refreshed when the storage moves. A request the memory cannot meet ends
    // the process, like a container's length error.
    void grow(bool exact);
    // size += n, then doubling (or exact) growth when size passed capacity.
    void advance(std::uint64_t n);
    void advanceExact(std::uint64_t n);
    // Sets every bound cursor's base to data() plus its block's start.
    void refreshCursors();

    // Head of the list of cursors bound to blocks of this image.
    ImageCursor* firstCursor() const { return cursors_; }

private:
    friend class ImageCursor;

    void growIfNeeded(bool exact);

    AlignedBytes* storage_;
    std::uint64_t size_ = 0;
    ImageCursor* cursors_ = nullptr;
};
