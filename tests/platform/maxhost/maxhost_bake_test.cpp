// The host program maxhost_bake run as a user runs it, on the staged sample
// package: what it refuses (one line naming the fault and what would be
// right, exit code 2, nothing written and an earlier bake left whole), its
// help and its listing of the package, and what it bakes: the images'
// names, sizes and format, each output's pixels against what the package
// says they are (the pixel program against the IR interpreter, through the
// same encode rule), values clamped to their range with one warning, the
// output cache, the same bytes after a second scene round trip, the count
// of files written, and paths, package and graph names that are not ASCII.
// The runs see no XDG_RUNTIME_DIR, as on a machine without a session.
// scripts/demo, which runs it, in a copy with stand-ins for set-up and
// cmake: its arguments checked before anything is removed, and the
// configure step only where the build folder is not configured for the
// source; scripts/setup-deps with stand-ins for the package tools.
#include "tests/kit/qntar_writer.h"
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
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace Sample = TestKit::SamplePackage;

// What one child process left behind. The code stays -1 when the program could not be started or
// was ended by a signal, so a crash is not mistaken for a refusal with code 2.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps image and cache bytes as they are. A file that cannot be opened gives an empty
// string, not an error.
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
    // The process id keeps test programs that run side by side apart. Within one process the name
    // must differ between live objects, since the second would wipe the first one's folder.
    explicit Scratch(const std::string& name)
        : path_(fs::temp_directory_path() / ("qnt_bake_" + name + "_" + std::to_string(::getpid())))
    {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // The overload with an error code is used because an exception leaving a destructor would end
    // the test program. Pass the object by reference, as runProgram does: a copy would remove the
    // folder when it dies.
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Runs the program of `argv[0]` with the rest of `argv` and the environment
// less XDG_RUNTIME_DIR, `path` (when given) put before PATH; its output and
// error text are collected in files of `scratch`.
Outcome runProgram(std::vector<std::string> all, const Scratch& scratch, const std::string& path = "")
{
    // The names are fixed, so each run in the same folder overwrites the text of the one before;
    // keep the Outcome if an earlier text is still needed.
    const fs::path out = scratch.Path() / "stdout.txt";
    const fs::path err = scratch.Path() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are opened in the child before the program starts; standard input and
    // the working folder are inherited from the test.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    // argv needs writable character pointers, which is why `all` is taken by value. They point
    // into its strings, so it must not change before the spawn.
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that does not scan the rest of the text.
        if (text.rfind("XDG_RUNTIME_DIR=", 0) == 0) {
            continue;
        }
        texts.push_back(!path.empty() && text.rfind("PATH=", 0) == 0 ? "PATH=" + path + ":" + text.substr(5) : text);
    }
    std::vector<char*> environment;
    // The pointers are taken in a second loop, once `texts` has stopped growing: a reallocation
    // moves the string objects, and short texts are commonly stored inside them, so earlier
    // pointers would dangle.
    for (std::string& text : texts) {
        environment.push_back(text.data());
    }
    environment.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    // posix_spawn, unlike posix_spawnp, does not search PATH, so argv[0] must be a path such as
    // /bin/bash.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // WEXITSTATUS has a meaning only for a child that exited by itself, hence the test before
        // it.
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read only after waitpid, when the child has finished writing.
    outcome.out = readFile(out);
    outcome.err = readFile(err);
    return outcome;
}

