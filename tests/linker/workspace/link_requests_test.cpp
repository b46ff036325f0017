/*
 * Sends requests to a link session (wire, merge, fix, derive, choose and configure outputs) and
 * checks both the returned code and what the workspace holds afterwards. The fixture pushes three
 * small graphs, so a request can name uids from different assemblies and a record can be found by
 * its push order. Requests change the workspace they run on, so the table of request sequences
 * builds a new session per case. A last group runs without the fixture, because before the first
 * add a session has no workspace at all.
 */
#include "linker/link_session.h"
#include "linker/workspace/link_workspace.h"
#include "tests/kit/assembly_writer.h"
#include "tests/linker/callback_recorder.h"

#include <gtest/gtest.h>

namespace {

using TestKit::AssemblyWriter;
using TestKit::Bytes;
using Uids = LinkerSet<std::uint32_t>;
using UidMap = LinkerMap<std::uint32_t, std::uint32_t>;

// Graph A: outputs 100 (image) and 101 (float); inputs 1 float, 2 float4, 3 image.
// Graph B: output 200 (image); inputs 11 float, 12 float4, 13 string, 14 unknown type.
// Graph C: output 300 (float); inputs 21 float, 22 font.
// Pushed in the order A, B, C.
class LinkRequestsTest : public ::testing::Test {
protected:
    // Runs on a new fixture object for each test, so no request carries over into the next one. A
    // failed ASSERT here also keeps the test body from running on missing graphs.
    void SetUp() override
    {
        // The push order fixes the indexes used later: record(0) is graph A, record(1) is B and
        // record(2) is C.
        for (const Bytes* graph : {&graphA, &graphB, &graphC}) {
            ASSERT_EQ(linkSessionAddBuffer(link.session, graph->data(), graph->size()), LinkResult::kOk);
        }
    }

    // A session returns a null workspace until its first add, so this dereference relies on SetUp
    // having pushed the graphs.
    LinkWorkspace& workspace() { return *link.session->workspace(); }
    const AssemblyRecord& record(int index) { return *workspace().assemblies()[index]; }

    // In each input call the first number is the type code and the second the uid. Code 0 is
    // float, 3 is float4 and 5 is image; graphs B and C add 6 for string, 7 for font and 0xB for a
    // type the linker does not know.
    const Bytes graphA = AssemblyWriter()
                             .node({0, 0, 0, 0})
                             .output(100, TestKit::imageOutputDescriptor(5, 3, false))
                             .output(101, TestKit::valueOutputDescriptor(0))
                             .input(0, 1)
                             .input(3, 2)
                             .input(5, 3)
                             .build();
    const Bytes graphB = AssemblyWriter()
                             .node({0, 0, 0, 0})
                             .output(200, TestKit::imageOutputDescriptor(1, 0, true))
                             .input(0, 11)
                             .input(3, 12)
                             .input(6, 13)
                             .input(0xB, 14)
                             .build();
    const Bytes graphC = AssemblyWriter()
                             .node({0, 0, 0, 0})
                             .output(300, TestKit::valueOutputDescriptor(0))
                             .input(0, 21)
                             .input(7, 22)
                             .build();
    CallbackRecorder link;
};

// A failing step prints its operation as a number: 0 is a wire, 1 a merge and 2 a fix.
enum class Op { Wire, Merge, Fix };

// One request with the code it must return. A fix leaves second at 0, and that value is not passed
// on.
struct Step {
    Op op;
    std::uint32_t first;  // wire: input; merge: kept; fix: input
    std::uint32_t second; // wire: output; merge: merged
    std::uint32_t expected;
};

// The sets bound and merged describe the workspace after the last step, not after each one. The
// map merged goes from the uid that was merged away to the uid that was kept.
struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
    Uids bound;
    UidMap merged;
};

