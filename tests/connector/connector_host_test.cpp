// The live link inside the staged plug-in, driven as the host drives it:
// start-up creates the component, host notifications start and stop it,
// peers played through the stand-in connector library hand files over, and
// the script engine records the scripts the plug-in runs.
#include "stand_in_connector.h"
#include "connector/framework/send_to_schema.h"
#include "tests/plugin/host/staged_plugin.h"

#include "host_application.h"

#include <IPathConfigMgr.h>
#include <max.h>
#include <maxscript.h>
#include <win32_test_controls.h>

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <fstream>
#include <thread>

namespace {

using namespace PluginTest;
using ConnectorTest::StandInConnectorLibrary;
namespace Fw = Quintaria::Connector::Framework;
namespace fs = std::filesystem;

StandInConnectorLibrary& Library() { return StandInConnectorLibrary::get(); }

std::string Utf8(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// The host form of a POSIX path as UTF-8 text, as a peer sends it.
std::string HostText(const fs::path& path)
{
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads the string literal that follows `call` in a MAXScript text, as
// MAXScript reads it.
std::string ScriptArgument(const std::string& script, const std::string& call)
{
    std::size_t at = script.find(call + " \"");
    if (at == std::string::npos) {
        return "<no call>";
    }
    std::string out;
    for (std::size_t i = at + call.size() + 2; i < script.size(); ++i) {
        char c = script[i];
        if (c == '"') {
            return out;
        }
        if (c == '\\' && i + 1 < script.size()) {
            char next = script[++i];
            switch (next) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '"': case '\\': case '%': case '*': case '?': out += next; break;
            default: out += '\\'; out += next; break;
            }
            continue;
        }
        out += c;
    }
    return "<unterminated>";
}

std::vector<std::string> ScriptTexts()
{
    std::vector<std::string> texts;
    for (const ScriptEngineControl::ScriptRun& run : ScriptEngineControl::ScriptRuns()) {
        texts.push_back(Utf8(run.text.str()));
    }
    return texts;
}

int CountOf(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class ConnectorHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Library().module(), nullptr);
        ASSERT_TRUE(Plugin().IsLoaded());
        HostControl::SetMainThread();
        Library().controls().reset();
        ScriptEngineControl::Reset();
        win32test::ClearLibrariesFreed();
        IPathConfigMgr::GetPathConfigMgr()->SetCurrentProjectFolder(MaxSDK::Util::Path());
        // The recycle bin lies in the test's own folder.
        ::setenv("HOME", root.Path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root.Path() / "xdg").c_str(), 1);
        fs::create_directories(root.Path() / "xdg");
        ASSERT_EQ(Plugin().Initialize(), TRUE);
    }

    void TearDown() override
    {
        Plugin().Shutdown();
        HostControl::RunPendingMainThreadTasks();
    }

    // 254, then a peer connects; its messages are taken once the main thread
    // has handled its arrival.
    std::uint32_t StartAndConnect(const char* peer = "Painter")
    {
        BroadcastNotification(NOTIFY_POST_PROGRESS_LINK_START);
        std::uint32_t context = Library().controls().connectPeer(peer);
        EXPECT_NE(context, 0u);
        return context;
    }

    // Lets the library deliver everything and the main thread handle it.
    void Settle()
    {
        ASSERT_TRUE(Library().waitUntilIdle());
        HostControl::RunPendingMainThreadTasks();
    }

    void SendPath(std::uint32_t context, const std::string& path)
    {
        Library().deliver(context, Fw::LoadQntarMessageType, path);
    }

    // A project whose "sceneassets" folder exists (only the images folder
    // is created by the plug-in).
    fs::path MakeProject()
    {
        fs::path project = root.Path() / "proj";
        fs::create_directories(project / "sceneassets");
        IPathConfigMgr::GetPathConfigMgr()->SetCurrentProjectFolder(MaxSDK::Util::Path(MSTR(HostForm(project))));
        return project;
    }

    // A peer sends paths on the library's thread while the main thread
    // stops the link and deletes the component; the library fails to stop
    // when `failStop`.
    void StopWhileMessagesArrive(bool failStop)
    {
        fs::path file = root.Path() / "in" / "wood.qntar";
        WriteFile(file, "wood");
        std::uint32_t peer = StartAndConnect();
        std::atomic<bool> stop {false};
        std::thread sender([&] {
            for (int i = 0; !stop.load(); ++i) {
                SendPath(peer, i % 3 == 0 ? HostText(file) : "x");
                if (i % 32 == 31) {
                    std::this_thread::yield();
                }
            }
        });
        HostControl::RunPendingMainThreadTasks();
        Library().controls().failShutdown(failStop);
        BroadcastNotification(NOTIFY_PRE_PROGRESS_LINK_STOP);
        HostControl::RunPendingMainThreadTasks();
        stop = true;
        sender.join();
        ASSERT_TRUE(Library().waitUntilIdle());
        HostControl::RunPendingMainThreadTasks();
    }

    std::string InstallRootText() const { return HostText(StagedPlugin().parent_path()) + "\\../"; }

    TempRoot root {"connector_host"};
    HostFolders folders;
};

