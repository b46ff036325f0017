/*
 * Drives the session's entry points for adding assemblies and packages from memory, from files and
 * through a source description. Bytes that look like an archive are walked entry by entry:
 * assemblies in the content folder go to the workspace, and their contents, descriptions and
 * resources go to the callbacks registered beforehand. Anything else is pushed as one assembly.
 * The tests compare result codes, the recorded calls in order and what the workspace holds
 * afterwards. The last group repeats the walk with archives made by an external tool.
 */
#include "linker/link_session.h"

#include "linker/package/file_stream_source.h"
#include "linker/workspace/link_workspace.h"
#include "tests/kit/assembly_writer.h"
#include "tests/kit/qntar_writer.h"
#include "tests/kit/xml_element.h"
#include "tests/linker/callback_recorder.h"
#include "tests/linker/package/seven_zip_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace {

using TestKit::Bytes;
using TestKit::QntarWriter;

// Entries below this folder are the ones the walk considers; the names given to callbacks leave
// this prefix out.
const std::string kGraphFolder = "assemblies/content/0000/";

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string descriptionText(std::uint32_t outputUid)
{
    TestKit::XmlElement graph("graph");
    // The label holds an ampersand and double quotes, characters that need escaping inside an XML
    // attribute.
    graph.attribute("label", "Wood & \"Bark\"")
        .child(TestKit::XmlElement("outputs").child(TestKit::XmlElement("output").attribute("uid", outputUid)));
    return TestKit::descriptionXml(0x1234, {graph});
}

// (callback id, name) of every recorded call, in order.
std::vector<std::pair<std::int32_t, std::u16string>> callSequence(const CallbackRecorder& link)
{
    std::vector<std::pair<std::int32_t, std::u16string>> out;
    for (const RecordedCall& call : link.calls) {
        out.emplace_back(call.id, call.name);
    }
    return out;
}

class PackageWalkTest : public ::testing::Test {
protected:
    // The first list holds the output uids, which tests read back from the workspace to tell the
    // two graphs apart.
    const Bytes graphA = TestKit::simpleGraph({10}, {1});
    const Bytes graphB = TestKit::simpleGraph({20}, {2});
    const Bytes icon = {0x89, 'P', 'N', 'G', 1, 2, 3};
    CallbackRecorder link;

    // Callbacks have to be registered with listen before this, because the walk calls them while
    // adding.
    std::uint32_t add(const Bytes& package) { return linkSessionAddBuffer(link.session, package.data(), package.size()); }
};

TEST_F(PackageWalkTest, EntriesReachTheirCallbacks)
{
    const Bytes package = QntarWriter()
                              .file("readme.txt", "top level, never read")
                              .file(kGraphFolder + "a.qntasm", graphA)
                              .file(kGraphFolder + "a.xml", descriptionText(10))
                              .file(kGraphFolder + "a.png", icon)
                              .file(kGraphFolder + "icons/b.png", text("nested"))
                              .file(kGraphFolder + "second.xml", "<x/>")
                              .file(kGraphFolder + "empty.bin", Bytes())
                              .file("assemblies/other.qntasm", graphB) // outside the content folder
                              .build();
    link.listen({LINKER_CB_DESCRIPTION, LINKER_CB_ASSEMBLY, LINKER_CB_RESOURCE_PATH});
    ASSERT_EQ(add(package), LinkResult::kOk);

    using Call = std::pair<std::int32_t, std::u16string>;
    // Calls follow the order of the entries, not their type. Assemblies and descriptions lose
    // their extension, while resources keep it along with their subfolder. The empty entry, the
    // top-level text and the assembly outside the content folder cause no call.
    EXPECT_EQ(callSequence(link), (std::vector<Call>{{LINKER_CB_ASSEMBLY, u"a"},
                                                     {LINKER_CB_DESCRIPTION, u"a"},
                                                     {LINKER_CB_RESOURCE_PATH, u"a.png"},
                                                     {LINKER_CB_RESOURCE_PATH, u"icons/b.png"},
                                                     {LINKER_CB_DESCRIPTION, u"second"}}));
    EXPECT_EQ(link.calls[0].bytes, graphA);
    EXPECT_EQ(link.calls[1].text(), descriptionText(10));
    EXPECT_EQ(link.calls[2].bytes, icon);
    EXPECT_EQ(link.calls[4].text(), "<x/>");

    LinkWorkspace& workspace = *link.session->workspace();
    // One assembly, although the package has two entries with that extension: the second lies
    // outside the content folder.
    ASSERT_EQ(workspace.assemblies().size(), 1u);
    EXPECT_EQ(workspace.assemblies()[0]->outputUids[0], 10u);
    std::uint32_t version = 0;
    EXPECT_EQ(linkSessionGetSourceVersion(link.session, &version), 0u);
    EXPECT_EQ(version, 9u);
}

