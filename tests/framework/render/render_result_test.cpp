// Numerical and image results, and render tokens carrying them.
#include "framework/model/render_token.h"
#include "framework/render/engine_instance.h"
#include "framework/render/render_result_image.h"
#include "framework/render/render_result_numerical.h"
#include "tests/kit/stand_in_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Korvane {
namespace {

using Details::EngineInstance;
using Details::RenderToken;
using TestKit::StandInModule;

// Checks what render results contain and where their textures go. Numerical results are built from
// a type number and raw bytes, then read back as type, bytes and text. Image results are built
// over an engine instance, and their textures are counted in that instance's release queue once
// the results are gone. The token table drives a RenderToken through stores, cancels, takes and
// discards and counts the same queue afterwards. Results start as raw pointers, so each has to end
// in a RenderResultPtr, a token or deleteResult.
std::string textOf(std::int32_t type, std::initializer_list<std::uint32_t> words)
{
    // Sixteen bytes hold the largest types, four words of 4 bytes; a longer word list would
    // overrun the buffer in the copy below.
    std::uint8_t value[16] = {};
    std::memcpy(value, words.begin(), 4 * words.size());
    RenderResultPtr result(Details::makeNumericalResult(type, value));
    EXPECT_NE(result, nullptr);
    auto* numerical = static_cast<RenderResultNumericalBase*>(result.get());
    EXPECT_EQ(numerical->type(), type);
    // Compares only the bytes the type uses: 4 of the 16 for type 0.
    EXPECT_EQ(std::memcmp(numerical->rawValue(), value, numerical->rawSize()), 0);
    // Copies the text out, since the result is destroyed on return.
    return std::string(numerical->valueText().c_str());
}

// Lets float rows share the integer word lists: 0.5f becomes 0x3F000000. Copying the bytes avoids
// the undefined behaviour of reading a float through an integer pointer.
std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

TEST(RenderResultNumerical, TextsAndSizesOfTheEightTypes)
{
    struct Case {
        std::int32_t type;
        // The lists' backing arrays live as long as the cases array, because the rows are
        // initialized in place; a list copied out of this scope would dangle.
        std::initializer_list<std::uint32_t> words;
        // Floats show six significant digits, so a third reads 0.333333 and 1e7 reads 1e+07;
        // components are joined by commas without spaces.
        const char* text;
        std::uint32_t size;
    } cases[] = {
        {0, {bitsOf(0.5f)}, "0.5", 4},
        {1, {bitsOf(1.25f), bitsOf(-2.0f)}, "1.25,-2", 8},
        {2, {bitsOf(1.0f / 3.0f), bitsOf(1e7f), bitsOf(0.0f)}, "0.333333,1e+07,0", 12},
        {3, {bitsOf(1), bitsOf(2), bitsOf(3), bitsOf(4.5f)}, "1,2,3,4.5", 16},
        {4, {static_cast<std::uint32_t>(-7)}, "-7", 4},
        {8, {1, 2}, "1,2", 8},
        {9, {1, 2, 3}, "1,2,3", 12},
        {10, {4, 0, static_cast<std::uint32_t>(-1), 9}, "4,0,-1,9", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(textOf(c.type, c.words), c.text);
        // Zeros are enough here, as the size follows from the type and not from the value.
        std::uint8_t value[16] = {};
        RenderResultPtr result(Details::makeNumericalResult(c.type, value));
        EXPECT_EQ(static_cast<RenderResultNumericalBase*>(result.get())->rawSize(), c.size);
    }
    const std::uint8_t value[16] = {};
    // Numbers between and beyond the eight types give null rather than a result of some default
    // type.
    for (std::int32_t type : {5, 6, 7, 11, -1}) {
        EXPECT_EQ(Details::makeNumericalResult(type, value), nullptr) << type;
    }
}

// Image results of an engine instance over the stand-in engine, whose
// textures come back through the instance's release queue.
class ImageResults : public ::testing::Test {
protected:
    // The caller owns the returned image and must pass it to deleteResult or to a token. The width
    // of 4 marks the texture so that a test can recognize it later.
    RenderResultImage* makeImage(EngineInstance& owner)
    {
        EngineTextureRecord texture{};
        texture.texture.width = 4;
        return Details::newObject<RenderResultImage>(texture, nullptr, &owner);
    }

    // Declared before the engines because members are initialized in this order and both engines
    // take its handle.
    StandInModule& module = StandInModule::cpu();
    EngineInstance engine{RenderBudget{1 << 20, 1, 15}, module.handle()};
    EngineInstance other{RenderBudget{1 << 20, 1, 15}, module.handle()};
};

TEST_F(ImageResults, ADestroyedImageQueuesItsTextureOnItsEngineUnlessItGaveItAway)
{
    EXPECT_NE(engine.uid(), other.uid());
    EXPECT_EQ(engine.uid() & 0x80000000u, 0x80000000u);

    RenderResultImage* kept = makeImage(engine);
    EXPECT_TRUE(kept->madeByEngineInstance(engine.uid()));
    EXPECT_FALSE(kept->madeByEngineInstance(other.uid()));
    Details::deleteResult(kept);
    EXPECT_EQ(engine.queuedTextureCount(), 1u);

    RenderResultImage* handedOut = makeImage(engine);
    // From here the caller holds the texture, so deleting the image must not queue it again: the
    // count stays at 1, from the first image.
    const EngineTextureRecord texture = handedOut->giveUpTexture();
    EXPECT_FALSE(handedOut->ownsTexture());
    EXPECT_EQ(texture.texture.width, 4u);
    Details::deleteResult(handedOut);
    EXPECT_EQ(engine.queuedTextureCount(), 1u);
    EXPECT_EQ(other.queuedTextureCount(), 0u);

    // Without a context the queue is kept; the engine gets nothing.
    engine.flushTextureReleases();
    EXPECT_EQ(engine.queuedTextureCount(), 1u);
    EXPECT_TRUE(module.logOf({"TextureRelease"}).empty());
}

TEST_F(ImageResults, TokenScenarios)
{
    // Each row: what happens to one token; whether the output instance may
    // then drop its queue entry; how many textures went back to the engine
    // once the token and every taken result are gone.
    enum Step { StoreNumber, StoreImage, Cancel, TakeNone, TakeOne, DiscardOther, DiscardOwnYes, DiscardOwnNo };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool entryReleased;
        // The growth of the queue during the row, not its total.
        std::uint64_t texturesQueued;
    } cases[] = {
        {"cancelled before any result", {Cancel}, true, 0},
        {"a result stored after the only push was cancelled", {Cancel, StoreImage, TakeNone}, true, 1},
        {"two results, the first released", {StoreImage, StoreImage, TakeOne}, true, 2},
        {"discard with another engine uid", {StoreImage, DiscardOther, TakeOne}, true, 1},
        {"discard of a numeric result", {StoreNumber, DiscardOwnNo, TakeOne}, true, 0},
        {"discard of this engine's image", {StoreImage, DiscardOwnYes, TakeNone}, true, 1},
        {"a push still pending keeps its only entry", {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The engine is shared by all rows and its queue is not flushed between them, so the
        // earlier count is subtracted below.
        const std::uint64_t queuedBefore = engine.queuedTextureCount();
        {
            // The inner block destroys the token before the textures are counted, so results still
            // inside it are included.
            RenderToken token;
            for (Step step : c.steps) {
                switch (step) {
                case StoreNumber:
                    token.storeResult(Details::makeNumericalResult(0, {}));
                    break;
                case StoreImage:
                    token.storeResult(makeImage(engine));
                    break;
                case Cancel:
                    // An image stored after this is not handed out, yet its texture still reaches
                    // the queue when the token goes.
                    token.dropPendingPush();
                    break;
                case TakeNone:
                    EXPECT_EQ(token.takeResult(), nullptr);
                    break;
                case TakeOne:
                    // The taken result is a temporary that dies with this statement, which queues
                    // the texture of an image.
                    EXPECT_NE(token.takeResult(), nullptr);
                    break;
                case DiscardOther:
                    // A foreign uid leaves the result in place, as the TakeOne that follows in
                    // that row shows.
                    EXPECT_FALSE(token.discardEngineResult(other.uid()));
                    break;
                case DiscardOwnYes:
                    EXPECT_TRUE(token.discardEngineResult(engine.uid()));
                    break;
                case DiscardOwnNo:
                    // A number is not tied to an engine, so even the own uid does not discard it.
                    EXPECT_FALSE(token.discardEngineResult(engine.uid()));
                    break;
                }
            }
            // Asked while the token is alive; only the row without steps expects false, its push
            // being still pending.
            EXPECT_EQ(token.releaseQueueEntry(), c.entryReleased);
        }
        EXPECT_EQ(engine.queuedTextureCount() - queuedBefore, c.texturesQueued);
        EXPECT_EQ(other.queuedTextureCount(), 0u);
    }
}

} // namespace
} // namespace Korvane