TEST_F(ConnectorHost, NothingOpensBefore254AndASecond254OpensNothingMore)
{
    EXPECT_EQ(Library().log(), (std::vector<std::string> {"init Autodesk 3ds Max", "add_trampoline"}));
    BroadcastNotification(NOTIFY_POST_PROGRESS_LINK_START);
    BroadcastNotification(NOTIFY_POST_PROGRESS_LINK_START);
    std::vector<std::string> log = Library().log();
    EXPECT_EQ(CountOf(log, "open_default_tcp"), 1);
    EXPECT_EQ(CountOf(log, "broadcast_tcp"), 1);
}

TEST_F(ConnectorHost, APeerGetsTheSchemaReplyAndItsFilesAreTakenOnlyOnceItIsKnown)
{
    fs::path file = root.Path() / "in" / "wood.qntar";
    WriteFile(file, "package");
    std::uint32_t peer = StartAndConnect();
    // Sent before the main thread heard of the peer, and queued behind it.
    SendPath(peer, HostText(file));
    SendPath(peer + 100, HostText(file)); // a context no peer has
    ASSERT_TRUE(Library().waitUntilIdle());
    std::vector<ConnectorTest::Sent> sent = Library().sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].context, peer);
    EXPECT_EQ(sent[0].type, Fw::ConnectionContextMessageType);
    EXPECT_EQ(sent[0].text, "{\"available_features\":[\"72538d04-276f4254-a45bd365-4f705477\","
                            "\"1643e0bf-73444314-9cbf6107-e30e5ed7\",\"91e3dfbc-80b84b1a-92d563ec-9ac641a\","
                            "\"2572bc5-2d84450a-9e01d22c-66b1abb1\",\"4705ddf-16d44489-af6c6e3a-93f1959d\"],"
                            "\"connector_version\":\"2.3.1-standin\",\"display_name\":\"Autodesk 3ds Max\","
                            "\"id_name\":\"Autodesk 3ds Max\"}");
    EXPECT_TRUE(ScriptTexts().empty()); // the main thread has not run yet
    Settle();
    ASSERT_EQ(ScriptTexts().size(), 1u);
    EXPECT_EQ(ScriptArgument(ScriptTexts()[0], "createOrUpdateQuintariaConnectorQntar"), HostText(file));

    // Once the peer has left, its context hands nothing over.
    ASSERT_TRUE(Library().controls().disconnectPeer("Painter"));
    SendPath(peer, HostText(file));
    Settle();
    EXPECT_EQ(ScriptTexts().size(), 1u);
}

TEST_F(ConnectorHost, AReceivedPackageIsCopiedIntoTheImagesFolderAndLoadedByTheExactScript)
{
    fs::path project = MakeProject();
    fs::path capitals = root.Path() / "in" / "WOOD.QNTAR";
    fs::path noDot = root.Path() / "in" / "stonequntar" / "stoneqntar";
    WriteFile(capitals, "wood");
    WriteFile(noDot, "stone");
    std::uint32_t peer = StartAndConnect();
    SendPath(peer, HostText(capitals));
    SendPath(peer, HostText(noDot));
    Settle();

    fs::path images = project / "sceneassets" / "images";
    EXPECT_EQ(ReadFile(images / "WOOD.QNTAR"), "wood");
    EXPECT_EQ(ReadFile(images / "stoneqntar"), "stone");
    std::vector<ScriptEngineControl::ScriptRun> runs = ScriptEngineControl::ScriptRuns();
    ASSERT_EQ(runs.size(), 2u);
    auto escaped = [](std::string text) {
        std::string out;
        for (char c : text) {
            out += c == '\\' ? "\\\\" : std::string(1, c);
        }
        return out;
    };
    EXPECT_EQ(Utf8(runs[0].text.str()),
              "filein(\"" + escaped(InstallRootText() + "scripts\\QuintariaConnectorLoadQntar.ms") +
                  "\")\n(\n\tcreateOrUpdateQuintariaConnectorQntar \"" + escaped(HostText(images / "WOOD.QNTAR")) +
                  "\"\n)\n");
    EXPECT_EQ(runs[0].source, static_cast<int>(MAXScript::ScriptSource::Dynamic));
    EXPECT_EQ(runs[0].quietErrors, FALSE);
    EXPECT_FALSE(runs[0].resultAsked);
    EXPECT_EQ(runs[0].logQuietErrors, TRUE);
    EXPECT_EQ(ScriptArgument(Utf8(runs[1].text.str()), "createOrUpdateQuintariaConnectorQntar"),
              HostText(images / "stoneqntar"));
}

