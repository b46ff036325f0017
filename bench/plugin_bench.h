// What the plug-in's benchmarks share: paths in the host's form and the
// seconds of a measured duration.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace Bench {

// A POSIX path in the host's form (backslashes), one character per byte.
inline std::u16string HostForm(const std::filesystem::path& path)
{
    std::u16string out;
    for (char c : path.string()) {
        out += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return out;
}

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace Bench
