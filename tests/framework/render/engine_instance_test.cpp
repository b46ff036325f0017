// The engine instance over the stand-in engine: the calling order of load,
// rebuilds, starts and shut-down as the engine's call log shows it, the two
// binary buffers, engine index binding, budgets, the texture release queue
// and module replacement.
#include "framework/render/engine_instance.h"
#include "framework/render/engine_job_listener.h"
#include "framework/render/engine_submission.h"
#include "framework/render/render_callbacks.h"
#include "framework/render/render_result_image.h"
#include "tests/kit/render_fixture.h"
#include "tests/kit/stand_in_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Korvane::Details {
namespace {

using Testing::bytecodeEngine;
using Testing::TestGraph;
using Testing::TestPackage;
using TestKit::StandInModule;
using ::testing::ElementsAre;

// A pass as the engine instance sees it: the engine outputs it requested and
// what the engine reported back.
struct RecordingListener final : EngineJobListener {
    explicit RecordingListener(EngineInstance& owner) : engine(&owner) {}

    void passFinished() override { ++finished; }
    // Takes ownership of the raw result by wrapping it in a RenderResultPtr. Dropping that pointer
    // later puts the texture into the engine's release queue, so clearing results changes
    // queuedTextureCount().
    void outputReady(std::uint32_t index, RenderResultBase* result) override
    {
        results.emplace_back(index, RenderResultPtr(result));
    }
    EngineInstance* engineInstance() const override { return engine; }
    // Returns false for an index that was not requested and leaves valueType untouched, so
    // valueType may be read only after a true.
    bool outputType(std::uint32_t index, std::uint32_t& valueType) const override
    {
        auto found = requested.find(index);
        if (found == requested.end()) {
            return false;
        }
        valueType = found->second;
        return true;
    }

    // Not owned: the instance has to outlive the listener.
    EngineInstance* engine;
    // Maps an engine output index to its value type. The load test asks for type 5 twice and gets
    // RenderResultImage objects back.
    std::map<std::uint32_t, std::uint32_t> requested;
    int finished = 0;
    // Kept in order of arrival, which the load test relies on: outputs pushed as 1, 0 must arrive
    // as results[0] and results[1].
    std::vector<std::pair<std::uint32_t, RenderResultPtr>> results;
};

// Remembers which platform id it was asked to describe. The load test passes it to the first
// rebuild only, the one that also creates the engine context; the second rebuild reuses that
// context and gets null.
struct PlatformCallbacks final : RenderCallbacks {
    void describePlatform(std::uint32_t id, EnginePlatformDescription& description) override
    {
        platformId = id;
        description.bytes[0] = 7;
    }
    std::uint32_t platformId = 0;
};

InputValueState floatValue(std::uint32_t flags)
{
    InputValueState state;
    // Type 0 is a float and the flags share the same word. The engine's log still shows "type 0"
    // for a value carrying kReset, so the flags must not leak into the type that is sent.
    state.typeWord = 0 | flags;
    const float value = 0.75f;
    std::memcpy(state.value, &value, 4);
    return state;
}

// Members are built in declaration order and each depends on an earlier one: the engine needs the
// module's handle, the graph its package, the states the graph. Tests expect handle names from h1
// on, so bytecodeEngine() has to supply a module whose log and counters start fresh. Several tests
// release the engine themselves and TearDown does it again, so a second release must do nothing.
class EngineInstanceTest : public ::testing::Test {
protected:
    // The render loop releases the engine before the instance goes.
    void TearDown() override { engine.releaseEngine(); }

    // The calls logged since the mark, without the engine's verdicts on the
    // outputs it computes ("Computed", "Placeholder"), which its own tests judge.
    std::vector<std::string> logSince(std::size_t& mark) const
    {
        const std::vector<std::string> all = module.log();
        std::vector<std::string> lines;
        for (auto line = all.begin() + static_cast<std::ptrdiff_t>(mark); line != all.end(); ++line) {
            // Searching backwards from position 0 can only match at the start of the line, which
            // makes this a prefix test.
            if (line->rfind("Computed ", 0) != 0 && line->rfind("Placeholder ", 0) != 0) {
                lines.push_back(*line);
            }
        }
        // The mark counts lines of the unfiltered log. Advancing it by the filtered count would
        // return old lines again at the next call.
        mark = all.size();
        return lines;
    }

