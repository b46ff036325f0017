/*
 * Exercises the outputs of a small graph instance: the dirty flag, the overrides that make one
 * output a dependant of another, and the queue of render tokens from which results are taken. The
 * fixture builds a new graph for each of its tests. The takeResult tests queue tokens, give some
 * of them a result or cancel their push, and then check both what takeResult returns and which
 * entries it leaves in the queue.
 */
#include "framework/model/output_instance.h"

#include "framework/model/render_token.h"
#include "tests/framework/model/model_fixture.h"
#include "tests/framework/model/test_results.h"

#include <gtest/gtest.h>

#include <memory>

namespace Korvane {
namespace {

using Testing::GraphBuilder;
using Testing::makeImageResult;
using Testing::makeNumberResult;
using Token = std::shared_ptr<Details::RenderToken>;

Token makeToken() { return Details::makeShared<Details::RenderToken>(); }

// Four image outputs (uids 1 to 4) and a float output (uid 5).
class OutputFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (std::uint32_t uid = 1; uid <= 4; ++uid) {
            builder.addOutput(uid);
        }
        builder.addOutput(5, kFloat);
        graph = GraphInstance::create(builder.finish());
        ASSERT_TRUE(graph);
    }
    // Dereferences the lookup unchecked, so uid must be one of the fixture's 1 to 5.
    OutputInstance& output(std::uint32_t uid) { return *graph->outputByUid(uid); }

    // An override in which one channel reads another output while everything else keeps the
    // defaults that DefaultRecord checks.
    static OutputOverride reading(int channel, std::uint32_t sourceUid)
    {
        OutputOverride request;
        request.channels[channel].sourceUid = sourceUid;
        return request;
    }

    // Counts destroyed results; declared first so it outlives the queues.
    int destroyed = 0;
    GraphBuilder builder;
    std::shared_ptr<GraphInstance> graph;
};

TEST_F(OutputFixture, AFreshOutputIsEnabledRequestedAndDirtyOnce)
{
    OutputInstance& first = output(1);
    EXPECT_TRUE(first.enabled());
    EXPECT_TRUE(first.requested());
    EXPECT_EQ(first.userData(), 0u);
    EXPECT_FALSE(first.overrideSet());
    EXPECT_TRUE(first.takeDirty());
    EXPECT_FALSE(first.takeDirty());
}