TEST_F(PackageWalkTest, ResourceNamesGoToCallbackFiveOnlyWithoutSix)
{
    // Without the path callback, a resource is reported by its bare file name, so icons/b.png
    // arrives as b.png.
    const Bytes package = QntarWriter()
                              .file(kGraphFolder + "a.qntasm", graphA)
                              .file(kGraphFolder + "a.png", icon)
                              .file(kGraphFolder + "icons/b.png", text("nested"))
                              .build();
    link.listen({LINKER_CB_RESOURCE_NAME});
    ASSERT_EQ(add(package), LinkResult::kOk);
    using Call = std::pair<std::int32_t, std::u16string>;
    EXPECT_EQ(callSequence(link),
              (std::vector<Call>{{LINKER_CB_RESOURCE_NAME, u"a.png"}, {LINKER_CB_RESOURCE_NAME, u"b.png"}}));

    CallbackRecorder both;
    // With both registered, the path callback gets the two resources and the name callback gets
    // none, so no resource is reported twice.
    both.listen({LINKER_CB_RESOURCE_NAME, LINKER_CB_RESOURCE_PATH});
    ASSERT_EQ(linkSessionAddBuffer(both.session, package.data(), package.size()), LinkResult::kOk);
    EXPECT_TRUE(both.callsOf(LINKER_CB_RESOURCE_NAME).empty());
    EXPECT_EQ(both.callsOf(LINKER_CB_RESOURCE_PATH).size(), 2u);
}

TEST_F(PackageWalkTest, RejectedSecondAssemblyStopsTheWalkAndKeepsTheFirst)
{
    Bytes broken = graphB;
    TestKit::patchU32(broken, 32, 0); // block flags
    const Bytes package = QntarWriter()
                              .file(kGraphFolder + "a.qntasm", graphA)
                              .file(kGraphFolder + "b.qntasm", broken)
                              .file(kGraphFolder + "b.xml", "<late/>")
                              .build();
    link.listen({LINKER_CB_DESCRIPTION, LINKER_CB_ASSEMBLY});
    EXPECT_EQ(add(package), LinkResult::kAssemblyRejected);
    using Call = std::pair<std::int32_t, std::u16string>;
    // The broken assembly itself causes no call either, which means it is judged before the
    // callback runs. What came before it stays in the workspace.
    EXPECT_EQ(callSequence(link), (std::vector<Call>{{LINKER_CB_ASSEMBLY, u"a"}}));
    LinkWorkspace& workspace = *link.session->workspace();
    EXPECT_EQ(workspace.assemblies().size(), 1u);
    ASSERT_EQ(workspace.environment().messages().size(), 1u);
    EXPECT_EQ(workspace.environment().messages()[0].code, 1009u);
}