Outcome runBake(const std::vector<std::string>& arguments, const Scratch& scratch)
{
    std::vector<std::string> all = {QNT_MAXHOST_BAKE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runProgram(all, scratch);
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
    // The test never creates this folder, so its mere existence after a run shows that the program
    // wrote something.
    const std::string outDir = (scratch.Path() / "out").string();
    // Refusals of the command line's form end with this text on the same line; refusals of the
    // package, a graph or a value do not.
    const std::string usage = "usage: maxhost_bake PACKAGE OUTDIR [--graph LABEL]... [--set IDENTIFIER=VALUE]... "
                              "(or PACKAGE --list, or --help)\n";
    // The message for an unknown input joins the lists of the graphs to bake: both by default,
    // only Paint's with --graph Paint.
    const std::string tilesInputs = "Tiles has outputsize, randomseed, brightness, rotation, tint, grout, pattern, "
                                    "quality, mask, offset";
    const std::string paintInputs = "Paint has outputsize, randomseed, color, level, caption, stencil";

    // The arguments after the program's name, and the whole error text expected, final newline
    // included.
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{}, usage},
        {{package}, "maxhost_bake: no output folder given; " + usage},
        {{package, outDir, "extra"}, "maxhost_bake: 3 paths given (a package and an output folder expected); " + usage},
        {{package, outDir, "--graph"}, "maxhost_bake: --graph needs a value; " + usage},
        {{package, outDir, "--size", "9"}, "maxhost_bake: unknown option --size; " + usage},
        {{package, "--list", "--graph", "Tiles"}, "maxhost_bake: --list takes the package only; " + usage},
        {{package, outDir, "--list"}, "maxhost_bake: --list takes the package only; " + usage},
        {{package, outDir, "--set", "brightness"},
         "maxhost_bake: --set needs IDENTIFIER=VALUE, not \"brightness\"; " + usage},
        {{(scratch.Path() / "none.qntar").string(), outDir},
         "maxhost_bake: no package file at " + (scratch.Path() / "none.qntar").string() + "\n"},
        {{scratch.Path().string(), outDir}, "maxhost_bake: no package file at " + scratch.Path().string() + "\n"},
        {{junk.string(), outDir}, "maxhost_bake: the package " + junk.string() + " is damaged or holds no graph\n"},
        {{cut.string(), outDir}, "maxhost_bake: the package " + cut.string() + " is damaged or holds no graph\n"},
        {{package, outDir, "--graph", "Wood"}, "maxhost_bake: the package has no graph Wood; its graphs are Tiles, Paint\n"},
        {{package, outDir, "--set", "nope=1"},
         "maxhost_bake: no graph to bake has an input nope; " + tilesInputs + "; " + paintInputs + "\n"},
        // Paint has no brightness: only the graphs chosen count.
        {{package, outDir, "--graph", "Paint", "--set", "brightness=0.5"},
         "maxhost_bake: no graph to bake has an input brightness; " + paintInputs + "\n"},
        {{package, outDir, "--set", "brightness=bright"},
         "maxhost_bake: bad value for brightness: \"bright\"; it takes 1 number, from 0 to 1\n"},
        {{package, outDir, "--set", "brightness=0.5x"},
         "maxhost_bake: bad value for brightness: \"0.5x\"; it takes 1 number, from 0 to 1\n"},
        {{package, outDir, "--set", "brightness=nan"},
         "maxhost_bake: bad value for brightness: \"nan\"; it takes 1 number, from 0 to 1\n"},
        {{package, outDir, "--set", "tint=0.1,0.2"},
         "maxhost_bake: bad value for tint: \"0.1,0.2\"; it takes 3 comma-separated numbers (a colour)\n"},
        {{package, outDir, "--set", "tint=0.1,0.2,0.3,1"},
         "maxhost_bake: bad value for tint: \"0.1,0.2,0.3,1\"; it takes 3 comma-separated numbers (a colour)\n"},
        {{package, outDir, "--set", "color=0.1,0.2"},
         "maxhost_bake: bad value for color: \"0.1,0.2\"; it takes 3 or 4 comma-separated numbers (a colour, "
         "alpha last)\n"},
        {{package, outDir, "--set", "offset=0.1,,0.2"},
         "maxhost_bake: bad value for offset: \"0.1,,0.2\"; it takes 2 comma-separated numbers, from 0,0 to 1,1\n"},
        {{package, outDir, "--set", "outputsize=9.5,9"},
         "maxhost_bake: bad value for outputsize: \"9.5,9\"; it takes 2 comma-separated whole numbers\n"},
        {{package, outDir, "--set", "randomseed=7.5"},
         "maxhost_bake: bad value for randomseed: \"7.5\"; it takes 1 whole number, from 0 to 10000\n"},
        {{package, outDir, "--set", "grout=2"}, "maxhost_bake: bad value for grout: \"2\"; it takes 1, 0, true or false\n"},
        {{package, outDir, "--set", "mask=white"}, "maxhost_bake: input mask is an image, which --set cannot set\n"},
    };
    // All cases share one output folder that nothing removes in between, so if a run creates it,
    // the later cases report it as well: look at the first failure.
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

// Turns floats into the 32-bit patterns the interpreter works on. A single value is spread over
// all lanes; several go into lanes 0, 1, 2 and so on, and the remaining lanes keep their initial
// content. The list must not be longer than the lane array.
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
    // Rows are packed without padding, so pixel (x, y) starts at 4 * (y * width + x).
    std::vector<std::uint8_t> rgba;
};

// Uses EXPECT because the fatal ASSERT macros need a function returning void. A broken file
// therefore gives an empty 0 x 0 image, and the caller must check the size or content before
// looping over pixels.
Baked readPng(const fs::path& path)
{
    Baked baked;
    const std::string bytes = readFile(path);
    // The eight bytes that open a PNG file are checked on their own, apart from whether the image
    // can be decoded.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << path;
    QImage image;
    EXPECT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG"))
        << path;
    // This format fixes the byte order in memory as red, green, blue, alpha on every platform, so
    // the bytes can be compared directly.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    baked.width = image.width();
    baked.height = image.height();
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        // Copies exactly four bytes per pixel of the row, so the image's row stride plays no part
        // in the result.
        baked.rgba.insert(baked.rgba.end(), row, row + 4 * image.width());
    }
    return baked;
}

