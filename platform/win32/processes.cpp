/*
 * Starts child processes, keeps a record of each start for tests, and lets callers wait for a
 * child and read its exit code. CreateProcessW splits the command line, spawns the program or
 * merely records it, and returns two handles that share one ProcessState. Waiting and exit code
 * queries both go through ProcessState::poll, which reaps the child without blocking and remembers
 * the result. The process state has its own mutex, while the record list and the record-only
 * switch share another.
 */
#include "kernel_object.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include <win32_test_controls.h>

extern char** environ;

// Processes start through posix_spawn. The command line is split into the
// program's arguments by the rules a Windows program's start-up code applies,
// so a caller's quoting reaches the program exactly as it would on Windows.

namespace win32 {
namespace {

// One started process, shared by its process and thread handles.
struct ProcessState {
    // Guards finished and exitCode once handles exist; poll locks it itself, so a caller must not
    // hold it when calling poll.
    std::mutex mutex;
    pid_t pid = -1; // -1: recorded only, finished with exit code 0
    bool finished = false;
    DWORD exitCode = 0;

    // Reaps the child when it has ended; true once it has.
    bool poll()
    {
        // Held across waitpid so that two threads cannot both try to reap the child; the loser
        // would get an error and overwrite the real exit code with 1.
        std::lock_guard lock(mutex);
        // Must come before waitpid: a recorded-only process has pid -1, which waitpid would take
        // to mean any child, and a reaped pid may be reused by the system.
        if (finished) {
            return true;
        }
        int status = 0;
        pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid) {
            finished = true;
            // A child ended by a signal has no exit status, so it reports 1.
            exitCode = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 1;
        } else if (result < 0 && errno != EINTR) {
            finished = true; // the child is gone (reaped elsewhere)
            exitCode = 1;
        }
        return finished;
    }
};

class ProcessObject final : public KernelObject {
public:
    explicit ProcessObject(std::shared_ptr<ProcessState> state) : KernelObject(Kind::Process), state(std::move(state)) {}
    // Shared ownership keeps the state alive until both the process and the thread object are
    // gone, in whichever order they are closed.
    std::shared_ptr<ProcessState> state;
};

// Guards recordOnly and started.
std::mutex recordMutex;
bool recordOnly = false;
std::vector<win32test::StartedProcess> started;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

} // namespace

// Polls about once a millisecond until the child has ended or the deadline passes. The object must
// be a ProcessObject, as the cast is unchecked. Polling comes before the time check, so a wait of
// 0 milliseconds still reports a child that has already ended.
DWORD waitProcess(KernelObject* object, DWORD milliseconds)
{
    auto& state = *static_cast<ProcessObject*>(object)->state;
    timespec deadline = monotonicDeadline(milliseconds);
    while (!state.poll()) {
        if (milliseconds != INFINITE) {
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
                return WAIT_TIMEOUT;
            }
        }
        timespec pause {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return WAIT_OBJECT_0;
}

void closeProcessHandle(KernelObject* object) { retireObject(object); }

} // namespace win32