// Runs every sequence step by step and then compares the bookkeeping, so a refused request that
// still left a mark is caught even when its code was right.
TEST_F(LinkRequestsTest, RequestSequencesGiveTheirCodes)
{
    // Serves every fix in the table. Its contents are not checked here;
    // FixingAMergedIntoInputFixesBoth does that.
    const std::uint32_t value[4] = {1, 2, 3, 4};
    // Wiring 11 to 100 makes graph B depend on graph A, so feeding 200 back into input 1 would
    // close a loop and is refused. An input counts as bound once it is wired, fixed or merged
    // away, while the input kept by a merge stays free. In the merge chain 11 goes into 1 and then
    // 1 into 21, so the older entry is rewritten and both 1 and 11 map straight to 21. Input 14,
    // of unknown type, can be fixed but not merged with 11.
    const std::vector<SequenceCase> cases = {
        {"wire then its reverse closes a cycle",
         {{Op::Wire, 11, 100, 0}, {Op::Wire, 1, 200, LinkResult::kWireCycle}},
         {11},
         {}},
        {"longer cycle through three graphs",
         {{Op::Wire, 11, 100, 0}, {Op::Wire, 21, 200, 0}, {Op::Wire, 1, 300, LinkResult::kWireCycle}},
         {11, 21},
         {}},
        {"output into an input of its own graph", {{Op::Wire, 1, 101, LinkResult::kSameAssembly}}, {}, {}},
        {"second wire into one input",
         {{Op::Wire, 11, 100, 0}, {Op::Wire, 11, 300, LinkResult::kInputBound}},
         {11},
         {}},
        {"wired input cannot be fixed or merged away",
         {{Op::Wire, 11, 100, 0}, {Op::Fix, 11, 0, LinkResult::kInputBound}, {Op::Merge, 21, 11, LinkResult::kInputBound},
          {Op::Merge, 11, 21, LinkResult::kInputBound}},
         {11},
         {}},
        {"merged-away input cannot be wired", {{Op::Merge, 1, 11, 0}, {Op::Wire, 11, 300, LinkResult::kInputBound}}, {11}, {{11, 1}}},
        {"merge chain collapses to one step",
         {{Op::Merge, 1, 11, 0}, {Op::Merge, 21, 1, 0}},
         {1, 11},
         {{1, 21}, {11, 21}}},
        {"kept input stays free", {{Op::Merge, 1, 11, 0}, {Op::Wire, 1, 200, 0}}, {1, 11}, {{11, 1}}},
        {"merge of different value types", {{Op::Merge, 2, 11, LinkResult::kTypeMismatch}}, {}, {}},
        {"merge with an input of unknown type", {{Op::Merge, 11, 14, LinkResult::kRequestRefused}}, {}, {}},
        {"unknown uids", {{Op::Wire, 99, 100, 12}, {Op::Wire, 11, 999, 12}, {Op::Merge, 1, 99, 12}, {Op::Fix, 99, 0, 12}}, {}, {}},
        {"image, string and font inputs cannot be fixed",
         {{Op::Fix, 3, 0, LinkResult::kNotFixable}, {Op::Fix, 13, 0, LinkResult::kNotFixable},
          {Op::Fix, 22, 0, LinkResult::kNotFixable}, {Op::Fix, 14, 0, 0}},
         {14},
         {}},
        {"fixed input cannot be bound again", {{Op::Fix, 1, 0, 0}, {Op::Fix, 1, 0, 19}, {Op::Wire, 1, 200, 19}}, {1}, {}},
        {"flat argument checks",
         {{Op::Wire, 0, 100, 3}, {Op::Wire, 11, 0, 3}, {Op::Merge, 1, 1, 3}, {Op::Merge, 0, 1, 3}, {Op::Fix, 0, 0, 3}},
         {},
         {}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the same uids, so each needs its own session: input 11, wired in the
        // first case, would already be bound in the second.
        CallbackRecorder fresh;
        for (const Bytes* graph : {&graphA, &graphB, &graphC}) {
            linkSessionAddBuffer(fresh.session, graph->data(), graph->size());
        }
        // Steps build on each other within a case. EXPECT goes on after a mismatch, so one wrong
        // code early on can bring further failures behind it.
        for (const Step& step : c.steps) {
            std::uint32_t result = 0;
            switch (step.op) {
            case Op::Wire: result = linkSessionWire(fresh.session, step.first, step.second); break;
            case Op::Merge: result = linkSessionMergeInputs(fresh.session, step.first, step.second); break;
            case Op::Fix: result = linkSessionFixInput(fresh.session, step.first, value); break;
            }
            EXPECT_EQ(result, step.expected) << static_cast<int>(step.op) << " " << step.first << " " << step.second;
        }
        // After the first case only 11 may be bound: the refused wire also named input 1, which
        // has to stay free.
        EXPECT_EQ(fresh.session->workspace()->boundInputs(), c.bound);
        EXPECT_EQ(fresh.session->workspace()->mergedInputs(), c.merged);
    }
}

// Wires are grouped by the assembly that receives them, under that assembly's push index.
TEST_F(LinkRequestsTest, WiresAreKeptPerConsumerInOrder)
{
    // C is wired first and is still found under key 2 below, so the key comes from the assembly
    // and not from the order of requests.
    ASSERT_EQ(linkSessionWire(link.session, 21, 200), LinkResult::kOk);
    ASSERT_EQ(linkSessionWire(link.session, 11, 101), LinkResult::kOk);
    ASSERT_EQ(linkSessionWire(link.session, 12, 100), LinkResult::kOk);
    const auto& wires = workspace().wires();
    // Three wires give two entries, because inputs 11 and 12 both belong to graph B.
    ASSERT_EQ(wires.size(), 2u);
    const ConsumerWires& intoB = wires.at(1);
    EXPECT_EQ(intoB.consumer, &record(1));
    ASSERT_EQ(intoB.wires.size(), 2u);
    EXPECT_EQ(intoB.wires[0].inputUid, 11u);
    EXPECT_EQ(intoB.wires[0].outputUid, 101u);
    // The request named only uid 101; the producer is the assembly which owns that output, here
    // graph A.
    EXPECT_EQ(intoB.wires[0].producer, &record(0));
    EXPECT_EQ(intoB.wires[1].inputUid, 12u);
    const ConsumerWires& intoC = wires.at(2);
    EXPECT_EQ(intoC.wires[0].producer, &record(1));
    // No wire joins C and A directly. The answer follows C to B through output 200 and B to A
    // through 101 or 100, from consumer to producer, which is why the opposite question gives
    // false.
    EXPECT_TRUE(workspace().reaches(&record(2), &record(0)));
    EXPECT_FALSE(workspace().reaches(&record(0), &record(2)));
}

// Inputs 11 and 21 are both merged into 1, and the fix names only 1, yet it has to reach all
// three.
TEST_F(LinkRequestsTest, FixingAMergedIntoInputFixesBoth)
{
    const std::uint32_t value[4] = {7, 8, 9, 10};
    ASSERT_EQ(linkSessionMergeInputs(link.session, 1, 11), LinkResult::kOk);
    ASSERT_EQ(linkSessionMergeInputs(link.session, 1, 21), LinkResult::kOk);
    ASSERT_EQ(linkSessionFixInput(link.session, 1, value), LinkResult::kOk);
    // The fix dissolves the merges: 11 and 21 leave the map and each gets a constant of its own.
    // All three remain bound.
    EXPECT_TRUE(workspace().mergedInputs().empty());
    EXPECT_EQ(workspace().boundInputs(), (Uids{1, 11, 21}));
    ASSERT_EQ(workspace().fixedInputs().size(), 3u);
    for (const auto& [uid, fixed] : workspace().fixedInputs()) {
        EXPECT_FALSE(fixed.isNull) << uid;
        // All four words are stored although these inputs are single floats, so word 3 still reads
        // 10.
        EXPECT_EQ(fixed.value[0], 7u);
        EXPECT_EQ(fixed.value[3], 10u);
    }
    // A null value keeps the default as the constant.
    ASSERT_EQ(linkSessionFixInput(link.session, 2, nullptr), LinkResult::kOk);
    EXPECT_TRUE(workspace().fixedInputs().at(2).isNull);
}

// A derived output takes the uid after the largest output uid in use. Graph C holds 300, so the
// three derivations here get 301, 302 and 303.
TEST_F(LinkRequestsTest, DerivationsTakeConsecutiveUids)
{
    OutputDerivation request;
    request.sourceOutputUid = 100;
    request.format = 9;
    request.channels[2].low = 0.25f;
    request.levels = 1;
    std::uint32_t first = 0, second = 0, third = 0;
    ASSERT_EQ(linkSessionDeriveOutput(link.session, &first, &request), LinkResult::kOk);
    request.sourceOutputUid = first; // a derived output is an ordinary output
    ASSERT_EQ(linkSessionDeriveOutput(link.session, &second, &request), LinkResult::kOk);
    EXPECT_EQ(first, 301u);
    EXPECT_EQ(second, 302u);

    const StoredDerivation& stored = workspace().derivedOutputs().at(first);
    EXPECT_EQ(stored.uid, first);
    EXPECT_EQ(stored.derivation.format, 9);
    // The request went in with levels 1 and is stored with 0, whereas the derivation built from
    // parts further down ends up with 1.
    EXPECT_EQ(stored.derivation.levels, 0u);
    // A single source is spread over the four channels, channel k reading channel k of output 100.
    // What the request had already set on a channel survives this, as the low of channel 2 shows.
    for (std::int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(stored.derivation.channels[k].sourceOutputUid, 100u);
        EXPECT_EQ(stored.derivation.channels[k].sourceChannel, k);
    }
    EXPECT_EQ(stored.derivation.channels[2].low, 0.25f);

    // Only channels 0 and 3 name a source. Leaving 1 and 2 at their defaults is accepted, while a
    // remap in which no channel has a source is refused in RefusedDerivations. Channel 3 reads the
    // derived output 302.
    ChannelSource channels[4];
    channels[0] = {200, 1, 0.0f, 1.0f};
    channels[3] = {second, 0, 0.0f, 1.0f};
    ASSERT_EQ(linkSessionDeriveOutputParts(link.session, &third, 4, 1, 0, channels, 1), LinkResult::kOk);
    EXPECT_EQ(third, 303u);
    const OutputDerivation& parts = workspace().derivedOutputs().at(third).derivation;
    EXPECT_EQ(parts.remap, 1u);
    EXPECT_EQ(parts.width, -1);
    // With parts the sources live in the channels alone, so the common source stays 0.
    EXPECT_EQ(parts.sourceOutputUid, 0u);
    EXPECT_EQ(parts.channels[0].sourceChannel, 1);
    EXPECT_EQ(parts.levels, 1u);
    EXPECT_EQ(workspace().usedOutputUids().count(third), 1u);

    // A later push collides with the derived uids.
    const Bytes clash = TestKit::simpleGraph({301}, {});
    ASSERT_EQ(linkSessionAddBuffer(link.session, clash.data(), clash.size()), LinkResult::kOk);
    // Uid 301 is taken by the first derivation and 303 is the largest in use, so the new output
    // becomes 304.
    EXPECT_EQ(record(3).outputUids[0], 304u);
}

// Each row changes one valid request and gives the code expected for it; a refusal must leave the
// workspace and the caller's variable as they were.
TEST_F(LinkRequestsTest, RefusedDerivations)
{
    struct DeriveCase {
        const char* name;
        OutputDerivation request;
        std::uint32_t expected;
    };
    // Starts from a request that names the existing output 100, so the code returned can be put
    // down to the change alone.
    auto with = [](auto change) {
        OutputDerivation request;
        request.sourceOutputUid = 100;
        change(request);
        return request;
    };
    // No row sets a negative format; the rows named after one rely on the default of
    // OutputDerivation. Setting format to 1 moves the remap without sources from code 25 to 12.
    const DeriveCase cases[] = {
        {"unknown source", with([](OutputDerivation& r) { r.sourceOutputUid = 77; }), 12},
        {"no source and no remap", with([](OutputDerivation& r) { r.sourceOutputUid = 0; }), 25},
        {"no source, negative format",
         with([](OutputDerivation& r) { r.sourceOutputUid = 0, r.remap = 1, r.mipmaps = 0; }), 25},
        {"remap with every channel empty",
         with([](OutputDerivation& r) { r.sourceOutputUid = 0, r.remap = 1, r.format = 1, r.mipmaps = 0; }), 12},
        {"remap with an unknown channel source",
         with([](OutputDerivation& r) { r.remap = 1, r.channels[1].sourceOutputUid = 55; }), 12},
        {"mode above 3", with([](OutputDerivation& r) { r.mode = 4; }), 3},
        {"width and height of different sign", with([](OutputDerivation& r) { r.width = 64, r.height = -1; }), 3},
        {"remap keeps the source when format is negative",
         with([](OutputDerivation& r) { r.remap = 1, r.channels[0].sourceOutputUid = 200; }), 0},
    };
    for (const DeriveCase& c : cases) {
        // A recognisable value, so that a uid written during a refused call would show.
        std::uint32_t uid = 0xDEAD;
        const auto derivedBefore = workspace().derivedOutputs().size();
        EXPECT_EQ(linkSessionDeriveOutput(link.session, &uid, &c.request), c.expected) << c.name;
        // The last row is accepted and does store a derivation, so these checks apply to the
        // refused rows only.
        if (c.expected != 0) {
            EXPECT_EQ(uid, 0xDEADu) << c.name;
            EXPECT_EQ(workspace().derivedOutputs().size(), derivedBefore) << c.name;
        }
    }
    ChannelSource channels[4];
    std::uint32_t uid = 0;
    EXPECT_EQ(linkSessionDeriveOutputParts(link.session, &uid, -1, 0, 0, channels, 0), 25u);
    EXPECT_EQ(linkSessionDeriveOutputParts(link.session, &uid, 1, 0, 4, channels, 0), 3u);
    EXPECT_EQ(linkSessionDeriveOutputParts(link.session, &uid, 1, 0, 0, nullptr, 0), 3u);
    // The request in row 0 would give 12 for its unknown source. Getting 3 shows that the missing
    // result pointer is noticed first.
    EXPECT_EQ(linkSessionDeriveOutput(link.session, nullptr, &cases[0].request), 3u);
}

// Action 0 leaves an output out and action 1 keeps it. In mode 0 the list holds the outputs left
// out; in mode 1 it holds the ones kept.
TEST_F(LinkRequestsTest, OutputChoiceInTheDefaultMode)
{
    EXPECT_EQ(linkSessionChooseOutputs(link.session, 1, 100), 12u); // never left out
    EXPECT_EQ(linkSessionChooseOutputs(link.session, 0, 555), 12u); // unknown
    EXPECT_EQ(linkSessionChooseOutputs(link.session, 0, 100), 0u);
    EXPECT_EQ(workspace().choiceList(), (Uids{100}));
    // Keeping an output that was left out just takes it off the list, and the mode stays 0.
    EXPECT_EQ(linkSessionChooseOutputs(link.session, 1, 100), 0u);
    EXPECT_TRUE(workspace().choiceList().empty());
    EXPECT_EQ(workspace().choiceMode(), 0);
    // Output 100 exists, so code 3 is about the action number.
    EXPECT_EQ(linkSessionChooseOutputs(link.session, 3, 100), 3u);

    // Uid 0 stands for all outputs here. Leaving them all out switches to mode 1, where the list
    // names what is kept, so keeping 200 adds it instead of removing it.
    EXPECT_EQ(linkSessionChooseOutputs(link.session, 0, 0), 0u);
    EXPECT_EQ(workspace().choiceMode(), 1);
    EXPECT_EQ(linkSessionChooseOutputs(link.session, 1, 200), 0u);
    EXPECT_EQ(linkSessionChooseOutputs(link.session, 0, 300), 12u); // not kept
    EXPECT_EQ(workspace().choiceList(), (Uids{200}));
}

TEST(LinkRequestsBeforeAnyAdd, OnlyLeavingOutEverythingIsRemembered)
{
    CallbackRecorder link;
    const std::uint32_t value[4] = {};
    OutputDerivation request;
    request.sourceOutputUid = 1;
    std::uint32_t uid = 0;
    EXPECT_EQ(linkSessionChooseOutputs(link.session, 1, 5), 12u);
    EXPECT_EQ(linkSessionChooseOutputs(link.session, 0, 5), 12u);
    // Action 3 gets 3 where the valid actions above get 12, so the action is checked before the
    // lack of a workspace.
    EXPECT_EQ(linkSessionChooseOutputs(link.session, 3, 0), 3u);
    EXPECT_EQ(linkSessionWire(link.session, 1, 2), 12u);
    EXPECT_EQ(linkSessionMergeInputs(link.session, 1, 2), 12u);
    EXPECT_EQ(linkSessionFixInput(link.session, 1, value), 12u);
    EXPECT_EQ(linkSessionConfigureOutput(link.session, 1, 0, 0), 12u);
    EXPECT_EQ(linkSessionDeriveOutput(link.session, &uid, &request), 12u);
    // None of the refused requests may create a workspace as a side effect.
    EXPECT_EQ(link.session->workspace(), nullptr);

    // Action 2 succeeds although no output 1234 exists. The session itself has to remember it,
    // since there is still no workspace to hold it.
    EXPECT_EQ(linkSessionChooseOutputs(link.session, 2, 1234), 0u);
    EXPECT_EQ(link.session->workspace(), nullptr);
    const Bytes graph = TestKit::simpleGraph({40, 41}, {});
    ASSERT_EQ(linkSessionAddBuffer(link.session, graph.data(), graph.size()), 0u);
    LinkWorkspace& workspace = *link.session->workspace();
    // The add created the workspace and applied the remembered request: mode 1 with an empty list,
    // so neither 40 nor 41 is kept yet.
    EXPECT_EQ(workspace.choiceMode(), 1);
    EXPECT_TRUE(workspace.choiceList().empty());
    EXPECT_EQ(linkSessionChooseOutputs(link.session, 1, 41), 0u);
    EXPECT_EQ(workspace.choiceList(), (Uids{41}));
    // Applied once: a second add leaves the choice alone.
    ASSERT_EQ(linkSessionAddBuffer(link.session, graph.data(), graph.size()), 0u);
    // Applying the remembered request again would have emptied the list and lost 41.
    EXPECT_EQ(workspace.choiceList(), (Uids{41}));
}

// The format goes into the upper four bits of packedFormat and the last argument into the lower
// four; -1 leaves the lower ones alone. Output 100 was built with a 3 there, so format 9 gives
// 0x93, and for output 200 the pair 2 and 4 gives 0x24.
TEST_F(LinkRequestsTest, ConfigureOutput)
{
    EXPECT_EQ(linkSessionConfigureOutput(link.session, 100, 9, -1), 0u);
    EXPECT_EQ(record(0).outputs[0].packedFormat, 0x93u);
    EXPECT_EQ(linkSessionConfigureOutput(link.session, 200, 2, 4), 0u);
    EXPECT_EQ(record(1).outputs[0].packedFormat, 0x24u);
    // Only image outputs can be configured: a float output gets the same code as a uid that does
    // not exist, while uid 0 is refused as a bad argument.
    EXPECT_EQ(linkSessionConfigureOutput(link.session, 101, 9, 1), 12u); // float output
    EXPECT_EQ(linkSessionConfigureOutput(link.session, 999, 9, 1), 12u);
    EXPECT_EQ(linkSessionConfigureOutput(link.session, 0, 9, 1), 3u);
}

} // namespace
