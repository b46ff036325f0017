/*
 * Drives a render token by hand, without a renderer, through storing, taking, cancelling and
 * releasing. A new token starts with one pending push and one queue reference, and the tests check
 * how these two counts and the stored result decide what may be handed out or released. The
 * results count their own destructions through a pointer to a local int, which shows when the
 * token gives up ownership and that nothing is deleted twice.
 */
#include "framework/model/render_token.h"

#include "tests/framework/model/test_results.h"

#include <gtest/gtest.h>

#include <memory>

namespace Korvane::Details {
namespace {

using Testing::makeImageResult;
using Testing::makeNumberResult;

// With more than one reference an entry can go at once: queued twice, the count falls from 2 to 1
// whatever the pushes do. The last reference goes only when no result can still be delivered,
// because it was taken or no push is left.
TEST(RenderToken, ReleaseQueueEntryFollowsTheTokenState)
{
    struct Case {
        const char* what;
        bool stored;
        bool taken;
        int extraPushes;  // addPendingPush calls
        int droppedPushes; // dropPendingPush calls
        bool released;
        std::uint64_t referencesAfter;
    } cases[] = {
        {"fresh, a push may still deliver", false, false, 0, 0, false, 1},
        {"push cancelled before any result", false, false, 0, 1, true, 0},
        {"computed and taken", true, true, 0, 0, true, 0},
        {"computed, result not taken", true, false, 0, 0, false, 1},
        {"result stored after the push was cancelled", true, false, 0, 1, true, 0},
        {"queued twice", false, false, 1, 0, true, 1},
        {"queued twice, both pushes cancelled", false, false, 1, 2, true, 1},
    };
    for (const Case& c : cases) {
        RenderToken token;
        for (int i = 0; i < c.extraPushes; ++i) {
            token.addPendingPush();
        }
        if (c.stored) {
            token.storeResult(makeNumberResult(nullptr));
        }
        if (c.taken) {
            EXPECT_TRUE(token.takeResult()) << c.what;
        }
        for (int i = 0; i < c.droppedPushes; ++i) {
            token.dropPendingPush();
        }
        // This call changes the count, so it must run before queueReferences is read.
        EXPECT_EQ(token.releaseQueueEntry(), c.released) << c.what;
        EXPECT_EQ(token.queueReferences(), c.referencesAfter) << c.what;
    }
}

TEST(RenderToken, ANewerResultReplacesAndDeletesTheOlder)
{
    int destroyed = 0;
    RenderToken token;
    EXPECT_FALSE(token.computed());
    token.storeResult(makeImageResult(&destroyed, 1));
    token.storeResult(makeNumberResult(&destroyed));
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(token.computed());
    RenderResultPtr result = token.takeResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->type(), 0);
    EXPECT_FALSE(token.takeResult()); // taken once
    // Taking moved ownership out of the token, so this reset is what deletes the second result.
    result.reset();
    EXPECT_EQ(destroyed, 2);
}

TEST(RenderToken, AResultNoPushCanDeliverIsNeverHandedOutAndDiesWithTheToken)
{
    int destroyed = 0;
    {
        RenderToken token;
        // Drops the only pending push, so the result stored next is owned by the token but can no
        // longer be taken.
        token.dropPendingPush();
        token.storeResult(makeNumberResult(&destroyed));
        EXPECT_FALSE(token.takeResult());
        EXPECT_TRUE(token.holdsResult());
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(RenderToken, DiscardEngineResultDeletesOnlyThatEnginesImage)
{
    int destroyed = 0;
    RenderToken empty;
    EXPECT_FALSE(empty.discardEngineResult(7));

    RenderToken number;
    number.storeResult(makeNumberResult(&destroyed));
    // A number result belongs to no engine instance, so it stays whatever uid is asked for.
    EXPECT_FALSE(number.discardEngineResult(7));
    EXPECT_TRUE(number.holdsResult());

    RenderToken image;
    image.storeResult(makeImageResult(&destroyed, 7));
    EXPECT_FALSE(image.discardEngineResult(8));
    EXPECT_TRUE(image.holdsResult());
    EXPECT_TRUE(image.discardEngineResult(7));
    EXPECT_FALSE(image.holdsResult());
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(image.discardEngineResult(7));
}

} // namespace
} // namespace Korvane::Details
