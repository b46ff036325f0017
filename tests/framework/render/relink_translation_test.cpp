// Uids the linker renames on collision, traced through real link sessions
// of an engine instance to the bindings of the graph that owns them.
#include "framework/model/link_data.h"
#include "framework/model/link_data_stacking.h"
#include "framework/model/package_desc.h"
#include "framework/model/relink_context.h"
#include "framework/render/engine_instance.h"
#include "framework/render/graph_state.h"
#include "linker/linker.h"
#include "tests/framework/model/model_fixture.h"
#include "tests/kit/assembly_writer.h"
#include "tests/kit/stand_in_module.h"

#include <gtest/gtest.h>

namespace Korvane::Details {
namespace {

constexpr std::uint32_t kBuiltin = 0x80000000u;

// A graph whose description and assembly have the same output and input
// uids, with its render state.
struct Graph {
    Graph(std::initializer_list<std::uint32_t> outputs, std::initializer_list<std::uint32_t> inputs,
          std::uint32_t assemblyUid)
        : assembly(TestKit::simpleGraph(outputs, inputs, assemblyUid))
    {
        for (std::uint32_t uid : outputs) {
            builder.addOutput(uid, kFloat);
        }
        for (std::uint32_t uid : inputs) {
            builder.addNumerical<float>(uid == kBuiltin ? "$time" : "x", uid, 0.0f);
        }
        instance = GraphInstance::create(builder.finish());
        state = makeShared<GraphState>(*instance);
    }

    std::uint32_t output(std::uint32_t uid) { return *state->bindings->findTranslatedUid(true, uid); }
    std::uint32_t input(std::uint32_t uid) { return *state->bindings->findTranslatedUid(false, uid); }

    TestKit::Bytes assembly;
    Testing::GraphBuilder builder;
    std::shared_ptr<GraphInstance> instance;
    SharedGraphState state;
};

class RelinkTranslation : public ::testing::Test {
protected:
    // Pushes link data for a graph state the way the rebuild does: fresh
    // translations, the relink context current on the engine instance.
    bool push(LinkData& data, GraphState& state)
    {
        RelinkContext context(engine.linkSession(), state.bindings.get(), state.uid);
        state.bindings->resetTranslations();
        engine.setRelinkContext(&context);
        const bool pushed = data.pushTo(context);
        engine.setRelinkContext(nullptr);
        return pushed;
    }
    bool push(Graph& graph)
    {
        LinkDataAssembly data(graph.assembly.data(), graph.assembly.size());
        return push(data, *graph.state);
    }

    TestKit::StandInModule& module = TestKit::StandInModule::cpu();
    EngineInstance engine{RenderBudget{1 << 20, 1, 15}, module.handle()};
};

TEST_F(RelinkTranslation, EachRenameReachesTheBindingOfTheGraphBeingPushed)
{
    ASSERT_NE(engine.linkSession(), nullptr);
    Graph first({5}, {kBuiltin, 30}, 1);
    Graph second({5, 6}, {kBuiltin, 31}, 2);
    ASSERT_TRUE(push(first));
    ASSERT_TRUE(push(second));

    EXPECT_EQ(first.output(5), 5u);
    EXPECT_EQ(first.input(kBuiltin), kBuiltin);
    // The second graph's output 5 takes a fresh uid, which may push its own
    // output 6 aside in turn; each rename lands in the binding it belongs to.
    EXPECT_NE(second.output(5), 5u);
    EXPECT_NE(second.output(5), second.output(6));
    EXPECT_NE(second.output(6), 5u);
    // The shared built-in input is not shared: the second graph gets its own.
    EXPECT_NE(second.input(kBuiltin), kBuiltin);
    EXPECT_EQ(second.input(31), 31u);

    // The translated uids are the ones the session knows.
    LinkSession* session = engine.linkSession();
    EXPECT_EQ(linkSessionChooseOutputs(session, 2, 0), 0u);
    for (std::uint32_t uid : {first.output(5), second.output(5), second.output(6)}) {
        EXPECT_EQ(linkSessionChooseOutputs(session, 1, uid), 0u) << uid;
    }
    EXPECT_EQ(linkSessionFixInput(session, second.input(kBuiltin), nullptr), 0u);
    EXPECT_EQ(linkSessionFixInput(session, kBuiltin, nullptr), 0u);

    // A context without a rename target writes nothing.
    EXPECT_EQ(engine.renameUid(0, 5, 99), nullptr);
    RelinkContext context(session, first.state->bindings.get(), first.state->uid);
    EXPECT_EQ(context.translateUid(true, 77, true), 77u);
    EXPECT_EQ(context.translateUid(true, 5, true), (std::uint64_t{1} << 32) | 5u);
}

TEST_F(RelinkTranslation, BothStagesOfAStackingLinkData)
{
    const auto packageOf = [](const TestKit::Bytes& assembly) {
        static constexpr const char* kText = "<qntdescription asmuid=\"1\"><graphs><graph>"
                                             "<outputs><output uid=\"1\"/></outputs></graph></graphs></qntdescription>";
        return std::make_unique<PackageDesc>(assembly.data(), assembly.size(), kText, PixelFormatPolicy{});
    };
    // Another graph already holds output uids 10 and 40 and input uids 20
    // and 31, so all four collide when the stacked graphs are added.
    Graph earlier({10, 40}, {20, 31}, 3);
    auto firstPackage = packageOf(TestKit::simpleGraph({10, 11}, {31}, 1));
    auto secondPackage = packageOf(TestKit::simpleGraph({40}, {20, 21}, 2));
    LinkDataStacking stacking(firstPackage->graphDescs()[0], secondPackage->graphDescs()[0], {{10, 20}, {11, 21}});
    // The stacked graph shows the first graph's input and both graphs'
    // unconnected outputs.
    Graph stacked({11, 40}, {31}, 4);

    ASSERT_TRUE(push(earlier));
    ASSERT_TRUE(push(stacking, *stacked.state));
    // Stage 0: the connected output 10 stays in the scope; the input 31
    // passes over it to the bindings. Stage 1: the output 40 passes over the
    // scope to the bindings; the connected input 20 stays in the scope.
    EXPECT_NE(stacked.input(31), 31u);
    EXPECT_NE(stacked.output(40), 40u);
    EXPECT_EQ(stacked.output(11), 11u);
    for (std::uint32_t uid : {10u, 40u}) {
        EXPECT_EQ(earlier.output(uid), uid);
    }

    LinkSession* session = engine.linkSession();
    // The wires went to the renamed input 20 and from the renamed output 10:
    // the earlier graph's input 20 is still free, and input 21 is bound.
    EXPECT_EQ(linkSessionWire(session, 21, 11), LinkResult::kInputBound);
    EXPECT_EQ(linkSessionWire(session, 20, stacked.output(40)), LinkResult::kOk);
}

} // namespace
} // namespace Korvane::Details
