#include "linker/linker.h"
#include "linker/base/linker_allocator.h"
#include "linker/binary/build_driver.h"
#include "linker/link_session.h"
#include "linker/workspace/engine_platform.h"
#include "linker/workspace/link_statistics.h"
#include "platform/engine/cache_map_reader.h"
#include "platform/engine/engine_binary_reader.h"
#include "platform/engine/layout_table_reader.h"
#include "tests/kit/engine_graph_writer.h"
#include "tests/linker/callback_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace {

using TestKit::Bytes;
using TestKit::EngineGraphWriter;
using namespace StandInEngine;

constexpr std::uint32_t kTagA = 0x52, kTagB = 0x51, kTagC = 0x53;

struct LinkResultsSeen {
    std::uint32_t create = 0, session = 0, addP = 0, addQ = 0, wire = 0, build = 0;
};

// A: a producer whose image output 100 comes from a node function reading
// float input 5. B: its image input 7 read by node 1, output 100 on that
// node, float input 5 read by a node function. C: an independent graph of
// another assembly uid. A and B share the assembly uid 0x1234 and their
// output and input uids.
Bytes graphA()
{
    EngineGraphWriter g(0x1234);
    g.floatInput(5, 0.5f);
    const std::uint32_t base = g.uniform(true, 4, 4);
    const std::uint32_t function = g.functionNode(EngineGraphWriter::addInputFunction(5, 1.0f));
    g.imageOutput(100, g.combine(base, function), 2, 1);
    return g.build();
}

Bytes graphB()
{
    EngineGraphWriter g(0x1234);
    g.imageInput(7);
    g.floatInput(5, 0.25f);
    g.uniform(false, 3, 3);
    const std::uint32_t reader = g.inputReader(7, true);
    const std::uint32_t function = g.functionNode(EngineGraphWriter::addInputFunction(5, 2.0f));
    g.imageOutput(100, g.combine(reader, function), 3, 0, true);
    return g.build();
}

Bytes graphC()
{
    EngineGraphWriter g(0x1000);
    g.floatInput(9, 0.75f);
    g.imageOutput(300, g.functionNode(EngineGraphWriter::addInputFunction(9, 3.0f), false));
    return g.build();
}

std::span<const std::uint8_t> bytesOf(const void* data, std::uint64_t size)
{
    return std::span(static_cast<const std::uint8_t*>(data), size);
}

class SessionBuild : public ::testing::Test {
protected:
    explicit SessionBuild(std::uint32_t platform = EnginePlatform::kNeonNoJit) : link(platform) {}

    std::uint32_t add(const Bytes& image, std::uint32_t tag)
    {
        LinkSourceDesc source;
        source.kind = LINK_SOURCE_MEMORY;
        source.pointer = image.data();
        source.size = image.size();
        source.callerTag = tag;
        return linkSessionAddSource(link.session, &source);
    }

    // Pushes B, then A and C, wires A's output into B's image input and
    // derives a resized output from B's; answers {A's output, derived uid}.
    std::pair<std::uint32_t, std::uint32_t> link3()
    {
        link.listen({LINKER_CB_UID_COLLISION, LINKER_CB_MESSAGE});
        EXPECT_EQ(add(b, kTagB), 0u);
        EXPECT_EQ(add(a, kTagA), 0u);
        EXPECT_EQ(add(c, kTagC), 0u);
        std::uint32_t outputOfA = 0;
        for (const RecordedCall& call : link.callsOf(LINKER_CB_UID_COLLISION)) {
            if (call.kind == 0 && call.oldUid == 100) {
                outputOfA = call.newUid;
            }
        }
        EXPECT_NE(outputOfA, 0u);
        EXPECT_EQ(linkSessionWire(link.session, 7, outputOfA), 0u);
        OutputDerivation request;
        request.sourceOutputUid = 100;
        request.format = 4;
        request.width = 64;
        request.height = 32;
        std::uint32_t derived = 0;
        EXPECT_EQ(linkSessionDeriveOutput(link.session, &derived, &request), 0u);
        return {outputOfA, derived};
    }

    std::uint32_t build()
    {
        binary = nullptr;
        size = 0;
        return linkSessionBuild(link.session, &binary, &size);
    }

    const Bytes a = graphA(), b = graphB(), c = graphC();
    CallbackRecorder link;
    const void* binary = nullptr;
    std::uint64_t size = 0;
};

