/*
 * Checks how an input image is made, either from a texture description, whose pixels are copied
 * into a 16-byte aligned buffer, or by wrapping an engine record that keeps the caller's pixels.
 * Either way the image holds a token with the engine record, and that token is also the lock
 * between host and engine. PixelLock takes this lock for the host and leaves the image marked as
 * changed until takeChanged() reads and clears the mark.
 */
#include "framework/model/input_image.h"

#include "framework/base/global_callbacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace Korvane {
namespace {

EngineTextureDescription texture(std::uint16_t width, std::uint16_t height, std::uint8_t format, void* pixels = nullptr)
{
    return EngineTextureDescription{pixels, width, height, format, 0xE4, 1, 0};
}

bool alignedOn16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

TEST(InputImage, FromTextureSizesLevelZeroByPixelFormat)
{
    // Sizes count per pixel or per 4 x 4 block, with partial blocks rounded up, so 10 x 6 is 3 x 2
    // blocks. The 3 x 5 rows have 15 pixels: 45 bytes mean 3 a pixel, 240 mean 16. Format 2 takes
    // its size from the fallback, and a fallback of 0 gives no image.
    struct Case {
        std::uint16_t width;
        std::uint16_t height;
        std::uint8_t format;
        std::uint64_t fallback;
        std::uint64_t expected; // 0: no image
    } cases[] = {
        {256, 256, 0, 0, 262144},
        {10, 6, 1, 0, 48},  // 3 x 2 blocks of 8 bytes
        {10, 6, 5, 0, 96},  // 3 x 2 blocks of 16 bytes
        {10, 6, 25, 0, 48},
        {4, 4, 21, 0, 16},
        {3, 5, 0x20, 0, 60}, // bit 0x20 is ignored
        {3, 5, 0x80 | 4, 0, 60},
        {3, 5, 76, 0, 60},
        {3, 5, 8, 0, 45},
        {3, 5, 12, 0, 15},
        {3, 5, 16, 0, 120},
        {3, 5, 84, 0, 120},
        {3, 5, 24, 0, 90},
        {3, 5, 88, 0, 90},
        {3, 5, 28, 0, 30},
        {3, 5, 92, 0, 30},
        {3, 5, 64, 0, 240},
        {3, 5, 68, 0, 240},
        {3, 5, 72, 0, 180},
        {3, 5, 2, 0, 0},     // unlisted format without a fallback
        {3, 5, 2, 100, 100}, // unlisted format: the caller's size
        {0, 5, 0, 0, 0},     // no pixels at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << int(c.format));
        std::shared_ptr<InputImage> image = InputImage::fromTexture(texture(c.width, c.height, c.format), c.fallback);
        if (c.expected == 0) {
            EXPECT_FALSE(image);
            continue;
        }
        ASSERT_TRUE(image);
        EXPECT_EQ(image->bufferSize(), c.expected);
        const EngineTextureDescription& desc = image->textureDesc();
        ASSERT_NE(desc.pixels, nullptr);
        EXPECT_TRUE(alignedOn16(desc.pixels));
        const auto* bytes = static_cast<const std::uint8_t*>(desc.pixels);
        // The source has no pixels, so the whole buffer has to be zero-filled.
        EXPECT_EQ(std::count(bytes, bytes + c.expected, 0), static_cast<std::ptrdiff_t>(c.expected));
        EXPECT_EQ(desc.width, c.width);
        // The format is kept as given; bit 0x20 is left out for the size alone.
        EXPECT_EQ(desc.pixelFormat, c.format);
    }
}

TEST(InputImage, FromTextureCopiesThePixelsAndFillsTheRecord)
{
    std::vector<std::uint8_t> pixels(2 * 3 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i + 1);
    }
    EngineTextureDescription source = texture(2, 3, 0, pixels.data());
    source.mipmapCount = 5;
    std::shared_ptr<InputImage> image = InputImage::fromTexture(source, 0);
    ASSERT_TRUE(image);
    pixels.assign(pixels.size(), 0); // the image has its own copy
    const auto* copy = static_cast<const std::uint8_t*>(image->textureDesc().pixels);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_EQ(copy[i], i + 1);
    }
    Details::InputImageToken* token = image->token();
    ASSERT_NE(token, nullptr);
    ASSERT_NE(token->asBlend(), nullptr);
    const Details::EngineImageRecord& record = token->record();
    EXPECT_EQ(record.width, 2u);
    EXPECT_EQ(record.height, 3u);
    EXPECT_EQ(record.pixelFormat, 0);
    EXPECT_EQ(record.mipmapCount, 5);
    EXPECT_EQ(record.texture.channelOrder, 0xE4);
    EXPECT_EQ(record.zero2, 0u);
    EXPECT_EQ(record.token, token);
    // The engine finds the token 56 bytes after the texture description.
    Details::InputImageToken* found;
    // The distance of 56 bytes is a layout the engine relies on, so fields between texture and
    // token cannot be added or resized freely.
    std::memcpy(&found, reinterpret_cast<const std::uint8_t*>(&record.texture) + 56, sizeof(found));
    EXPECT_EQ(found, token);
}

