/*
 * Checks how a workspace of shader graphs is planned and then built into an engine binary plus a
 * layout table. Each test fills its own workspace in a fixed sequence: push assembly images, then
 * wire, merge, derive or choose by uid, which needs the graphs to be there already. The plan tests
 * call planBuild and inspect the emission order, packed connections and tags directly. The build
 * tests call buildWorkspace and parse its two results back with the engine's readers, so they
 * judge the emitted bytes and what is left in the workspace rather than intermediate state.
 */
#include "linker/binary/build_driver.h"

#include "linker/base/aligned_bytes.h"
#include "linker/workspace/engine_platform.h"
#include "linker/workspace/link_workspace.h"
#include "platform/engine/engine_binary_reader.h"
#include "platform/engine/layout_table_reader.h"
#include "tests/kit/assembly_writer.h"
#include "tests/kit/engine_graph_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using TestKit::Bytes;
using TestKit::EngineGraphWriter;

// A workspace on the bytecode platform whose assembly images live as long
// as it does.
class Workspace {
public:
    Workspace() : workspace(EnginePlatform::kNeonNoJit, options_, nullptr) {}

    void push(const Bytes& image, std::uint32_t tag = 0)
    {
        // Each image is held through its own pointer, so growing the vector moves only the
        // pointers and the bytes handed to the workspace keep their address.
        images_.push_back(std::make_unique<TestKit::AlignedImage>(image));
        workspace.addAssembly(images_.back()->data(), images_.back()->size(), tag);
    }
    // Graph named by its assembly uid, with output uid 10 x its name plus 1
    // and input uids 10 x its name plus 2 and 3, so wires read plainly.
    void pushNamed(std::uint32_t name, std::uint32_t tag = 0)
    {
        // Name 2 gives output 21 and inputs 22 and 23. Names must differ within one workspace, or
        // the uids would collide.
        push(TestKit::simpleGraph({name * 10 + 1}, {name * 10 + 2, name * 10 + 3}, name), tag);
    }
    // Wires producer's output into consumer's input (2 or 3).
    void wire(std::uint32_t producer, std::uint32_t consumer, std::uint32_t input = 2)
    {
        // wire(1, 2) asks the workspace to join input 22 to output 11; zero means accepted. Both
        // graphs must be pushed first. A failed ASSERT leaves only this helper, so the calling
        // test runs on with the failure recorded.
        ASSERT_EQ(workspace.wire(consumer * 10 + input, producer * 10 + 1), 0u);
    }

private:
    std::uint64_t options_[5] = {0, 255, 0, 255, 0x10000};
    std::vector<std::unique_ptr<TestKit::AlignedImage>> images_;

public:
    // Declared after options_ and images_ because members are built in declaration order and
    // destroyed in reverse: the options are filled before the constructor receives them, and the
    // images outlive the workspace.
    LinkWorkspace workspace;
};

// Reduces the planned records to their assembly uids, so that a mismatch prints as plain numbers.
std::vector<std::uint32_t> namesOf(const LinkerVector<AssemblyRecord*>& order)
{
    std::vector<std::uint32_t> names;
    for (const AssemblyRecord* record : order) {
        names.push_back(record->assemblyUid);
    }
    return names;
}

struct OrderCase {
    const char* what;
    std::vector<std::uint32_t> pushes;
    std::vector<std::array<std::uint32_t, 3>> wires; // producer, consumer, input
    std::vector<std::uint32_t> order;
};

