#include "linker/package/file_stream_source.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kWindow = FileStreamSource::kWindowSize;

// A file of patterned bytes (no two windows alike) and an open handle on it.
class PatternFile {
public:
    explicit PatternFile(std::uint64_t size) : bytes_(size)
    {
        for (std::uint64_t i = 0; i < size; ++i) {
            bytes_[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
        }
        path_ = std::filesystem::temp_directory_path() / ("file_stream_source_" + std::to_string(::getpid()));
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()),
                                                      static_cast<std::streamsize>(size));
        handle_ = CreateFileA(path_.string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~PatternFile()
    {
        CloseHandle(handle_);
        std::filesystem::remove(path_);
    }
    PatternFile(const PatternFile&) = delete;
    PatternFile& operator=(const PatternFile&) = delete;

    HANDLE handle() const { return handle_; }
    // A fresh handle at the file's start (a source takes its handle there).
    HANDLE reopen()
    {
        CloseHandle(handle_);
        handle_ = CreateFileA(path_.string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        return handle_;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    void shrinkTo(std::uint64_t size) { std::filesystem::resize_file(path_, size); }

private:
    std::vector<std::uint8_t> bytes_;
    std::filesystem::path path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// One view at the source's position must hand out the file's bytes there:
// a whole window, or what is left of the file.
void expectViewMatches(FileStreamSource& source, const PatternFile& file, const std::string& where)
{
    const std::uint64_t at = source.position();
    const std::uint64_t left = file.bytes().size() - at;
    const void* block = nullptr;
    std::size_t n = 0;
    ASSERT_TRUE(source.view(block, n)) << where;
    ASSERT_EQ(n, left < kWindow ? left : kWindow) << where;
    ASSERT_EQ(source.position(), at + n) << where;
    if (n != 0) {
        EXPECT_EQ(std::memcmp(block, file.bytes().data() + at, n), 0) << where << " at " << at;
    }
}

TEST(FileStreamSource, ViewsGiveTheFileBytesWhateverTheSeeksBetweenThem)
{
    const std::uint64_t size = 5 * kWindow + 12345;
    PatternFile file(size);
    ASSERT_NE(file.handle(), INVALID_HANDLE_VALUE);
    // Each step: seek to the offset from the start (-1: no seek), then view.
    struct Script {
        const char* name;
        std::vector<std::int64_t> seeks;
    } scripts[] = {
        {"front to back", {-1, -1, -1, -1, -1, -1, -1}},
        {"back to the start while a window is read ahead", {-1, -1, -1, 0, -1, -1, -1}},
        {"over the window read ahead", {-1, -1, -1, static_cast<std::int64_t>(4 * kWindow + 7), -1, -1}},
        {"into the middle of the window read ahead", {-1, -1, static_cast<std::int64_t>(2 * kWindow + 100), -1, -1}},
        {"header at the end, then the body", {0, static_cast<std::int64_t>(size - 200), 32, -1, -1, -1, -1, -1}},
        {"stopping with a window read ahead", {-1, -1, -1}},
    };
    for (const Script& script : scripts) {
        FileStreamSource source(file.reopen(), size);
        std::int64_t start = 0;
        source.seek(start, FileStreamSource::kBegin);
        int step = 0;
        for (std::int64_t seek : script.seeks) {
            if (seek >= 0) {
                source.seek(seek, FileStreamSource::kBegin);
            }
            expectViewMatches(source, file, std::string(script.name) + ", step " + std::to_string(step++));
        }
    }
}

TEST(FileStreamSource, ReadingFrontToBackTakesWindowsReadAhead)
{
    const std::uint64_t size = 4 * kWindow;
    PatternFile file(size);
    FileStreamSource source(file.handle(), size);
    for (int i = 0; i < 4; ++i) {
        expectViewMatches(source, file, "window " + std::to_string(i));
    }
    // The first two windows are read on demand; the rest came ahead.
    EXPECT_EQ(source.windowsReadAhead(), 2u);
    const void* block = nullptr;
    std::size_t n = 1;
    EXPECT_TRUE(source.view(block, n));
    EXPECT_EQ(n, 0u);
}

TEST(FileStreamSource, AFileThatShrankFailsTheWindowItLost)
{
    // The source is told the old size; the file loses its last two windows
    // while the third is being read ahead or before it is.
    for (int shrinkAfter : {1, 2}) {
        const std::uint64_t size = 4 * kWindow;
        PatternFile file(size);
        FileStreamSource source(file.handle(), size);
        for (int i = 0; i < shrinkAfter; ++i) {
            expectViewMatches(source, file, "before the shrink");
        }
        file.shrinkTo(2 * kWindow + 10);
        const void* block = nullptr;
        std::size_t n = 0;
        bool ok = true;
        for (int i = shrinkAfter; i < 4 && ok; ++i) {
            ok = source.view(block, n);
        }
        EXPECT_FALSE(ok) << "shrunk after window " << shrinkAfter;
    }
}

} // namespace
