/*
 * Tests command-line splitting, process creation and the recording of shell and cursor calls.
 * Arguments are quoted by quoteArgument, joined into one line, split again on the way to a real
 * helper program and compared with what that program wrote down. The win32test records are shared
 * by the whole program, so each test clears those it reads before making its calls.
 */
#include <windows.h>
#include <win32_test_controls.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Besides widening, this turns every '/' into a backslash, so it suits paths and not general text.
std::u16string wide(const std::string& text)
{
    std::u16string out;
    for (char c : text) {
        out += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return out;
}

// Quotes one argument so the Windows rules read it back unchanged.
std::u16string quoteArgument(const std::u16string& argument)
{
    // An empty argument must go through the quoting below, or it would vanish between two spaces.
    if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string::npos) {
        return argument;
    }
    std::u16string out = u"\"";
    std::size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes matter just before a quote. Two of them and a quote, as in a\\"b, become
        // five and a quote: four read back as two backslashes, and the fifth makes the quote
        // literal. Before other characters they are copied unchanged.
        out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows these, so they are doubled; otherwise an argument such as "a b\"
    // would turn that quote into text and run into the next argument.
    out.append(backslashes * 2, u'\\');
    return out + u"\"";
}

TEST(Win32Processes, CommandLinesSplitByTheWindowsRules)
{
    // An even run of backslashes before a quote is halved and the quote opens or closes a quoted
    // part; an odd run also leaves a literal quote. So four and a quote give two backslashes and
    // start quoting, while three and a quote give one backslash and a quote character. Inside a
    // quoted part, a doubled quote yields one quote and quoting goes on, which is why the spaces
    // in the seventh case do not split.
    struct Case {
        std::u16string line;
        std::vector<std::u16string> arguments;
    } cases[] = {
        {u"prog a b  c", {u"prog", u"a", u"b", u"c"}},
        {u"\"C:\\Program Files\\L.exe\" --open-source", {u"C:\\Program Files\\L.exe", u"--open-source"}},
        {u"p \"abc\" d e", {u"p", u"abc", u"d", u"e"}},
        {u"p a\\\\\\b d\"e f\"g h", {u"p", u"a\\\\\\b", u"de fg", u"h"}},
        {u"p a\\\\\\\"b c d", {u"p", u"a\\\"b", u"c", u"d"}},
        {u"p a\\\\\\\\\"b c\" d e", {u"p", u"a\\\\b c", u"d", u"e"}},
        {u"p a\"b\"\" c d", {u"p", u"ab\" c d"}},
        {u"p \"\" x", {u"p", u"", u"x"}},
        {u"\"pro\\\"g x", {u"pro\\", u"g", u"x"}}, // no backslash rule in the program name
        {u"p   ", {u"p"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win32test::SplitCommandLine(c.line), c.arguments) << std::string(c.line.begin(), c.line.end());
    }
}

TEST(Win32Processes, StartedProgramReceivesExactlyItsArguments)
{
    std::filesystem::path out = std::filesystem::temp_directory_path() / ("win32_argv_" + std::to_string(::getpid()));
    // Covers spaces, quotes, a trailing backslash, backslashes before a quote, an empty argument,
    // a tab and a non-ASCII letter.
    std::vector<std::u16string> arguments = {
        u"--open-source", u"with space", u"he said \"hi\"", u"C:\\dir\\", u"a\\\\\"b", u"", u"tab\there", u"caf\u00e9"};
    std::u16string program = wide(QNT_ARGV_DUMP);
    // The helper is a POSIX program: its output path keeps '/'.
    std::string outPath = out.string();
    std::u16string outArgument(outPath.begin(), outPath.end());
    // The helper takes its output file as the first argument; the expected list below holds
    // neither that path nor the program name.
    std::u16string line = quoteArgument(program) + u" " + quoteArgument(outArgument);
    for (const auto& argument : arguments) {
        line += u" " + quoteArgument(argument);
    }
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information {};
    win32test::ClearStartedProcesses();
    // The command line is passed as a writable buffer, as CreateProcessW requires.
    ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &information));
    // The wait must come first: until the helper ends, its exit code is not final and its output
    // may be incomplete.
    ASSERT_EQ(WaitForSingleObject(information.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(information.hProcess, &code));
    EXPECT_EQ(code, 7u);
    // The caller owns both the thread and the process handle and closes each.
    EXPECT_TRUE(CloseHandle(information.hThread));
    EXPECT_TRUE(CloseHandle(information.hProcess));

    std::ifstream in(out, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(out);
    std::vector<std::string> received;
    std::size_t start = 0;
    for (std::size_t i = 0; i < content.size(); ++i) {
        // Each argument ends with a zero byte, so two zeros in a row give an empty string instead
        // of losing the empty argument.
        if (content[i] == 0) {
            received.push_back(content.substr(start, i - start));
            start = i + 1;
        }
    }
    std::vector<std::string> expected = {"--open-source", "with space", "he said \"hi\"", "C:\\dir\\", "a\\\\\"b", "",
                                         "tab\there", "caf\xC3\xA9"};
    EXPECT_EQ(received, expected);
    auto started = win32test::StartedProcesses();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].spawned);
    EXPECT_EQ(started[0].commandLine, line);
}

