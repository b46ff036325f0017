// Passes, runs and batches without the render thread: the pass status table,
// the engine jobs a submitted pass waits for, the order of preparation and
// format conflicts, the batch scan, and the copy of a cancelled run with its
// output filtering and carried input changes. The engine is the stand-in,
// reached through an engine instance; nothing is started unless a test says.
#include "framework/model/graph_instance.h"
#include "framework/model/output_instance.h"
#include "framework/model/output_override.h"
#include "framework/render/engine_instance.h"
#include "framework/render/engine_pass.h"
#include "framework/render/engine_submission.h"
#include "framework/render/graph_state_map.h"
#include "framework/render/render_result_numerical.h"
#include "framework/render/render_run.h"
#include "framework/render/requested_output_set.h"
#include "framework/render/run_batch.h"
#include "framework/render/run_copy_context.h"
#include "tests/kit/render_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Korvane::Details {
namespace {

using Testing::TestPackage;

constexpr std::uint32_t kPrepared = EnginePass::kPrepared;
constexpr std::uint32_t kIn = EnginePass::kInputsPushed;
constexpr std::uint32_t kInDone = EnginePass::kInputJobsDone;
constexpr std::uint32_t kOut = EnginePass::kOutputsPushed;
constexpr std::uint32_t kOutDone = EnginePass::kOutputJobDone;

TEST(EnginePassStatus, FollowsTheFlagsAndWhatACancelledRunWaitsFor)
{
    struct Row {
        std::uint32_t flags;
        bool cancelled;
        std::uint32_t status;
    } rows[] = {
        {0, false, EnginePass::kPending},
        {0, true, EnginePass::kPending},
        {kPrepared, false, EnginePass::kPreparedOnly},
        {kPrepared, true, EnginePass::kPreparedOnly},
        {kPrepared | kOut, false, EnginePass::kPending},
        {kPrepared | kOut | kOutDone, false, EnginePass::kComplete},
        // A cancelled run waits for the input jobs only, whatever the output job did.
        {kPrepared | kOut | kOutDone, true, EnginePass::kPending},
        {kPrepared | kIn | kOut | kOutDone, true, EnginePass::kPending},
        {kPrepared | kIn | kInDone | kOut, true, EnginePass::kComplete},
        {kPrepared | kIn | kInDone | kOut, false, EnginePass::kPending},
        {kPrepared | kIn | kInDone, false, EnginePass::kComplete},
        {kPrepared | kIn, false, EnginePass::kPending},
        {kIn | kInDone, true, EnginePass::kComplete}, // a cancelled pass submitted unprepared
    };
    RenderRun run(1, nullptr);
    EnginePass pass(&run);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "flags " << row.flags << (row.cancelled ? " cancelled" : ""));
        pass.flags.store(row.flags);
        EXPECT_EQ(pass.status(row.cancelled), row.status);
    }
}

// Graph instances registered in a graph state map, an engine instance over
// the stand-in engine and one run to fill.
class RunTest : public ::testing::Test {
protected:
    void TearDown() override { engine.releaseEngine(); }

    GraphState& stateOf(GraphInstance& instance) { return states.acquire(instance); }
    InputInstanceNumerical<float>& level(GraphInstance& instance) const
    {
        return static_cast<InputInstanceNumerical<float>&>(*instance.inputs()[0]);
    }
    bool enqueue(RenderRun& into, GraphInstance& instance) { return into.enqueueGraph(stateOf(instance), instance); }
    void link(RenderRun& of)
    {
        of.snapshotGraphStates(states);
        ASSERT_TRUE(engine.rebuildBinary(nullptr, of.snapshot));
    }

    TestKit::StandInModule& module = Testing::bytecodeEngine();
    EngineInstance engine{RenderBudget{256ull << 20, 2, 15}, module.handle()};
    TestPackage package;
    std::shared_ptr<GraphInstance> graph = package.instance();
    std::shared_ptr<GraphInstance> second = package.instance();
    GraphStateMap states;
    RenderRun run{1, nullptr};
};