TEST_F(ConnectorHost, HostileNamesReachTheScriptFunctionAsTheirDestination)
{
    fs::path project = MakeProject();
    const char* names[] = {"a \"quoted\" name.qntar", "100% %1 %2.qntar", "caf\xC3\xA9 \xE6\x9C\xA8.qntar"};
    std::vector<std::string> arguments;
    ScriptEngineControl::AddPatternHook(u"*createOrUpdateQuintariaConnectorQntar*", [&](const MSTR& text) {
        arguments.push_back(ScriptArgument(Utf8(text.str()), "createOrUpdateQuintariaConnectorQntar"));
        return 1;
    });
    std::uint32_t peer = StartAndConnect();
    std::vector<std::string> expected;
    for (const char* name : names) {
        // "\new" holds a backslash followed by the letter n.
        fs::path file = root.Path() / "new" / name;
        WriteFile(file, name);
        SendPath(peer, HostText(file));
        expected.push_back(HostText(project / "sceneassets" / "images" / name));
    }
    Settle();
    EXPECT_EQ(arguments, expected);
}

TEST_F(ConnectorHost, WithoutAProjectFolderTheReceivedPathIsLoadedWhereItIs)
{
    fs::path file = root.Path() / "in" / "set.qntprs";
    WriteFile(file, "preset");
    std::uint32_t peer = StartAndConnect();
    SendPath(peer, HostText(file));
    Settle();
    ASSERT_EQ(ScriptTexts().size(), 1u);
    EXPECT_EQ(ScriptArgument(ScriptTexts()[0], "importQuintariaConnectorPreset"), HostText(file));
    EXPECT_NE(ScriptTexts()[0].find("QuintariaConnectorImportQntprs.ms"), std::string::npos);
    EXPECT_FALSE(fs::exists(root.Path() / "proj"));
}

TEST_F(ConnectorHost, ASecondFileOfTheSameLeafSendsTheFirstToTheRecycleBin)
{
    fs::path project = MakeProject();
    WriteFile(root.Path() / "one" / "wood.qntar", "first");
    WriteFile(root.Path() / "two" / "wood.qntar", "second");
    std::uint32_t peer = StartAndConnect();
    SendPath(peer, HostText(root.Path() / "one" / "wood.qntar"));
    Settle();
    SendPath(peer, HostText(root.Path() / "two" / "wood.qntar"));
    Settle();
    EXPECT_EQ(ReadFile(project / "sceneassets" / "images" / "wood.qntar"), "second");
    EXPECT_EQ(ReadFile(root.Path() / "xdg" / "Trash" / "files" / "wood.qntar"), "first");
    EXPECT_EQ(ScriptTexts().size(), 2u);
}

TEST_F(ConnectorHost, AssetRecordsLoadTheirPathAndNothingElseIsTaken)
{
    fs::path file = root.Path() / "in" / "rock.qntar";
    WriteFile(file, "rock");
    WriteFile(root.Path() / "in" / "desc.xml", "<xml/>");
    std::uint32_t peer = StartAndConnect();
    Fw::Details::send_to_schema record;
    record.path = HostText(file);
    record.name = "rock";
    Library().deliver(peer, Fw::LoadAssetMessageType, record.toString());
    Library().deliver(peer, Fw::LoadAssetMessageType, R"({"name":"rock","takeOwnership":true})");
    Library().deliver(peer, Fw::LoadAssetMessageType, R"({"path":["not","text"]})");
    SendPath(peer, HostText(root.Path() / "in" / "desc.xml"));
    SendPath(peer, HostText(root.Path() / "in" / "missing.qntar"));
    SendPath(peer, "in\\rock.qntar"); // relative
    Settle();
    ASSERT_EQ(ScriptTexts().size(), 1u);
    EXPECT_EQ(ScriptArgument(ScriptTexts()[0], "createOrUpdateQuintariaConnectorQntar"), HostText(file));
}

