// The host program maxhost_bake run as a user runs it, on the staged sample
// package: what it refuses (one line naming the fault, exit code 2, nothing
// written).
#include "tests/kit/sample_package.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace Sample = TestKit::SamplePackage;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh folder under the system's temporary folder, removed with the object.
class Scratch {
public:
    explicit Scratch(const std::string& name)
        : path_(fs::temp_directory_path() / ("qnt_bake_" + name + "_" + std::to_string(::getpid())))
    {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Runs maxhost_bake with the arguments; its output and error text are
// collected in files of `scratch`.
Outcome runBake(const std::vector<std::string>& arguments, const Scratch& scratch)
{
    const fs::path out = scratch.Path() / "stdout.txt";
    const fs::path err = scratch.Path() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = {QNT_MAXHOST_BAKE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.out = readFile(out);
    outcome.err = readFile(err);
    return outcome;
}

TEST(MaxhostBake, RefusesWithOneLineAndCodeTwoAndWritesNothing)
{
    Scratch scratch("refusals");
    const std::string package = QNT_SAMPLE_PACKAGE;
    const fs::path junk = scratch.Path() / "junk.qntar";
    std::ofstream(junk, std::ios::binary) << "7z not really an archive";
    // The sample cut in half: its header, at the end, is gone.
    const fs::path cut = scratch.Path() / "cut.qntar";
    const std::string whole = readFile(package);
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
    const std::string outDir = (scratch.Path() / "out").string();
    const std::string usage = "usage: maxhost_bake PACKAGE OUTDIR [--graph LABEL]... [--set IDENTIFIER=VALUE]...\n";

    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{}, usage},
        {{package}, usage},
        {{package, outDir, "extra"}, usage},
        {{package, outDir, "--graph"}, "maxhost_bake: --graph needs a value\n"},
        {{package, outDir, "--size", "9"}, "maxhost_bake: unknown option --size; " + usage},
        {{package, outDir, "--set", "brightness"}, "maxhost_bake: --set needs IDENTIFIER=VALUE, not \"brightness\"\n"},
        {{(scratch.Path() / "none.qntar").string(), outDir},
         "maxhost_bake: no package file at " + (scratch.Path() / "none.qntar").string() + "\n"},
        {{scratch.Path().string(), outDir}, "maxhost_bake: no package file at " + scratch.Path().string() + "\n"},
        {{junk.string(), outDir}, "maxhost_bake: the package " + junk.string() + " is damaged or holds no graph\n"},
        {{cut.string(), outDir}, "maxhost_bake: the package " + cut.string() + " is damaged or holds no graph\n"},
        {{package, outDir, "--graph", "Wood"}, "maxhost_bake: the package has no graph Wood\n"},
        {{package, outDir, "--set", "nope=1"}, "maxhost_bake: no graph to bake has an input nope\n"},
        // Paint has no brightness: only the graphs chosen count.
        {{package, outDir, "--graph", "Paint", "--set", "brightness=0.5"},
         "maxhost_bake: no graph to bake has an input brightness\n"},
        {{package, outDir, "--set", "brightness=bright"}, "maxhost_bake: bad value for brightness: \"bright\"\n"},
        {{package, outDir, "--set", "brightness=0.5x"}, "maxhost_bake: bad value for brightness: \"0.5x\"\n"},
        {{package, outDir, "--set", "brightness=nan"}, "maxhost_bake: bad value for brightness: \"nan\"\n"},
        {{package, outDir, "--set", "tint=0.1,0.2"}, "maxhost_bake: bad value for tint: \"0.1,0.2\"\n"},
        {{package, outDir, "--set", "offset=0.1,,0.2"}, "maxhost_bake: bad value for offset: \"0.1,,0.2\"\n"},
        {{package, outDir, "--set", "outputsize=9.5,9"}, "maxhost_bake: bad value for outputsize: \"9.5,9\"\n"},
        {{package, outDir, "--set", "grout=2"}, "maxhost_bake: bad value for grout: \"2\"\n"},
        {{package, outDir, "--set", "mask=white"}, "maxhost_bake: input mask is an image, which --set cannot set\n"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) {
            shown += " " + argument;
        }
        const Outcome outcome = runBake(c.arguments, scratch);
        EXPECT_EQ(outcome.exitCode, 2) << shown;
        EXPECT_EQ(outcome.err, c.line) << shown;
        EXPECT_EQ(outcome.out, "") << shown;
        EXPECT_FALSE(fs::exists(outDir)) << shown;
    }
}

} // namespace