// The expected orders are exact, not just valid. In the first diamond 1, 3, 2, 4 would also put
// producers first, yet only 1, 2, 3, 4 passes, although 3 is pushed before 2. Where no wire
// decides, as with 7 and 5, push order stands.
TEST(BuildPlan, EveryAssemblyComesAfterTheAssembliesItConsumesFrom)
{
    const OrderCase cases[] = {
        {"chain pushed backwards", {3, 2, 1}, {{1, 2, 2}, {2, 3, 2}}, {1, 2, 3}},
        {"diamond", {4, 3, 2, 1}, {{1, 2, 2}, {1, 3, 2}, {2, 4, 2}, {3, 4, 3}}, {1, 2, 3, 4}},
        {"diamond, other push order", {2, 4, 1, 3}, {{1, 2, 2}, {1, 3, 2}, {2, 4, 2}, {3, 4, 3}}, {1, 2, 3, 4}},
        {"independent graphs", {7, 5}, {}, {7, 5}},
        {"roots in push order", {6, 1, 5}, {{1, 5, 2}}, {6, 1, 5}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh workspace for each row, since the rows reuse the same names and therefore the
        // same uids.
        Workspace w;
        for (std::uint32_t name : c.pushes) {
            w.pushNamed(name);
        }
        for (const auto& [producer, consumer, input] : c.wires) {
            w.wire(producer, consumer, input);
        }
        EXPECT_EQ(namesOf(planBuild(w.workspace).order), c.order);
    }
}

TEST(BuildPlan, ConnectionsHoldInputUidLowAndOutputUidHigh)
{
    Workspace w;
    w.pushNamed(1);
    w.pushNamed(2);
    w.pushNamed(3);
    w.wire(1, 3);    // 32 <- 11
    w.wire(2, 3, 3); // 33 <- 21
    w.wire(1, 2);    // 22 <- 11

    const BuildPlan plan = planBuild(w.workspace);
    // Consumers in push order, each with its wires in creation order.
    const LinkerVector<std::uint64_t> expected{22u | 11ull << 32, 32u | 11ull << 32, 33u | 21ull << 32};
    EXPECT_EQ(plan.connections, expected);
}

TEST(BuildPlan, OnlyAssembliesThatConsumeNothingKeepTheirTags)
{
    Workspace w;
    w.pushNamed(1, 0x51);
    w.pushNamed(2, 0x52);
    w.pushNamed(3, 0x53);
    w.wire(1, 2);

    const BuildPlan plan = planBuild(w.workspace);
    std::vector<std::uint32_t> tags;
    for (const AssemblyRecord* record : plan.order) {
        tags.push_back(record->callerTag);
    }
    EXPECT_EQ(namesOf(plan.order), (std::vector<std::uint32_t>{1, 2, 3}));
    // Graph 2 takes input 22 from graph 1, so its tag 0x52 becomes 0. Graph 3 has no wires at all
    // and keeps 0x53.
    EXPECT_EQ(tags, (std::vector<std::uint32_t>{0x51, 0, 0x53}));
}

StandInEngine::EngineBinaryView readBinary(const AlignedBytes& binary)
{
    StandInEngine::EngineBinaryView view;
    const auto status = StandInEngine::EngineBinaryReader::read(std::span(binary.data(), binary.size()), view);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed read the caller still gets the view and its own checks go on.
    EXPECT_TRUE(status.ok()) << StandInEngine::readErrorName(status.error) << " at " << status.offset;
    return view;
}

// Three graphs A -> B -> C, each with one image output on its last node and
// a free image output on its first: the free outputs are exported, so the
// order of their nodes in the binary is the emission order.
TEST(WorkspaceBuild, EmitsProducersFirstAndEmptiesTheWorkspace)
{
    Workspace w;
    auto graph = [](std::uint32_t name) {
        EngineGraphWriter g(name);
        g.imageInput(name * 10 + 2);
        // Here the uid ending in 3 is an output, unlike in pushNamed, where it is an input.
        g.imageOutput(name * 10 + 3, g.uniform(true, name, name)); // sizes keep them apart
        g.imageOutput(name * 10 + 1, g.inputReader(name * 10 + 2, true));
        return g.build();
    };
    // Pushed as C, B, A, the reverse of the expected emission order, so push order alone cannot
    // satisfy the checks below.
    for (std::uint32_t name : {3u, 2u, 1u}) {
        w.push(graph(name), name);
    }
    w.wire(1, 2);
    w.wire(2, 3);

    AlignedBytes binary;
    LinkerString layout;
    ASSERT_TRUE(buildWorkspace(w.workspace, binary, layout));
    const StandInEngine::EngineBinaryView view = readBinary(binary);

    // Keyed by uid, so four entries mean four distinct outputs: 13, 23, 33 and 31. Outputs 11 and
    // 21 are used up by the wires.
    std::map<std::uint32_t, std::uint32_t> nodeOfOutput;
    for (const StandInEngine::EngineOutputRow& row : view.outputs) {
        nodeOfOutput[row.uid] = row.node;
    }
    ASSERT_EQ(nodeOfOutput.size(), 4u) << "the three free outputs and C's last output";
    EXPECT_LT(nodeOfOutput.at(13), nodeOfOutput.at(23));
    EXPECT_LT(nodeOfOutput.at(23), nodeOfOutput.at(33));
    EXPECT_LT(nodeOfOutput.at(33), nodeOfOutput.at(31));
    // C's reader takes B's result, which takes A's.
    const std::uint32_t c = nodeOfOutput.at(31);
    // Outputs 31 and 21 both come from an inputReader node, so C's node and the one it depends on
    // must have the same kind.
    EXPECT_EQ(view.nodes.at(c).kind(), 5);
    ASSERT_EQ(view.dependenciesOf(c).size(), 1u);
    EXPECT_EQ(view.nodes.at(view.dependenciesOf(c)[0]).kind(), 5);
    ASSERT_EQ(view.inputs.size(), 1u) << "wired inputs get no slot";
    EXPECT_EQ(view.inputs[0].uid, 12u);

    // Only A consumes nothing, so the layout table has A's row alone.
    StandInEngine::LayoutTableView table;
    // The span views the string's own characters as bytes without copying, so layout must stay
    // alive and unchanged while it is read.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(layout.data()), layout.size());
    ASSERT_TRUE(StandInEngine::LayoutTableReader::read(bytes, table).ok());
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0].key.assemblyUid, 1u);
    EXPECT_TRUE(StandInEngine::LayoutTableReader::checkAgainstBinary(table, view).ok());

    EXPECT_TRUE(w.workspace.assemblies().empty());
    EXPECT_TRUE(w.workspace.wires().empty());
    EXPECT_TRUE(w.workspace.usedOutputUids().empty());
    EXPECT_TRUE(w.workspace.usedInputUids().empty());
    EXPECT_TRUE(w.workspace.boundInputs().empty());
}

