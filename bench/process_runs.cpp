/*
 * Starts a command as a child process, collects its output through a pipe and turns repeated runs
 * into comparable figures. runPairs calls runProcess twice per pair and files the results by
 * command, while spreadOf condenses a list of numbers. A run that cannot be started or reaped, or
 * ends badly, has ok false, which makes runPairs stop.
 */
#include "bench/process_runs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace Bench {

namespace {

double secondsOf(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; }

} // namespace

ProcessRun runProcess(const std::vector<std::string>& command)
{
    ProcessRun run;
    if (command.empty()) {
        return run;
    }
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    if (pipe(pipeEnds) != 0) {
        return run;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return run;
    }
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execvp(argv[0], argv.data());
        // _exit leaves alone the stdio buffers copied from the parent, which exit would flush a
        // second time. Status 127 keeps ok false.
        _exit(127);
    }
    // End of file comes only when no write end is open, so keeping this one would block the read
    // loop forever.
    close(pipeEnds[1]);
    char buffer[4096];
    // Draining comes before waiting: a child that fills the pipe would block in write and never
    // exit.
    for (ssize_t got = 0; (got = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) {
            run.output.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) {
        return run;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.userSeconds = secondsOf(usage.ru_utime);
    run.systemSeconds = secondsOf(usage.ru_stime);
    run.peakBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024; // kilobytes on Linux
    run.minorFaults = static_cast<std::uint64_t>(usage.ru_minflt);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

Spread spreadOf(std::vector<double> values)
{
    Spread spread;
    if (values.empty()) {
        return spread;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Sorted 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5; sorted 1, 2, 9 gives 2.
    spread.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    spread.low = values.front();
    spread.high = values.back();
    return spread;
}

bool runPairs(const std::vector<std::string>& first, const std::vector<std::string>& second, int pairs,
              PairedRuns& out)
{
    out = {};
    for (int pair = 0; pair < pairs; ++pair) {
        const bool firstLeads = pair % 2 == 0;
        ProcessRun a = runProcess(firstLeads ? first : second);
        ProcessRun b = runProcess(firstLeads ? second : first);
        if (!a.ok || !b.ok) {
            return false;
        }
        // In odd pairs second ran first, so a and b are swapped back. Index i of both lists then
        // belongs to one pair, as pairRatios needs.
        out.first.push_back(firstLeads ? a : b);
        out.second.push_back(firstLeads ? b : a);
    }
    return true;
}

} // namespace Bench
