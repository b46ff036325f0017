/*
 * Pushes graphs with clashing uids into a link session and checks which uids the workspace hands
 * out and how it reports the change. Most tests push the same image twice, so that every uid of
 * the second copy is taken, and then compare its record, the used uids, the messages and the
 * recorded callback calls. Built-in inputs are a special case: depending on an option, the copy is
 * either merged into the first one silently or reported like any other clash. The remaining tests
 * cover the choice of fresh uids at the edges of the number range and images that are rejected.
 */
#include "linker/workspace/link_workspace.h"

#include "linker/link_session.h"
#include "tests/kit/assembly_writer.h"
#include "tests/linker/callback_recorder.h"

#include <gtest/gtest.h>

namespace {

using TestKit::Bytes;

// The first of sixteen uids, 0x80000000 to 0x8000000F, that are never handed out as fresh input
// uids.
constexpr std::uint32_t kBuiltin0 = 0x80000000;

// A copy of the message fields under test. The defaulted comparison lets whole lists be matched in
// one EXPECT_EQ, order included.
struct MessageSummary {
    std::uint32_t severity, code;
    std::string text;
    bool operator==(const MessageSummary&) const = default;
};

// Copies the messages recorded so far, oldest first, with the text as a std::string so that it is
// compared by content and not by pointer.
std::vector<MessageSummary> messagesOf(LinkWorkspace& workspace)
{
    std::vector<MessageSummary> out;
    for (const LinkMessage& message : workspace.environment().messages()) {
        out.push_back({message.severity, message.code, message.text.c_str()});
    }
    return out;
}

// GoogleTest finds this through the argument's namespace and uses it to print list elements in
// readable form when a comparison fails.
void PrintTo(const MessageSummary& m, std::ostream* os) { *os << m.severity << "/" << m.code << " " << m.text; }

class UidCollisionTest : public ::testing::Test {
protected:
    // Outputs 10 and 20; inputs 5, the built-in 0x80000000 and 7.
    const Bytes graph = TestKit::simpleGraph({10, 20}, {5, kBuiltin0, 7});
    CallbackRecorder link;

    // The overload with a parameter lets a test push into a recorder of its own, as the loop over
    // both callback answers does.
    LinkWorkspace& pushTwice() { return pushTwice(link); }
    LinkWorkspace& pushTwice(CallbackRecorder& into)
    {
        EXPECT_EQ(linkSessionAddBuffer(into.session, graph.data(), graph.size()), LinkResult::kOk);
        EXPECT_EQ(linkSessionAddBuffer(into.session, graph.data(), graph.size()), LinkResult::kOk);
        return *into.session->workspace();
    }

    using Collisions = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>;
    // Each tuple is kind, old uid and new uid, in the order of the calls. Kind 0 is an output and
    // kind 1 an input.
    Collisions collisionCalls() const { return collisionCalls(link); }
    static Collisions collisionCalls(const CallbackRecorder& from)
    {
        Collisions out;
        for (const RecordedCall& call : from.callsOf(LINKER_CB_UID_COLLISION)) {
            out.emplace_back(call.kind, call.oldUid, call.newUid);
        }
        return out;
    }

