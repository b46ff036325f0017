// Measures the package walk, the package description open, the description
// parse and the link against outside anchors, side by side in one run:
//   anchor_tool make-files FOLDER MEGABYTES [stored|compressible]
//                                             the files of a large package
//   anchor_tool walk PACKAGE                  one walk through the flat interface
//   anchor_tool open PACKAGE                  one open into a package description
//   anchor_tool make-construct-files FOLDER   the 4 MB assembly and its XML
//   anchor_tool construct ASSEMBLY XML        one description constructor, timed
//   anchor_tool bare-parse XML                one bare parse of the XML, timed
//   anchor_tool compare STORED STORED_BYTES COMPRESSIBLE COMPRESSIBLE_BYTES [PAIRS] [ROUNDS]
//   anchor_tool parse ROUNDS | link ROUNDS   one in-process comparison alone
//   anchor_tool smoke                         every step once on small inputs
// compare runs walk and open on both packages (stored texture data, and
// data LZMA2 packs) against `7zz t -mmt1` in alternating pairs of whole
// processes, the description constructor with a 4 MB assembly against a
// bare parse of its XML in alternating pairs of fresh processes (cold), and
// the parse and link in alternating rounds in process.
#include "bench/bench_package.h"
#include "bench/process_runs.h"
#include "framework/base/text_conversion.h"
#include "framework/model/package_desc.h"
#include "framework/model/pixel_format_policy.h"
#include "linker/linker.h"
#include "tests/kit/qntar_writer.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Shared by the open, the cold constructor and the in-process parse, so the three load their
// descriptions under the same policy and their figures stay comparable.
constexpr Korvane::PixelFormatPolicy kLoadPolicy {0x60F, 0};
// Inputs asked for in the in-process parse comparison; the cold constructor's description is made
// with 80 instead.
constexpr int kDescriptionInputs = 120;

// ---- the measured processes ----

struct WalkCounts {
    std::uint64_t assemblies = 0;
    std::uint64_t resources = 0;
    // Sum of the assembly and resource sizes handed to the callbacks, plus the length of each
    // description text without its terminator.
    std::uint64_t bytes = 0;
};

// Recovers the counters from the session's user pointer. The pointer is dereferenced unchecked by
// the callbacks, so walkPackage must set it before it adds a file.
WalkCounts* countsOf(LinkSession* session)
{
    void* user = nullptr;
    linkSessionGetUserData(session, &user);
    return static_cast<WalkCounts*>(user);
}

// Takes the size as reported and never reads the content, so the counting itself adds next to
// nothing to the measured walk.
bool countAssembly(LinkSession* session, const char16_t*, const void*, std::uint64_t size)
{
    ++countsOf(session)->assemblies;
    countsOf(session)->bytes += size;
    return true;
}

bool countResource(LinkSession* session, const char16_t*, const void*, std::uint64_t size)
{
    ++countsOf(session)->resources;
    countsOf(session)->bytes += size;
    return true;
}

// A description comes as text without a size, so its length is found by scanning to the
// terminator; this callback therefore reads the whole text once.
bool countDescription(LinkSession* session, const char16_t*, const char* text)
{
    countsOf(session)->bytes += std::strlen(text);
    return true;
}

// The package walk a package load starts with, through the flat interface.
bool walkPackage(const char* path, WalkCounts& counts)
{
    LinkerSetup* setup = nullptr;
    LinkSession* session = nullptr;
    if (linkerSetupCreate(&setup, 0x10003, 0) != LinkResult::kOk) {
        return false;
    }
    // The callbacks go on the setup before the session is created from it.
    linkerSetupSetCallback(setup, LINKER_CB_DESCRIPTION, &countDescription);
    linkerSetupSetCallback(setup, LINKER_CB_ASSEMBLY, &countAssembly);
    linkerSetupSetCallback(setup, LINKER_CB_RESOURCE_PATH, &countResource);
    bool ok = linkSessionCreate(&session, setup) == LinkResult::kOk;
    if (ok) {
        // Must come before the add: the callbacks run during linkSessionAddFile and write through
        // this pointer. The counters belong to the caller and have to outlive the session.
        linkSessionSetUserData(session, &counts);
        // A file that is accepted but holds no assembly counts as a failed walk. The test looks at
        // the running total, so the caller has to pass counters that start at zero.
        ok = linkSessionAddFile(session, path) == LinkResult::kOk && counts.assemblies != 0;
        linkSessionDestroy(session);
    }
    // Reached on both paths, whether or not the session could be created; the session, where there
    // is one, has already been destroyed by then.
    linkerSetupDestroy(setup);
    return ok;
}