TEST_F(PackageWalkTest, ReadingOnlyHandsOverEveryAssemblyAndKeepsNoneForABuild)
{
    // Four outputs make this larger than the graph before it, and a smaller one follows later, so
    // stale or cut-off bytes in a reused block would be noticed.
    Bytes longer = TestKit::simpleGraph({30, 31, 32, 33}, {3, 4}); // the block grows for it
    const Bytes package = QntarWriter()
                              .file(kGraphFolder + "a.qntasm", graphA)
                              .file(kGraphFolder + "c.qntasm", longer)
                              .file(kGraphFolder + "a.png", icon)
                              .file(kGraphFolder + "b.qntasm", graphB)
                              .build();
    // The mode is set before the package is added and changes what happens to its assemblies: they
    // reach the callback but not the workspace's list.
    ASSERT_EQ(linkSessionReadPackagesOnly(link.session, 1), LinkResult::kOk);
    link.listen({LINKER_CB_ASSEMBLY, LINKER_CB_RESOURCE_PATH});
    ASSERT_EQ(add(package), LinkResult::kOk);
    using Call = std::pair<std::int32_t, std::u16string>;
    EXPECT_EQ(callSequence(link), (std::vector<Call>{{LINKER_CB_ASSEMBLY, u"a"},
                                                     {LINKER_CB_ASSEMBLY, u"c"},
                                                     {LINKER_CB_RESOURCE_PATH, u"a.png"},
                                                     {LINKER_CB_ASSEMBLY, u"b"}}));
    // Contents are compared after the whole walk, so they test the recorder's copies, not the
    // block that has since been refilled.
    EXPECT_EQ(link.calls[0].bytes, graphA);
    EXPECT_EQ(link.calls[1].bytes, longer);
    EXPECT_EQ(link.calls[2].bytes, icon);
    EXPECT_EQ(link.calls[3].bytes, graphB);
    EXPECT_TRUE(link.session->workspace()->assemblies().empty());
    std::uint32_t version = 0;
    EXPECT_EQ(linkSessionGetSourceVersion(link.session, &version), 0u);
    // The version is known even in this mode, so the header of an assembly is still looked at.
    EXPECT_EQ(version, 9u);

    // A rejected assembly is refused as a push refuses it.
    Bytes broken = graphB;
    TestKit::patchU32(broken, 32, 0); // block flags
    CallbackRecorder reader;
    ASSERT_EQ(linkSessionReadPackagesOnly(reader.session, 1), LinkResult::kOk);
    reader.listen({LINKER_CB_ASSEMBLY});
    const Bytes second = QntarWriter().file(kGraphFolder + "a.qntasm", graphA).file(kGraphFolder + "b.qntasm", broken).build();
    EXPECT_EQ(linkSessionAddBuffer(reader.session, second.data(), second.size()), LinkResult::kAssemblyRejected);
    EXPECT_EQ(callSequence(reader), (std::vector<Call>{{LINKER_CB_ASSEMBLY, u"a"}}));
    ASSERT_EQ(reader.session->workspace()->environment().messages().size(), 1u);
    EXPECT_EQ(reader.session->workspace()->environment().messages()[0].code, 1009u);
    EXPECT_EQ(linkSessionReadPackagesOnly(nullptr, 1), LinkResult::kBadArgument);
}

TEST_F(PackageWalkTest, PackageWithoutAssemblyHandsOverItsDescriptionFirst)
{
    const Bytes package = QntarWriter()
                              .file(kGraphFolder + "a.xml", descriptionText(10))
                              .file("a.qntasm", graphA) // not under the content folder
                              .build();
    link.listen({LINKER_CB_DESCRIPTION, LINKER_CB_ASSEMBLY});
    // The lack of an assembly is known only once the walk has ended, so the description has
    // already been handed over when the error comes back.
    EXPECT_EQ(add(package), LinkResult::kNoAssembly);
    using Call = std::pair<std::int32_t, std::u16string>;
    EXPECT_EQ(callSequence(link), (std::vector<Call>{{LINKER_CB_DESCRIPTION, u"a"}}));
}