// Gives the names of the direct entries, folders included. A folder that does not exist gives an
// empty set instead of an exception, so the comparison fails with a readable difference.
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
    // Only the brightness varies; the other inputs have the package's defaults, so a bake compared
    // with this must not set them to anything else.
    const std::map<std::uint32_t, TestKit::IrLanes> inputs = {
        {Sample::kBrightness, lanes({brightness})},
        {Sample::kRotation, lanes({Sample::kRotationDefault})},
        {Sample::kTint, lanes({Sample::kTintDefault[0], Sample::kTintDefault[1], Sample::kTintDefault[2]})},
        {Sample::kOffset, lanes({Sample::kOffsetDefault[0], Sample::kOffsetDefault[1]})}};
    constexpr std::uint32_t kSide = 1u << Sample::kTilesBaseColorExponent;
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x) {
            // Each pixel is sampled at its centre: for a side of 64 the first coordinate is 0.5 /
            // 64 = 0.0078125 and the last 63.5 / 64 = 0.9921875. Each word returned holds one
            // channel's float, so a pixel adds its channels in order, as in Baked.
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
    // The three values go different ways: brightness reaches Tiles only, color reaches Paint only,
    // and randomseed is out of range in both graphs.
    const Outcome outcome = runBake({QNT_SAMPLE_PACKAGE, out.string(), "--set", "brightness=0.5", "--set",
                                     "color=0.25,0.5,1", "--set", "randomseed=10007"},
                                    scratch);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // Both graphs have the seed: one warning.
    EXPECT_EQ(outcome.err, "maxhost_bake: warning: randomseed 10007 is outside its range 0 to 10000; clamped to 10000\n");

    // Files named node "_" output label; the data output is a value, not an
    // image; the sizes are the nodes'.
    struct Expected {
        // The images are square, so one side gives both width and height.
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
        // The sets are compared whole, so an image written for the data output would fail here as
        // much as a missing one.
        EXPECT_EQ(filesIn(out / round / "Tiles"),
                  (std::set<std::string>{"Tiles_Base Color.PNG", "Tiles_Normal.PNG", "Tiles_Roughness.PNG"}));
        EXPECT_EQ(filesIn(out / round / "Paint"),
                  (std::set<std::string>{"Paint_Base Color.PNG", "Paint_Normal.PNG", "Paint_Roughness.PNG"}));
    }
    for (const Expected& image : images) {
        const fs::path first = out / "first" / image.graph / image.file;
        // Decoding the first file matters for the byte comparison below as well: two missing files
        // would both read as empty strings and count as equal.
        const Baked baked = readPng(first);
        EXPECT_EQ(baked.width, image.side) << image.file;
        EXPECT_EQ(baked.height, image.side) << image.file;
        // The scene round trip changes no byte.
        EXPECT_EQ(readFile(first), readFile(out / "reloaded" / image.graph / image.file)) << image.file;
    }

    // A uniform output in the colour set; a bitmap output equal to the
    // package's pixels; the pixel program's every pixel.
    const Baked colour = readPng(out / "first" / "Paint" / "Paint_Base Color.PNG");
    // Stops at the first wrong pixel instead of reporting thousands. The expected bytes are 63,
    // 127, 255 and 255. An empty image would skip the loop, but the size checks above catch that.
    for (std::size_t p = 0; p < colour.rgba.size(); p += 4) {
        ASSERT_EQ(std::vector<std::uint8_t>(colour.rgba.begin() + p, colour.rgba.begin() + p + 4),
                  (std::vector<std::uint8_t>{unorm8(0.25f), unorm8(0.5f), 255, 255}))
            << "pixel " << p / 4;
    }
    EXPECT_EQ(readPng(out / "first" / "Tiles" / "Tiles_Normal.PNG").rgba, Sample::tilesNormalPixels());
    const std::vector<std::uint8_t> program = readPng(out / "first" / "Tiles" / "Tiles_Base Color.PNG").rgba;
    // The whole image is compared at once, so a difference in size fails here too.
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
    // The names of the folders are not fixed by this test; each is known by the set of files in
    // it.
    for (const fs::directory_entry& node : fs::directory_iterator(out / "cache")) {
        folders.push_back(filesIn(node.path()));
        cached.insert(folders.back().begin(), folders.back().end());
    }
    // The uids 100 to 102 belong to Tiles' image outputs and 200 to 202 to Paint's; the data
    // output has no cache file.
    const std::set<std::string> tilesFiles = {"100.quintariacache", "101.quintariacache", "102.quintariacache"};
    std::set<std::string> allFiles = tilesFiles;
    allFiles.insert({"200.quintariacache", "201.quintariacache", "202.quintariacache"});
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_EQ(cached, allFiles);
    // Counts the folders whose whole set equals Tiles' files. The other folder may hold Paint's
    // three files alone or all six: the union above is the same either way, and neither matches
    // here.
    EXPECT_EQ(std::count(folders.begin(), folders.end(), tilesFiles), 1);
}