// The size of a file in bytes (0 when it cannot be read).
std::uint64_t fileSize(const char* path)
{
    // The struct keyword is needed because stat also names the function called on the next line.
    struct stat status {};
    return stat(path, &status) == 0 && status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// A package load: the file opened into a package description, walked from
// disk as the description reads it.
std::size_t openPackage(const char* path)
{
    // Kept in a named variable so that the buffer behind c_str() lives until the constructor below
    // has finished with it.
    const Korvane::WideText widePath = Korvane::Details::utf8ToWide(path);
    Korvane::PackageDesc package(widePath.c_str(), kLoadPolicy);
    return package.graphDescs().size();
}

// In-process rounds are timed in this process's processor time (user and
// system, page faults included), so other work on the machine skews them
// less than it skews wall time.
double processSeconds()
{
    timespec now {};
    // This clock adds up the time of all threads of the process, so work spread over threads costs
    // its sum, and time spent waiting costs nothing.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Seconds and nanoseconds joined into one number: 2 s and 500,000,000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The count runs from the start of the process, so one reading means little; callers take one
// before and one after a step and subtract.
std::uint64_t minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_minflt);
}

// The inputs of the cold constructor measurement: a 4 MB assembly and the
// description of its 24 graphs.
constexpr int kConstructGraphs = 24;

// Writes them into the folder.
void writeConstructFiles(const std::string& folder, std::string& assemblyPath, std::string& xmlPath,
                         std::uint64_t& assemblyBytes, std::uint64_t& xmlBytes)
{
    assemblyPath = folder + "/assembly.qntasm";
    xmlPath = folder + "/description.xml";
    // The assembly and the description must be made for the same number of graphs, since
    // construct() checks the graph count it gets against kConstructGraphs.
    const TestKit::Bytes assembly = Bench::makeAssembly(4660, kConstructGraphs, 8000, 512, 99);
    const std::string xml = Bench::makeDescription(kConstructGraphs, 80);
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete before another process opens it.
    std::ofstream(assemblyPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(assembly.data()), static_cast<std::streamsize>(assembly.size()));
    std::ofstream(xmlPath, std::ios::binary).write(xml.data(), static_cast<std::streamsize>(xml.size()));
    assemblyBytes = assembly.size();
    xmlBytes = xml.size();
}

bool readWhole(const char* path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    out.resize(static_cast<std::size_t>(fileSize(path)));
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    return in.gcount() == static_cast<std::streamsize>(out.size());
}

// One description constructor from stored assembly bytes and text read from
// files, in a fresh process: prints its seconds of processor time (page
// faults included; the destruction after it is not timed, nor is a bare
// parse's) and its minor page faults.
int construct(const char* assemblyPath, const char* xmlPath)
{
    std::string assembly, xml;
    if (!readWhole(assemblyPath, assembly) || !readWhole(xmlPath, xml)) {
        return 1;
    }
    // Both inputs are already in memory here, so reading the files is in neither figure. The fault
    // readings enclose the clock readings, which keeps the printing out of both.
    const std::uint64_t faults = minorFaults();
    const double start = processSeconds();
    // Held by pointer so that the object outlives the second clock reading; its allocation is part
    // of the timed step.
    auto package = std::make_unique<Korvane::PackageDesc>(assembly.data(), assembly.size(), xml.c_str(), kLoadPolicy);
    const double seconds = processSeconds() - start;
    // compareConstruct reads this line back as two numbers, seconds first and then faults, parted
    // by white space. Keep that order and print nothing ahead of it.
    std::printf("%.9f %llu\n", seconds, static_cast<unsigned long long>(minorFaults() - faults));
    // The expected count is fixed at 24, so this command succeeds just for a description with as
    // many graphs as writeConstructFiles makes.
    return package->graphDescs().size() == static_cast<std::size_t>(kConstructGraphs) ? 0 : 1;
}

