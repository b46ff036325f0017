#include "bench/process_runs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        return run;
    }
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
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
        out.first.push_back(firstLeads ? a : b);
        out.second.push_back(firstLeads ? b : a);
    }
    return true;
}

} // namespace Bench