TEST_F(OutputFixture, MarkDirtyReachesDependantsOneLevelDeep)
{
    // Outputs 2 and 3 read output 1, and output 4 reads output 2. Marking 1 must therefore flag 1,
    // 2 and 3, but not 4, which depends on it only through 2.
    output(2).applyOverride(reading(0, 1));
    output(3).applyOverride(reading(1, 1));
    output(4).applyOverride(reading(0, 2));
    EXPECT_EQ(output(1).dependants(), (Vector<OutputInstance*>{&output(2), &output(3)}));
    // New outputs start dirty and applying an override dirties them too, so without this the later
    // list would hold all of the image outputs.
    Testing::clearDirty(*graph);

    output(1).markDirty();
    EXPECT_EQ(Testing::takeDirtyUids(*graph), (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(OutputFixture, OverridesLinkDependantsOnceAndUnlinkThem)
{
    OutputInstance& target = output(1);
    target.applyOverride(reading(1, 2));
    EXPECT_EQ(output(2).dependants(), (Vector<OutputInstance*>{&target}));
    // Applying the same override again must not list the dependant twice.
    target.applyOverride(reading(1, 2));
    EXPECT_EQ(output(2).dependants(), (Vector<OutputInstance*>{&target}));
    // No channel reads output 2 any longer, so the link has to go with it.
    target.applyOverride(reading(1, ChannelSource::kSelf));
    EXPECT_TRUE(output(2).dependants().empty());

    target.applyOverride(reading(3, 77)); // names no output
    // An unknown uid is stored as 0 rather than kept as 77, yet the override still counts as set
    // and dirties the output.
    EXPECT_EQ(target.currentOverride().channels[3].sourceUid, 0u);
    EXPECT_TRUE(target.overrideSet());
    EXPECT_TRUE(target.takeDirty());
}

TEST_F(OutputFixture, OverridesOfNonImageOutputsChangeNothing)
{
    OutputInstance& number = output(5);
    // Uses up the initial dirty flag, so a flag seen later could only come from the override.
    number.takeDirty();
    OutputOverride request = reading(0, 1);
    request.pixelFormat = 4;
    number.applyOverride(request);
    EXPECT_FALSE(number.overrideSet());
    EXPECT_FALSE(number.takeDirty());
    EXPECT_EQ(number.currentOverride().pixelFormat, -1);
    EXPECT_TRUE(output(1).dependants().empty());
}

TEST(OutputOverride, DefaultRecord)
{
    const OutputOverride record;
    EXPECT_EQ(record.pixelFormat, -1);
    EXPECT_EQ(record.mipmapCount, -1);
    EXPECT_EQ(record.mode, 0);
    EXPECT_EQ(record.width, -1);
    EXPECT_EQ(record.height, -1);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(record.channels[k].sourceUid, 0xFFFFFFFFu);
        EXPECT_EQ(record.channels[k].sourceChannel, k);
        EXPECT_EQ(record.channels[k].low, 0.f);
        EXPECT_EQ(record.channels[k].high, 1.f);
    }
}

TEST_F(OutputFixture, TakeResultSkipsReleasableEntriesAndKeepsTheOneItReturns)
{
    OutputInstance& out = output(1);
    EXPECT_FALSE(out.takeResult()); // empty queue

    Token cancelled = makeToken(); // its push was cancelled: dropped from the front
    Token waiting = makeToken();   // not computed yet: stays
    Token ready = makeToken();
    out.queueToken(cancelled);
    out.queueToken(waiting);
    out.queueToken(ready);
    cancelled->dropPendingPush();
    ready->storeResult(makeNumberResult(&destroyed));

    // The queue is cancelled, waiting, ready. The walk drops the first, passes the second and
    // returns the third's result, but leaves the third's entry in place, so two remain.
    RenderResultPtr result = out.takeResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->type(), 0);
    EXPECT_EQ(out.resultQueue().size(), 2u);
    EXPECT_EQ(out.resultQueue().front(), waiting);
    // The result of ready was already handed out and waiting has none, so there is nothing to
    // return; the spent entry stays behind the waiting one.
    EXPECT_FALSE(out.takeResult());
    EXPECT_EQ(out.resultQueue().size(), 2u);

    // Once the waiting token delivers and is taken, both entries go.
    waiting->storeResult(makeNumberResult(&destroyed));
    EXPECT_TRUE(out.takeResult());
    EXPECT_EQ(out.resultQueue().size(), 2u);
    EXPECT_FALSE(out.takeResult());
    EXPECT_TRUE(out.resultQueue().empty());
    // Only the local pointer is left, so the queue gave up its share when it dropped the entry.
    EXPECT_EQ(cancelled.use_count(), 1);
}

TEST_F(OutputFixture, AnEmptyTokenIsNotQueued)
{
    OutputInstance& out = output(1);
    Token waiting = makeToken();
    Token ready = makeToken();
    out.queueToken(waiting);
    out.queueToken(Token());
    out.queueToken(ready);
    EXPECT_EQ(out.resultQueue().size(), 2u);
    ready->storeResult(makeNumberResult(&destroyed));
    EXPECT_TRUE(out.takeResult()); // the walk passes the waiting entry and reaches the ready one
}

TEST_F(OutputFixture, ATokenQueuedTwiceLosesItsFirstEntryOnly)
{
    OutputInstance& out = output(1);
    Token token = makeToken();
    out.queueToken(token);
    token->addPendingPush(); // a re-created run queues the same token again
    out.queueToken(token);
    // There is no result yet, but the front entry goes because the same token is queued again
    // behind it. The remaining entry still delivers the result below.
    EXPECT_FALSE(out.takeResult());
    EXPECT_EQ(out.resultQueue().size(), 1u);
    EXPECT_EQ(token->queueReferences(), 1u);
    token->storeResult(makeNumberResult(&destroyed));
    EXPECT_TRUE(out.takeResult());
}

TEST_F(OutputFixture, DiscardEngineResultsRemovesOnlyThatEnginesImages)
{
    OutputInstance& out = output(1);
    Token ours = makeToken();
    Token theirs = makeToken();
    Token number = makeToken();
    Token empty = makeToken();
    ours->storeResult(makeImageResult(&destroyed, 3));
    theirs->storeResult(makeImageResult(&destroyed, 4));
    number->storeResult(makeNumberResult(&destroyed));
    for (const Token& token : {ours, theirs, number, empty}) {
        out.queueToken(token);
    }
    out.discardEngineResults(3);
    // The test still holds the token, so the count of 1 shows that the result itself was destroyed
    // and not merely unlinked from the queue.
    EXPECT_EQ(destroyed, 1);
    // The other engine's image, the number and the token without a result stay, in their old
    // order.
    ASSERT_EQ(out.resultQueue().size(), 3u);
    EXPECT_EQ(out.resultQueue()[0], theirs);
    EXPECT_EQ(out.resultQueue()[1], number);
    EXPECT_EQ(out.resultQueue()[2], empty);
}

TEST_F(OutputFixture, DestroyingTheGraphDropsTheQueuesShares)
{
    Token token = makeToken();
    output(2).queueToken(token);
    // One share is the local pointer and the other belongs to the queue.
    EXPECT_EQ(token.use_count(), 2);
    graph.reset();
    EXPECT_EQ(token.use_count(), 1);
}

} // namespace
} // namespace Korvane