TEST_F(PackageWalkTest, UnreadableArchivesGive15)
{
    const Bytes good = QntarWriter().file(kGraphFolder + "a.qntasm", graphA).build();
    // Begins with the two characters that send a block down the archive path, then has nothing an
    // archive reader can use.
    Bytes garbage = text("7z and then garbage instead of an archive");
    // A 7z archive keeps its directory at the end, so losing the last bytes makes it unreadable.
    Bytes truncated(good.begin(), good.end() - 10);
    Bytes corrupted = QntarWriter().file(kGraphFolder + "a.qntasm", graphA).build(QntarWriter::Compression::Store);
    // The 7z signature header takes 32 bytes and stored data follows it directly, so this flips
    // one bit in the ninth byte of the assembly. The archive still parses, but the entry's
    // checksum no longer matches.
    corrupted[32 + 8] ^= 0x01; // inside the stored assembly bytes
    for (const Bytes* bytes : {&garbage, &truncated, &corrupted}) {
        CallbackRecorder fresh;
        fresh.listen({LINKER_CB_ASSEMBLY});
        EXPECT_EQ(linkSessionAddBuffer(fresh.session, bytes->data(), bytes->size()), LinkResult::kArchiveUnreadable);
        // No call at all: damaged contents must be detected before they are handed to a callback.
        EXPECT_TRUE(fresh.calls.empty());
        EXPECT_TRUE(fresh.session->workspace()->assemblies().empty());
    }
}

TEST_F(PackageWalkTest, EmptyAssemblyEntryIsRejected)
{
    // An empty resource is skipped, but an empty assembly counts as an assembly and is refused
    // with message 1001.
    const Bytes package = QntarWriter().file(kGraphFolder + "a.qntasm", Bytes()).build();
    EXPECT_EQ(add(package), LinkResult::kAssemblyRejected);
    EXPECT_EQ(link.session->workspace()->environment().messages()[0].code, 1001u);
}

TEST(LinkSessionSources, SmallBlocksAreAssemblies)
{
    CallbackRecorder link;
    // A lone 7 is half of the archive mark, so it is treated as an assembly that is too short. The
    // same goes for a length of 0.
    const std::uint8_t seven[] = {'7'};
    EXPECT_EQ(linkSessionAddBuffer(link.session, seven, 1), LinkResult::kAssemblyRejected);
    EXPECT_EQ(link.session->workspace()->environment().messages()[0].code, 1001u);
    EXPECT_EQ(linkSessionAddBuffer(link.session, seven, 0), LinkResult::kAssemblyRejected);
}

TEST(LinkSessionSources, SourceKindsAndTags)
{
    CallbackRecorder link;
    const Bytes graph = TestKit::simpleGraph({1}, {});
    LinkSourceDesc source;
    source.kind = LINK_SOURCE_MEMORY;
    source.pointer = graph.data();
    source.size = graph.size();
    // The top bit is set, so a tag that was narrowed or treated as signed on the way would not
    // compare equal.
    source.callerTag = 0x8000002A;
    EXPECT_EQ(linkSessionAddSource(link.session, &source), LinkResult::kOk);
    EXPECT_EQ(link.session->workspace()->assemblies()[0]->callerTag, 0x8000002Au);

    // From here the same description is reused and changed one field at a time, so each refusal
    // has a single cause. The other fields are still those of the successful call.
    source.kind = 3;
    EXPECT_EQ(linkSessionAddSource(link.session, &source), LinkResult::kBadArgument);
    // The kind is made valid again first, which leaves the null pointer as the reason for the
    // refusal.
    source.kind = LINK_SOURCE_PATH;
    source.pointer = nullptr;
    EXPECT_EQ(linkSessionAddSource(link.session, &source), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionAddSource(link.session, nullptr), LinkResult::kBadArgument);
    EXPECT_EQ(linkSessionAddSource(nullptr, &source), LinkResult::kBadArgument);
    source.pointer = "/no/such/file.qntasm";
    EXPECT_EQ(linkSessionAddSource(link.session, &source), LinkResult::kCannotOpenFile);
    // Still the one assembly from the start; none of the failed calls added or removed anything.
    EXPECT_EQ(link.session->workspace()->assemblies().size(), 1u);
}

