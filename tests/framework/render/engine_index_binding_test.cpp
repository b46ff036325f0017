// Engine index binding after uid collisions, when a graph's description
// lists an input its assembly lacks whose uid is the one the linker hands a
// colliding input of another graph.
#include "framework/render/engine_instance.h"
#include "tests/kit/render_fixture.h"
#include "tests/kit/stand_in_module.h"

#include <gtest/gtest.h>

#include <string>

namespace Korvane::Details {
namespace {

using Testing::bytecodeEngine;
using Testing::TestGraph;
using Testing::TestPackage;

// The test graph's assembly, described with one more float input, "shade"
// (uid 6), that no assembly has.
TestPackage PackageWithDescribedOnlyInput()
{
    TestPackage made;
    const TestKit::Bytes assembly = Testing::testGraphAssembly(0x1234);
    const std::string text = "<qntdescription asmuid=\"4660\"><graphs><graph><outputs>"
                             "<output uid=\"100\" identifier=\"base\" format=\"0\"/>"
                             "<output uid=\"101\" identifier=\"mixed\" format=\"0\"/>"
                             "</outputs><inputs>"
                             "<input identifier=\"level\" uid=\"5\" type=\"0\" default=\"0.5\" alteroutputs=\"101\"/>"
                             "<input identifier=\"shade\" uid=\"6\" type=\"0\" default=\"0\" alteroutputs=\"101\"/>"
                             "</inputs></graph></graphs></qntdescription>";
    made.package = std::make_unique<PackageDesc>(assembly.data(), assembly.size(), text.c_str(), PixelFormatPolicy{});
    return made;
}

TEST(EngineIndexBinding, ARenamedInputTakesItsIndexBeforeADescribedInputTheLinkNeverSaw)
{
    TestKit::StandInModule& module = bytecodeEngine();
    EngineInstance engine{RenderBudget{256ull << 20, 4, 15}, module.handle()};
    const TestPackage package = PackageWithDescribedOnlyInput();
    // Several graphs of the one package, as several texture maps show it:
    // each copy of input 5 after the first is renamed to a uid the link has
    // not used, 6 for the second copy, which "shade" holds.
    std::vector<std::unique_ptr<TestGraph>> graphs;
    Vector<SharedGraphState> states;
    for (int i = 0; i < 4; ++i) {
        graphs.push_back(std::make_unique<TestGraph>(package));
        states.push_back(graphs.back()->state);
    }
    ASSERT_TRUE(engine.rebuildBinary(nullptr, states));
    ASSERT_EQ(graphs[1]->input(0).translatedUid, 6u);
    for (std::size_t i = 0; i < graphs.size(); ++i) {
        SCOPED_TRACE(i);
        const InputBinding& level = graphs[i]->input(0);
        ASSERT_NE(level.engineIndex, -1);
        EngineIoDescription io {};
        engine.api().call<kHandleGetInputDesc>(engine.handle(), static_cast<std::uint32_t>(level.engineIndex), &io);
        EXPECT_EQ(io.uid, level.translatedUid);
        // The described-only input is in no binary.
        EXPECT_EQ(graphs[i]->input(1).translatedUid, 6u);
        EXPECT_EQ(graphs[i]->input(1).engineIndex, -1);
    }
    engine.releaseEngine();
}

} // namespace
} // namespace Korvane::Details
