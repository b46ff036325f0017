/*
 * Exercises the setup and session calls through their return codes, where 0 means success and a
 * null argument gives kBadArgument. The setup tests create and destroy their own LinkerSetup and
 * read its option and callback arrays directly. The session tests take a ready setup and session
 * from a CallbackRecorder, then push buffers and read back what the session reports.
 */
#include "linker/linker.h"

#include "linker/linker_setup.h"
#include "tests/kit/assembly_writer.h"
#include "tests/linker/callback_recorder.h"

#include <gtest/gtest.h>

namespace {

// The cut lies between 0x1FFFF, which is accepted, and 0x20000, which is refused with 6.
// 0xFFFFFFFF must be refused too, so the version has to be compared as unsigned. A refused version
// leaves the out pointer null, and a null out pointer gives kBadArgument whatever the version is.
TEST(LinkerSetupInterface, CreationChecksTheApiVersion)
{
    struct VersionCase {
        std::uint32_t version;
        std::uint32_t expected;
    } cases[] = {{0, 0}, {0x10003, 0}, {0x1FFFF, 0}, {0x20000, 6}, {0xFFFFFFFF, 6}};
    for (const VersionCase& c : cases) {
        LinkerSetup* setup = nullptr;
        EXPECT_EQ(linkerSetupCreate(&setup, c.version, 19), c.expected) << std::hex << c.version;
        EXPECT_EQ(setup != nullptr, c.expected == 0);
        EXPECT_EQ(linkerSetupCreate(nullptr, c.version, 19), LinkResult::kBadArgument);
        if (setup != nullptr) {
            EXPECT_EQ(setup->platformId, 19u);
            // A new setup must already hold these defaults, before any option is set.
            EXPECT_EQ(setup->options[LINKER_OPT_DEDUP], 255u);
            EXPECT_EQ(setup->options[LINKER_OPT_MAX_NODE_SIZE], 0u);
            EXPECT_EQ(setup->options[LINKER_OPT_SHARED_BUILTINS], 255u);
            EXPECT_EQ(setup->options[LINKER_OPT_CPU_CAPS], 0x10000u);
            linkerSetupDestroy(setup);
        }
    }
}

bool ignoreMessage(LinkSession*, std::uint32_t, const char*) { return true; }

TEST(LinkerSetupInterface, OptionAndCallbackIdsOutOfRangeChangeNothing)
{
    LinkerSetup* setup = nullptr;
    ASSERT_EQ(linkerSetupCreate(&setup, 0x10003, 0), 0u);
    // Copied before the refused calls, so a stray write to an option shows up as a difference
    // below.
    const LinkerSetup before = *setup;
    EXPECT_EQ(linkerSetupSetOption(setup, 5, 1), LinkResult::kBadArgument);
    EXPECT_EQ(linkerSetupSetOption(setup, -1, 1), LinkResult::kBadArgument);
    EXPECT_EQ(linkerSetupSetCallback(setup, 7, &ignoreMessage), LinkResult::kBadArgument);
    EXPECT_EQ(linkerSetupSetCallback(setup, -1, &ignoreMessage), LinkResult::kBadArgument);
    for (int i = 0; i < LINKER_OPTION_COUNT; ++i) {
        EXPECT_EQ(setup->options[i], before.options[i]);
    }
    for (int i = 0; i < LINKER_CALLBACK_COUNT; ++i) {
        // Compared with null and not with the copy, which also shows that a new setup starts
        // without callbacks.
        EXPECT_EQ(setup->callbacks[i], nullptr);
    }
    EXPECT_EQ(linkerSetupSetOption(setup, LINKER_OPT_0, 42), 0u);
    EXPECT_EQ(setup->options[0], 42u);
    EXPECT_EQ(linkerSetupSetCallback(setup, LINKER_CB_MESSAGE, &ignoreMessage), 0u);
    EXPECT_NE(setup->callbacks[LINKER_CB_MESSAGE], nullptr);
    // A null function is a valid value here: it clears the slot and returns 0, unlike a bad id or
    // a null setup.
    EXPECT_EQ(linkerSetupSetCallback(setup, LINKER_CB_MESSAGE, LinkerCallback(nullptr)), 0u);
    EXPECT_EQ(setup->callbacks[LINKER_CB_MESSAGE], nullptr);
    EXPECT_EQ(linkerSetupSetOption(nullptr, 1, 1), LinkResult::kBadArgument);
    EXPECT_EQ(linkerSetupSetCallback(nullptr, 1, LinkerCallback(nullptr)), LinkResult::kBadArgument);
    EXPECT_EQ(linkerSetupDestroy(setup), 0u);
    EXPECT_EQ(linkerSetupDestroy(nullptr), LinkResult::kBadArgument);
}

TEST(LinkSessionInterface, NullArgumentsGiveBadArgument)
{
    CallbackRecorder link;
    LinkSession* session = nullptr;
    void* userData = nullptr;
    std::uint32_t version = 0;
    EXPECT_EQ(linkSessionCreate(nullptr, link.setup), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionCreate(&session, nullptr), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionDestroy(nullptr), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionSetUserData(nullptr, nullptr), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionGetUserData(nullptr, &userData), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionGetUserData(link.session, nullptr), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionGetUserData(link.session, &userData), 0u);
    // The recorder has registered its own address as the user data, so a callback given only the
    // session can find its recorder.
    EXPECT_EQ(userData, &link);
    EXPECT_EQ(linkSessionAddFile(link.session, nullptr), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionAddFileW(link.session, nullptr), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionAddBuffer(link.session, nullptr, 4), LinkResult::kBadArgument);
    // The buffer is valid here, so the null session alone must cause the refusal.
    EXPECT_EQ(linkSessionAddBuffer(nullptr, "x", 1), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionGetSourceVersion(link.session, nullptr), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionGetSourceVersion(link.session, &version), 0u);
    // Nothing has been pushed yet, and that reads as version 0 with a successful return, not as an
    // error.
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(linkSessionChooseOutputs(nullptr, 0, 0), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionWire(nullptr, 1, 2), LinkResult::kBadArgument);
}

TEST(LinkSessionInterface, SourceVersionFollowsTheLastPush)
{
    CallbackRecorder link;
    const std::uint8_t bytes[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 's', 's', 'e', 'm', 'b', 'l', 'y'};
    // The array has no terminator, so sizeof passes exactly its 15 characters. The rejection must
    // not spoil the session, because the next push is expected to succeed.
    EXPECT_EQ(linkSessionAddBuffer(link.session, bytes, sizeof bytes), LinkResult::kAssemblyRejected);
    // The version of a newer accepted push is reported.
    const TestKit::Bytes graph = TestKit::AssemblyWriter().formatVersion(6).build();
    EXPECT_EQ(linkSessionAddBuffer(link.session, graph.data(), graph.size()), 0u);
    std::uint32_t version = 0;
    linkSessionGetSourceVersion(link.session, &version);
    EXPECT_EQ(version, 6u);
}

} // namespace