TEST(LinkSessionFiles, AssemblyFileIsReadOnceAndPushedTwice)
{
    SevenZipTool::ScratchFolder folder;
    const Bytes graph = TestKit::simpleGraph({1}, {2});
    folder.write("g.qntasm", graph);
    const std::string path = (folder.path() / "g.qntasm").string();

    CallbackRecorder link;
    ASSERT_EQ(linkSessionAddFile(link.session, path.c_str()), LinkResult::kOk);
    // This text is no valid assembly, so a second read from disk would make the next call fail.
    folder.write("g.qntasm", text("replaced")); // the second add reuses the loaded bytes
    ASSERT_EQ(linkSessionAddFile(link.session, path.c_str()), LinkResult::kOk);
    LinkWorkspace& workspace = *link.session->workspace();
    ASSERT_EQ(workspace.assemblies().size(), 2u);
    // The bytes say output uid 1, but the second push holds 2.
    EXPECT_EQ(workspace.assemblies()[1]->outputUids[0], 2u); // renamed copy

    // The wide spelling is another key: the file is read again.
    const std::u16string wide(path.begin(), path.end());
    // The rejection proves the point: the file now holds the replaced text, so the bytes loaded
    // under the narrow path were not used.
    EXPECT_EQ(linkSessionAddFileW(link.session, wide.c_str()), LinkResult::kAssemblyRejected);
}

TEST(LinkSessionFiles, PackageFileIsReadAgainEveryTime)
{
    SevenZipTool::ScratchFolder folder;
    const std::string path = (folder.path() / "p.qntar").string();
    folder.write("p.qntar", QntarWriter().file(kGraphFolder + "a.qntasm", TestKit::simpleGraph({1}, {})).build());
    CallbackRecorder link;
    link.listen({LINKER_CB_ASSEMBLY});
    ASSERT_EQ(linkSessionAddFile(link.session, path.c_str()), LinkResult::kOk);
    // Same path, other contents. Unlike a plain assembly file, a package is not kept, so the
    // second add has to see entry b and output 5.
    folder.write("p.qntar", QntarWriter().file(kGraphFolder + "b.qntasm", TestKit::simpleGraph({5}, {})).build());
    ASSERT_EQ(linkSessionAddFile(link.session, path.c_str()), LinkResult::kOk);
    ASSERT_EQ(link.calls.size(), 2u);
    EXPECT_EQ(link.calls[1].name, u"b");
    // Extracted assemblies stay valid after the package bytes are gone.
    EXPECT_EQ(link.session->workspace()->assemblies()[0]->outputUids[0], 1u);
    EXPECT_EQ(link.session->workspace()->assemblies()[1]->outputUids[0], 5u);
}