TEST_F(ConnectorHost, AFailedCopyChangesNothingOnDiskAndLoadsTheReceivedFileWhereItIs)
{
    // A project without "sceneassets": the images folder cannot be made.
    fs::path project = root.Path() / "bare";
    fs::create_directories(project);
    IPathConfigMgr::GetPathConfigMgr()->SetCurrentProjectFolder(MaxSDK::Util::Path(MSTR(HostForm(project))));
    fs::path file = root.Path() / "in" / "wood.qntar";
    WriteFile(file, "wood");
    std::uint32_t peer = StartAndConnect();
    SendPath(peer, HostText(file));
    Settle();
    EXPECT_EQ(std::distance(fs::directory_iterator(project), fs::directory_iterator()), 0);
    ASSERT_EQ(ScriptTexts().size(), 1u);
    EXPECT_EQ(ScriptArgument(ScriptTexts()[0], "createOrUpdateQuintariaConnectorQntar"), HostText(file));
}

// A link already at the destination, whether it names a file outside the
// images folder or nothing, is replaced by the copy and never written
// through.
TEST_F(ConnectorHost, ALinkAtTheDestinationIsReplacedNotWrittenThrough)
{
    fs::path project = MakeProject();
    fs::path images = project / "sceneassets" / "images";
    fs::path outside = root.Path() / "outside";
    WriteFile(outside / "kept.qntar", "outside");
    WriteFile(root.Path() / "in" / "wood.qntar", "wood");
    const std::pair<const char*, fs::path> links[] = {
        {"naming nothing", outside / "missing.qntar"},
        {"naming a file", outside / "kept.qntar"},
    };
    std::uint32_t peer = StartAndConnect();
    for (const auto& [name, target] : links) {
        SCOPED_TRACE(name);
        ScriptEngineControl::Reset();
        fs::create_directories(images);
        fs::remove(images / "wood.qntar");
        fs::create_symlink(target, images / "wood.qntar");
        SendPath(peer, HostText(root.Path() / "in" / "wood.qntar"));
        Settle();
        EXPECT_FALSE(fs::is_symlink(images / "wood.qntar"));
        EXPECT_EQ(ReadFile(images / "wood.qntar"), "wood");
        EXPECT_FALSE(fs::exists(outside / "missing.qntar"));
        EXPECT_EQ(ReadFile(outside / "kept.qntar"), "outside");
        ASSERT_EQ(ScriptTexts().size(), 1u);
        EXPECT_EQ(ScriptArgument(ScriptTexts()[0], "createOrUpdateQuintariaConnectorQntar"),
                  HostText(images / "wood.qntar"));
    }
}

// Paths naming a network share or a device are refused like relative ones,
// even where the system would reach a local file through them.
TEST_F(ConnectorHost, NetworkAndDevicePathsAreRefused)
{
    MakeProject();
    fs::path file = root.Path() / "in" / "wood.qntar";
    WriteFile(file, "wood");
    const std::string host = HostText(file); // starts with "\\"
    std::uint32_t peer = StartAndConnect();
    for (const std::string& path : {"\\" + host, "\\\\.\\" + host.substr(1), "\\\\?\\" + host.substr(1),
                                    "/" + file.string()}) {
        SendPath(peer, path);
    }
    Settle();
    EXPECT_TRUE(ScriptTexts().empty());
    EXPECT_FALSE(fs::exists(root.Path() / "proj" / "sceneassets" / "images" / "wood.qntar"));
    // The same file by its own path loads.
    SendPath(peer, host);
    Settle();
    EXPECT_EQ(ScriptTexts().size(), 1u);
}