namespace win32test {

// Always returns at least one element, the program name, which is empty for an empty line;
// CreateProcessW relies on this when it reads element 0.
std::vector<std::u16string> SplitCommandLine(const std::u16string& line)
{
    std::vector<std::u16string> arguments;
    std::size_t i = 0;
    const std::size_t n = line.size();
    // The program name: up to the closing quote, else up to a blank. No
    // backslash rules apply to it.
    std::u16string program;
    if (n > 0 && line[0] == u'"') {
        std::size_t close = line.find(u'"', 1);
        // For "a b" c the closing quote is at index 4, so 3 characters are taken and scanning
        // resumes at index 5.
        program = line.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
        i = close == std::u16string::npos ? n : close + 1;
    } else {
        while (i < n && !win32::isBlank(line[i])) {
            program += line[i++];
        }
    }
    arguments.push_back(program);
    while (true) {
        while (i < n && win32::isBlank(line[i])) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        std::u16string argument;
        bool quoted = false;
        // Blanks end an argument only outside quotes. Since the argument is stored even when
        // nothing was appended, a bare pair of quotes yields an empty argument.
        while (i < n && (quoted || !win32::isBlank(line[i]))) {
            char16_t c = line[i];
            if (c == u'\\') {
                std::size_t run = 0;
                while (i + run < n && line[i + run] == u'\\') {
                    ++run;
                }
                if (i + run < n && line[i + run] == u'"') {
                    // 2k backslashes before a quote give k and the quote
                    // delimits; 2k+1 give k and a literal quote.
                    argument.append(run / 2, u'\\');
                    if (run % 2 == 1) {
                        argument += u'"';
                        i += run + 1;
                    } else {
                        // Stops on the quote itself, so the next pass handles it as a delimiter:
                        // in a\\"b c" the two backslashes give one, then the quote opens and the
                        // result is a\b c.
                        i += run;
                    }
                } else {
                    // Backslashes not followed by a quote are literal, so C:\dir\x stays
                    // unchanged.
                    argument.append(run, u'\\');
                    i += run;
                }
            } else if (c == u'"') {
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    argument += u'"'; // a doubled quote inside quotes is one quote
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += c;
                ++i;
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

void SetProcessRecordOnly(bool value)
{
    std::lock_guard lock(win32::recordMutex);
    win32::recordOnly = value;
}

std::vector<StartedProcess> StartedProcesses()
{
    std::lock_guard lock(win32::recordMutex);
    return win32::started;
}

void ClearStartedProcesses()
{
    std::lock_guard lock(win32::recordMutex);
    win32::started.clear();
}

} // namespace win32test

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD, LPVOID, LPCWSTR currentDirectory, LPSTARTUPINFOW, LPPROCESS_INFORMATION information)
{
    if ((applicationName == nullptr && commandLine == nullptr) || information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    win32test::StartedProcess record;
    record.applicationName = applicationName != nullptr ? applicationName : u"";
    // Without a command line the application name becomes the whole line, quoted so that a name
    // with spaces remains one argument.
    record.commandLine = commandLine != nullptr ? commandLine : u"\"" + record.applicationName + u"\"";
    std::vector<std::u16string> wideArguments = win32test::SplitCommandLine(record.commandLine);
    for (const auto& argument : wideArguments) {
        record.arguments.push_back(win32::utf8FromWide(argument));
    }
    // The application name, when given, decides which file runs; the first argument still comes
    // from the command line, so the two may differ.
    std::string program = applicationName != nullptr ? win32::posixPathFromWide(applicationName)
                                                     : win32::posixPathFromWide(wideArguments[0].c_str());
    auto state = std::make_shared<win32::ProcessState>();
    bool onlyRecord = false;
    {
        std::lock_guard lock(win32::recordMutex);
        onlyRecord = win32::recordOnly;
    }
    if (onlyRecord) {
        // Marked finished before any handle exists, so waits return at once and the exit code
        // reads 0.
        state->finished = true;
    } else {
        std::vector<char*> argv;
        for (auto& argument : record.arguments) {
            // These pointers refer into record.arguments, which must not change until posix_spawn
            // has returned.
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string folder = currentDirectory != nullptr ? win32::posixPathFromWide(currentDirectory) : std::string();
        if (!folder.empty()) {
            // Changes the folder in the child alone; the calling process keeps its current
            // directory.
            posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        }
        pid_t pid = -1;
        int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0 || program.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        state->pid = pid;
        record.spawned = true;
    }
    {
        std::lock_guard lock(win32::recordMutex);
        // A failed spawn has already returned, so it leaves no record and does not touch the
        // caller's information structure.
        win32::started.push_back(record);
    }
    // Two separate objects, because the caller closes each handle on its own.
    information->hProcess = new win32::ProcessObject(state);
    information->hThread = new win32::ProcessObject(state);
    // A recorded-only process has no pid and reports id 0.
    information->dwProcessId = static_cast<DWORD>(state->pid < 0 ? 0 : state->pid);
    information->dwThreadId = information->dwProcessId;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    auto* object = static_cast<win32::ProcessObject*>(win32::objectFromHandle(process, win32::KernelObject::Kind::Process));
    if (object == nullptr || exitCode == nullptr) {
        return FALSE;
    }
    // Polling first gives a fresh answer without a prior wait. It has to finish before the lock
    // below is taken, since the mutex is not recursive.
    bool finished = object->state->poll();
    std::lock_guard lock(object->state->mutex);
    *exitCode = finished ? object->state->exitCode : STILL_ACTIVE;
    return TRUE;
}