// A package file is walked from disk one read window at a time, and every
// entry that only goes to a callback passes through one reused block: a
// package spanning several windows, with a large resource followed by
// smaller ones, reaches the callbacks exactly as from memory, and a package
// file cut short is unreadable.
TEST(LinkSessionFiles, PackageFileSpanningReadWindowsWalksAsFromMemory)
{
    // Pseudo-random bytes barely compress, so the package exceeds two windows with LZMA2 as well
    // as when stored. The fixed seed gives the same data on every run, and the 32-bit state simply
    // wraps. The top byte is taken because the low bits of such a generator repeat quickly.
    Bytes noise(4500000);
    std::uint32_t state = 12345;
    for (auto& b : noise) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    const Bytes half(noise.begin(), noise.begin() + noise.size() / 2);
    for (QntarWriter::Compression compression : {QntarWriter::Compression::Store, QntarWriter::Compression::Lzma2}) {
        const Bytes package = QntarWriter()
                                  .file(kGraphFolder + "big.bin", noise)
                                  .file(kGraphFolder + "a.qntasm", TestKit::simpleGraph({3}, {4}))
                                  .file(kGraphFolder + "a.xml", descriptionText(3))
                                  .file(kGraphFolder + "small.bin", text("ten bytes!"))
                                  .file(kGraphFolder + "half.bin", half)
                                  .build(compression);
        // Guards the premise, because a larger window would otherwise turn this into a test of a
        // single read.
        ASSERT_GT(package.size(), 2 * FileStreamSource::kWindowSize);
        SevenZipTool::ScratchFolder folder;
        folder.write("p.qntar", package);
        // A hundred bytes short at the end, where the archive keeps its directory.
        folder.write("cut.qntar", Bytes(package.begin(), package.end() - 100));
        const std::string path = (folder.path() / "p.qntar").string();

        const std::initializer_list<std::int32_t> ids = {LINKER_CB_DESCRIPTION, LINKER_CB_ASSEMBLY,
                                                         LINKER_CB_RESOURCE_PATH};
        CallbackRecorder fromMemory;
        fromMemory.listen(ids);
        ASSERT_EQ(linkSessionAddBuffer(fromMemory.session, package.data(), package.size()), LinkResult::kOk);
        CallbackRecorder fromFile;
        fromFile.listen(ids);
        ASSERT_EQ(linkSessionAddFile(fromFile.session, path.c_str()), LinkResult::kOk);

        // Five entries, five calls; checking the count first keeps the indexing below within
        // bounds.
        ASSERT_EQ(fromFile.calls.size(), 5u);
        EXPECT_EQ(callSequence(fromFile), callSequence(fromMemory));
        for (std::size_t i = 0; i < fromFile.calls.size(); ++i) {
            EXPECT_EQ(fromFile.calls[i].bytes, fromMemory.calls[i].bytes) << i;
        }
        EXPECT_EQ(fromFile.callsOf(LINKER_CB_RESOURCE_PATH)[0].bytes, noise);
        EXPECT_EQ(fromFile.callsOf(LINKER_CB_RESOURCE_PATH)[1].text(), "ten bytes!");
        EXPECT_EQ(fromFile.callsOf(LINKER_CB_RESOURCE_PATH)[2].bytes, half);
        EXPECT_EQ(fromFile.session->workspace()->assemblies()[0]->outputUids[0], 3u);

        CallbackRecorder cut;
        cut.listen(ids);
        const std::string cutPath = (folder.path() / "cut.qntar").string();
        EXPECT_EQ(linkSessionAddFile(cut.session, cutPath.c_str()), LinkResult::kArchiveUnreadable);
        // The walk must not have handed over the assembly before noticing that the archive is
        // incomplete.
        EXPECT_TRUE(cut.callsOf(LINKER_CB_ASSEMBLY).empty());
    }
}

TEST(LinkSessionFiles, UnreadablePathsGive8WithoutWorkspace)
{
    SevenZipTool::ScratchFolder folder;
    const std::string missing = (folder.path() / "missing.qntasm").string();
    // A folder opens but cannot be read: a read failure after a successful
    // open is a failure, not bytes to parse.
    const std::string directory = folder.path().string();
    const std::u16string wideMissing(missing.begin(), missing.end());
    CallbackRecorder link;
    EXPECT_EQ(linkSessionAddFile(link.session, missing.c_str()), LinkResult::kCannotOpenFile);
    EXPECT_EQ(linkSessionAddFileW(link.session, wideMissing.c_str()), LinkResult::kCannotOpenFile);
    EXPECT_EQ(linkSessionAddFile(link.session, directory.c_str()), LinkResult::kCannotOpenFile);
    EXPECT_EQ(linkSessionAddFile(link.session, ""), LinkResult::kCannotOpenFile);
    // The file is read before a workspace is created, so a failure here leaves the session without
    // one. A bad block from memory, in contrast, leaves a workspace with its message.
    EXPECT_EQ(link.session->workspace(), nullptr);
}