TEST_F(SessionBuild, TwoGraphsWithAWireAndADerivedOutputMakeOneValidBinary)
{
    const auto [outputOfA, derived] = link3();
    ASSERT_EQ(build(), 0u);
    ASSERT_NE(binary, nullptr);

    EngineBinaryView view;
    const ReadStatus status = EngineBinaryReader::read(bytesOf(binary, size), view);
    ASSERT_TRUE(status.ok()) << readErrorName(status.error) << " at " << status.offset;
    EXPECT_EQ(view.platformId, EnginePlatform::kNeonNoJit);

    // Output rows: B's output, C's output and the derived output; A's
    // output feeds B and has no row.
    std::map<std::uint32_t, EngineOutputRow> outputs;
    for (const EngineOutputRow& row : view.outputs) {
        outputs[row.uid] = row;
    }
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs.count(outputOfA), 0u);
    EXPECT_EQ(outputs.at(100).format, 3u << 4);
    EXPECT_TRUE(outputs.at(100).outputFlag());
    EXPECT_EQ(outputs.at(derived).format, 4u << 4);
    EXPECT_EQ(view.nodes.at(outputs.at(derived).node).kind(), 5) << "resize node";
    EXPECT_EQ(view.nodes.at(outputs.at(derived).node).sizeByte, 0x65);

    // Input rows ascending by uid; the wired image input has none.
    std::vector<std::uint32_t> inputUids;
    for (const EngineInputRow& row : view.inputs) {
        inputUids.push_back(row.uid);
    }
    EXPECT_TRUE(std::is_sorted(inputUids.begin(), inputUids.end()));
    EXPECT_EQ(inputUids.size(), 3u) << "5, A's renamed 5 and 9";
    EXPECT_EQ(std::count(inputUids.begin(), inputUids.end(), 7u), 0);

    // Dependency counts add up, and B's reader now takes A's result.
    std::uint64_t dependencies = 0;
    for (const EngineNodeEntry& node : view.nodes) {
        dependencies += node.dependencyCount();
    }
    EXPECT_EQ(dependencies, view.dependencies.size());

    // Layout: C's row, then A's (sorted by assembly uid); B consumed a wire
    // and so has no row. Emission order A, B, C shows in the node words.
    const void* blob = nullptr;
    std::uint64_t blobSize = 0;
    ASSERT_EQ(linkSessionMakeCacheMap(link.session, &blob, &blobSize, nullptr), 0u);
    CacheMapView map;
    ASSERT_TRUE(CacheMapReader::read(bytesOf(blob, blobSize), map).ok());
    ASSERT_EQ(map.table.rows.size(), 2u);
    const LayoutRowView& rowC = map.table.rows[0];
    const LayoutRowView& rowA = map.table.rows[1];
    EXPECT_EQ(rowC.key, (LayoutKey{0x1000, kTagC, 1, 1}));
    EXPECT_EQ(rowA.key, (LayoutKey{0x1234, kTagA, 3, 1}));
    EXPECT_TRUE(LayoutTableReader::checkAgainstBinary(map.table, view).ok());
    EXPECT_LT(*std::max_element(rowA.nodeWords.begin(), rowA.nodeWords.end()), rowC.nodeWords[0]);
    const std::uint32_t combineOfB = outputs.at(100).node;
    const std::vector<std::uint32_t> fromB = view.dependenciesOf(view.dependenciesOf(combineOfB).at(0));
    EXPECT_NE(std::find(fromB.begin(), fromB.end(), rowA.nodeWords[2]), fromB.end())
        << "B's reader depends on A's output node";
}

TEST_F(SessionBuild, SameInputsGiveTheSameBinary)
{
    std::vector<Bytes> binaries;
    for (int round = 0; round < 2; ++round) {
        link3();
        ASSERT_EQ(build(), 0u);
        binaries.emplace_back(static_cast<const std::uint8_t*>(binary), static_cast<const std::uint8_t*>(binary) + size);
    }
    EXPECT_EQ(binaries[0], binaries[1]);
}

// A chain of uniform and function nodes, large enough to grow every buffer
// of a build past what link3 needs.
Bytes chainGraph(std::uint32_t assemblyUid, std::uint32_t nodes)
{
    EngineGraphWriter g(assemblyUid);
    g.floatInput(11, 0.5f);
    std::uint32_t last = g.uniform(true, 2, 2);
    for (std::uint32_t step = 1; g.nodeCount() + 2 <= nodes; ++step) {
        const std::uint32_t leaf = step % 3 == 0
                                       ? g.functionNode(EngineGraphWriter::addInputFunction(11, 0.25f * float(step)))
                                       : g.uniform((step & 1) != 0, step % 7, step % 5);
        last = g.combine(last, leaf);
    }
    g.imageOutput(400, last, 2, 1);
    return g.build();
}