    StandInModule& module = bytecodeEngine();
    // The third number is the maximum node size: it reappears as "SetMaxNodeSize h1 15" when a
    // handle is made.
    EngineInstance engine{RenderBudget{256ull << 20, 4, 15}, module.handle()};
    TestPackage package;
    TestGraph graph{package};
    Vector<SharedGraphState> states{graph.state};
};

TEST_F(EngineInstanceTest, CallingOrderOfLoadRebuildsStartAndShutDown)
{
    std::size_t mark = 0;
    // Constructing the instance only asks for the version. No context or handle exists until the
    // first rebuild.
    EXPECT_THAT(logSince(mark), ElementsAre("GetCurrentVersion 0x1000C", "GetCurrentVersion 0x1000C"));

    PlatformCallbacks callbacks;
    ASSERT_TRUE(engine.rebuildBinary(&callbacks, states));
    EXPECT_EQ(callbacks.platformId, Testing::kBytecodePlatform);
    // The context and its callbacks come before the handle, and the node size is set before
    // anything else uses the handle. The descriptions are read last because the bindings take
    // their engine indices from them.
    EXPECT_THAT(logSince(mark),
                ElementsAre("ContextInit 0x2A", "SetCallback 2", "SetCallback 4", "SetCallback 9", "SetCallback 10",
                            "SetCallback 5", "SetCallback 6", "HandleInit h1", "SetMaxNodeSize h1 15",
                            "SetUserData h1", "GetDesc h1", "GetInputDesc h1 #0", "GetOutputDesc h1 #0",
                            "GetOutputDesc h1 #1"));
    EXPECT_EQ(graph.state->bindings->linked, 1u);

    ASSERT_TRUE(engine.rebuildBinary(nullptr, states));
    // h1 is released only after h2 has taken over its cache, so both handles are alive for a
    // moment. No ContextInit appears, since the context outlives the handles.
    EXPECT_THAT(logSince(mark), ElementsAre("HandleInit h2", "SetMaxNodeSize h2 15", "SetUserData h2",
                                            "TransferCache h2 h1 ok", "HandleRelease h1", "GetDesc h2",
                                            "GetInputDesc h2 #0", "GetOutputDesc h2 #0", "GetOutputDesc h2 #1"));

    RecordingListener pass(engine);
    pass.requested = {{0, 5}, {1, 5}};
    {
        // With true the submission begins with "Flush h2"; with false, as in the next test, no
        // flush is logged.
        EngineSubmission submission(engine, true);
        // Pushes that carry this pointer are logged as "user" and report back to the pass; the
        // hint pushes carry null.
        submission.userData = &pass;
        // kReset makes the submission remember the input, so that it is sent once more, flagged
        // 0x800, ahead of the hint outputs.
        EXPECT_TRUE(submission.setInput(0, floatValue(InputValueState::kReset), &pass));
        const Vector<std::uint32_t> outputs{1, 0};
        EXPECT_EQ(submission.pushOutputs(outputs), 0u);
        // The hints {1, 0} and {1} are merged into one sorted push without duplicates, "#0 #1".
        // The real outputs above keep the order given, "#1 #0".
        submission.addHintOutputs({1, 0});
        submission.addHintOutputs({1});
        EXPECT_EQ(submission.start(), 0u);
    }
    // Four jobs finish: inputs, outputs, repeated inputs, hint outputs. The pass hears of the
    // first two, hence finished == 2, and GetOutputs is called only for outputs that belong to it.
    EXPECT_THAT(logSince(mark),
                ElementsAre("Flush h2", "PushSetInput h2 0x0 #0 type 0 user", "PushOutputs h2 0x0 #1 #0 user",
                            "PushSetInput h2 0x800 #0 type 0 null", "PushOutputs h2 0x800 #0 #1 null", "Start h2",
                            "JobFinished h2", "OutputReady h2 #1", "GetOutputs h2 0 #1", "GetParentContext h2",
                            "OutputReady h2 #0", "GetOutputs h2 0 #0", "GetParentContext h2", "JobFinished h2",
                            "JobFinished h2", "OutputReady h2 #0", "OutputReady h2 #1", "JobFinished h2"));
    // The hint re-sends carry no pass: their reports are neither fetched nor counted.
    EXPECT_EQ(pass.finished, 2);
    ASSERT_EQ(pass.results.size(), 2u);
    // Output 0 was pushed second, so it is results[1]. The cast relies on type 5 having been
    // requested.
    const auto* image = static_cast<const RenderResultImage*>(pass.results[1].second.get());
    EXPECT_EQ(pass.results[1].first, 0u);
    EXPECT_EQ(image->type(), 5);
    EXPECT_EQ(image->texture().texture.width, 32u);
    EXPECT_EQ(image->texture().texture.height, 16u);
    // The same 0x2A that ContextInit was logged with.
    EXPECT_EQ(image->texture().contextParameter, 0x2Au);
    EXPECT_EQ(image->parentContext(), engine.engineContext());

    pass.results.clear(); // the textures wait in the release queue
    EXPECT_EQ(engine.queuedTextureCount(), 2u);
    engine.releaseEngine();
    // The handle goes first, then the two queued textures, and the context last, because a texture
    // can be released only while a context exists.
    EXPECT_THAT(logSince(mark), ElementsAre("HandleRelease h2", "TextureRelease", "TextureRelease", "ContextRelease"));
    EXPECT_EQ(module.controls().texturesMade(), module.controls().texturesReleased());
    EXPECT_EQ(module.controls().badTextureReleases(), 0u);
    EXPECT_EQ(module.controls().liveHandles(), 0);
    EXPECT_EQ(module.controls().liveContexts(), 0);
}

TEST_F(EngineInstanceTest, SubmissionResetsOnceSkipsUnchangedValuesAndStartsAloneWithoutExtras)
{
    ASSERT_TRUE(engine.rebuildBinary(nullptr, states));
    std::size_t mark = module.log().size();
    {
        EngineSubmission plain(engine, false);
        plain.start();
    }
    // With no flush, inputs, outputs or hints, start() makes a single engine call.
    EXPECT_THAT(logSince(mark), ElementsAre("Start h1"));

    EngineSubmission submission(engine, false);
    const std::uint32_t both = InputValueState::kUnchanged | InputValueState::kReset;
    // kUnchanged keeps the value from being pushed, hence false, but its kReset still counts for
    // the later reset.
    EXPECT_FALSE(submission.setInput(0, floatValue(both), nullptr));
    EXPECT_TRUE(submission.setInput(0, floatValue(InputValueState::kReset), nullptr));
    module.controls().refuseInputs(true);
    // The refused push reaches the engine and is logged, yet setInput reports false.
    EXPECT_FALSE(submission.setInput(0, floatValue(0), nullptr));
    module.controls().refuseInputs(false);
    // The two values with kReset are both recorded, although both name input 0. At start they
    // collapse into a single 0x800 push, the last of the three lines below.
    EXPECT_EQ(submission.resetInputs().size(), 2u);
    submission.start();
    EXPECT_THAT(module.logOf({"PushSetInput"}),
                ElementsAre("PushSetInput h1 0x0 #0 type 0 null", "PushSetInput h1 0x0 #0 type 0 null",
                            "PushSetInput h1 0x800 #0 type 0 null"));
}

TEST_F(EngineInstanceTest, TheLiveBinaryIsNeverOverwrittenAlsoAfterAFailedLoad)
{
    TestPackage otherPackage(0x4321);
    TestGraph other(otherPackage);
    // An engine of another platform refuses the binary: no handle.
    module.controls().setPlatformId(19);
    // A rebuild returns true even when the engine gives no handle, so success has to be judged by
    // handle().
    ASSERT_TRUE(engine.rebuildBinary(nullptr, states));
    EXPECT_EQ(engine.handle(), nullptr);
    EXPECT_EQ(graph.output(0).engineIndex, -1);
    module.controls().setPlatformId(Testing::kBytecodePlatform);

    const Vector<SharedGraphState> both{graph.state, other.state};
    // Alternating one graph and two makes successive binaries differ, so writing into the live
    // buffer would change the engine's hash.
    const Vector<SharedGraphState>* sets[] = {&states, &both, &states, &both};
    int previous = engine.liveBuffer();
    for (const Vector<SharedGraphState>* set : sets) {
        ASSERT_TRUE(engine.rebuildBinary(nullptr, *set));
        ASSERT_NE(engine.handle(), nullptr);
        // The two buffers take turns: from live buffer 0 the four rebuilds give 1, 0, 1, 0. The
        // idle one is emptied once the new handle has taken over.
        EXPECT_NE(engine.liveBuffer(), previous);
        EXPECT_TRUE(engine.binaryBuffer(1 - engine.liveBuffer()).empty());
        previous = engine.liveBuffer();
    }
    // The engine hashed each handle's binary at every call it got.
    EXPECT_EQ(module.controls().binaryChanges(), 0u);
    engine.releaseEngine();
}

TEST_F(EngineInstanceTest, EngineIndicesFollowTranslatedUidsAfterACollision)
{
    TestPackage otherPackage(0x4321); // the same input and output uids
    TestGraph other(otherPackage);
    const Vector<SharedGraphState> both{graph.state, other.state};
    ASSERT_TRUE(engine.rebuildBinary(nullptr, both));
    EXPECT_NE(other.output(0).translatedUid, 100u);
    EXPECT_NE(other.input(0).translatedUid, 5u);
    std::vector<std::int32_t> seen;
    // Asks the engine directly what sits at each bound index and compares its uid with the
    // translated one, which proves that the binding followed the translation.
    for (const TestGraph* g : {&graph, &other}) {
        for (const OutputBinding& binding : g->state->bindings->outputs) {
            // Stops here because -1 cast to unsigned would become index 4294967295.
            ASSERT_NE(binding.engineIndex, -1);
            EngineIoDescription io{};
            engine.api().call<kHandleGetOutputDesc>(engine.handle(), static_cast<std::uint32_t>(binding.engineIndex),
                                                    &io);
            EXPECT_EQ(io.uid, binding.translatedUid);
            seen.push_back(binding.engineIndex);
        }
        const InputBinding& input = g->state->bindings->inputs[0];
        EngineIoDescription io{};
        engine.api().call<kHandleGetInputDesc>(engine.handle(), static_cast<std::uint32_t>(input.engineIndex), &io);
        EXPECT_EQ(io.uid, input.translatedUid);
    }
    std::sort(seen.begin(), seen.end());
    // unique() finds only neighbouring duplicates, so the sort has to come first. Reaching the end
    // means no two outputs share an engine index.
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());