// A received file that already lies in the images folder, named by its own
// path or through a linked folder, is loaded where it is: neither copied
// nor sent to the recycle bin.
TEST_F(ConnectorHost, AReceivedFileAlreadyInTheImagesFolderIsLoadedInPlace)
{
    fs::path project = MakeProject();
    fs::path images = project / "sceneassets" / "images";
    WriteFile(images / "wood.qntar", "wood");
    fs::create_directory_symlink(images, root.Path() / "alias");
    std::uint32_t peer = StartAndConnect();
    for (const fs::path& sent : {images / "wood.qntar", root.Path() / "alias" / "wood.qntar"}) {
        SCOPED_TRACE(sent.string());
        ScriptEngineControl::Reset();
        SendPath(peer, HostText(sent));
        Settle();
        EXPECT_EQ(ReadFile(images / "wood.qntar"), "wood");
        EXPECT_FALSE(fs::exists(root.Path() / "xdg" / "Trash" / "files" / "wood.qntar"));
        EXPECT_EQ(std::distance(fs::directory_iterator(images), fs::directory_iterator()), 1);
        ASSERT_EQ(ScriptTexts().size(), 1u);
        EXPECT_EQ(ScriptArgument(ScriptTexts()[0], "createOrUpdateQuintariaConnectorQntar"),
                  HostText(images / "wood.qntar"));
    }
}

TEST_F(ConnectorHost, StopNotificationsStopAndFreeTheLibraryOnce)
{
    BroadcastNotification(NOTIFY_POST_PROGRESS_LINK_START);
    BroadcastNotification(NOTIFY_PRE_PROGRESS_LINK_STOP);
    BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN_LINK);
    EXPECT_EQ(CountOf(Library().log(), "shutdown"), 1);
    std::vector<std::u16string> freed = win32test::LibrariesFreed();
    EXPECT_EQ(std::count(freed.begin(), freed.end(), HostForm(fs::canonical(QNT_CONNECTOR_LIBRARY))), 1);
    // Never restarted.
    BroadcastNotification(NOTIFY_POST_PROGRESS_LINK_START);
    EXPECT_EQ(CountOf(Library().log(), "open_default_tcp"), 1);
}

TEST_F(ConnectorHost, AQuitOfTheHostThenAStopShutsDownOnceAndFreesNothing)
{
    BroadcastNotification(NOTIFY_POST_PROGRESS_LINK_START);
    MaxHost::QuitHostApplication();
    BroadcastNotification(NOTIFY_PRE_PROGRESS_LINK_STOP);
    std::vector<std::string> log = Library().log();
    EXPECT_EQ(CountOf(log, "shutdown"), 1);
    EXPECT_EQ(CountOf(log, "shutdown failed"), 0);
    EXPECT_TRUE(win32test::LibrariesFreed().empty());
}

// A file a peer sent just before the host quits, still queued to the main
// thread when the quit detaches the link, is not loaded after it.
TEST_F(ConnectorHost, AFileQueuedBeforeTheQuitIsNotLoadedAfterIt)
{
    fs::path file = root.Path() / "in" / "wood.qntar";
    WriteFile(file, "wood");
    // A handler of the quit connected before the component's runs first: the
    // peer's message is queued while the component still listens.
    Plugin().Shutdown();
    HostControl::RunPendingMainThreadTasks();
    std::uint32_t peer = 0;
    QObject context;
    QObject::connect(&MaxHost::HostApplication(), &QCoreApplication::aboutToQuit, &context, [&] {
        SendPath(peer, HostText(file));
        EXPECT_TRUE(Library().waitUntilIdle());
    });
    ASSERT_EQ(Plugin().Initialize(), TRUE);
    peer = StartAndConnect();
    Settle();
    MaxHost::QuitHostApplication();
    Settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ScriptTexts().empty());
}

// Messages keep arriving on the library's thread while the main thread
// stops the link and deletes the component (run under ThreadSanitizer too).
TEST_F(ConnectorHost, MessagesArrivingWhileTheComponentStopsAndGoesAreSafe)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            Plugin().Shutdown();
            ASSERT_EQ(Plugin().Initialize(), TRUE);
        }
        StopWhileMessagesArrive(false);
    }
    EXPECT_EQ(CountOf(Library().log(), "shutdown failed"), 0);
}

// The same with a library that fails to stop and keeps delivering. The
// framework then stays shutting down for the rest of its process, so the
// round runs in a process of its own and leaves this one as it was.
TEST_F(ConnectorHost, MessagesArrivingWhileTheLibraryFailsToStopAreSafe)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StopWhileMessagesArrive(true);
            const bool failedOnce = CountOf(Library().log(), "shutdown failed") == 1;
            const bool clean = !HasFailure() && failedOnce;
            // The plug-in stays loaded with its link half stopped: the
            // process ends without running static destructors, its folders
            // removed by hand.
            std::error_code ignored;
            fs::remove_all(root.Path(), ignored);
            fs::remove_all(folders.Root(), ignored);
            std::_Exit(clean ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