Bytes copyOf(const void* data, std::uint64_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return Bytes(bytes, bytes + size);
}

// A session's builds reuse what the build before allocated (images, blocks,
// node list, tables, the binary's block), which still holds the previous
// build's bytes: none of them may reach a later binary.
TEST_F(SessionBuild, ARelinkAfterOtherBuildsGivesTheBytesOfAFreshLink)
{
    link3();
    ASSERT_EQ(build(), 0u);
    const Bytes fresh = copyOf(binary, size);

    const Bytes large = chainGraph(0x2000, 400);
    for (const Bytes* image : {&c, &large}) {
        ASSERT_EQ(add(*image, kTagC), 0u);
        ASSERT_EQ(build(), 0u);
        EXPECT_NE(copyOf(binary, size), fresh);
    }
    link3();
    ASSERT_EQ(build(), 0u);
    EXPECT_EQ(copyOf(binary, size), fresh);
}

TEST_F(SessionBuild, ARelinkReusesWhatThePreviousBuildAllocated)
{
    const Bytes large = chainGraph(0x2000, 400);
    const auto relink = [&] {
        EXPECT_EQ(add(large, kTagC), 0u);
        link3();
        LinkerAllocationProbe::arm(0);
        EXPECT_EQ(build(), 0u);
        return LinkerAllocationProbe::disarm();
    };
    const std::uint64_t firstAllocations = relink();
    const BuildMemory* memory = link.session->buildMemory();
    ASSERT_NE(memory, nullptr);
    const EmitterMemory& emitter = memory->emitter;
    const std::uint8_t* imageA = emitter.imageA.data();
    const std::uint64_t imageACapacity = emitter.imageA.capacity();
    const std::uint64_t blockCapacity = emitter.blocks.capacity();
    const std::size_t nodeCapacity = emitter.nodes.capacity();
    const void* firstBinary = binary;
    EXPECT_GE(nodeCapacity, 400u);
    EXPECT_GE(blockCapacity, 400u);
    EXPECT_TRUE(emitter.nodes.empty()) << "handed back emptied";
    EXPECT_EQ(emitter.blocks.blockCount(), 0u);

    const std::uint64_t relinkAllocations = relink();
    EXPECT_EQ(link.session->buildMemory(), memory);
    EXPECT_EQ(emitter.imageA.data(), imageA);
    EXPECT_EQ(emitter.imageA.capacity(), imageACapacity);
    EXPECT_EQ(emitter.blocks.capacity(), blockCapacity);
    EXPECT_EQ(emitter.nodes.capacity(), nodeCapacity);
    EXPECT_EQ(binary, firstBinary);
    // What was kept is not asked for again; a relink still allocates what
    // the workspace and each node need.
    EXPECT_LT(relinkAllocations, firstAllocations);
}

TEST_F(SessionBuild, ARejectedSourceIsReportedByTheNextBuild)
{
    link.listen({LINKER_CB_MESSAGE});
    Bytes junk = graphC();
    junk[3] = 'X'; // the magic
    EXPECT_EQ(add(junk, 0), LinkResult::kAssemblyRejected);
    EXPECT_TRUE(link.callsOf(LINKER_CB_MESSAGE).empty()) << "messages wait for the build";
    EXPECT_EQ(build(), 0u);

    const std::vector<RecordedCall> messages = link.callsOf(LINKER_CB_MESSAGE);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text(), "L1002 Not an assembly file.");
    EXPECT_EQ(messages[0].kind, 2u);
}

TEST_F(SessionBuild, ASecondBuildWithoutAddsHasNothingToBuild)
{
    link3();
    ASSERT_EQ(build(), 0u);
    ASSERT_NE(size, 0u);
    EXPECT_EQ(build(), LinkResult::kNothingToBuild);
    EXPECT_EQ(binary, nullptr);
    EXPECT_EQ(size, 0u);
    const int sentinel = 0;
    const void* blob = &sentinel;
    EXPECT_EQ(linkSessionMakeCacheMap(link.session, &blob, nullptr, nullptr), LinkResult::kNoBinary)
        << "the first binary was freed";
    EXPECT_EQ(blob, nullptr);
}

