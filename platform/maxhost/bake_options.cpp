/*
 * Turns the command line of maxhost_bake into BakeOptions and the text of input values into
 * numbers or toggles. ParseBakeOptions looks for a help request first, then sorts the arguments
 * into options and paths, and checks the combination last, so the order of arguments hardly
 * matters. A refusal returns no options and leaves one line with the reason and the usage in the
 * error string. Input values stay text in the options; ParseFloats, ParseInts and ParseBool
 * convert them once the caller knows the type and the number of components.
 */
#include "bake_options.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace MaxHost {

// Appended to each refusal, so it stays a single line without a line break.
const char* const kBakeUsage = "usage: maxhost_bake PACKAGE OUTDIR [--graph LABEL]... [--set IDENTIFIER=VALUE]... "
                               "(or PACKAGE --list, or --help)";

const char* const kBakeHelp =
    "usage: maxhost_bake PACKAGE OUTDIR [--graph LABEL]... [--set IDENTIFIER=VALUE]...\n"
    "       maxhost_bake PACKAGE --list\n"
    "       maxhost_bake --help\n"
    "\n"
    "Bakes the image outputs of a package's graphs through the plug-in, as the host\n"
    "does: one graph texture map per graph (every graph, or each --graph given),\n"
    "with the inputs set by --set; the scene is saved and loaded into fresh maps,\n"
    "baked, then saved and loaded once more and baked again.\n"
    "\n"
    "Writes, as PNG files named <graph>_<output>.PNG:\n"
    "  OUTDIR/first/<graph>/     the images after the first save and load\n"
    "  OUTDIR/reloaded/<graph>/  the images after the second (the same bytes)\n"
    "  OUTDIR/cache/             the plug-in's output cache\n"
    "The bake goes into a fresh folder inside OUTDIR that replaces first, reloaded\n"
    "and cache only when it is whole: a run that fails leaves an earlier bake as it\n"
    "was. OUTDIR is made when missing.\n"
    "\n"
    "Options:\n"
    "  --graph LABEL            bake this graph (repeatable; default: every graph)\n"
    "  --set IDENTIFIER=VALUE   set an input: numbers comma-separated (a colour takes\n"
    "                           3 numbers, or 4 with alpha when its input has 4), a\n"
    "                           toggle 1, 0, true or false; a value outside the\n"
    "                           input's clamped range is clamped, with a warning\n"
    "  --list                   list the package's graphs, their outputs (size and\n"
    "                           format) and inputs (identifier, type, components,\n"
    "                           range and default), and bake nothing\n"
    "  --help                   this text\n"
    "\n"
    "Exit code: 0 baked, 2 refused (nothing loaded or written), 1 failed.\n"
    "\n"
    "example: maxhost_bake materials.qntar out --graph Tiles --set brightness=0.4 --set tint=0.2,0.5,0.9\n";

namespace {

// The comma-separated pieces of text; an empty text has one empty piece.
std::vector<std::string> pieces(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // For the last piece comma is npos, and the huge length is cut at the end of the text.
        // "0.2,0.5" gives "0.2", then start is 4 and the rest is "0.5". After a trailing comma
        // start equals the size, which substr allows, and the piece is empty.
        out.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            return out;
        }
        start = comma + 1;
    }
}

template <class T> std::optional<std::vector<T>> parseNumbers(const std::string& text, std::size_t count)
{
    const std::vector<std::string> parts = pieces(text);
    // All or nothing: "0.2,0.5" for 3 components is refused rather than filled up.
    if (parts.size() != count) {
        return std::nullopt;
    }
    std::vector<T> values;
    for (const std::string& part : parts) {
        T value{};
        const char* end = part.data() + part.size();
        // from_chars ignores the locale and takes no leading space or plus sign. The test of where
        // it stopped refuses leftovers, such as "0.5x", or "1.5" read as an int, which stops at
        // the point.
        const auto [at, error] = std::from_chars(part.data(), end, value);
        if (part.empty() || error != std::errc() || at != end) {
            return std::nullopt;
        }
        // from_chars reads "inf" and "nan" as valid floats, so they have to be turned away here.
        if constexpr (std::is_floating_point_v<T>) {
            if (!std::isfinite(value)) {
                return std::nullopt;
            }
        }
        values.push_back(value);
    }
    return values;
}

} // namespace

std::optional<BakeOptions> ParseBakeOptions(int argc, const char* const* argv, std::string& error)
{
    BakeOptions options;
    // A separate pass, so help wins even after an argument that would be refused, and even where
    // it stands as the value of another option.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            options.help = true;
            return options;
        }
    }
    const auto refuse = [&](const std::string& line) {
        error = "maxhost_bake: " + line + "; " + kBakeUsage;
        return std::nullopt;
    };
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--graph" || argument == "--set") {
            if (i + 1 >= argc) {
                return refuse(argument + " needs a value");
            }
            // Taken as the value whatever it looks like: "--graph --list" asks for a graph
            // labelled "--list".
            const std::string value = argv[++i];
            if (argument == "--graph") {
                options.graphs.push_back(value);
                continue;
            }
            // The first equals sign splits, so "a=b=c" sets a to "b=c". An empty identifier is
            // refused; an empty value passes here and fails only when it is converted to a number
            // or toggle. Repeated identifiers are all kept, in order.
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) {
                return refuse("--set needs IDENTIFIER=VALUE, not \"" + value + "\"");
            }
            options.inputs.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else if (argument == "--list") {
            options.list = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            // A lone "-" is too short for this branch and counts as a path. An empty argument does
            // too, and is refused further down.
            return refuse("unknown option " + argument);
        } else {
            positional.push_back(argument);
        }
    }
    if (options.list) {
        if (positional.size() != 1 || positional[0].empty() || !options.graphs.empty() || !options.inputs.empty()) {
            return refuse("--list takes the package only");
        }
        options.package = positional[0];
        return options;
    }
    // A bare call gets the plain usage line. With options but no path it goes on to the count
    // below and reads "0 paths given".
    if (positional.empty() && options.graphs.empty() && options.inputs.empty()) {
        error = kBakeUsage;
        return std::nullopt;
    }
    if (positional.size() == 1) {
        return refuse("no output folder given");
    }
    if (positional.size() != 2) {
        return refuse(std::to_string(positional.size()) + " paths given (a package and an output folder expected)");
    }
    if (positional[0].empty() || positional[1].empty()) {
        return refuse("an empty path given");
    }
    options.package = positional[0];
    options.outDir = positional[1];
    return options;
}

std::optional<std::vector<float>> ParseFloats(const std::string& text, std::size_t count)
{
    return parseNumbers<float>(text, count);
}

std::optional<std::vector<int>> ParseInts(const std::string& text, std::size_t count)
{
    return parseNumbers<int>(text, count);
}

// Only these exact spellings count; "True" or "yes" gives no value.
std::optional<bool> ParseBool(const std::string& text)
{
    if (text == "1" || text == "true") {
        return true;
    }
    if (text == "0" || text == "false") {
        return false;
    }
    return std::nullopt;
}

} // namespace MaxHost