// A package made by the outside 7zz tool: LZMA2 with the x86 branch filter,
// folder entries, an empty entry, an icon, a nested resource and a
// top-level file.
TEST(LinkSessionOutsideTool, PackageFromTheOutsideToolWalksAsItShould)
{
    REQUIRE_SEVEN_ZIP();
    SevenZipTool::ScratchFolder folder;
    const Bytes graph = TestKit::simpleGraph({10, 11}, {1});
    const Bytes icon = {0x89, 'P', 'N', 'G', 0, 1, 2, 3, 4};
    const Bytes nested = text("nested resource");
    folder.write(kGraphFolder + "wood.qntasm", graph);
    folder.write(kGraphFolder + "wood.xml", text(descriptionText(10)));
    folder.write(kGraphFolder + "icons/wood.png", icon);
    folder.write(kGraphFolder + "res/deep/data.bin", nested);
    folder.write(kGraphFolder + "empty.bin", Bytes());
    folder.write("readme.txt", text("top level"));
    // The arguments choose the compression and name what goes in, so the top-level file is packed
    // along with the folder.
    const Bytes package = SevenZipTool::archive(folder, "-m0=lzma2 -mf=BCJ", "readme.txt assemblies");
    ASSERT_GT(package.size(), 32u);

    // Runs once with each resource callback, since they differ in the name they report: the path
    // below the content folder, or the file name alone.
    for (bool pathCallback : {true, false}) {
        CallbackRecorder link;
        link.listen({LINKER_CB_DESCRIPTION, LINKER_CB_ASSEMBLY,
                     pathCallback ? LINKER_CB_RESOURCE_PATH : LINKER_CB_RESOURCE_NAME});
        ASSERT_EQ(linkSessionAddBuffer(link.session, package.data(), package.size()), LinkResult::kOk);

        ASSERT_EQ(link.callsOf(LINKER_CB_ASSEMBLY).size(), 1u);
        EXPECT_EQ(link.callsOf(LINKER_CB_ASSEMBLY)[0].name, u"wood");
        EXPECT_EQ(link.callsOf(LINKER_CB_ASSEMBLY)[0].bytes, graph);
        ASSERT_EQ(link.callsOf(LINKER_CB_DESCRIPTION).size(), 1u);
        EXPECT_EQ(link.callsOf(LINKER_CB_DESCRIPTION)[0].name, u"wood");
        EXPECT_EQ(link.callsOf(LINKER_CB_DESCRIPTION)[0].text(), descriptionText(10));

        const auto resources = link.callsOf(pathCallback ? LINKER_CB_RESOURCE_PATH : LINKER_CB_RESOURCE_NAME);
        // The outside tool decides the order of entries, so resources are looked up by name
        // instead of by position. The two size checks together rule out a repeated name hiding a
        // call.
        std::map<std::u16string, Bytes> byName;
        for (const RecordedCall& call : resources) {
            byName[call.name] = call.bytes;
        }
        // The folders, the empty entry and readme.txt reach no callback.
        EXPECT_EQ(resources.size(), 2u);
        EXPECT_EQ(byName.size(), 2u);
        EXPECT_EQ(byName[pathCallback ? u"icons/wood.png" : u"wood.png"], icon);
        EXPECT_EQ(byName[pathCallback ? u"res/deep/data.bin" : u"data.bin"], nested);
        // One assembly, one description and two resources, so nothing else was reported.
        EXPECT_EQ(link.calls.size(), 4u);
    }

    // The same package added by path.
    const std::string path = (folder.path() / "out.qntar").string();
    CallbackRecorder byPath;
    byPath.listen({LINKER_CB_ASSEMBLY});
    EXPECT_EQ(linkSessionAddFile(byPath.session, path.c_str()), LinkResult::kOk);
    EXPECT_EQ(byPath.calls.size(), 1u);
}

