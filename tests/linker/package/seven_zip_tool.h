// Test support: archives made by the outside 7zz tool. Tests find 7zz on
// PATH; in CI (CI=true) a missing tool fails the test instead of skipping it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace SevenZipTool {

inline bool available() { return std::system("command -v 7zz >/dev/null 2>&1") == 0; }

inline bool inCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// A fresh folder under the temporary directory, removed with the object.
class ScratchFolder {
public:
    ScratchFolder()
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("linkerfront_" + std::string(test->test_suite_name()) + "_" + test->name() + "_" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

    void write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const
    {
        const auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs 7zz inside folder with the given switches and entry names; the
// archive comes back as bytes (empty on failure).
inline std::vector<std::uint8_t> archive(const ScratchFolder& folder, const std::string& switches,
                                         const std::string& entries)
{
    const auto out = folder.path() / "out.qntar";
    const std::string command = "cd '" + folder.path().string() + "' && 7zz a -t7z " + switches + " '" +
                                out.string() + "' " + entries + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return readFile(out);
}

} // namespace SevenZipTool

// Skips the test without 7zz, except in CI where a missing tool is a failure.
#define REQUIRE_SEVEN_ZIP()                                                   \
    do {                                                                      \
        if (!SevenZipTool::available()) {                                     \
            if (SevenZipTool::inCi()) {                                       \
                FAIL() << "7zz is not on PATH";                               \
            }                                                                 \
            GTEST_SKIP() << "7zz is not on PATH";                             \
        }                                                                     \
    } while (false)