TEST_F(SessionBuild, CacheMapResults)
{
    const void* blob = nullptr;
    std::uint64_t blobSize = 0;
    EXPECT_EQ(linkSessionMakeCacheMap(link.session, &blob, &blobSize, nullptr), LinkResult::kNoBinary);

    // Graphs pushed with tag 0 have no layout rows.
    ASSERT_EQ(add(c, 0), 0u);
    ASSERT_EQ(build(), 0u);
    EXPECT_EQ(linkSessionMakeCacheMap(link.session, &blob, &blobSize, nullptr), LinkResult::kNoLayoutTable);

    ASSERT_EQ(add(c, kTagC), 0u);
    ASSERT_EQ(build(), 0u);
    const std::uint32_t wrongMagic[4] = {0x434D4151u, 0x00010000u, 0, 16};
    EXPECT_EQ(linkSessionMakeCacheMap(link.session, &blob, &blobSize, wrongMagic), LinkResult::kBadCacheMap);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(blobSize, 0u);

    ASSERT_EQ(linkSessionMakeCacheMap(link.session, &blob, &blobSize, nullptr), 0u);
    ASSERT_GE(blobSize, 16u);
    const auto* bytes = static_cast<const std::uint8_t*>(blob);
    EXPECT_EQ(Bytes(bytes, bytes + 8), Bytes({0x50, 0x41, 0x4D, 0x43, 0x00, 0x00, 0x01, 0x00}));
    const void* again = nullptr;
    EXPECT_EQ(linkSessionMakeCacheMap(link.session, &again, nullptr, wrongMagic), 0u)
        << "made once per build; the previous map is not looked at again";
    EXPECT_EQ(again, blob);
}

TEST_F(SessionBuild, ACacheMapAgainstThePreviousBuildPairsItsNodes)
{
    link3();
    ASSERT_EQ(build(), 0u);
    const void* first = nullptr;
    std::uint64_t firstSize = 0;
    ASSERT_EQ(linkSessionMakeCacheMap(link.session, &first, &firstSize, nullptr), 0u);

    // The same link again: every recorded graph keeps its key.
    link3();
    ASSERT_EQ(build(), 0u);
    const void* second = nullptr;
    std::uint64_t secondSize = 0;
    ASSERT_EQ(linkSessionMakeCacheMap(link.session, &second, &secondSize, first), 0u);

    CacheMapView map;
    const ReadStatus status = CacheMapReader::read(bytesOf(second, secondSize), map);
    ASSERT_TRUE(status.ok()) << readErrorName(status.error) << " at " << status.offset;
    EXPECT_TRUE(map.hasDiff);
    ASSERT_FALSE(map.diff.nodePairs.empty());
    // Every node of C and A is in both binaries; the pairs name them, and
    // their two live inputs are paired too.
    std::size_t recorded = 0;
    for (const LayoutRowView& row : map.table.rows) {
        recorded += row.nodeWords.size();
    }
    EXPECT_EQ(map.diff.nodePairs.size(), recorded);
    EXPECT_EQ(map.diff.slotPairs.size(), 2u);
}

TEST_F(SessionBuild, ArgumentChecksAndStatistics)
{
    const void* out = nullptr;
    LinkStatistics statistics;
    EXPECT_EQ(linkSessionBuild(nullptr, &out, nullptr), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionBuild(link.session, nullptr, nullptr), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionMakeCacheMap(nullptr, &out, nullptr, nullptr), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionMakeCacheMap(link.session, nullptr, nullptr, nullptr), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionGetStatistics(nullptr, &statistics), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionGetStatistics(link.session, nullptr), LinkResult::kBadArgument);

    EXPECT_EQ(linkSessionGetStatistics(link.session, &statistics), 0u);
    EXPECT_EQ(statistics.counters[5], 0u);
    link3();
    ASSERT_EQ(linkSessionBuild(link.session, &out, nullptr), 0u);
    EXPECT_NE(out, nullptr) << "the size pointer may be null";
    EXPECT_EQ(linkSessionGetStatistics(link.session, &statistics), 0u);
    EXPECT_EQ(statistics.counters[5], 2u) << "the two uniform nodes with a size";
}

// P: one colour uniform node on output 100. Q: image input 7 read by a
// colour and a greyscale image input node, both combined into output 200; float input 8 read by a
// node function (output 300) and by an image input node (output 400).
Bytes graphP()
{
    EngineGraphWriter g(0x2000);
    g.imageOutput(100, g.uniform(true, 4, 4));
    return g.build();
}