// Every file and folder under `folder` (relative path, then the bytes of a
// file or "/" for a folder).
std::map<std::string, std::string> contentsOf(const fs::path& folder)
{
    std::map<std::string, std::string> contents;
    // Unlike filesIn, this throws when the folder is missing, so call it only on a tree that
    // exists and can be read.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        // Relative names keep the folder's own place out of the comparison.
        const std::string name = fs::relative(entry.path(), folder).string();
        // Folders get an entry too, so an empty folder that appears or vanishes is noticed.
        contents[name] = entry.is_directory() ? "/" : readFile(entry.path());
    }
    return contents;
}

// An earlier bake in `out` as the program leaves one; a stray file too.
void writeEarlierBake(const fs::path& out)
{
    // The texts differ by round and graph, so a file replaced by its neighbour is noticed. They
    // are no real images; the tests only ask whether they survive or are gone.
    for (const char* round : {"first", "reloaded"}) {
        for (const char* graph : {"Tiles", "Paint"}) {
            fs::create_directories(out / round / graph);
            std::ofstream(out / round / graph / (std::string(graph) + "_Base Color.PNG")) << round << " " << graph;
        }
    }
    std::ofstream(out / "first" / "Tiles" / "stray.PNG") << "stray";
    // The clamp test looks for this very folder to see whether the old cache was removed.
    fs::create_directories(out / "cache" / "0");
    std::ofstream(out / "cache" / "0" / "100.quintariacache") << "earlier cache";
}