TEST(InputImage, WrapCopiesTheRecordOverAPlainToken)
{
    std::uint8_t pixels[16] = {};
    Details::EngineImageRecord record{};
    record.texture = texture(2, 2, 0, pixels);
    record.width = 2;
    record.height = 2;
    // wrap() does not keep this null: the stored record names the image's own token.
    record.token = nullptr;
    std::shared_ptr<InputImage> image = InputImage::wrap(record);
    ASSERT_TRUE(image);
    // A size of 0 goes with pixels the image does not own; the array has to outlive it.
    EXPECT_EQ(image->bufferSize(), 0u);
    EXPECT_EQ(image->token()->asBlend(), nullptr);
    EXPECT_EQ(image->textureDesc().pixels, pixels); // the caller's pixels
    EXPECT_EQ(image->token()->record().token, image->token());
    EXPECT_EQ(image->token()->record().width, 2u);
}

TEST(InputImage, ChangedFlagIsSetAtCreationAndByEachPixelLock)
{
    std::shared_ptr<InputImage> image = InputImage::fromTexture(texture(1, 1, 0), 0);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->takeChanged());
    EXPECT_FALSE(image->takeChanged());
    {
        InputImage::PixelLock lock(image);
        // The lock holds a reference of its own, so the image cannot die while its pixels are
        // rewritten.
        EXPECT_EQ(image.use_count(), 2);
    }
    EXPECT_EQ(image.use_count(), 1);
    EXPECT_TRUE(image->takeChanged());
    EXPECT_FALSE(image->takeChanged());
    InputImage::PixelLock none(nullptr); // an empty image is nothing to lock
}

TEST(InputImage, PixelLockKeepsTheEngineOutWhileTheHostRewrites)
{
    std::shared_ptr<InputImage> image = InputImage::fromTexture(texture(1, 1, 0), 0);
    ASSERT_TRUE(image);
    std::atomic<bool> engineEntered{false};
    // Declared outside the block, because the destructor of a future from std::async waits for its
    // task, and the task cannot finish while the lock is held.
    std::future<void> engine;
    {
        InputImage::PixelLock lock(image);
        // The inner unlock must not give up the outer hold, or the engine task below would get in.
        image->token()->lock(); // recursive for the owning thread
        image->token()->unlock();
        engine = std::async(std::launch::async, [&] {
            image->token()->lock();
            engineEntered = true;
            image->token()->unlock();
        });
        EXPECT_EQ(engine.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        EXPECT_FALSE(engineEntered);
    }
    ASSERT_EQ(engine.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(engineEntered);
}

// Hooks that refuse every allocation above a limit.
struct TightMemory : GlobalCallbacks {
    void* allocate(std::uint64_t size, std::uint64_t alignment) override
    {
        return size > 4096 ? nullptr : GlobalCallbacks::allocate(size, alignment);
    }
};

TEST(InputImage, PixelsThatCannotBeAllocatedGiveNoImage)
{
    TightMemory hooks;
    GlobalCallbacks::install(&hooks);
    std::shared_ptr<InputImage> big = InputImage::fromTexture(texture(1024, 1024, 0), 0);
    // Format 2 is unlisted, so the size is the fallback, here the largest 64-bit value; it must
    // not wrap to a small allocation on the way.
    std::shared_ptr<InputImage> huge = InputImage::fromTexture(texture(1, 1, 2), ~std::uint64_t{0});
    std::shared_ptr<InputImage> small = InputImage::fromTexture(texture(4, 4, 0), 0);
    // The small image is released under the default callbacks, which works because TightMemory
    // passed its allocation on to the base class.
    GlobalCallbacks::install(nullptr);
    EXPECT_FALSE(big);
    EXPECT_FALSE(huge);
    EXPECT_TRUE(small);
}

} // namespace
} // namespace Korvane