TEST(Win32Processes, RecordOnlyModeStartsNothingAndMissingProgramsFail)
{
    win32test::ClearStartedProcesses();
    // This setting outlasts the call, so it is switched off again below; the failing start at the
    // end depends on real starting.
    win32test::SetProcessRecordOnly(true);
    std::u16string line = u"\"C:\\Launcher Folder\\Quintaria Launcher.exe\" --open-source";
    STARTUPINFOW startup {};
    PROCESS_INFORMATION information {};
    ASSERT_TRUE(CreateProcessW(u"C:\\Launcher Folder\\Quintaria Launcher.exe", line.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &information));
    // Nothing runs, yet the handle counts as a finished process, so even a wait of 0 succeeds.
    EXPECT_EQ(WaitForSingleObject(information.hProcess, 0), WAIT_OBJECT_0);
    CloseHandle(information.hProcess);
    CloseHandle(information.hThread);
    win32test::SetProcessRecordOnly(false);
    auto started = win32test::StartedProcesses();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_FALSE(started[0].spawned);
    EXPECT_EQ(started[0].applicationName, u"C:\\Launcher Folder\\Quintaria Launcher.exe");
    EXPECT_EQ(started[0].arguments, (std::vector<std::string> {"C:\\Launcher Folder\\Quintaria Launcher.exe", "--open-source"}));

    std::u16string missing = u"\\no\\such\\program";
    EXPECT_FALSE(CreateProcessW(missing.c_str(), missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                &information));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Still the one entry from before: a failed start is not recorded.
    EXPECT_EQ(win32test::StartedProcesses().size(), 1u);
}

TEST(Win32Shell, ShellVerbsAndCursorsAreRecorded)
{
    win32test::ClearShellCalls();
    win32test::ClearCursorsSet();
    HINSTANCE result = ShellExecuteW(nullptr, u"open", u"https://example.invalid/", nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success by a value above 32; the handle is not a real instance.
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(result), 32u);
    auto calls = win32test::ShellCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, u"open");
    EXPECT_EQ(calls[0].file, u"https://example.invalid/");
    EXPECT_EQ(calls[0].parameters, u"");
    EXPECT_EQ(calls[0].showCommand, 1);

    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    ASSERT_NE(wait, nullptr);
    HCURSOR previous = SetCursor(wait);
    // SetCursor returns the cursor it replaces, so putting the old one back must yield the wait
    // cursor.
    EXPECT_EQ(SetCursor(previous), wait);
    // 32514 is the resource number of IDC_WAIT; the second entry is the restored cursor, whatever
    // it was.
    EXPECT_EQ(win32test::CursorsSet(), (std::vector<std::uintptr_t> {32514, reinterpret_cast<std::uintptr_t>(previous)}));
}

} // namespace
