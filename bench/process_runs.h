// Whole-process measurements for the benchmarks that compare our programs
// with outside tools: each run is a fork and exec, timed on the monotonic
// clock, with the child's peak resident memory and page faults from wait4.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Bench {

struct ProcessRun {
    double seconds = 0;       // wall time from fork to reaping
    double userSeconds = 0;
    double systemSeconds = 0;
    std::uint64_t peakBytes = 0; // the child's peak resident set
    std::uint64_t minorFaults = 0;
    bool ok = false;          // exited with status 0
    std::string output;       // what it wrote to its standard output
};

// Runs the command (argv[0] looked up on PATH), keeping its output.
ProcessRun runProcess(const std::vector<std::string>& command);

// Median and spread of a set of figures.
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};
Spread spreadOf(std::vector<double> values);

// Runs the two commands in alternating pairs (AB, BA, AB, ...), so drift of
// the machine hits both alike. Empty when a run fails.
struct PairedRuns {
    std::vector<ProcessRun> first;
    std::vector<ProcessRun> second;
};
bool runPairs(const std::vector<std::string>& first, const std::vector<std::string>& second, int pairs,
              PairedRuns& out);

// first / second per pair, for one figure of the runs.
template <class Figure>
Spread pairRatios(const PairedRuns& runs, Figure figure)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < runs.first.size(); ++i) {
        ratios.push_back(figure(runs.first[i]) / figure(runs.second[i]));
    }
    return spreadOf(std::move(ratios));
}

} // namespace Bench
