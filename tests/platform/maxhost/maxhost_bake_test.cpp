// The host program maxhost_bake run as a user runs it, on the staged sample
// package: what it refuses (one line naming the fault, exit code 2, nothing
// written), and what it bakes: the images' names, sizes and format, each
// output's pixels against what the package says they are (the pixel
// program against the IR interpreter, through the same encode rule), the
// output cache, and the same bytes after a second scene round trip.
#include "tests/kit/sample_package.h"
#include "tests/linker/codegen/jit_fixture_link.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <map>
#include <set>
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

// The encode rule of 8-bit channels: clamped to [0, 1], scaled and truncated.
std::uint8_t unorm8(float value) { return static_cast<std::uint8_t>(std::min(1.0f, std::max(0.0f, value)) * 255.0f); }

TestKit::IrLanes lanes(std::initializer_list<float> values)
{
    if (values.size() == 1) {
        return TestKit::IrLanes::splat(std::bit_cast<std::uint32_t>(*values.begin()));
    }
    TestKit::IrLanes out;
    std::uint32_t k = 0;
    for (float v : values) {
        out.lane[k++] = std::bit_cast<std::uint32_t>(v);
    }
    return out;
}

// A baked PNG as red, green, blue, alpha bytes, row by row.
struct Baked {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

Baked readPng(const fs::path& path)
{
    Baked baked;
    const std::string bytes = readFile(path);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << path;
    QImage image;
    EXPECT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG"))
        << path;
    image = image.convertToFormat(QImage::Format_RGBA8888);
    baked.width = image.width();
    baked.height = image.height();
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        baked.rgba.insert(baked.rgba.end(), row, row + 4 * image.width());
    }
    return baked;
}

std::set<std::string> filesIn(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Tiles' base colour for a brightness, every pixel from the interpreter.
std::vector<std::uint8_t> tilesBaseColor(float brightness)
{
    CodegenTest::StandAlonePixelProgram<X86Target> program(1, 1, Sample::tilesPixelProgram());
    const std::map<std::uint32_t, TestKit::IrLanes> inputs = {
        {Sample::kBrightness, lanes({brightness})},
        {Sample::kRotation, lanes({Sample::kRotationDefault})},
        {Sample::kTint, lanes({Sample::kTintDefault[0], Sample::kTintDefault[1], Sample::kTintDefault[2]})},
        {Sample::kOffset, lanes({Sample::kOffsetDefault[0], Sample::kOffsetDefault[1]})}};
    constexpr std::uint32_t kSide = 1u << Sample::kTilesBaseColorExponent;
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x) {
            for (std::uint32_t word : program.interpret((x + 0.5f) / kSide, (y + 0.5f) / kSide, inputs)) {
                pixels.push_back(unorm8(std::bit_cast<float>(word)));
            }
        }
    }
    return pixels;
}

TEST(MaxhostBake, BakesEveryImageOutputAsThePackageSaysBeforeAndAfterTheSceneRoundTrip)
{
    Scratch scratch("bake");
    const fs::path out = scratch.Path() / "out";
    const Outcome outcome = runBake({QNT_SAMPLE_PACKAGE, out.string(), "--set", "brightness=0.5", "--set",
                                     "color=0.25,0.5,1", "--set", "randomseed=7"},
                                    scratch);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

    // Files named node "_" output label; the data output is a value, not an
    // image; the sizes are the nodes'.
    struct Expected {
        const char* graph;
        const char* file;
        int side;
    };
    const std::vector<Expected> images = {
        {"Tiles", "Tiles_Base Color.PNG", 1 << Sample::kTilesBaseColorExponent},
        {"Tiles", "Tiles_Normal.PNG", 1 << Sample::kTilesNormalExponent},
        {"Tiles", "Tiles_Roughness.PNG", 1 << Sample::kTilesRoughnessExponent},
        {"Paint", "Paint_Base Color.PNG", 1 << Sample::kPaintExponent},
        {"Paint", "Paint_Normal.PNG", 1 << Sample::kPaintExponent},
        {"Paint", "Paint_Roughness.PNG", 1 << Sample::kPaintExponent},
    };
    for (const char* round : {"first", "reloaded"}) {
        EXPECT_EQ(filesIn(out / round / "Tiles"),
                  (std::set<std::string>{"Tiles_Base Color.PNG", "Tiles_Normal.PNG", "Tiles_Roughness.PNG"}));
        EXPECT_EQ(filesIn(out / round / "Paint"),
                  (std::set<std::string>{"Paint_Base Color.PNG", "Paint_Normal.PNG", "Paint_Roughness.PNG"}));
    }
    for (const Expected& image : images) {
        const fs::path first = out / "first" / image.graph / image.file;
        const Baked baked = readPng(first);
        EXPECT_EQ(baked.width, image.side) << image.file;
        EXPECT_EQ(baked.height, image.side) << image.file;
        // The scene round trip changes no byte.
        EXPECT_EQ(readFile(first), readFile(out / "reloaded" / image.graph / image.file)) << image.file;
    }

    // A uniform output in the colour set; a bitmap output equal to the
    // package's pixels; the pixel program's every pixel.
    const Baked colour = readPng(out / "first" / "Paint" / "Paint_Base Color.PNG");
    for (std::size_t p = 0; p < colour.rgba.size(); p += 4) {
        ASSERT_EQ(std::vector<std::uint8_t>(colour.rgba.begin() + p, colour.rgba.begin() + p + 4),
                  (std::vector<std::uint8_t>{unorm8(0.25f), unorm8(0.5f), 255, 255}))
            << "pixel " << p / 4;
    }
    EXPECT_EQ(readPng(out / "first" / "Tiles" / "Tiles_Normal.PNG").rgba, Sample::tilesNormalPixels());
    const std::vector<std::uint8_t> program = readPng(out / "first" / "Tiles" / "Tiles_Base Color.PNG").rgba;
    EXPECT_EQ(program, tilesBaseColor(0.5f));
    // --set changed it: the defaults give other pixels.
    EXPECT_NE(program, tilesBaseColor(Sample::kBrightnessDefault));

    // One cache file per image output, named by the output's uid, in a
    // folder per graph texture map. A map that showed the package's first
    // graph before the script chose another keeps that graph's files too,
    // so the folders together hold each output's file, and one folder holds
    // exactly the first graph's.
    std::set<std::string> cached;
    std::vector<std::set<std::string>> folders;
    for (const fs::directory_entry& node : fs::directory_iterator(out / "cache")) {
        folders.push_back(filesIn(node.path()));
        cached.insert(folders.back().begin(), folders.back().end());
    }
    const std::set<std::string> tilesFiles = {"100.quintariacache", "101.quintariacache", "102.quintariacache"};
    std::set<std::string> allFiles = tilesFiles;
    allFiles.insert({"200.quintariacache", "201.quintariacache", "202.quintariacache"});
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_EQ(cached, allFiles);
    EXPECT_EQ(std::count(folders.begin(), folders.end(), tilesFiles), 1);
}

} // namespace