TEST_F(RunTest, ASubmittedPassCompletesAfterEveryJobItPushed)
{
    // Two graphs with a changed input each in one pass: two input jobs, then
    // the job of the one output push.
    level(*graph).setValue(0.9f);
    level(*second).setValue(0.2f);
    ASSERT_TRUE(enqueue(run, *graph));
    ASSERT_TRUE(enqueue(run, *second));
    ASSERT_EQ(run.passes.size(), 1u);
    EnginePass& pass = *run.passes[0];
    link(run);
    EXPECT_EQ(pass.prepare(), EnginePass::kServed);
    EngineSubmission submission(engine, true);
    ASSERT_TRUE(pass.submit(submission, false));
    EXPECT_EQ(pass.flags.load(), kPrepared | kIn | kOut);
    EXPECT_EQ(module.logOf({"PushSetInput"}).size(), 2u);

    const struct {
        std::int32_t pendingJobs;
        std::uint32_t flags;
        std::uint32_t status;
    } afterEachJob[] = {
        {1, kPrepared | kIn | kOut, EnginePass::kPending},
        {0, kPrepared | kIn | kInDone | kOut, EnginePass::kPending},
        {-1, kPrepared | kIn | kInDone | kOut | kOutDone, EnginePass::kComplete},
    };
    EXPECT_EQ(pass.pendingJobs, 2);
    for (const auto& expected : afterEachJob) {
        pass.passFinished();
        EXPECT_EQ(pass.pendingJobs, expected.pendingJobs);
        EXPECT_EQ(pass.flags.load(), expected.flags);
        EXPECT_EQ(pass.status(false), expected.status);
    }
    EXPECT_TRUE(pass.submit(submission, false)); // done: nothing is pushed again
    EXPECT_EQ(module.logOf({"PushSetInput"}).size(), 2u);

    // Outputs without an accepted input push: one job completes the pass.
    RenderRun later(2, nullptr);
    for (OutputInstance* output : graph->outputs()) {
        output->markDirty();
    }
    ASSERT_TRUE(enqueue(later, *graph));
    EnginePass& outputsOnly = *later.passes[0];
    EXPECT_EQ(outputsOnly.prepare(), EnginePass::kServed);
    ASSERT_TRUE(outputsOnly.submit(submission, false));
    EXPECT_EQ(outputsOnly.pendingJobs, 0);
    outputsOnly.passFinished();
    EXPECT_EQ(outputsOnly.pendingJobs, -1);
    EXPECT_EQ(outputsOnly.status(false), EnginePass::kComplete);
}

TEST_F(RunTest, APassThatWouldChangeARequestedOutputsFormatWaitsForTheMarksToClear)
{
    ASSERT_TRUE(enqueue(run, *graph));
    OutputOverride wider;
    wider.pixelFormat = 12;
    graph->outputs()[0]->applyOverride(wider);
    graph->outputs()[0]->markDirty();
    ASSERT_TRUE(enqueue(run, *graph));
    ASSERT_EQ(run.passes.size(), 2u);
    EnginePass& first = *run.passes[0];
    EnginePass& second = *run.passes[1];
    ASSERT_EQ(second.pushes[0]->changes.formatChanges.size(), 1u);

    EXPECT_EQ(first.prepare(), EnginePass::kRebuild); // the graph is not linked yet
    EXPECT_EQ(second.prepare(), EnginePass::kFormatConflict);
    EXPECT_EQ(second.flags.load(), 0u);
    EXPECT_EQ(stateOf(*graph).bindings->outputs[0].format.override.pixelFormat, -1);
    stateOf(*graph).bindings->clearRequestMarks();
    EXPECT_EQ(second.prepare(), EnginePass::kRebuild);
    EXPECT_EQ(second.flags.load(), kPrepared);
    EXPECT_EQ(stateOf(*graph).bindings->outputs[0].format.override.pixelFormat, 12);
    EXPECT_EQ(second.prepare(), EnginePass::kServed); // prepared once: only marked again
}

TEST_F(RunTest, TheBatchScanResumesPreparesOrStopsAtAConflict)
{
    ASSERT_TRUE(enqueue(run, *graph));
    link(run);
    // Submitted and waiting for its output job: the chain only resumes.
    run.passes[0]->flags.store(kPrepared | kOut);
    EXPECT_TRUE(run.hasPreparedPendingPass());
    EXPECT_EQ(run.firstPendingPass(), run.passes[0].get());
    RunBatch resumed(&run);
    EXPECT_FALSE(resumed.scan());
    EXPECT_EQ(resumed.last, &run);

    // A second run with an unlinked graph: prepared, with a rebuild.
    RenderRun next(2, nullptr);
    ASSERT_TRUE(enqueue(next, *second));
    next.snapshotGraphStates(states);
    run.next.store(&next);
    EXPECT_FALSE(next.hasPreparedPendingPass());
    RunBatch prepared(&run);
    EXPECT_TRUE(prepared.scan());
    EXPECT_EQ(prepared.last, &next);
    EXPECT_EQ(prepared.rebuildNeeded, 1u);
    EXPECT_EQ(prepared.formatConflict, 0u);

    // A third run changes the format of an output the second one requested:
    // the batch ends before it, unprepared.
    RenderRun third(3, nullptr);
    OutputOverride wider;
    wider.pixelFormat = 12;
    second->outputs()[1]->applyOverride(wider);
    second->outputs()[1]->markDirty();
    ASSERT_TRUE(enqueue(third, *second));
    next.next.store(&third);
    RunBatch conflict(&run);
    EXPECT_TRUE(conflict.scan());
    EXPECT_EQ(conflict.formatConflict, 1u);
    EXPECT_EQ(conflict.last, &next);
    EXPECT_EQ(third.passes[0]->flags.load(), 0u);
}