    // The second copy gets the same uids whether or not built-ins are shared; only the reporting
    // and merging differ. Outputs go on from 20 to 21 and 22. The largest input uid is 0x80000000,
    // and the next one outside the reserved range is 0x80000010, so the three inputs take
    // 0x80000010 to 0x80000012 in order.
    static void expectSecondCopyRenamed(LinkWorkspace& workspace, std::uint32_t builtinCopy)
    {
        ASSERT_EQ(workspace.assemblies().size(), 2u);
        const AssemblyRecord& second = *workspace.assemblies()[1];
        EXPECT_EQ(second.outputUids, (LinkerVector<std::uint32_t>{21, 22}));
        ASSERT_EQ(second.inputs.size(), 3u);
        EXPECT_EQ(second.inputs[0].uid, 0x80000010u);
        EXPECT_EQ(second.inputs[1].uid, builtinCopy);
        EXPECT_EQ(second.inputs[2].uid, 0x80000012u);
        EXPECT_EQ(second.inputRenames, (LinkerMap<std::uint32_t, std::uint32_t>{
                                           {5, 0x80000010}, {7, 0x80000012}, {kBuiltin0, builtinCopy}}));
        const AssemblyRecord& first = *workspace.assemblies()[0];
        EXPECT_EQ(first.outputUids, (LinkerVector<std::uint32_t>{10, 20}));
        // The first copy met no clash, so it keeps its uids and has no renames.
        EXPECT_TRUE(first.inputRenames.empty());
    }
};

// With no listener each rename is recorded as a message, with severity 0 for outputs and 1 for
// inputs.
TEST_F(UidCollisionTest, WithoutCallbackEveryRenameIsRecordedAsAMessage)
{
    LinkWorkspace& workspace = pushTwice();
    expectSecondCopyRenamed(workspace, 0x80000011);
    // Outputs first, then inputs; the shared built-in input raises nothing.
    EXPECT_EQ(messagesOf(workspace), (std::vector<MessageSummary>{
                                         {0, 12290, "not handled output UID collision"},
                                         {0, 12290, "not handled output UID collision"},
                                         {1, 12291, "not handled input UID collision"},
                                         {1, 12291, "not handled input UID collision"},
                                     }));
    // The copy of the built-in is still renamed, then merged into the original, and being merged
    // away it counts as bound.
    EXPECT_EQ(workspace.mergedInputs(), (LinkerMap<std::uint32_t, std::uint32_t>{{0x80000011, kBuiltin0}}));
    EXPECT_EQ(workspace.boundInputs(), (LinkerSet<std::uint32_t>{0x80000011}));
    EXPECT_EQ(workspace.usedOutputUids(), (LinkerSet<std::uint32_t>{10, 20, 21, 22}));
    EXPECT_EQ(workspace.usedInputUids(),
              (LinkerSet<std::uint32_t>{5, 7, kBuiltin0, 0x80000010, 0x80000011, 0x80000012}));
}

// The answer changes nothing: the renames are the same for true and false, and having a listener
// is enough to keep the messages away.
TEST_F(UidCollisionTest, CallbackHearsEveryRenameWhateverItAnswers)
{
    for (bool answer : {true, false}) {
        // Each round needs a new session, since after the first one the uids up to 22 would be
        // taken and the expected numbers would shift.
        CallbackRecorder listener;
        listener.collisionAnswer = answer;
        listener.listen({LINKER_CB_UID_COLLISION});

        LinkWorkspace& workspace = pushTwice(listener);
        expectSecondCopyRenamed(workspace, 0x80000011);
        EXPECT_TRUE(messagesOf(workspace).empty());
        EXPECT_EQ(collisionCalls(listener), (Collisions{{0, 10, 21}, {0, 20, 22}, {1, 5, 0x80000010}, {1, 7, 0x80000012}}));
        EXPECT_EQ(workspace.mergedInputs().size(), 1u);
    }
}

// With the option at 0 no built-in is shared, so the rename to 0x80000011 is reported as a fifth
// collision and nothing is merged or bound.
TEST_F(UidCollisionTest, WithoutSharingTheBuiltinInputCollidesLikeAnyOther)
{
    linkerSetupSetOption(link.setup, LINKER_OPT_SHARED_BUILTINS, 0);
    link.listen({LINKER_CB_UID_COLLISION});
    LinkWorkspace& workspace = pushTwice();
    expectSecondCopyRenamed(workspace, 0x80000011);
    EXPECT_EQ(collisionCalls(), (Collisions{
                                    {0, 10, 21},
                                    {0, 20, 22},
                                    {1, 5, 0x80000010},
                                    {1, kBuiltin0, 0x80000011},
                                    {1, 7, 0x80000012}}));
    EXPECT_TRUE(workspace.mergedInputs().empty());
    EXPECT_TRUE(workspace.boundInputs().empty());
}

// Bit n of the option stands for uid 0x80000000 + n, so each built-in can be shared or not on its
// own.
TEST_F(UidCollisionTest, SharingIsPerBuiltinBit)
{
    // Bit 1 only: 0x80000001 is shared, 0x80000000 is reported.
    linkerSetupSetOption(link.setup, LINKER_OPT_SHARED_BUILTINS, 2);
    link.listen({LINKER_CB_UID_COLLISION});
    const Bytes both = TestKit::simpleGraph({}, {kBuiltin0, kBuiltin0 + 1});
    linkSessionAddBuffer(link.session, both.data(), both.size());
    linkSessionAddBuffer(link.session, both.data(), both.size());
    LinkWorkspace& workspace = *link.session->workspace();
    EXPECT_EQ(collisionCalls(), (Collisions{
                                    {1, kBuiltin0, 0x80000010}}));
    // The shared built-in is renamed as well, to 0x80000011, but appears only here and not among
    // the calls.
    EXPECT_EQ(workspace.mergedInputs(), (LinkerMap<std::uint32_t, std::uint32_t>{{0x80000011, kBuiltin0 + 1}}));
}

// Clashes are found within one push too: the second output 3 becomes 4 and the second input 4
// becomes 5. Output 4 and input 4 do not disturb each other, as the two kinds are counted apart.
TEST_F(UidCollisionTest, RepeatedUidInsideOneAssemblyCollidesWithItself)
{
    const Bytes repeated = TestKit::simpleGraph({3, 3}, {4, 4});
    ASSERT_EQ(linkSessionAddBuffer(link.session, repeated.data(), repeated.size()), LinkResult::kOk);
    const AssemblyRecord& record = *link.session->workspace()->assemblies()[0];
    EXPECT_EQ(record.outputUids, (LinkerVector<std::uint32_t>{3, 4}));
    EXPECT_EQ(record.inputs[1].uid, 5u);
    EXPECT_EQ(messagesOf(*link.session->workspace()).size(), 2u);
}

// After 0x7FFFFFFF the next input uid would be 0x80000000, which is reserved, so it jumps to
// 0x80000010. From 0x8000000F a plain step of one lands on the same number.
TEST_F(UidCollisionTest, FreshUidsAfterTheLargestUsedOne)
{
    struct FreshCase {
        std::uint32_t largestInput;
        std::uint32_t freshInput;
    } inputCases[] = {
        {0x7FFFFFFE, 0x7FFFFFFF}, {0x7FFFFFFF, 0x80000010}, {0x80000000, 0x80000010},
        {0x8000000E, 0x80000010}, {0x8000000F, 0x80000010}, {0x80000010, 0x80000011},
    };
    for (const FreshCase& c : inputCases) {
        CallbackRecorder fresh;
        const Bytes one = TestKit::simpleGraph({c.largestInput}, {c.largestInput});
        linkSessionAddBuffer(fresh.session, one.data(), one.size());
        LinkWorkspace& workspace = *fresh.session->workspace();
        EXPECT_EQ(workspace.nextInputUid(), c.freshInput) << std::hex << c.largestInput;
        // Outputs have no reserved range.
        EXPECT_EQ(workspace.nextOutputUid(), c.largestInput + 1) << std::hex << c.largestInput;
    }
}

// One past 0xFFFFFFFF would wrap to 0. With 1 and 2 also taken, the fresh uids start at 3 instead,
// for outputs and inputs alike.
TEST_F(UidCollisionTest, LargestPossibleUidDoesNotWrapToZero)
{
    const Bytes top = TestKit::simpleGraph({0xFFFFFFFF, 1, 2}, {0xFFFFFFFF, 1, 2});
    linkSessionAddBuffer(link.session, top.data(), top.size());
    linkSessionAddBuffer(link.session, top.data(), top.size());
    const AssemblyRecord& second = *link.session->workspace()->assemblies()[1];
    // Every uid stays unique and none is 0.
    EXPECT_EQ(second.outputUids, (LinkerVector<std::uint32_t>{3, 4, 5}));
    EXPECT_EQ(second.inputs[0].uid, 3u);
    EXPECT_EQ(second.inputs[2].uid, 5u);
}

// A refused image must add no assembly and use up no uids, but it does leave a message and update
// the last seen version.
TEST_F(UidCollisionTest, RejectedImageKeepsUidsAndReportsItsVersion)
{
    ASSERT_EQ(linkSessionAddBuffer(link.session, graph.data(), graph.size()), LinkResult::kOk);
    LinkWorkspace& workspace = *link.session->workspace();
    const auto outputsBefore = workspace.usedOutputUids();

    Bytes retired = graph;
    // Overwrites the version field at byte 6 with 1, which the linker recognises but no longer
    // supports.
    TestKit::patchU16(retired, 6, 1);
    EXPECT_EQ(linkSessionAddBuffer(link.session, retired.data(), retired.size()), LinkResult::kAssemblyRejected);
    EXPECT_EQ(workspace.lastFormatVersion(), 1u);

    Bytes foreign = graph;
    // A wrong first byte means the image is not taken for an assembly at all. The version then
    // reads 0, so the 1 from the previous attempt does not linger.
    foreign[0] = 'q';
    EXPECT_EQ(linkSessionAddBuffer(link.session, foreign.data(), foreign.size()), LinkResult::kAssemblyRejected);
    EXPECT_EQ(workspace.lastFormatVersion(), 0u);

    EXPECT_EQ(workspace.assemblies().size(), 1u);
    EXPECT_EQ(workspace.usedOutputUids(), outputsBefore);
    EXPECT_EQ(messagesOf(workspace), (std::vector<MessageSummary>{
                                         {2, 1004, "Assembly file format version no longer supported"},
                                         {2, 1002, "Not an assembly file"}}));
}

} // namespace
