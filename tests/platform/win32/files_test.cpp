/*
 * Tests opening, sizing, reading and writing files through the Win32 calls on a host whose own
 * paths use '/'. The fixture puts one 11-byte file in a folder named after the process and removes
 * the whole tree after the test. The standard library prepares or checks the bytes on the other
 * side, so a mistake in the Win32 calls cannot cancel itself out.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

class Win32Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("win32_files_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "sub");
        path = dir / "sub" / "data.bin";
        // The explicit length keeps the zero byte and the text after it; a plain literal would
        // stop at "hello". The temporary stream closes at the end of this statement, so the bytes
        // are in the file before a test opens it.
        std::ofstream(path, std::ios::binary) << std::string("hello\0world", 11);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    std::filesystem::path path;
};

std::u16string toWideWithBackslashes(const std::string& posix)
{
    std::u16string out;
    for (char c : posix) {
        // Without the unsigned step a byte such as 0xC3 could be sign-extended to 0xFFC3.
        out += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return out;
}

TEST_F(Win32Files, ReadsWholeFileThroughNarrowAndWidePaths)
{
    std::string backslashed = path.string();
    for (char& c : backslashed) {
        if (c == '/') {
            c = '\\';
        }
    }
    std::u16string wide = toWideWithBackslashes(path.string());
    // Both files are opened before the loop, so each handle must keep its own read position and
    // start at byte 0.
    HANDLE handles[] = {
        CreateFileA(backslashed.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
        CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
    };
    for (HANDLE file : handles) {
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // Starts non-zero to prove that the call writes the high half.
        DWORD high = 7;
        EXPECT_EQ(GetFileSize(file, &high), 11u);
        EXPECT_EQ(high, 0u);
        std::vector<char> buffer(32, 'x');
        DWORD read = 0;
        // Asking for more than is there reads what is there and succeeds.
        ASSERT_TRUE(ReadFile(file, buffer.data(), 32, &read, nullptr));
        EXPECT_EQ(read, 11u);
        EXPECT_EQ(std::string(buffer.data(), read), std::string("hello\0world", 11));
        // At the end of the file a read still succeeds; the zero count is what marks the end.
        ASSERT_TRUE(ReadFile(file, buffer.data(), 32, &read, nullptr));
        EXPECT_EQ(read, 0u);
        EXPECT_TRUE(CloseHandle(file));
    }
}

TEST_F(Win32Files, MissingFilesAndBadHandlesFail)
{
    std::string missing = (dir / "nope.bin").string();
    EXPECT_EQ(CreateFileA(missing.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A folder is not a file.
    EXPECT_EQ(CreateFileA(dir.string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // Starts at 5 so that the zero below proves a failed read resets the count.
    DWORD read = 5;
    char byte = 0;
    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, &byte, 1, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(GetFileSize(nullptr, nullptr), INVALID_FILE_SIZE);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST_F(Win32Files, WritesThenReadsBack)
{
    std::string target = (dir / "out.bin").string();
    HANDLE file = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    // Closed before the stream opens the same file, as the handle was opened without sharing.
    CloseHandle(file);
    std::ifstream in(target, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "abc");
}

} // namespace