// The value of the only (float) input in a change: before or after.
float levelIn(const InputValueState& state)
{
    float value = 0.f;
    std::memcpy(&value, state.value, 4);
    return value;
}

TEST_F(RunTest, ACopyLeavesOutComputedAndNewlyRequestedOutputs)
{
    // Pass 0 requests both outputs with level 0.5 -> 0.9; pass 1 requests
    // output 0 again with no input change.
    level(*graph).setValue(0.9f);
    ASSERT_TRUE(enqueue(run, *graph));
    graph->outputs()[0]->markDirty();
    ASSERT_TRUE(enqueue(run, *graph));
    ASSERT_EQ(run.passes.size(), 2u);
    const OutputRequest& computed = run.passes[0]->pushes[0]->requests[0];
    std::uint8_t value[16] = {};
    computed.token->storeResult(makeNumericalResult(0, value));
    run.snapshotGraphStates(states);

    // The new run requests output 1; the cancel takes every live push.
    RequestedOutputSet requested;
    requested.add(graph->uid(), {1});
    ASSERT_TRUE(run.cancel(true));
    RunCopyContext context(&run.snapshot, &requested, &states, false);
    run.collectInputChanges(context);
    RenderRun copy(run, context, nullptr);

    EXPECT_EQ(copy.uid, run.uid);
    // Pass 0 kept no request; pass 1 keeps output 0. The level change stays
    // with the cancelled run, which still pushes it: the carried undo of it
    // and the dropped push's change cancel out.
    ASSERT_EQ(copy.passes.size(), 1u);
    const GraphPush& push = *copy.passes[0]->pushes[0];
    ASSERT_EQ(push.requests.size(), 1u);
    EXPECT_EQ(push.requests[0].position, 0u);
    EXPECT_TRUE(push.changes.inputChanges.empty());
    EXPECT_TRUE(context.carried.empty());
    // The copied request shares its token: one more entry, one more push.
    EXPECT_EQ(push.requests[0].token->livePushes(), 1u);
    EXPECT_EQ(push.requests[0].token->queueReferences(), 2u);
    // The result computed before the cancel is handed out all the same.
    EXPECT_NE(graph->outputs()[0]->takeResult(), nullptr);
}

TEST_F(RunTest, ACopyWhosePushesAllLoseTheirRequestsKeepsNoPassAndNoChange)
{
    level(*graph).setValue(0.9f);
    ASSERT_TRUE(enqueue(run, *graph));
    level(*graph).setValue(0.3f);
    ASSERT_TRUE(enqueue(run, *graph)); // output 1 only: the level alters it
    run.snapshotGraphStates(states);
    RequestedOutputSet requested;
    requested.add(graph->uid(), {0, 1});
    ASSERT_TRUE(run.cancel(true));
    RunCopyContext context(&run.snapshot, &requested, &states, false);
    run.collectInputChanges(context);
    // The collected undo of 0.5 -> 0.9 and 0.9 -> 0.3: from 0.3 back to 0.5.
    ASSERT_EQ(context.carried.count(graph->uid()), 1u);
    const InputChangeList& undo = context.carried.at(graph->uid());
    ASSERT_EQ(undo.inputChanges.size(), 1u);
    EXPECT_EQ(levelIn(undo.inputChanges[0].before), 0.3f);
    EXPECT_EQ(levelIn(undo.inputChanges[0].after), 0.5f);
    // Both pushes lose their requests: each one's change is carried back
    // over the undo, which ends empty and goes.
    RenderRun copy(run, context, nullptr);
    EXPECT_TRUE(copy.passes.empty());
    EXPECT_TRUE(context.carried.empty());
}

TEST_F(RunTest, ACopiedPushKeepsItsOwnChangeOverWhatWasCarried)
{
    level(*graph).setValue(0.9f);
    ASSERT_TRUE(enqueue(run, *graph)); // outputs 0 and 1, 0.5 -> 0.9
    level(*graph).setValue(0.3f);
    ASSERT_TRUE(enqueue(run, *graph)); // output 1, 0.9 -> 0.3
    run.snapshotGraphStates(states);
    RequestedOutputSet requested;
    requested.add(graph->uid(), {0}); // pass 0 loses both: output 1 is computed
    run.passes[0]->pushes[0]->requests[1].token->storeResult(nullptr);
    ASSERT_TRUE(run.cancel(true));
    RunCopyContext context(&run.snapshot, &requested, &states, false);
    run.collectInputChanges(context);
    RenderRun copy(run, context, nullptr);
    ASSERT_EQ(copy.passes.size(), 1u);
    const GraphPush& push = *copy.passes[0]->pushes[0];
    ASSERT_EQ(push.changes.inputChanges.size(), 1u);
    EXPECT_EQ(levelIn(push.changes.inputChanges[0].before), 0.9f);
    EXPECT_EQ(levelIn(push.changes.inputChanges[0].after), 0.3f);
    EXPECT_TRUE(context.carried.empty()); // handed to the kept push
}

} // namespace
} // namespace Korvane::Details