TEST(LinkSessionOutsideTool, SecondBrokenAssemblyAndMissingAssembly)
{
    REQUIRE_SEVEN_ZIP();
    SevenZipTool::ScratchFolder folder;
    Bytes broken = TestKit::simpleGraph({20}, {});
    // Changes the version field and nothing else, so the version is the reason for the refusal.
    TestKit::patchU16(broken, 6, 1); // retired format version
    folder.write(kGraphFolder + "a.qntasm", TestKit::simpleGraph({10}, {}));
    folder.write(kGraphFolder + "b.qntasm", broken);
    folder.write("only/a.xml", text("<x/>"));
    folder.write(kGraphFolder + "d.xml", text("<d/>"));

    // Lists the two assemblies explicitly, so the descriptions in the folder stay out of this
    // package.
    const Bytes two = SevenZipTool::archive(folder, "-m0=lzma2", "'" + kGraphFolder + "a.qntasm' '" + kGraphFolder + "b.qntasm'");
    CallbackRecorder link;
    link.listen({LINKER_CB_ASSEMBLY});
    EXPECT_EQ(linkSessionAddBuffer(link.session, two.data(), two.size()), LinkResult::kAssemblyRejected);
    ASSERT_EQ(link.calls.size(), 1u);
    EXPECT_EQ(link.calls[0].name, u"a");
    EXPECT_EQ(link.session->workspace()->assemblies().size(), 1u);
    std::uint32_t version = 0;
    linkSessionGetSourceVersion(link.session, &version);
    // The version is that of the refused assembly, 1, not the 9 of the accepted one: it is noted
    // even when the push then fails.
    EXPECT_EQ(version, 1u);

    // Removed so that the next archive starts empty; assemblies left over from the first would
    // defeat the result expected below.
    std::filesystem::remove(folder.path() / "out.qntar");
    const Bytes none = SevenZipTool::archive(folder, "-m0=lzma2", "'" + kGraphFolder + "d.xml'");
    CallbackRecorder described;
    described.listen({LINKER_CB_DESCRIPTION});
    EXPECT_EQ(linkSessionAddBuffer(described.session, none.data(), none.size()), LinkResult::kNoAssembly);
    ASSERT_EQ(described.calls.size(), 1u);
    EXPECT_EQ(described.calls[0].text(), "<d/>");
}

TEST(LinkSessionOutsideTool, DamagedArchivesGive15)
{
    REQUIRE_SEVEN_ZIP();
    SevenZipTool::ScratchFolder folder;
    const Bytes graph = TestKit::simpleGraph({10}, {1});
    folder.write(kGraphFolder + "a.qntasm", graph);
    // Copying without compression leaves the assembly readable in the archive, which makes it
    // possible to damage a chosen byte.
    const Bytes stored = SevenZipTool::archive(folder, "-m0=copy", "assemblies");
    ASSERT_GT(stored.size(), 32 + graph.size());
    // Confirms that the assembly starts right after the 32-byte header; the offsets used for the
    // damage below depend on it.
    ASSERT_TRUE(std::equal(graph.begin(), graph.end(), stored.begin() + 32));

    Bytes badCrc = stored;
    badCrc[32 + 60] ^= 0xFF;
    Bytes truncated(stored.begin(), stored.end() - 12);
    // Keeps the two-character mark and the data but drops the rest of the header, so the block is
    // taken for an archive and then fails to open.
    Bytes garbage = text("7z");
    garbage.insert(garbage.end(), stored.begin() + 32, stored.end());
    for (const Bytes* bytes : {&badCrc, &truncated, &garbage}) {
        CallbackRecorder link;
        EXPECT_EQ(linkSessionAddBuffer(link.session, bytes->data(), bytes->size()), LinkResult::kArchiveUnreadable);
    }
    // The undamaged archive is accepted, so the three failures above come from the damage and not
    // from the way the archive was made.
    CallbackRecorder intact;
    EXPECT_EQ(linkSessionAddBuffer(intact.session, stored.data(), stored.size()), LinkResult::kOk);
}

} // namespace
