#include "bake_options.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace MaxHost {

namespace {

constexpr const char* kUsage =
    "usage: maxhost_bake PACKAGE OUTDIR [--graph LABEL]... [--set IDENTIFIER=VALUE]...";

// The comma-separated pieces of text; an empty text has one empty piece.
std::vector<std::string> pieces(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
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
    if (parts.size() != count) {
        return std::nullopt;
    }
    std::vector<T> values;
    for (const std::string& part : parts) {
        T value{};
        const char* end = part.data() + part.size();
        const auto [at, error] = std::from_chars(part.data(), end, value);
        if (part.empty() || error != std::errc() || at != end) {
            return std::nullopt;
        }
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
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--graph" || argument == "--set") {
            if (i + 1 >= argc) {
                error = "maxhost_bake: " + argument + " needs a value";
                return std::nullopt;
            }
            const std::string value = argv[++i];
            if (argument == "--graph") {
                options.graphs.push_back(value);
                continue;
            }
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) {
                error = "maxhost_bake: --set needs IDENTIFIER=VALUE, not \"" + value + "\"";
                return std::nullopt;
            }
            options.inputs.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else if (argument.size() > 1 && argument[0] == '-') {
            error = "maxhost_bake: unknown option " + argument + "; " + kUsage;
            return std::nullopt;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2 || positional[0].empty() || positional[1].empty()) {
        error = kUsage;
        return std::nullopt;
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
