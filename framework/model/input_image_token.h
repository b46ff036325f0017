// What the engine reads of an input image: a texture description with the
// pixel buffer, wrapped in the 64-byte image record that the renderer hands
// to the engine, plus the lock the engine holds while it reads the pixels.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/base/sync.h"
#include "framework/model/engine_texture_description.h"

#include <cstddef>
#include <cstdint>

namespace Korvane {

namespace Details {

class InputImageToken;
class InputImageTokenBlend;

// The engine image record (64 bytes): the part of the token that the
// renderer hands to the engine. The engine's lock callbacks find the token
// through its last field.
struct EngineImageRecord {
    EngineTextureDescription texture;
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t pixelFormat;
    std::uint8_t mipmapCount;
    std::uint8_t zero[22];
    std::uint32_t zero2;
    std::uint8_t unset[4];
    InputImageToken* token;
};
static_assert(sizeof(EngineImageRecord) == 64);
static_assert(offsetof(EngineImageRecord, width) == 16 && offsetof(EngineImageRecord, pixelFormat) == 24);
static_assert(offsetof(EngineImageRecord, zero2) == 48 && offsetof(EngineImageRecord, token) == 56);

// Bytes of the record that wrap() copies: every field before the token.
inline constexpr std::size_t kEngineImageRecordCopiedBytes = offsetof(EngineImageRecord, token);

// The record and the lock of one input image. A plain token refers to pixels
// its creator owns; a blend token owns them.
class InputImageToken {
public:
    // First 48 bytes of the record zero, the token field pointing here.
    InputImageToken();
    virtual ~InputImageToken();
    InputImageToken(const InputImageToken&) = delete;
    InputImageToken& operator=(const InputImageToken&) = delete;

    // Null for a plain token.
    virtual InputImageTokenBlend* asBlend();

    // Enter and leave the pixel lock (recursive for the owning thread). The
    // engine's lock callbacks do the same around every read of the pixels.
    void lock() { lock_.lock(); }
    void unlock() { lock_.unlock(); }

    EngineImageRecord& record() { return record_; }
    const EngineImageRecord& record() const { return record_; }

private:
    EngineImageRecord record_;
    Sync::critical_section lock_;
};

// A token that owns the pixels: storage 15 bytes longer than the pixel data
// so the data can start on a 16-byte boundary inside it.
class InputImageTokenBlend final : public InputImageToken {
public:
    InputImageTokenBlend() = default;
    InputImageTokenBlend* asBlend() override;

    Vector<std::uint8_t> storage;
    // Bytes of pixel data.
    std::uint64_t bufferSize = 0;
};

// A new, empty blend token; null when the allocation fails.
UniquePtr<InputImageTokenBlend> makeBlendToken();

} // namespace Details
} // namespace Korvane
