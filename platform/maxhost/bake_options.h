// The command line of maxhost_bake:
//   maxhost_bake PACKAGE OUTDIR [--graph LABEL]... [--set IDENTIFIER=VALUE]...
//   maxhost_bake PACKAGE --list
//   maxhost_bake --help
// and the values of --set read for the kind of input they go to.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace MaxHost {

struct BakeOptions {
    // --help anywhere: the help, and nothing else is looked at.
    bool help = false;
    // --list: the package's graphs, outputs and inputs; no OUTDIR.
    bool list = false;
    std::string package;
    std::string outDir;
    // Graph labels in the order given; empty: every graph of the package.
    std::vector<std::string> graphs;
    // (identifier, value text) in the order given.
    std::vector<std::pair<std::string, std::string>> inputs;
};

// The usage line, and the help text (usage, what is written, an example).
extern const char* const kBakeUsage;
extern const char* const kBakeHelp;

// The options, or nothing with `error` set to the one line to print.
std::optional<BakeOptions> ParseBakeOptions(int argc, const char* const* argv, std::string& error);

// A number list of exactly `count` comma-separated components (no blanks,
// the whole text used), in the C locale; nothing when the text is not one.
std::optional<std::vector<float>> ParseFloats(const std::string& text, std::size_t count);
std::optional<std::vector<int>> ParseInts(const std::string& text, std::size_t count);
// "1", "0", "true" or "false".
std::optional<bool> ParseBool(const std::string& text);

} // namespace MaxHost