    // A rebuild starts from the description's uids again.
    ASSERT_TRUE(engine.rebuildBinary(nullptr, states));
    EXPECT_EQ(graph.output(0).translatedUid, 100u);
    engine.releaseEngine();
}

TEST_F(EngineInstanceTest, BudgetsBeforeAndAfterTheFirstHandle)
{
    std::size_t mark = module.log().size();
    EXPECT_TRUE(engine.applyBudget({512ull << 20, 2, 12}));
    // Before the first handle the limit is logged for h0. The budget is kept, and h1 gets 12 when
    // it is made.
    EXPECT_THAT(logSince(mark), ElementsAre("SetMaxNodeSize h0 12"));
    EXPECT_TRUE(engine.applyBudget({512ull << 20, 2, 12}));
    EXPECT_TRUE(logSince(mark).empty());

    ASSERT_TRUE(engine.rebuildBinary(nullptr, states));
    EXPECT_EQ(module.logOf({"SetMaxNodeSize"}).back(), "SetMaxNodeSize h1 12");
    logSince(mark);
    module.controls().setStateBits(kEngineStateNeedsCompute);
    EXPECT_FALSE(engine.applyBudget({1ull << 30, 2, 12}));
    // 1 GiB is 1073741824; the engine is told 16384 more. The node size is still 12 and is not
    // sent again. The state is read after the switch, and its needs-compute bit turns the result
    // into false.
    EXPECT_THAT(logSince(mark), ElementsAre("SwitchHard h1 1073758208", "GetState h1"));
    engine.stopComputation();
    engine.restoreGraphicsStates();
    EXPECT_THAT(logSince(mark), ElementsAre("Stop h1", "RestoreStates"));
    engine.releaseEngine();
}