Bytes graphQ()
{
    EngineGraphWriter g(0x3000);
    g.imageInput(7);
    g.floatInput(8, 0.5f);
    const std::uint32_t first = g.inputReader(7, true);
    const std::uint32_t second = g.inputReader(7, false);
    g.imageOutput(200, g.combine(first, second));
    g.imageOutput(300, g.functionNode(EngineGraphWriter::addInputFunction(8, 1.0f)));
    g.imageOutput(400, g.inputReader(8, false));
    return g.build();
}

TEST_F(SessionBuild, EveryReaderOfAWiredInputReadsTheWiredOutput)
{
    const Bytes p = graphP(), q = graphQ();
    ASSERT_EQ(add(p, kTagA), 0u);
    ASSERT_EQ(add(q, kTagB), 0u);
    ASSERT_EQ(linkSessionWire(link.session, 7, 100), 0u);
    ASSERT_EQ(build(), 0u);

    EngineBinaryView view;
    const ReadStatus status = EngineBinaryReader::read(bytesOf(binary, size), view);
    ASSERT_TRUE(status.ok()) << readErrorName(status.error) << " at " << status.offset;
    std::map<std::uint32_t, std::uint32_t> outputNodes;
    for (const EngineOutputRow& row : view.outputs) {
        outputNodes[row.uid] = row.node;
    }
    ASSERT_EQ(outputNodes.count(100), 0u) << "the wired output has no row";
    const std::vector<std::uint32_t> readers = view.dependenciesOf(outputNodes.at(200));
    ASSERT_EQ(readers.size(), 2u);
    EXPECT_EQ(view.nodes.at(readers[0]).kind(), 5) << "a colour reader takes the colour result";
    EXPECT_EQ(view.nodes.at(readers[1]).kind(), 6) << "a greyscale reader converts it";
    for (const std::uint32_t reader : readers) {
        SCOPED_TRACE(reader);
        const std::vector<std::uint32_t> read = view.dependenciesOf(reader);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(view.nodes.at(read[0]).kind(), 13) << "P's uniform node";
    }
    for (const EngineInputRow& row : view.inputs) {
        EXPECT_NE(row.uid, 7u);
    }
}

// Inputs the binary gives no slot cannot be read through slot 0, which
// belongs to the shared built-in input: such links are refused with a message.
TEST_F(SessionBuild, InputsWithoutASlotAreNotReadThroughSlotZero)
{
    struct Case {
        const char* what;
        bool wire; // else fixed
        std::string message;
    } cases[] = {
        {"a wired input read by a node function", true,
         "L12295 wired input 8 is read by a node that cannot take the wired output, binary not written."},
        {"a fixed input read through an input reference", false,
         "L12294 engine binary value does not fit its field, binary not written."},
    };
    const Bytes p = graphP(), q = graphQ();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallbackRecorder recorder(EnginePlatform::kNeonNoJit);
        recorder.listen({LINKER_CB_MESSAGE});
        ASSERT_EQ(linkSessionAddBuffer(recorder.session, p.data(), p.size()), 0u);
        ASSERT_EQ(linkSessionAddBuffer(recorder.session, q.data(), q.size()), 0u);
        const std::uint32_t one[4] = {0x3F800000u, 0, 0, 0};
        ASSERT_EQ(c.wire ? linkSessionWire(recorder.session, 8, 100) : linkSessionFixInput(recorder.session, 8, one),
                  0u);
        const void* out = nullptr;
        std::uint64_t outSize = 0;
        EXPECT_EQ(linkSessionBuild(recorder.session, &out, &outSize), LinkResult::kBuildFailed);
        EXPECT_EQ(out, nullptr);
        const std::vector<RecordedCall> messages = recorder.callsOf(LINKER_CB_MESSAGE);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text(), c.message);
    }
}