int bareParse(const char* xmlPath)
{
    std::string xml;
    if (!readWhole(xmlPath, xml)) {
        return 1;
    }
    // The document is created before the readings start, so they cover the parse and not the setup
    // of the empty object.
    auto document = std::make_unique<TiXmlDocument>();
    const std::uint64_t faults = minorFaults();
    const double start = processSeconds();
    document->Parse(xml.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    const double seconds = processSeconds() - start;
    std::printf("%.9f %llu\n", seconds, static_cast<unsigned long long>(minorFaults() - faults));
    // The outcome is taken from the document's error state after the figures are printed, so a
    // failed parse still prints a line but exits with 1.
    return document->Error() ? 1 : 0;
}

// ---- in-process rounds ----

double secondsOf(const std::function<void()>& work)
{
    const double start = processSeconds();
    work();
    return processSeconds() - start;
}

// Our description parse against a bare parse of the same text by the XML
// library, in alternating rounds; answers ours / bare per round.
Bench::Spread compareParse(const std::string& description, int graphs, int rounds, double& oursSeconds,
                           double& bareSeconds)
{
    const TestKit::Bytes assembly = Bench::makeAssembly(4660, graphs, 1, 16, 7);
    // One timing covers five runs, which lifts it further above the clock's resolution; the
    // per-run times are divided back out below.
    constexpr int kRepeats = 5;
    // The package is destroyed at the end of each pass, so here, unlike in construct(),
    // destruction is timed. The bare lambda destroys its document inside the loop too, which keeps
    // the two sides alike.
    auto ours = [&] {
        for (int i = 0; i < kRepeats; ++i) {
            Korvane::PackageDesc package(assembly.data(), assembly.size(), description.c_str(), kLoadPolicy);
            // Guards against a fast but useless result: a description that yields the wrong number
            // of graphs ends the whole process instead of entering the figures.
            if (package.graphDescs().size() != static_cast<std::size_t>(graphs)) {
                std::fprintf(stderr, "the description did not parse\n");
                std::exit(1);
            }
        }
    };
    auto bare = [&] {
        for (int i = 0; i < kRepeats; ++i) {
            TiXmlDocument document;
            document.Parse(description.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
            if (document.Error()) {
                std::exit(1);
            }
        }
    };
    std::vector<double> ratios, oursTimes, bareTimes;
    for (int round = 0; round < rounds; ++round) {
        double a = 0;
        double b = 0;
        // Even rounds run ours first and odd rounds the bare parse first, so an advantage of going
        // second, such as warm caches, does not always fall to the same side.
        if (round % 2 == 0) {
            a = secondsOf(ours);
            b = secondsOf(bare);
        } else {
            b = secondsOf(bare);
            a = secondsOf(ours);
        }
        // The repeat count cancels out in the ratio. With a = 10 ms and b = 8 ms the ratio is
        // 1.25, while the times kept per run are 2 ms and 1.6 ms.
        ratios.push_back(a / b);
        oursTimes.push_back(a / kRepeats);
        bareTimes.push_back(b / kRepeats);
    }
    // These medians are for display. The returned spread comes from the ratios of single rounds,
    // so its median need not equal the quotient of the two times.
    oursSeconds = Bench::spreadOf(oursTimes).median;
    bareSeconds = Bench::spreadOf(bareTimes).median;
    return Bench::spreadOf(ratios);
}

struct LinkCase {
    const char* name;
    std::uint32_t graphs;
    std::uint32_t nodesPerGraph;
};

// Results of one case. The first build is kept apart from the relinks because it happens once,
// when the runner is made, and is not in secondsPerNode.
struct LinkFigures {
    Bench::Spread secondsPerNode;
    double firstBuildSeconds = 0;
    double relinkFaults = 0; // minor page faults of one relink, median
    std::uint64_t nodes = 0;
};

// Keeps one session alive across many links, so that each step after the first is a relink of a
// package the session has already built. It owns the setup and the session.
class LinkRunner {
public:
    explicit LinkRunner(const LinkCase& shape) : package_(Bench::makeLinkPackage(shape.graphs, shape.nodesPerGraph))
    {
        linkerSetupCreate(&setup_, 0x10003, 27);
        linkSessionCreate(&session_, setup_);
        // The session has to exist before the first step. Doing that step here keeps the cost of
        // the initial build out of the later rounds.
        firstBuildSeconds = secondsOf([this] { step(); });
    }
    ~LinkRunner()
    {
        // Released in the reverse order of creation, the session before the setup it was made
        // from.
        linkSessionDestroy(session_);
        linkerSetupDestroy(setup_);
    }
    // A copy would hold the same raw handles and destroy them a second time, so copying is ruled
    // out. This also rules out moving, and runners are therefore kept behind unique_ptr.
    LinkRunner(const LinkRunner&) = delete;
    LinkRunner& operator=(const LinkRunner&) = delete;

    // One relink after one change: the derived output's size.
    void step()
    {
        std::uint64_t binaryBytes = 0;
        // Flips between two sizes so that each link differs from the one before: starting from
        // 512, the steps ask for 256, 512, 256 and so on. A constant size would leave nothing
        // changed to relink.
        derivedSize_ = derivedSize_ == 512 ? 256 : 512;
        if (!Bench::relink(session_, package_, derivedSize_, previousMap_, binaryBytes)) {
            std::fprintf(stderr, "the link failed\n");
            std::exit(1);
        }
    }
    std::uint64_t nodes() const { return package_.nodes; }

    double firstBuildSeconds = 0;

private:
    Bench::LinkPackage package_;
    LinkerSetup* setup_ = nullptr;
    LinkSession* session_ = nullptr;
    const void* previousMap_ = nullptr;
    std::uint32_t derivedSize_ = 512;
};

std::vector<LinkFigures> compareLinks(const std::vector<LinkCase>& cases, int rounds)
{
    std::vector<std::unique_ptr<LinkRunner>> runners;
    for (const LinkCase& shape : cases) {
        // All runners are built before the first round, so the first builds are over and all
        // sessions are in memory together while the relinks are timed.
        runners.push_back(std::make_unique<LinkRunner>(shape));
    }
    // Filled by case index and not by running order, so the samples of a case stay together
    // although the order alternates.
    std::vector<std::vector<double>> perNode(cases.size()), faults(cases.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < runners.size(); ++k) {
            // Alternate the order of the cases from round to round.
            const std::size_t i = round % 2 == 0 ? k : runners.size() - 1 - k;
            // The repeat count below aims at about 20,000 nodes per timing: 1,000 nodes give 20
            // relinks, 10,000 give 2, and 100,000 divide to 0 and are raised to 1.
            LinkRunner& runner = *runners[i];
            // Enough relinks for a measurable time at the small sizes.
            const int repeats = static_cast<int>(std::max<std::uint64_t>(1, 20000 / runner.nodes()));
            const std::uint64_t faultsBefore = minorFaults();
            const double seconds = secondsOf([&] {
                for (int r = 0; r < repeats; ++r) {
                    runner.step();
                }
            });
            // Divided by the relinks and then by the nodes: 2 ms for 20 relinks of 1,000 nodes is
            // 100 ns per node.
            perNode[i].push_back(seconds / repeats / static_cast<double>(runner.nodes()));
            // Divided as a floating-point number, so an average below one fault per relink is not
            // rounded down to zero.
            faults[i].push_back(static_cast<double>(minorFaults() - faultsBefore) / repeats);
        }
    }
    std::vector<LinkFigures> figures(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        figures[i].secondsPerNode = Bench::spreadOf(perNode[i]);
        figures[i].relinkFaults = Bench::spreadOf(faults[i]).median;
        figures[i].firstBuildSeconds = runners[i]->firstBuildSeconds;
        figures[i].nodes = runners[i]->nodes();
    }
    return figures;
}

// ---- reports ----

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

// The goal is mere text here; the caller works out whether it is met. A changed limit has to be
// changed in both arguments, or the report contradicts itself.
void reportRatio(const char* what, const char* anchor, const Bench::Spread& ratio, const char* goal, bool met,
                 const std::string& detail)
{
    std::printf("%-34s %5.2fx %-16s (spread %.2fx..%.2fx; %s)  goal %s: %s\n", what, ratio.median, anchor,
                ratio.low, ratio.high, detail.c_str(), goal, verdict(met));
}

// Three doubles are always passed, and snprintf ignores those the pattern does not use. Patterns
// may therefore hold up to three floating-point conversions and no %d or %s. Text beyond 255
// characters is cut off.
std::string format(const char* pattern, double a, double b = 0, double c = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// Declared ahead because compare() calls both and stands before their definitions.
void reportParse(int rounds);
void reportLinks(int rounds);

// Walk, open and the open's peak on one package against 7zz.
bool comparePackage(const std::string& self, const char* kind, const char* package, double uncompressed, int pairs)
{
    // 7zz's t command unpacks and checks the archive without writing files, and -mmt1 holds it to
    // one thread.
    const std::vector<std::string> anchor = {"7zz", "t", "-mmt1", package};
    std::printf("%s package %s: %.1f MB, %.1f MB uncompressed\n", kind, package,
                static_cast<double>(fileSize(package)) / 1e6, uncompressed / 1e6);

    auto wall = [](const Bench::ProcessRun& run) { return run.seconds; };
    // Takes one of the small accessors below as its figure, so wall time, processor time, peak and
    // faults share the same median code.
    auto median = [](const std::vector<Bench::ProcessRun>& runs, auto figure) {
        std::vector<double> values;
        for (const Bench::ProcessRun& run : runs) {
            values.push_back(figure(run));
        }
        return Bench::spreadOf(values).median;
    };
    auto cpu = [](const Bench::ProcessRun& run) { return run.userSeconds + run.systemSeconds; };
    auto system = [](const Bench::ProcessRun& run) { return run.systemSeconds; };
    auto peak = [](const Bench::ProcessRun& run) { return static_cast<double>(run.peakBytes); };
    auto faults = [](const Bench::ProcessRun& run) { return static_cast<double>(run.minorFaults); };

    Bench::PairedRuns walk;
    // Our runs end up in first and the 7zz runs in second; the ratios and the "ours vs anchor"
    // details below rely on that order.
    if (!Bench::runPairs({self, "walk", package}, anchor, pairs, walk)) {
        std::fprintf(stderr, "a walk or 7zz run failed\n");
        return false;
    }
    // The goal is judged on the median of the per-pair ratios, so a slow spell of the machine that
    // hits both halves of a pair largely cancels out. The separate medians serve as detail.
    const Bench::Spread walkRatio = Bench::pairRatios(walk, wall);
    reportRatio((std::string("walk, ") + kind).c_str(), "of 7zz t -mmt1", walkRatio, "<= 1.10x",
                walkRatio.median <= 1.10,
                format("%.3f s vs %.3f s", median(walk.first, wall), median(walk.second, wall)) +
                    format(", CPU %.3f s vs %.3f s", median(walk.first, cpu), median(walk.second, cpu)) +
                    format(", system %.3f s vs %.3f s", median(walk.first, system), median(walk.second, system)) +
                    format(", minor faults %.0f vs %.0f", median(walk.first, faults), median(walk.second, faults)));

    // The open gets its own 7zz runs instead of reusing those of the walk, so each ratio compares
    // processes that ran next to each other.
    Bench::PairedRuns open;
    if (!Bench::runPairs({self, "open", package}, anchor, pairs, open)) {
        std::fprintf(stderr, "an open or 7zz run failed\n");
        return false;
    }
    const Bench::Spread openRatio = Bench::pairRatios(open, wall);
    reportRatio((std::string("open, ") + kind).c_str(), "of 7zz t -mmt1", openRatio, "<= 1.15x",
                openRatio.median <= 1.15,
                format("%.3f s vs %.3f s", median(open.first, wall), median(open.second, wall)) +
                    format(", CPU %.3f s vs %.3f s", median(open.first, cpu), median(open.second, cpu)));
    // Peak memory is measured against the uncompressed size given by the caller, not against 7zz:
    // a peak of 1,200 MB for 1,000 MB of data is 1.20x and meets the goal.
    const double openPeak = median(open.first, peak);
    const double peakRatio = openPeak / uncompressed;
    std::printf("%-34s %5.2fx %-16s (%.1f MB; 7zz t -mmt1 peaks at %.1f MB)  goal <= 1.25x: %s\n",
                (std::string("peak memory of the open, ") + kind).c_str(), peakRatio, "of uncompressed",
                openPeak / 1e6, median(open.second, peak) / 1e6, verdict(peakRatio <= 1.25));
    // True means that the runs succeeded; a missed goal is printed but does not turn the result
    // into a failure.
    return true;
}

// The description constructor with a 4 MB stored assembly against a bare
// parse of its XML, each in a fresh process (cold memory), in alternating
// pairs; each process times only its own step.
bool compareConstruct(const std::string& self, int pairs)
{
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // picked.
    char folder[] = "/tmp/anchor_tool_construct_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return false;
    }
    std::string assemblyPath, xmlPath;
    std::uint64_t assemblyBytes = 0, xmlBytes = 0;
    writeConstructFiles(folder, assemblyPath, xmlPath, assemblyBytes, xmlBytes);
    Bench::PairedRuns runs;
    // Three times the pairs used for the packages, so the default of 7 becomes 21. Both commands
    // read the same XML file.
    const bool ok = Bench::runPairs({self, "construct", assemblyPath, xmlPath}, {self, "bare-parse", xmlPath},
                                    pairs * 3, runs);
    // Cleaned up before the result is looked at, so failed runs leave no files behind. The files
    // go first because rmdir refuses a folder that is not empty.
    unlink(assemblyPath.c_str());
    unlink(xmlPath.c_str());
    rmdir(folder);
    if (!ok) {
        std::fprintf(stderr, "a constructor or bare parse run failed\n");
        return false;
    }
    // Each run prints its seconds, then its minor faults.
    auto reported = [](const Bench::ProcessRun& run) { return std::strtod(run.output.c_str(), nullptr); };
    // The first strtod serves to find where the seconds end; the second starts there and skips the
    // space. From "0.0123 950" it returns 950.
    auto faults = [](const Bench::ProcessRun& run) {
        char* after = nullptr;
        std::strtod(run.output.c_str(), &after);
        return std::strtod(after, nullptr);
    };
    // Uses the seconds each process printed and not its wall time, which would also count process
    // start and file reading.
    const Bench::Spread ratio = Bench::pairRatios(runs, reported);
    std::vector<double> ours, bare, oursFaults, bareFaults;
    for (std::size_t i = 0; i < runs.first.size(); ++i) {
        ours.push_back(reported(runs.first[i]));
        bare.push_back(reported(runs.second[i]));
        oursFaults.push_back(faults(runs.first[i]));
        bareFaults.push_back(faults(runs.second[i]));
    }
    reportRatio("description constructor, cold", "of bare parse", ratio, "<= 1.3x", ratio.median <= 1.3,
                format("%.2f ms vs %.2f ms", Bench::spreadOf(ours).median * 1e3, Bench::spreadOf(bare).median * 1e3) +
                    format(", minor faults %.0f vs %.0f", Bench::spreadOf(oursFaults).median,
                           Bench::spreadOf(bareFaults).median) +
                    format(", %.1f MB assembly, %.0f KB XML", static_cast<double>(assemblyBytes) / 1e6,
                           static_cast<double>(xmlBytes) / 1e3));
    return true;
}

// The separate processes come first and the in-process rounds last. A failed run stops the
// sequence with 1, whereas missed goals appear in the report and leave the exit status at 0.
int compare(const std::string& self, const char* stored, double storedBytes, const char* compressible,
            double compressibleBytes, int pairs, int rounds)
{
    std::printf("%d alternating pairs, %d rounds\n", pairs, rounds);
    if (!comparePackage(self, "stored data", stored, storedBytes, pairs) ||
        !comparePackage(self, "compressible", compressible, compressibleBytes, pairs) ||
        !compareConstruct(self, pairs)) {
        return 1;
    }
    reportParse(rounds * 2);
    reportLinks(rounds);
    return 0;
}

void reportParse(int rounds)
{
    double oursSeconds = 0, bareSeconds = 0;
    // The graph count here and the one given to compareParse must agree, or its check on the
    // parsed description ends the process.
    const std::string description = Bench::makeDescription(Bench::kLargePackageGraphs, kDescriptionInputs);
    const Bench::Spread parseRatio =
        compareParse(description, Bench::kLargePackageGraphs, rounds, oursSeconds, bareSeconds);
    reportRatio("description parse", "of bare parse", parseRatio, "<= 1.25x", parseRatio.median <= 1.25,
                format("%.2f ms vs %.2f ms, %.0f KB", oursSeconds * 1e3, bareSeconds * 1e3,
                       static_cast<double>(description.size()) / 1e3));
}

void reportLinks(int rounds)
{
    const std::vector<LinkCase> cases = {
        {"1k nodes", 1, 1000}, {"10k nodes", 1, 10000}, {"100k nodes", 1, 100000}, {"100k nodes in 10 graphs", 10, 10000}};
    const std::vector<LinkFigures> links = compareLinks(cases, rounds);
    // The first case is the yardstick for scaling, so the 1k case has to stay at the head of the
    // list.
    const double base = links[0].secondsPerNode.median;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const LinkFigures& figures = links[i];
        const double rate = 1.0 / figures.secondsPerNode.median;
        // The bounds swap when time per node turns into a rate: the slowest round, high, gives the
        // lower rate. A high of 500 ns prints as 2.0 M nodes/s. The first case is spared the
        // scaling limit, being its own base.
        std::printf("link %-29s %5.2f M nodes/s (%.1f..%.1f), %.0f ns/node = %.2fx of 1k; first build %.1f ms, "
                    "relink %.0f minor faults  goal >= 2 M nodes/s%s: %s\n",
                    cases[i].name, rate / 1e6, 1e-6 / figures.secondsPerNode.high,
                    1e-6 / figures.secondsPerNode.low, figures.secondsPerNode.median * 1e9,
                    figures.secondsPerNode.median / base, figures.firstBuildSeconds * 1e3, figures.relinkFaults,
                    i == 0 ? "" : ", <= 1.2x of 1k",
                    verdict(rate >= 2e6 && (i == 0 || figures.secondsPerNode.median / base <= 1.2)));
    }
}