TEST_F(EngineInstanceTest, ATextureQueuedWithoutAContextWaitsForOne)
{
    EngineTextureRecord texture{};
    engine.queueTextureRelease(texture);
    engine.flushTextureReleases();
    // Without a context the flush makes no engine call and keeps the record. The rebuild below
    // creates the context, and the next flush empties the queue.
    EXPECT_EQ(engine.queuedTextureCount(), 1u);
    EXPECT_TRUE(module.logOf({"TextureRelease"}).empty());
    ASSERT_TRUE(engine.rebuildBinary(nullptr, states));
    engine.flushTextureReleases();
    EXPECT_EQ(engine.queuedTextureCount(), 0u);
    EXPECT_EQ(module.logOf({"TextureRelease"}).size(), 1u);
    engine.releaseEngine();
}

TEST(EngineInstance, UidsCountUpAndModulesAreReplaced)
{
    StandInModule& cpu = bytecodeEngine();
    EngineInstance first({1 << 20, 1, 15}, cpu.handle());
    EngineInstance second({1 << 20, 1, 15}, cpu.handle());
    // Holds only while no other instance is created between the two.
    EXPECT_EQ(second.uid(), first.uid() + 1);

    StandInModule& gpu = StandInModule::gpu();
    EXPECT_TRUE(second.replaceModule(gpu.handle()));
    EXPECT_EQ(second.version().platformId, 11u);
    EXPECT_NE(second.linkSession(), nullptr);
    // A module lacking an entry point is refused and the loaded one stays. A null module also
    // returns false, but it unloads the entry points and drops the link session.
    EXPECT_FALSE(second.replaceModule(StandInModule::missingEntry().handle()));
    EXPECT_EQ(second.version().platformId, 11u); // the previous entries stay
    EXPECT_TRUE(second.api().loaded());
    EXPECT_FALSE(second.replaceModule(nullptr));
    EXPECT_FALSE(second.api().loaded());
    EXPECT_EQ(second.linkSession(), nullptr);

    // Without entry points nothing calls the engine: rebuilds make no handle.
    EngineInstance none({1 << 20, 1, 15}, nullptr);
    EXPECT_TRUE(none.rebuildBinary(nullptr, {}));
    EXPECT_EQ(none.handle(), nullptr);
    none.releaseEngine();
    // With no engine to switch, a budget counts as applied.
    EXPECT_TRUE(none.applyBudget({1 << 20, 1, 3}));
}

} // namespace
} // namespace Korvane::Details