// Memory running out at any allocation of the linker's allocator, during
// creation, adds, a wire or the build, is answered with a result code; the
// handles stay usable and nothing leaks.
TEST(SessionOutOfMemory, EveryOperationAnswersWithAResultCode)
{
    const Bytes p = graphP(), q = graphQ();
    std::uint64_t failAt = 1;
    for (;; ++failAt) {
        SCOPED_TRACE(failAt);
        LinkResultsSeen seen;
        LinkerAllocationProbe::arm(failAt);
        LinkerSetup* setup = nullptr;
        LinkSession* session = nullptr;
        seen.create = linkerSetupCreate(&setup, 0x10003, EnginePlatform::kNeonNoJit);
        seen.session = linkSessionCreate(&session, setup);
        seen.addP = linkSessionAddBuffer(session, p.data(), p.size());
        seen.addQ = linkSessionAddBuffer(session, q.data(), q.size());
        seen.wire = linkSessionWire(session, 7, 100);
        const void* out = nullptr;
        seen.build = linkSessionBuild(session, &out, nullptr);
        const std::uint64_t made = LinkerAllocationProbe::disarm();
        linkSessionDestroy(session);
        linkerSetupDestroy(setup);

        const bool created = seen.create == 0 && seen.session == 0;
        EXPECT_TRUE(seen.create == 0 || seen.create == LinkResult::kRequestRefused);
        EXPECT_EQ(setup != nullptr, seen.create == 0);
        EXPECT_EQ(session != nullptr, seen.session == 0);
        if (created) {
            EXPECT_TRUE(seen.addP == 0 || seen.addP == LinkResult::kRequestRefused) << seen.addP;
            EXPECT_TRUE(seen.addQ == 0 || seen.addQ == LinkResult::kRequestRefused) << seen.addQ;
            EXPECT_TRUE(seen.wire == 0 || seen.wire == LinkResult::kRequestRefused);
            EXPECT_TRUE(seen.build == 0 || seen.build == LinkResult::kBuildFailed || seen.build == LinkResult::kNothingToBuild);
            EXPECT_EQ(out != nullptr, seen.build == 0);
        } else {
            EXPECT_EQ(seen.build, LinkResult::kBadArgument);
        }
        if (made < failAt) {
            // Nothing failed: the whole link went through.
            EXPECT_EQ(seen.build, 0u);
            break;
        }
    }
    EXPECT_GT(failAt, 10u);
}

// A relink that runs out of memory part-way leaves what the session keeps
// for its builds fit for the next one: that build gives the bytes of a
// fresh link.
TEST(SessionOutOfMemory, ABuildAfterAFailedRelinkGivesTheBytesOfAFreshLink)
{
    const Bytes p = graphP(), q = graphQ();
    const auto linkPQ = [&](LinkSession* session) {
        linkSessionAddBuffer(session, p.data(), p.size());
        linkSessionAddBuffer(session, q.data(), q.size());
        linkSessionWire(session, 7, 100);
        const void* out = nullptr;
        std::uint64_t size = 0;
        const std::uint32_t result = linkSessionBuild(session, &out, &size);
        return result == 0 ? Bytes(static_cast<const std::uint8_t*>(out), static_cast<const std::uint8_t*>(out) + size)
                           : Bytes();
    };
    CallbackRecorder fresh(EnginePlatform::kNeonNoJit);
    const Bytes expected = linkPQ(fresh.session);
    ASSERT_FALSE(expected.empty());

    CallbackRecorder link(EnginePlatform::kNeonNoJit);
    ASSERT_EQ(linkPQ(link.session), expected);
    for (std::uint64_t failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        LinkerAllocationProbe::arm(failAt);
        const Bytes failed = linkPQ(link.session);
        const std::uint64_t made = LinkerAllocationProbe::disarm();
        // The failed relink may have built part of what was added (an add
        // that failed); what counts is the build after it.
        ASSERT_EQ(linkPQ(link.session), expected);
        if (made < failAt) {
            EXPECT_EQ(failed, expected) << "nothing failed";
            break;
        }
    }
}

class SessionBuildWithoutCodeGenerator : public SessionBuild {
protected:
    SessionBuildWithoutCodeGenerator() : SessionBuild(EnginePlatform::kVkX64) {}
};

TEST_F(SessionBuildWithoutCodeGenerator, ABinaryWithUncompiledFunctionsIsNotHandedOn)
{
    link.listen({LINKER_CB_MESSAGE});
    ASSERT_EQ(add(c, kTagC), 0u);
    EXPECT_EQ(build(), LinkResult::kBuildFailed);
    EXPECT_EQ(binary, nullptr);
    EXPECT_EQ(size, 0u);
    const std::vector<RecordedCall> messages = link.callsOf(LINKER_CB_MESSAGE);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].text(), "L12293 no code generator for the engine platform, function not compiled.");
    EXPECT_EQ(messages[0].kind, 2u);
    const void* blob = nullptr;
    EXPECT_EQ(linkSessionMakeCacheMap(link.session, &blob, nullptr, nullptr), LinkResult::kNoBinary);
    EXPECT_EQ(build(), LinkResult::kNothingToBuild) << "the failed build emptied the session";
}

} // namespace