// Every step once on small inputs, so a broken step shows in the test run.
int smoke(const std::string& self)
{
    // Two graphs, the same number as in the assembly below; openPackage is later expected to
    // answer exactly 2.
    const std::string description = Bench::makeDescription(2, 4);
    TestKit::QntarWriter writer;
    writer.file("assemblies/content/0000/graph.qntasm", Bench::makeAssembly(4660, 2, 8, 64, 3));
    writer.file("assemblies/content/0000/graph.xml", description);
    // This image and the texture below are the two resources the walk must count; the XML arrives
    // through the description callback instead.
    writer.file("assemblies/content/0000/graph.png", TestKit::Bytes(64, 1));
    writer.file("assemblies/content/0000/textures/t.bin", TestKit::Bytes(4096, 2));
    const std::vector<std::uint8_t> archive = writer.build();
    char path[] = "/tmp/anchor_tool_smoke_XXXXXX";
    const int file = mkstemp(path);
    if (archive.empty() || file < 0 || write(file, archive.data(), archive.size()) != static_cast<ssize_t>(archive.size())) {
        std::fprintf(stderr, "could not write the smoke package\n");
        return 1;
    }
    // The contents are written out through the descriptor first; from here on the package is
    // opened by its path, also from another process.
    close(file);

    WalkCounts counts;
    // Each later step is joined with "ok &&", so after a failure the remaining checks are skipped,
    // except for the small link run, which is made regardless.
    bool ok = walkPackage(path, counts) && counts.assemblies == 1 && counts.resources == 2;
    ok = ok && openPackage(path) == 2;
    // Covers the path the package comparison takes: starting this program again as a child with
    // the walk command.
    ok = ok && Bench::runProcess({self, "walk", path}).ok;
    ok = ok && compareConstruct(self, 1);
    double ours = 0, bare = 0;
    ok = ok && compareParse(description, 2, 1, ours, bare).median > 0;
    const std::vector<LinkFigures> links = compareLinks({{"small", 2, 64}}, 1);
    ok = ok && links[0].secondsPerNode.median > 0;
    unlink(path);
    std::printf("anchor_tool smoke: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}

// Returns 2, so a wrong command line can be told from a step that failed, which gives 1.
int usage()
{
    std::fprintf(stderr, "usage: anchor_tool make-files FOLDER MEGABYTES [stored|compressible] | walk PACKAGE |\n"
                         "       open PACKAGE | make-construct-files FOLDER | construct ASSEMBLY XML | bare-parse XML |\n"
                         "       compare STORED STORED_BYTES COMPRESSIBLE COMPRESSIBLE_BYTES [PAIRS] [ROUNDS] |\n"
                         "       parse ROUNDS | link ROUNDS | smoke\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    const std::string self = "/proc/self/exe";
    char resolved[4096] = {};
    // readlink does not terminate what it writes, so the string is built from the returned length.
    // The link is resolved here because /proc/self/exe means whichever process looks at it, while
    // the real path names this program for its children too.
    const ssize_t length = readlink(self.c_str(), resolved, sizeof resolved - 1);
    const std::string program = length > 0 ? std::string(resolved, static_cast<std::size_t>(length)) : argv[0];

    if (command == "make-files" && (argc == 4 || argc == 5)) {
        // Any fifth argument other than "compressible" selects stored data, as does leaving it
        // out.
        const bool compressible = argc == 5 && std::string(argv[4]) == "compressible";
        const std::uint64_t bytes = Bench::writeLargePackageFiles(
            argv[2], std::atoi(argv[3]), compressible ? Bench::PackageKind::Compressible : Bench::PackageKind::StoredData);
        std::printf("%llu\n", static_cast<unsigned long long>(bytes));
        return bytes != 0 ? 0 : 1;
    }
    if (command == "walk" && argc == 3) {
        WalkCounts counts;
        const bool ok = walkPackage(argv[2], counts);
        std::printf("%llu assemblies, %llu resources, %llu bytes\n", static_cast<unsigned long long>(counts.assemblies),
                    static_cast<unsigned long long>(counts.resources), static_cast<unsigned long long>(counts.bytes));
        return ok ? 0 : 1;
    }
    if (command == "open" && argc == 3) {
        const std::size_t graphs = openPackage(argv[2]);
        std::printf("%zu graphs\n", graphs);
        // Expects the graph count of the large generated package, so a smaller one fails here even
        // if it opens well; smoke therefore calls openPackage directly.
        return graphs == static_cast<std::size_t>(Bench::kLargePackageGraphs) ? 0 : 1;
    }
    if (command == "compare" && argc >= 6) {
        // Both counts default to 7. They are positional, so rounds can be given only together with
        // pairs.
        const int pairs = argc > 6 ? std::atoi(argv[6]) : 7;
        const int rounds = argc > 7 ? std::atoi(argv[7]) : 7;
        return compare(program, argv[2], std::strtod(argv[3], nullptr), argv[4], std::strtod(argv[5], nullptr), pairs,
                       rounds);
    }
    if (command == "make-construct-files" && argc == 3) {
        std::string assemblyPath, xmlPath;
        std::uint64_t assemblyBytes = 0, xmlBytes = 0;
        writeConstructFiles(argv[2], assemblyPath, xmlPath, assemblyBytes, xmlBytes);
        return assemblyBytes != 0 ? 0 : 1;
    }
    if (command == "construct" && argc == 4) {
        return construct(argv[2], argv[3]);
    }
    if (command == "bare-parse" && argc == 3) {
        return bareParse(argv[2]);
    }
    if (command == "parse" && argc == 3) {
        // Takes the rounds as given, while compare doubles its count for the parse: 7 there match
        // 14 here.
        reportParse(std::atoi(argv[2]));
        return 0;
    }
    if (command == "link" && argc == 3) {
        reportLinks(std::atoi(argv[2]));
        return 0;
    }
    if (command == "smoke") {
        return smoke(program);
    }
    // Also reached by a known command with the wrong number of arguments, since most branches test
    // the count together with the name.
    return usage();
}