TEST(WorkspaceBuild, DerivedOutputsSurviveAChoiceThatKeepsOneOutput)
{
    Workspace w;
    EngineGraphWriter g(1);
    g.imageOutput(11, g.uniform(true, 1, 1), 2, 1);
    g.imageOutput(12, g.uniform(true, 2, 2));
    g.imageOutput(13, g.uniform(false, 3, 3));
    w.push(g.build(), 5);
    OutputDerivation request;
    request.sourceOutputUid = 12;
    // Filled in by deriveOutput; the expected list below uses whatever uid the workspace picked.
    std::uint32_t derived = 0;
    ASSERT_TRUE(w.workspace.deriveOutput(derived, request));
    ASSERT_TRUE(w.workspace.chooseOutput(false, 0));
    // Only 11 is chosen. Output 12 drops out of the exports, but its uniform is still needed as
    // the source of the derived output.
    ASSERT_TRUE(w.workspace.chooseOutput(true, 11));

    AlignedBytes binary;
    LinkerString layout;
    ASSERT_TRUE(buildWorkspace(w.workspace, binary, layout));
    const StandInEngine::EngineBinaryView view = readBinary(binary);
    std::vector<std::uint32_t> uids;
    for (const StandInEngine::EngineOutputRow& row : view.outputs) {
        uids.push_back(row.uid);
    }
    EXPECT_EQ(uids, (std::vector<std::uint32_t>{11, derived}));
    // Node 13 is reached by no exported output.
    EXPECT_EQ(view.nodes.size(), 3u);
    // The choice and the derivations last for one build: afterwards the mode is back to 0 and both
    // lists are empty.
    EXPECT_EQ(w.workspace.choiceMode(), 0);
    EXPECT_TRUE(w.workspace.choiceList().empty());
    EXPECT_TRUE(w.workspace.derivedOutputs().empty());
}

TEST(WorkspaceBuild, AWorkspaceWithoutAcceptedAssembliesStillBuilds)
{
    Workspace w;
    // The bytes are no assembly image, and push ignores what addAssembly returns, so the build
    // starts with nothing accepted. It must still succeed and give a binary that the reader can
    // parse.
    w.push(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 's', 's', 'e', 'm', 'b', 'l', 'y'}, 3);

    AlignedBytes binary;
    LinkerString layout;
    EXPECT_TRUE(buildWorkspace(w.workspace, binary, layout));
    const StandInEngine::EngineBinaryView view = readBinary(binary);
    EXPECT_TRUE(view.outputs.empty());
    EXPECT_TRUE(view.nodes.empty());
    EXPECT_TRUE(layout.empty()) << "no graph, no layout row";
}

TEST(WorkspaceBuild, MergedInputsShareTheKeptInputsSlot)
{
    Workspace w;
    EngineGraphWriter a(1);
    a.floatInput(11, 0.5f);
    a.imageOutput(12, a.functionNode(EngineGraphWriter::addInputFunction(11, 1.0f)));
    EngineGraphWriter b(2);
    b.floatInput(21, 0.25f);
    b.imageOutput(22, b.functionNode(EngineGraphWriter::addInputFunction(21, 2.0f)));
    w.push(a.build(), 1);
    w.push(b.build(), 2);
    // The first uid is the input that is kept and the second is folded into it, so 21 disappears
    // and 11 serves both graphs.
    ASSERT_EQ(w.workspace.mergeInputs(11, 21), 0u);

    AlignedBytes binary;
    LinkerString layout;
    ASSERT_TRUE(buildWorkspace(w.workspace, binary, layout));
    const StandInEngine::EngineBinaryView view = readBinary(binary);
    ASSERT_EQ(view.inputs.size(), 1u) << "the merged input has no row of its own";
    EXPECT_EQ(view.inputs[0].uid, 11u);
    ASSERT_EQ(view.inputs[0].consumers.size(), 2u) << "both function nodes read the kept input";

    StandInEngine::LayoutTableView table;
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(layout.data()), layout.size());
    ASSERT_TRUE(StandInEngine::LayoutTableReader::read(bytes, table).ok());
    // Neither graph consumes the other's output, so both keep a layout row. Merging inputs, unlike
    // wiring, does not cost a graph its row.
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0].entries.at(0).slot(), view.inputs[0].slot);
    EXPECT_EQ(table.rows[1].entries.at(0).slot(), view.inputs[0].slot) << "the merged input lists the kept slot";
}

} // namespace
