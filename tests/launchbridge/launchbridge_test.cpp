/*
 * Runs launchbridge_invoke against a test registry and real folders, then checks which launcher
 * process it started, with which command line, and which arguments that process recorded. A table
 * of cases drives the main test: each entry fills the registry and the folders and returns the
 * folder expected to win, and the loop resets both before the next entry. Folders travel in
 * registry form with backslashes and are turned back into POSIX paths to find the record file
 * beside the launcher. A second test covers the version string, the effect of loading the library
 * and its exported names.
 */
#include "launchbridge/launchbridge.h"
#include "platform/launcher/launcher_record.h"

#include <windows.h>
#include <win32_test_controls.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Two spellings of the same key, with and without braces. The cases fill one or both of them,
// because the bridge has to consider both.
const std::u16string kBraced = u"SOFTWARE\\{8b9320fe-2b31-562a-9f54-9956b024276d}";
const std::u16string kBraceless = u"SOFTWARE\\8b9320fe-2b31-562a-9f54-9956b024276d";
const std::u16string kValueName = u"InstallLocation";
const char kLauncherFile[] = "Quintaria Launcher.exe";

// A folder as the registry holds it: Windows separators, as the host writes
// them (the Windows layer reads them back as POSIX paths).
std::u16string hostPath(const fs::path& folder)
{
    std::u16string out;
    for (char c : folder.string()) {
        // Going through unsigned char keeps bytes above 0x7F in the range 0x80 to 0xFF; a signed
        // char would widen to 0xFFxx. Each byte becomes one UTF-16 unit, so UTF-8 sequences are
        // not decoded.
        out += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return out;
}

std::vector<std::uint8_t> bytesOf(const std::u16string& text)
{
    // Two bytes per unit and no terminator; a case that wants one appends it to the text first.
    std::vector<std::uint8_t> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

// Narrows each unit to one char, which undoes the widening in hostPath; units above 0xFF would
// lose their high byte.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class LaunchBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        win32test::RegistryUseFile("");
        win32test::ClearStartedProcesses();
        // The process id gives test processes running at the same time separate folders, so that
        // one does not delete the other's files.
        root_ = fs::temp_directory_path() / ("launchbridge_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override
    {
        win32test::RegistryUseFile("");
        win32test::ClearStartedProcesses();
        fs::remove_all(root_);
    }

public:
    // A folder under the test's root holding a copy of the stand-in launcher.
    fs::path installFolder(const std::string& name)
    {
        fs::path folder = root_ / name;
        // The name may hold several levels, as in "Program Files/Quintaria Launcher"; all of them
        // are created.
        fs::create_directories(folder);
        fs::copy_file(QNT_STAND_IN_LAUNCHER, folder / kLauncherFile, fs::copy_options::overwrite_existing);
        return folder;
    }
    fs::path emptyFolder(const std::string& name)
    {
        fs::path folder = root_ / name;
        fs::create_directories(folder);
        return folder;
    }

    // Public, like the helpers above, because the table's lambdas go through a LaunchBridge
    // reference, and a derived test class may not use protected members of its base that way.
    fs::path root_;
};

// The arguments the launcher in that folder recorded, waiting for them (a
// bounded wait: the launcher runs on its own).
std::vector<std::string> recordedArguments(const fs::path& folder)
{
    fs::path record = folder / StandInLauncher::kRecordFileName;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After a timeout the file cannot be opened and the list stays empty, so the caller's
    // comparison fails instead of the test hanging.
    std::vector<std::string> arguments;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        arguments.push_back(line);
    }
    return arguments;
}

void setFolder(HKEY root, const std::u16string& subKey, const fs::path& folder)
{
    win32test::RegistrySetString(root, subKey, kValueName, hostPath(folder));
}

TEST_F(LaunchBridge, RegistrySetUpsChooseWhichLauncherStarts)
{
    struct Case {
        const char* name;
        // Sets up the registry and folders; returns the folder (as the
        // registry names it) whose launcher must start, or empty for none.
        std::function<std::u16string(LaunchBridge&)> setUp;
        // The value launchbridge_invoke must return: 0 in the cases that start a launcher, 1 in
        // those that start none.
        int result;
    };
    const Case cases[] = {
        {"brace-less key under the current user only",
         [](LaunchBridge& t) {
             fs::path folder = t.installFolder("user");
             setFolder(HKEY_CURRENT_USER, kBraceless, folder);
             return hostPath(folder);
         },
         0},
        {"braced key names a folder without the launcher, brace-less key is right",
         [](LaunchBridge& t) {
             // A key whose folder lacks the launcher must not end the search, so the brace-less
             // key is still tried.
             setFolder(HKEY_LOCAL_MACHINE, kBraced, t.emptyFolder("empty"));
             fs::path folder = t.installFolder("braceless");
             setFolder(HKEY_LOCAL_MACHINE, kBraceless, folder);
             return hostPath(folder);
         },
         0},
        {"the machine root wins over the current user",
         [](LaunchBridge& t) {
             // Both folders hold a working launcher, so only the order in which the roots are
             // searched can decide.
             fs::path machine = t.installFolder("machine");
             setFolder(HKEY_LOCAL_MACHINE, kBraced, machine);
             setFolder(HKEY_CURRENT_USER, kBraced, t.installFolder("user"));
             return hostPath(machine);
         },
         0},
        {"an install folder with spaces",
         [](LaunchBridge& t) {
             fs::path folder = t.installFolder("Program Files/Quintaria Launcher");
             setFolder(HKEY_LOCAL_MACHINE, kBraced, folder);
             return hostPath(folder);
         },
         0},
        {"a folder ending in a separator gets a second one",
         [](LaunchBridge& t) {
             // The bridge is expected to add its own separator whatever the value ends in. The
             // returned folder keeps its trailing backslash, so the loop expects two of them
             // before the file name.
             std::u16string folder = hostPath(t.installFolder("trailing")) + u"\\";
             win32test::RegistrySetString(HKEY_CURRENT_USER, kBraced, kValueName, folder);
             return folder;
         },
         0},
        {"no launcher installed", [](LaunchBridge&) { return std::u16string(); }, 1},
        {"a value under another root is not looked at",
         [](LaunchBridge& t) {
             setFolder(HKEY_USERS, kBraced, t.installFolder("users"));
             return std::u16string();
         },
         1},
        {"a first launcher that cannot start: the second is not tried",
         [](LaunchBridge& t) {
             // The launcher file is present but is no program and has no execute permission, so it
             // is found and then fails to start. The working launcher under the second key would
             // show up as a started process if the bridge went on searching.
             fs::path broken = t.emptyFolder("broken");
             std::ofstream(broken / kLauncherFile) << "not a program";
             fs::permissions(broken / kLauncherFile, fs::perms::owner_read | fs::perms::owner_write);
             setFolder(HKEY_LOCAL_MACHINE, kBraced, broken);
             setFolder(HKEY_LOCAL_MACHINE, kBraceless, t.installFolder("second"));
             return std::u16string();
         },
         1},
        {"a launcher path that is a folder",
         [](LaunchBridge& t) {
             fs::path folder = t.emptyFolder("folder");
             fs::create_directories(folder / kLauncherFile);
             setFolder(HKEY_LOCAL_MACHINE, kBraced, folder);
             return std::u16string();
         },
         1},
        {"a full-length value without a terminator is read whole",
         [](LaunchBridge& t) {
             // A folder of exactly 256 characters fills the read buffer.
             std::size_t rootLength = t.root_.string().size();
             // Root, one separator and name add up to 256: a root of 30 characters gets a name of
             // 225. The root has to be shorter than 255 for the name to have any length.
             fs::path folder = t.installFolder(std::string(256 - rootLength - 1, 'd'));
             std::u16string text = hostPath(folder);
             EXPECT_EQ(text.size(), 256u);
             win32test::RegistrySetValue(HKEY_CURRENT_USER, kBraced, kValueName, REG_SZ, bytesOf(text));
             return text;
         },
         0},
        {"a value one character too long counts as absent",
         [](LaunchBridge& t) {
             std::size_t rootLength = t.root_.string().size();
             // The launcher really exists in this folder, so the length of 257 alone must keep it
             // from starting.
             fs::path folder = t.installFolder(std::string(257 - rootLength - 1, 'e'));
             win32test::RegistrySetValue(HKEY_CURRENT_USER, kBraced, kValueName, REG_SZ, bytesOf(hostPath(folder)));
             return std::u16string();
         },
         1},
        {"an odd byte count: the text ends after the whole characters",
         [](LaunchBridge& t) {
             fs::path folder = t.installFolder("odd");
             std::vector<std::uint8_t> bytes = bytesOf(hostPath(folder));
             // Half a UTF-16 unit at the end, which must not become part of the path.
             bytes.push_back('x');
             win32test::RegistrySetValue(HKEY_LOCAL_MACHINE, kBraced, kValueName, REG_SZ, bytes);
             return hostPath(folder);
         },
         0},
        {"an expandable string is a string",
         [](LaunchBridge& t) {
             fs::path folder = t.installFolder("expand");
             // This value carries its terminator, which must not end up in the path either.
             std::vector<std::uint8_t> bytes = bytesOf(hostPath(folder) + std::u16string(1, u'\0'));
             win32test::RegistrySetValue(HKEY_LOCAL_MACHINE, kBraced, kValueName, REG_EXPAND_SZ, bytes);
             return hostPath(folder);
         },
         0},
        {"a number value is refused",
         [](LaunchBridge& t) {
             // The binary value spells out this folder, where a launcher waits, so only the type
             // of the value can keep it from being started.
             t.installFolder("dword");
             win32test::RegistrySetValue(HKEY_LOCAL_MACHINE, kBraced, kValueName, REG_DWORD, {0x2F, 0x00, 0x00, 0x00});
             win32test::RegistrySetValue(HKEY_CURRENT_USER, kBraceless, kValueName, REG_BINARY,
                                         bytesOf(hostPath(t.root_ / "dword")));
             return std::u16string();
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing may carry over between cases: some share folder names such as "user", and an old
        // record file there would be read as the new launcher's.
        win32test::RegistryClear();
        win32test::ClearStartedProcesses();
        fs::remove_all(root_);
        fs::create_directories(root_);
        std::u16string expectedFolder = c.setUp(*this);

        EXPECT_EQ(launchbridge_invoke(), c.result);

        std::vector<win32test::StartedProcess> started = win32test::StartedProcesses();
        if (expectedFolder.empty()) {
            EXPECT_TRUE(started.empty());
            continue;
        }
        std::u16string launcher = expectedFolder + u"\\Quintaria Launcher.exe";
        // Must be an ASSERT, since the next lines index the first entry. A failure here ends the
        // test with the remaining cases not run.
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].applicationName, launcher);
        EXPECT_EQ(started[0].commandLine, u"\"" + launcher + u"\" --open-source");
        // What the launcher itself received.
        std::string posixFolder = narrow(expectedFolder);
        std::replace(posixFolder.begin(), posixFolder.end(), '\\', '/');
        // The first recorded argument is the program path without the quotes of the command line
        // but still with backslashes; the quotes are what keeps a path with spaces in one piece.
        EXPECT_EQ(recordedArguments(posixFolder), (std::vector<std::string> {narrow(launcher), "--open-source"}));
    }
}

TEST_F(LaunchBridge, VersionAndProcessAttach)
{
    const char* version = launchbridge_get_version();
    EXPECT_STREQ(version, "1.0.2");
    // Compares pointers, not text: repeated calls must hand out the same storage.
    EXPECT_EQ(launchbridge_get_version(), version);

    HMODULE bridge = nullptr;
    // Finds the module through the address of one of its functions, so no file name is needed. The
    // unchanged-refcount flag means there is no reference to release afterwards.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&launchbridge_invoke), &bridge));
    std::vector<HMODULE> disabled = win32test::ThreadCallsDisabled();
    // The test itself does not turn thread notifications off for the bridge, so its handle can be
    // in this list only if the library did so.
    EXPECT_NE(std::find(disabled.begin(), disabled.end(), bridge), disabled.end());
    // Only the two functions and the entry are exported.
    EXPECT_NE(GetProcAddress(bridge, "launchbridge_invoke"), nullptr);
    EXPECT_NE(GetProcAddress(bridge, "launchbridge_get_version"), nullptr);
    // A mangled C++ name, looked up to show that internal functions stay hidden.
    EXPECT_EQ(GetProcAddress(bridge, "_ZN12LaunchBridge13StartLauncherEv"), nullptr);
}

} // namespace