// A final newline adds no empty line: "a\nb\n" gives "a" and "b". A last line without a newline is
// kept.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Matches whole lines, leading spaces included, so a longer line that merely contains the text
// does not count.
bool hasLine(const std::string& text, const std::string& line)
{
    const std::vector<std::string> lines = linesOf(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// For lines whose end is not known to the test, such as logged calls with paths in them.
bool hasLineStarting(const std::string& text, const std::string& start)
{
    for (const std::string& line : linesOf(text)) {
        if (line.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(MaxhostBake, RefusalsOfTheOutputFolderOrTheOptionsLeaveAnEarlierBakeWhole)
{
    Scratch scratch("earlier");
    const fs::path out = scratch.Path() / "out";
    const fs::path file = scratch.Path() / "file";

    // `outDir` is given apart from the options because one case passes a plain file in its place;
    // `readOnly` applies to `out` for the length of the run.
    struct Case {
        std::vector<std::string> options;
        fs::path outDir;
        bool readOnly;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"--graph", "Nope"}, out, false, "maxhost_bake: the package has no graph Nope; its graphs are Tiles, Paint\n"},
        {{"--set", "tint=1,2"}, out, false,
         "maxhost_bake: bad value for tint: \"1,2\"; it takes 3 comma-separated numbers (a colour)\n"},
        {{}, out, true,
         "maxhost_bake: the output folder " + out.string() + " is read-only; give a folder that can be written to\n"},
        {{}, file, false, "maxhost_bake: the output folder " + file.string() + " is a file, not a folder\n"},
    };
    for (const Case& c : cases) {
        // Each case starts from the same earlier bake, so damage done by one run is not carried
        // into the next.
        fs::remove_all(out);
        writeEarlierBake(out);
        std::ofstream(file) << "a plain file";
        // The snapshot covers the whole scratch folder, not just `out`, so a temporary file left
        // beside the output folder is noticed as well.
        const std::map<std::string, std::string> before = contentsOf(scratch.Path());
        if (c.readOnly) {
            // Only the folder's own write bits go. Its entries stay readable, and the permissions
            // inside it are not touched.
            fs::permissions(out, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        }
        std::vector<std::string> arguments = {QNT_SAMPLE_PACKAGE, c.outDir.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = runBake(arguments, scratch);
        // Restored before anything is checked: the next case's remove_all and the destructor could
        // not delete entries from a folder without write permission.
        fs::permissions(out, fs::perms::owner_all);
        EXPECT_EQ(outcome.exitCode, 2) << c.line;
        EXPECT_EQ(outcome.err, c.line);
        EXPECT_EQ(outcome.out, "") << c.line;
        std::map<std::string, std::string> after = contentsOf(scratch.Path());
        // The captured output lies in the same scratch folder. From the second case on, the
        // snapshot taken before holds the texts of the previous run, so both sides must drop the
        // two files.
        after.erase("stdout.txt");
        after.erase("stderr.txt");
        std::map<std::string, std::string> expected = before;
        expected.erase("stdout.txt");
        expected.erase("stderr.txt");
        EXPECT_EQ(after, expected) << c.line;
    }
}

TEST(MaxhostBake, HelpSaysWhatItWritesAndListNamesEveryOutputAndInput)
{
    Scratch scratch("list");
    const Outcome help = runBake({"--help"}, scratch);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    const std::vector<std::string> helpLines = linesOf(help.out);
    ASSERT_FALSE(helpLines.empty());
    // The help's first line stops before the bracketed alternatives that the one-line usage of the
    // refusals carries.
    EXPECT_EQ(helpLines[0], "usage: maxhost_bake PACKAGE OUTDIR [--graph LABEL]... [--set IDENTIFIER=VALUE]...");
    for (const char* piece : {"OUTDIR/first/<graph>/", "OUTDIR/reloaded/<graph>/", "OUTDIR/cache/", "--list",
                              "example: maxhost_bake "}) {
        EXPECT_NE(help.out.find(piece), std::string::npos) << piece;
    }

    const Outcome list = runBake({QNT_SAMPLE_PACKAGE, "--list"}, scratch);
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.err, "");
    // A selection of lines, not the full listing: each must be present, but their order and
    // further lines, such as the roughness outputs, are not checked.
    for (const std::string& line : {
             std::string("package ") + QNT_SAMPLE_PACKAGE + ": 2 graphs",
             std::string("graph Tiles"),
             std::string("  output basecolor (Base Color): 64 x 64, RGBA 8-bit"),
             std::string("  output normal (Normal): 32 x 32, RGBA 8-bit"),
             std::string("  output data (Data): a float value, not baked"),
             std::string("  input outputsize: integer2, 2 components, default 9,9"),
             std::string("  input randomseed: integer, 1 component, from 0 to 10000 (clamped), default 0"),
             std::string("  input brightness: float, 1 component, from 0 to 1 (clamped), default 0.75"),
             std::string("  input tint: float3 colour, 3 components, default 0.9,0.6,0.3"),
             std::string("  input grout: integer toggle, 1 component, default 1"),
             std::string("  input pattern: integer choice (0 Square, 1 Brick, 2 Hexagon), 1 component, default 1"),
             std::string("  input mask: image"),
             std::string("  input offset: float2, 2 components, from 0,0 to 1,1 (clamped), default 0.25,0.5"),
             std::string("graph Paint"),
             std::string("  input color: float4 colour, 4 components, default 0.8,0.2,0.1,1"),
             std::string("  input caption: string, default \"paint\""),
         }) {
        EXPECT_TRUE(hasLine(list.out, line)) << line << "\nin:\n" << list.out;
    }
    EXPECT_FALSE(fs::exists(scratch.Path() / "out"));
}

TEST(MaxhostBake, ClampsAValueToItsRangeWithOneWarningAndCountsTheFilesItWrote)
{
    Scratch scratch("clamp");
    const fs::path out = scratch.Path() / "out";
    // The old files give the run something to replace: without them the checks further down for
    // removed files would prove nothing.
    writeEarlierBake(out);
    const Outcome outcome = runBake({QNT_SAMPLE_PACKAGE, out.string(), "--graph", "Tiles", "--set", "brightness=7"},
                                    scratch);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // One warning and no other line, not even the windowing library's.
    EXPECT_EQ(outcome.err, "maxhost_bake: warning: brightness 7 is outside its range 0 to 1; clamped to 1\n");
    // The pixels show that the clamped value was really used, not just announced: they equal those
    // for a brightness of 1.
    EXPECT_EQ(readPng(out / "first" / "Tiles" / "Tiles_Base Color.PNG").rgba, tilesBaseColor(1.0f));

    EXPECT_TRUE(hasLine(outcome.out, std::string("package ") + QNT_SAMPLE_PACKAGE + ": 1 graph to bake")) << outcome.out;
    EXPECT_TRUE(hasLine(outcome.out, "scene loaded into 1 fresh graph texture map")) << outcome.out;
    // The earlier bake's stray file and its Paint are gone: the new bake
    // replaced first, reloaded and the cache as a whole, and the count is
    // of the files this run wrote.
    EXPECT_TRUE(hasLine(outcome.out, "Tiles: 3 images baked into " + (out / "first" / "Tiles").string())) << outcome.out;
    EXPECT_TRUE(hasLine(outcome.out, "Tiles: 3 images baked into " + (out / "reloaded" / "Tiles").string()))
        << outcome.out;
    // Both sides are complete sets, so leftovers of the earlier bake or temporary folders beside
    // these three would fail.
    EXPECT_EQ(filesIn(out), (std::set<std::string>{"first", "reloaded", "cache"}));
    for (const char* round : {"first", "reloaded"}) {
        EXPECT_EQ(filesIn(out / round), (std::set<std::string>{"Tiles"}));
        EXPECT_EQ(filesIn(out / round / "Tiles"),
                  (std::set<std::string>{"Tiles_Base Color.PNG", "Tiles_Normal.PNG", "Tiles_Roughness.PNG"}));
    }
    // The planted folder must be gone, not merely joined by the new bake's own.
    EXPECT_FALSE(fs::exists(out / "cache" / "0"));
}

// A colour input of four components takes a value with alpha (through its
// colour parameter) as well as one of three. The baked image is opaque
// either way (the plug-in copies red, green and blue into the host's
// bitmap); the alpha shows in the output cache, which ends with the
// engine's pixels.
TEST(MaxhostBake, TakesFourComponentsForAFourComponentColour)
{
    Scratch scratch("alpha");
    const fs::path out = scratch.Path() / "out";
    const Outcome outcome =
        runBake({QNT_SAMPLE_PACKAGE, out.string(), "--graph", "Paint", "--set", "color=0.25,0.5,1,0.5"}, scratch);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(hasLine(outcome.out, "Paint: input color set")) << outcome.out;
    const Baked colour = readPng(out / "first" / "Paint" / "Paint_Base Color.PNG");
    ASSERT_FALSE(colour.rgba.empty());
    // Only red, green and blue of the first pixel are compared here; alpha is left to the cache
    // check.
    EXPECT_EQ(std::vector<std::uint8_t>(colour.rgba.begin(), colour.rgba.begin() + 3),
              (std::vector<std::uint8_t>{unorm8(0.25f), unorm8(0.5f), 255}));
    // Four bytes for each of side * side pixels. An exponent of 5 means a side of 32, and 4 << 10
    // is 4096, which is 4 * 32 * 32.
    constexpr std::size_t kPixelBytes = 4u << (2 * Sample::kPaintExponent);
    std::size_t cached = 0;
    for (const fs::directory_entry& node : fs::directory_iterator(out / "cache")) {
        const std::string bytes = readFile(node.path() / "200.quintariacache");
        // A folder without the file reads as an empty string and is passed over here, which also
        // keeps the subtraction below from wrapping round.
        if (bytes.size() < kPixelBytes) {
            continue;
        }
        // Counting back from the end makes the test independent of the length of whatever precedes
        // the pixels.
        const std::string pixels = bytes.substr(bytes.size() - kPixelBytes);
        for (std::size_t p = 0; p < pixels.size(); p += 4) {
            // The expected bytes are 63, 127, 255 and 127: the last is the alpha of 0.5, which the
            // baked image does not show.
            ASSERT_EQ(pixels.substr(p, 4), std::string({char(unorm8(0.25f)), char(unorm8(0.5f)), char(255),
                                                        char(unorm8(0.5f))}))
                << "pixel " << p / 4;
        }
        ++cached;
    }
    // Without this count the test would also pass if no folder held the file. Exactly one may.
    EXPECT_EQ(cached, 1u);
}

TEST(MaxhostBake, BakesAPackageAndAGraphWithNonAsciiNamesIntoANonAsciiFolder)
{
    Scratch scratch("utf8");
    const std::string graph = "Carreaux_\xC3\xA9"; // e acute
    // The sample with its first graph renamed.
    std::string xml = Sample::descriptionXml();
    const std::string tilesLabel = "label=\"Tiles\"";
    // The replacement below needs a found position: replace throws when given npos.
    ASSERT_NE(xml.find(tilesLabel), std::string::npos);
    xml.replace(xml.find(tilesLabel), tilesLabel.size(), "label=\"" + graph + "\"");
    // Only the description is changed; the assembly and the icons are the sample's own, so the
    // renamed graph still has the same outputs and sizes.
    const std::vector<std::uint8_t> bytes = TestKit::QntarWriter()
                                                .file("assemblies/content/0000/sample.qntasm", Sample::assembly())
                                                .file("assemblies/content/0000/sample.xml", std::string_view(xml))
                                                .file("assemblies/content/0000/tiles.png", Sample::iconPng(200, 140, 60))
                                                .file("assemblies/content/0000/paint.png", Sample::iconPng(180, 50, 30))
                                                .build(TestKit::QntarWriter::Compression::Store);
    // A hex escape swallows every hex digit after it. These names work because an r, a dot or the
    // end follows; a name with a letter from a to f there needs its literal split.
    const fs::path folder = scratch.Path() / "Mat\xC3\xA9riaux";
    fs::create_directories(folder);
    const fs::path package = folder / "bois_\xC3\xA9.qntar";
    std::ofstream(package, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    const fs::path out = scratch.Path() / "sortie_\xC3\xBC";

    // Listing comes first: it shows that the path and the label are read and printed correctly
    // before any file name is made from them.
    const Outcome list = runBake({package.string(), "--list"}, scratch);
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_TRUE(hasLine(list.out, "graph " + graph)) << list.out;

    const Outcome outcome = runBake({package.string(), out.string(), "--graph", graph}, scratch);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    for (const char* round : {"first", "reloaded"}) {
        // The folder and the start of each file name both come from the graph's label, so its
        // bytes must survive unchanged in both places.
        EXPECT_EQ(filesIn(out / round / graph), (std::set<std::string>{graph + "_Base Color.PNG", graph + "_Normal.PNG",
                                                                       graph + "_Roughness.PNG"}));
        EXPECT_TRUE(hasLine(outcome.out, graph + ": 3 images baked into " + (out / round / graph).string()))
            << outcome.out;
    }
    // The size is enough here to show that the file is a readable image; the pixels are compared
    // in the test of the plain sample.
    EXPECT_EQ(readPng(out / "first" / graph / (graph + "_Base Color.PNG")).width, 1 << Sample::kTilesBaseColorExponent);
}

// scripts/demo in a copy of the source tree's scripts folder whose set-up
// and cmake are stand-ins that log their calls, whose build folder holds
// the real maxhost_bake and sample package, and whose out/ holds an
// earlier bake.
class DemoTree {
public:
    // The folder "tree" must not exist yet, since copy_file and create_symlink fail on an existing
    // target; the tests remove it before each object is made.
    explicit DemoTree(const Scratch& scratch) : root_(scratch.Path() / "tree")
    {
        fs::create_directories(root_ / "scripts");
        // runProgram does not change the working folder, so the script can find this tree only by
        // its own path, which is why it is copied into it.
        fs::copy_file(QNT_DEMO_SCRIPT, root_ / "scripts" / "demo");
        // Appending keeps every call of a run in order. The quotes around the log's path allow for
        // spaces in it.
        writeScript(root_ / "scripts" / "setup-deps", "echo setup-deps >>\"" + log().string() + "\"\n");
        writeScript(root_ / "bin" / "cmake", "echo \"cmake $*\" >>\"" + log().string() + "\"\n");
        const fs::path build = root_ / "build-demo";
        fs::create_directories(build / "platform" / "maxhost");
        fs::create_directories(build / "stage" / "samples");
        fs::create_symlink(QNT_MAXHOST_BAKE, build / "platform" / "maxhost" / "maxhost_bake");
        fs::create_symlink(QNT_SAMPLE_PACKAGE, build / "stage" / "samples" / "sample_materials.qntar");
        writeEarlierBake(root_ / "out");
    }
    const fs::path& Root() const { return root_; }
    fs::path log() const { return root_ / "calls.log"; }
    fs::path bin() const { return root_ / "bin"; }
    // A build folder configured (ninja file and cache) for `source`.
    void configureFor(const fs::path& source) const
    {
        // CMake records in CMAKE_HOME_DIRECTORY which source folder a build folder was configured
        // for. Both files are needed to look like a configured folder, and the object's fresh
        // build folder has neither.
        std::ofstream(root_ / "build-demo" / "build.ninja") << "# generated\n";
        std::ofstream(root_ / "build-demo" / "CMakeCache.txt")
            << "CMAKE_BUILD_TYPE:STRING=Release\nCMAKE_HOME_DIRECTORY:INTERNAL=" << source.string() << "\n";
    }

private:
    static void writeScript(const fs::path& path, const std::string& body)
    {
        fs::create_directories(path.parent_path());
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete and no longer open for writing when it is run.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
    }
    fs::path root_;
};

TEST(MaxhostBakeDemo, ChecksItsArgumentsBeforeItRemovesAnything)
{
    Scratch scratch("demo_refusals");
    struct Case {
        std::vector<std::string> arguments;
        // Only the start is compared, because the wording of the script's own messages is not
        // fixed here. The last case needs the real program, as only that knows the package's
        // graphs.
        std::string errorStart;
    };
    const std::vector<Case> cases = {
        {{"my.qntar"}, "demo: "},
        {{"--graph"}, "demo: "},
        {{"--bogus"}, "demo: "},
        {{"--graph", "Nope"}, "maxhost_bake: the package has no graph Nope; its graphs are Tiles, Paint"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) {
            shown += " " + argument;
        }
        fs::remove_all(scratch.Path() / "tree");
        const DemoTree tree(scratch);
        const std::map<std::string, std::string> before = contentsOf(tree.Root() / "out");
        // The shell is named by its full path because runProgram does not search PATH for the
        // program itself.
        std::vector<std::string> all = {"/bin/bash", (tree.Root() / "scripts" / "demo").string()};
        all.insert(all.end(), c.arguments.begin(), c.arguments.end());
        const Outcome outcome = runProgram(all, scratch, tree.bin().string());
        EXPECT_EQ(outcome.exitCode, 2) << shown << "\n" << outcome.err;
        EXPECT_EQ(outcome.err.rfind(c.errorStart, 0), 0u) << shown << "\n" << outcome.err;
        // Exactly one newline: the script must not add a line of its own to the program's refusal.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << shown << "\n" << outcome.err;
        EXPECT_EQ(contentsOf(tree.Root() / "out"), before) << shown;
    }
}

TEST(MaxhostBakeDemo, ConfiguresOnlyABuildFolderNotYetConfiguredForThisSource)
{
    Scratch scratch("demo_configure");
    // `configured` says whether the build folder has been set up at all, `sameSource` for which
    // source folder, and `configures` whether the script is expected to do it again.
    struct Case {
        const char* name;
        bool configured;
        bool sameSource;
        bool configures;
    };
    for (const Case c : {Case{"fresh", false, false, true}, Case{"other source", true, false, true},
                         Case{"this source", true, true, false}}) {
        fs::remove_all(scratch.Path() / "tree");
        const DemoTree tree(scratch);
        if (c.configured) {
            // The folder "elsewhere" is never created: only its path, written into the cache file,
            // differs from the tree's.
            tree.configureFor(c.sameSource ? tree.Root() : scratch.Path() / "elsewhere");
        }
        // --list keeps the run short: it goes through set-up, configure and build, then lists the
        // package without baking.
        const Outcome outcome = runProgram({"/bin/bash", (tree.Root() / "scripts" / "demo").string(), "--list"},
                                           scratch, tree.bin().string());
        EXPECT_EQ(outcome.exitCode, 0) << c.name << "\n" << outcome.err;
        const std::string calls = readFile(tree.log());
        EXPECT_TRUE(hasLine(calls, "setup-deps")) << c.name << "\n" << calls;
        // Comparing the two truth values checks both directions: a needless configure fails as
        // much as a missing one. The log tells configuring from building by cmake's first
        // argument, so the script must keep -S first.
        EXPECT_EQ(hasLineStarting(calls, "cmake -S"), c.configures) << c.name << "\n" << calls;
        EXPECT_TRUE(hasLineStarting(calls, "cmake --build")) << c.name << "\n" << calls;
    }
}

// scripts/setup-deps with stand-ins for the package tools that log their
// calls and report every package installed but `missing` (none when empty).
TEST(MaxhostBakeDemo, SetUpLooksAtThePackageDatabaseOnceAndInstallsOnlyWhatIsMissing)
{
    Scratch scratch("setup");
    const fs::path bin = scratch.Path() / "bin";
    const fs::path log = scratch.Path() / "calls.log";
    fs::create_directories(bin);
    const auto script = [&](const char* name, const std::string& body) {
        std::ofstream(bin / name) << "#!/bin/sh\necho \"" << name << " $*\" >>\"" << log.string() << "\"\n" << body;
        fs::permissions(bin / name, fs::perms::owner_all);
    };
    // Takes the second argument as the format and the rest as packages, printing the name only if
    // the format asks for it. The missing package is answered as removed with its configuration
    // files left, so being known to the database is not enough to count as installed.
    script("dpkg-query", "format=$2\nshift 2\nfor p in \"$@\"; do\n"
                         "  case \"$format\" in *Package*) printf '%s ' \"$p\" ;; esac\n"
                         "  if [ \"$p\" = \"$QNT_TEST_MISSING\" ]; then echo 'deinstall ok config-files';\n"
                         "  else echo 'install ok installed'; fi\ndone\n");
    script("apt-get", "");
    script("sudo", "exec \"$@\"\n");
    for (const std::string missing : {"", "libgtest-dev"}) {
        // A fresh log for each round, or the first round's lookup would be counted in the second.
        fs::remove(log);
        ::setenv("QNT_TEST_MISSING", missing.c_str(), 1);
        // runProgram copies the environment at the moment of the call, so the variable is set in
        // this process just before and removed just after.
        const Outcome outcome = runProgram({"/bin/bash", QNT_SETUP_DEPS_SCRIPT}, scratch, bin.string());
        ::unsetenv("QNT_TEST_MISSING");
        EXPECT_EQ(outcome.exitCode, 0) << missing << "\n" << outcome.err;
        const std::string calls = readFile(log);
        std::size_t looks = 0;
        for (const std::string& line : linesOf(calls)) {
            looks += line.rfind("dpkg-query", 0) == 0 ? 1 : 0;
        }
        // One lookup must cover all the packages, however many the script asks about.
        EXPECT_EQ(looks, 1u) << missing << "\n" << calls;
        if (missing.empty()) {
            // With nothing missing, apt-get must not be called at all, not even to refresh its
            // lists.
            EXPECT_FALSE(hasLineStarting(calls, "apt-get")) << calls;
        } else {
            // The line is matched whole, so a package that is already installed must not appear in
            // it.
            EXPECT_TRUE(hasLine(calls, "apt-get install -y -qq --no-install-recommends " + missing)) << calls;
        }
    }
}

} // namespace
